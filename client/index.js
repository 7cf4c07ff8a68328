'use strict';
// Host-side client of the native helpers: nuv-mac-input as promises, nuv-audio-tap as a stream.
const { Helper, ACTIONS } = require('./lib/helper');
const { AudioTap, FrameAssembler, SAMPLE_RATE, CHANNELS } = require('./lib/audio');
const errors = require('./lib/errors');
const { defaultTimeoutMs } = require('./lib/timeouts');

module.exports = {
  Helper,
  AudioTap,
  FrameAssembler,
  ...errors,
  defaultTimeoutMs,
  ACTIONS,
  SAMPLE_RATE,
  CHANNELS,
};
