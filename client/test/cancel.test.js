'use strict';
// Giving calls up: AbortSignals per call and per start, kill, and disposal.
const assert = require('node:assert');
const { test } = require('node:test');

const { Helper, AudioTap, AbortError, CancelledError, ExitedError } = require('..');
const { fakeProgram, childrenNamed, spy } = require('../test-support');

const start = (extra = {}) => Helper.start({ platform: 'sim', ...extra });

test('an aborted waiting action is never sent; an aborted running one is cancelled as a time-out is', async () => {
  const helper = await start();
  try {
    const sent = spy(helper);
    const first = new AbortController();
    const second = new AbortController();
    const running = helper.wait({ ms: 3000 }, { signal: first.signal });
    const waiting = helper.type({ text: 'x' }, { signal: second.signal });
    const behind = helper.wait({ ms: 10 });
    second.abort();
    const err = await waiting.catch((e) => e);
    assert.ok(err instanceof AbortError && err.cmd === 'type', String(err));
    assert.deepStrictEqual(sent, ['wait'], 'the aborted action was not sent');
    first.abort(new Error('the user changed their mind'));
    const [r1, r2] = await Promise.allSettled([running, behind]);
    assert.ok(r1.reason instanceof AbortError, String(r1.reason));
    assert.strictEqual(r1.reason.cause.message, 'the user changed their mind');
    assert.ok(r2.reason instanceof CancelledError, String(r2.reason));
    assert.match(r2.reason.message, /cancelled by the abort of wait/);
    // A signal that already fired sends nothing.
    await assert.rejects(helper.ping({ signal: AbortSignal.abort() }), AbortError);
    assert.ok((await helper.wait({ ms: 10 })).ok);
    assert.deepStrictEqual(sent, ['wait', 'release_all', 'wait']);
  } finally {
    await helper.close();
  }
});

test('an aborted start stops the child and rejects with AbortError', { timeout: 30000 }, async () => {
  const cases = [
    [Helper, AbortSignal.abort(), 'sleep'],
    [Helper, AbortSignal.timeout(200), 'sleep'],
    [AudioTap, AbortSignal.timeout(200), 'sleep'],
  ];
  for (const [Kind, signal, program] of cases) {
    const err = await Kind.start({ bin: fakeProgram('exec sleep 60'), signal }).catch((e) => e);
    assert.ok(err instanceof AbortError, `${Kind.name}: ${err}`);
    assert.deepStrictEqual(childrenNamed(program), []);
  }
});

test('kill ends the helper at once and its calls reject; disposal closes it', async () => {
  const helper = await start();
  const pending = helper.wait({ ms: 5000 });
  assert.deepStrictEqual(await helper.kill(), { code: null, signal: 'SIGKILL' });
  await assert.rejects(pending, ExitedError);
  const again = await start();
  await again[Symbol.asyncDispose]();
  assert.deepStrictEqual(await again.exited, { code: 0, signal: null });
  const tap = await AudioTap.start({ platform: 'sim' });
  assert.strictEqual((await tap.kill()).signal, 'SIGKILL');
});
