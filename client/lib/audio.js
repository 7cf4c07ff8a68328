'use strict';
// nuv-audio-tap as a readable stream of whole stereo frames.
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const { Readable } = require('stream');

const { binaryPath, childEnv } = require('./binaries');
const { ExitedError } = require('./errors');
const { LineSplitter } = require('./lines');

const SAMPLE_RATE = 48000;
const CHANNELS = 2;
const FRAME_BYTES = CHANNELS * 4;

// Cuts raw PCM chunks into Float32Arrays of whole frames; a torn frame waits for its rest.
class FrameAssembler {
  constructor() {
    this.rest = Buffer.alloc(0);
  }
  push(chunk) {
    const bytes = this.rest.length ? Buffer.concat([this.rest, chunk]) : chunk;
    const whole = bytes.length - (bytes.length % FRAME_BYTES);
    this.rest = Buffer.from(bytes.subarray(whole));
    if (whole === 0) return null;
    // A copy aligned for Float32Array (a pipe's chunk may start at any byte offset).
    const out = new Float32Array(whole / 4);
    Buffer.from(out.buffer).set(bytes.subarray(0, whole));
    return out;
  }
}

class AudioTap extends EventEmitter {
  // Starts nuv-audio-tap and resolves once it has said ready; rejects with its error message.
  static start(options = {}) {
    const tap = new AudioTap(options);
    return tap._ready.then(() => tap);
  }

  constructor(options = {}) {
    super();
    const args = [];
    for (const id of options.exclude || []) args.push('--exclude', id);
    const child = spawn(binaryPath('nuv-audio-tap', options), args, {
      env: childEnv(options),
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.child = child;
    const frames = new FrameAssembler();
    this.stream = new Readable({
      objectMode: true,
      read: () => child.stdout.resume(),
    });
    child.stdout.on('data', (d) => {
      const f = frames.push(d);
      if (f && !this.stream.push(f)) child.stdout.pause();
    });
    child.stdout.on('end', () => this.stream.push(null));
    child.stdin.on('error', () => {});
    let settle;
    this._ready = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        settle.reject(this.error || new ExitedError('nuv-audio-tap', code, signal));
        this.emit('exit', { code, signal });
        resolve({ code, signal });
      });
    });
    this._ready.catch(() => {});
    const status = new LineSplitter((line) => {
      let msg;
      try {
        msg = JSON.parse(line);
      } catch {
        return;
      }
      if (msg.event === 'ready') {
        settle.resolve();
        this.emit('ready');
      } else if (msg.event === 'error') {
        this.error = new Error(msg.message);
        // The start promise carries it too, so a listener is optional.
        if (this.listenerCount('error')) this.emit('error', this.error);
      }
    });
    child.stderr.on('data', (d) => status.push(d));
  }

  // Closes standard input; the tap ends with status 0 after what it already delivered.
  stop() {
    this.child.stdin.end();
    return this.exited;
  }
}

module.exports = { AudioTap, FrameAssembler, SAMPLE_RATE, CHANNELS, FRAME_BYTES };
