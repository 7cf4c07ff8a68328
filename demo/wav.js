'use strict';
// The header of a WAVE file for the helper's PCM: 32-bit IEEE float (format tag 3), interleaved
// stereo at 48 000 Hz. The helper writes bare samples; the header is the demo's.
const RATE = 48000;
const CHANNELS = 2;
const BYTES_PER_SAMPLE = 4;

function wavHeader(dataBytes) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'ascii');
  h.writeUInt32LE(36 + dataBytes, 4);
  h.write('WAVE', 8, 'ascii');
  h.write('fmt ', 12, 'ascii');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(3, 20);
  h.writeUInt16LE(CHANNELS, 22);
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * CHANNELS * BYTES_PER_SAMPLE, 28);
  h.writeUInt16LE(CHANNELS * BYTES_PER_SAMPLE, 32);
  h.writeUInt16LE(BYTES_PER_SAMPLE * 8, 34);
  h.write('data', 36, 'ascii');
  h.writeUInt32LE(dataBytes, 40);
  return h;
}

module.exports = { RATE, CHANNELS, BYTES_PER_SAMPLE, wavHeader };
