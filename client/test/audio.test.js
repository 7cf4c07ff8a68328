'use strict';
// Whole frames from nuv-audio-tap, however the pipe cuts its bytes.
const assert = require('node:assert');
const { once } = require('node:events');
const { test } = require('node:test');

const { AudioTap, FrameAssembler, HelperError } = require('..');
const { desktopFile } = require('../test-support');

test('frames stay whole across chunk boundaries of every size', () => {
  const frames = 97;
  const samples = new Float32Array(frames * 2).map((_, i) => i + 0.5);
  const bytes = Buffer.from(samples.buffer);
  for (let size = 1; size <= 40; size++) {
    const fa = new FrameAssembler();
    const out = [];
    for (let at = 0; at < bytes.length; at += size) {
      const f = fa.push(bytes.subarray(at, at + size));
      if (f) {
        assert.strictEqual(f.length % 2, 0, `chunk size ${size}: a torn frame`);
        out.push(...f);
      }
    }
    assert.deepStrictEqual(out, Array.from(samples), `chunk size ${size}`);
  }
});

test('the real tap delivers an exact sample sequence as whole frames, and stops cleanly', async () => {
  // A counting signal shows any lost, doubled or shifted frame.
  const desk = desktopFile({ audio: { signal: 'counter', pacing: 'fast', count: 200, frames: 333 } });
  const tap = await AudioTap.start({ platform: 'sim', env: { NUV_SIM_DESKTOP: desk } });
  const got = [];
  tap.stream.on('data', (f) => got.push(f));
  const ended = new Promise((r) => tap.stream.on('end', r));
  await new Promise((r) => setTimeout(r, 500));
  const exit = await tap.stop();
  await ended;
  assert.strictEqual(exit.code, 0);
  const all = Float32Array.from(got.flatMap((f) => Array.from(f)));
  assert.ok(all.length >= 200 * 333 * 2, `got ${all.length / 2} frames`);
  for (const f of got) assert.strictEqual(f.length % 2, 0);
  // Frame n holds n (mod 65536) on the left and n + 1/8 on the right.
  for (let n = 0; n < 200 * 333; n++) {
    assert.strictEqual(all[2 * n], n % 65536, `frame ${n}`);
    assert.strictEqual(all[2 * n + 1], (n % 65536) + 0.125, `frame ${n}`);
  }
});

test('a consumer that holds the stream back still gets everything the tap wrote before it stopped', async () => {
  const desk = desktopFile({ audio: { signal: 'counter', pacing: 'fast', count: 2000, frames: 333 } });
  const tap = await AudioTap.start({ platform: 'sim', env: { NUV_SIM_DESKTOP: desk } });
  // Nothing read yet: the client stops reading the pipe and the tap blocks on it; then it stops.
  await once(tap.child.stdout, 'pause');
  assert.strictEqual((await tap.stop()).code, 0);
  let n = 0;
  for await (const f of tap.stream) {
    for (let i = 0; i < f.length; i += 2, n++) assert.strictEqual(f[i], n % 65536, `frame ${n}`);
  }
  assert.ok(n > 0);
  assert.ok(tap.child.stdout.readableEnded, 'the stream ended after the tap\'s output');
});

test('a tap that fails after ready ends its stream with the tap\'s error', async () => {
  const desk = desktopFile({ audio: { pacing: 'fast', count: 1000, stopAfter: 5, stopError: 'device gone' } });
  const tap = await AudioTap.start({ platform: 'sim', env: { NUV_SIM_DESKTOP: desk } });
  let frames = 0;
  const err = await (async () => {
    for await (const f of tap.stream) frames += f.length / 2;
  })().catch((e) => e);
  assert.ok(err instanceof HelperError, String(err));
  assert.strictEqual(err.message, 'stream stopped: device gone');
  assert.ok(frames > 0);
  assert.strictEqual((await tap.exited).code, 1);
});
