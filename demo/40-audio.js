'use strict';
// nuv-audio-tap on the simulated desktop: two seconds of the system's audio (a 440 Hz tone on the
// left, 660 Hz on the right), saved as a WAV file. The helper writes bare PCM; the header is ours.
const fs = require('fs');
const path = require('path');
const { AudioTap } = require('../client');
const { RATE: SAMPLE_RATE, CHANNELS, BYTES_PER_SAMPLE, wavHeader } = require('./wav');

// Peak level and zero crossings per second of one channel: enough to hear the tones on paper.
function describe(pcm, channel) {
  const frames = pcm.length / (CHANNELS * BYTES_PER_SAMPLE);
  let peak = 0;
  let crossings = 0;
  let last = 0;
  for (let i = 0; i < frames; i++) {
    const v = pcm.readFloatLE((i * CHANNELS + channel) * BYTES_PER_SAMPLE);
    peak = Math.max(peak, Math.abs(v));
    if (i > 0 && (last < 0) !== (v < 0)) crossings++;
    last = v;
  }
  return { peak, hz: crossings / 2 / (frames / SAMPLE_RATE) };
}

async function run(ctx) {
  ctx.section('nuv-audio-tap: two seconds of system audio to a WAV file');
  const bin = path.join(ctx.bin, 'nuv-audio-tap');
  if (!fs.existsSync(bin)) {
    console.log(`(skipped: ${bin} is not built)`);
    return;
  }
  // The built-in desktop and its default audio source.
  const tap = await AudioTap.start({ binDir: ctx.bin, env: { NUV_SIM_DESKTOP: undefined } });
  tap.on('error', (e) => console.log(`  error: ${e.message}`));
  const chunks = [];
  tap.stream.on('data', (f) => chunks.push(Buffer.from(f.buffer, f.byteOffset, f.byteLength)));
  const ended = new Promise((resolve) => tap.stream.on('end', resolve));

  console.log(`$ ${path.relative(ctx.root, bin)}   (ready; standard input closed after 2 s)`);
  await new Promise((r) => setTimeout(r, 2000));
  const { code } = await tap.stop();
  await ended;
  console.log(`  exit status ${code}`);

  const pcm = Buffer.concat(chunks);
  const frameBytes = CHANNELS * BYTES_PER_SAMPLE;  // the client hands on whole frames only
  const frames = pcm.length / frameBytes;
  console.log(`  ${pcm.length} bytes of PCM = ${frames} frames = ${(frames / SAMPLE_RATE).toFixed(2)} s`);
  if (frames > 0) {
    ['left', 'right'].forEach((name, c) => {
      const { peak, hz } = describe(pcm, c);
      console.log(`  ${name.padEnd(5)} peak ${peak.toFixed(3)}, about ${Math.round(hz)} Hz`);
    });
  }
  const file = path.join(ctx.out, 'audio-tap.wav');
  fs.writeFileSync(file, Buffer.concat([wavHeader(pcm.length), pcm]));
  console.log(`  wrote ${path.relative(ctx.root, file)} (32-bit float, ${CHANNELS} channels, ${SAMPLE_RATE} Hz)`);
}

module.exports = { run };
