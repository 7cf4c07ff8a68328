'use strict';
// The client against the real nuv-mac-input on the simulated desktop.
const assert = require('node:assert');
const { test } = require('node:test');

const fs = require('node:fs');
const path = require('node:path');

const { Helper, HelperError, TimeoutError, ExitedError, defaultTimeoutMs } = require('..');
const { tempDir, spy } = require('../test-support');

const start = (extra = {}) => Helper.start({ platform: 'sim', testCommands: true, ...extra });

test('replies are matched by id, whatever order they come in', async () => {
  const helper = await start();
  try {
    const order = [];
    const slow = helper.wait({ ms: 300 }).then((r) => order.push('wait') && r);
    const fast = helper.ping().then((r) => order.push('ping') && r);
    const [w, p] = await Promise.all([slow, fast]);
    assert.deepStrictEqual(order, ['ping', 'wait']);
    assert.ok(w.ms >= 250, `wait took ${w.ms} ms`);
    assert.strictEqual(typeof p.version, 'string');
    const err = await helper.request('no_such_command').catch((e) => e);
    assert.ok(err instanceof HelperError);
    assert.strictEqual(err.message, 'unknown command no_such_command');
    assert.deepStrictEqual([err.cmd, err.id, err.code], ['no_such_command', err.reply.id, 'NUV_HELPER_ERROR']);
  } finally {
    await helper.close();
  }
});

test('a reply that never comes times out, the late reply is dropped and held input is released', async () => {
  const log = path.join(tempDir(), 'events.jsonl');
  const helper = await start({ env: { NUV_SIM_EVENT_LOG: log } });
  try {
    const sent = spy(helper);
    await helper.keyDown({ key: 'shift' });
    const err = await helper.wait({ ms: 1500 }, { timeoutMs: 100 }).catch((e) => e);
    assert.ok(err instanceof TimeoutError, String(err));
    assert.deepStrictEqual(sent.slice(-1), ['release_all']);
    // The helper goes on; the timed-out wait's late reply matches nothing and is dropped.
    const p = await helper.ping();
    assert.ok(p.ok);
    // The shift the timed-out caller held is let go: the last modifier change has no flags left.
    await new Promise((r) => setTimeout(r, 300));
    const events = fs.readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    const flags = events.filter((e) => e.type === 12);
    assert.ok(flags.length >= 2, 'shift went down and up');
    assert.strictEqual(flags[flags.length - 1].flags, 0);
  } finally {
    await helper.close();
  }
});

test('a helper killed mid-request rejects every pending call once and says so', async () => {
  const helper = await start();
  const exit = new Promise((resolve) => helper.once('exit', resolve));
  const calls = [helper.wait({ ms: 5000 }), helper.type({ text: 'queued behind the wait' }), helper.wait({ ms: 5000 })];
  await new Promise((r) => setTimeout(r, 100));
  helper.child.kill('SIGKILL');
  const results = await Promise.allSettled(calls);
  for (const r of results) {
    assert.strictEqual(r.status, 'rejected');
    assert.ok(r.reason instanceof ExitedError, String(r.reason));
  }
  const e = await exit;
  assert.strictEqual(e.signal, 'SIGKILL');
  assert.deepStrictEqual(e.lost, ['wait', 'type', 'wait']);
  await assert.rejects(helper.ping(), ExitedError);
  // A new process only on request; it starts disarmed.
  await helper.restart();
  assert.ok((await helper.ping()).ok);
  await helper.close();
});

test('user input reaches listeners and the running action fails with the cancel text', async () => {
  const helper = await start();
  try {
    await helper.watch({ enabled: true });
    const seen = new Promise((resolve) => helper.once('user_input', resolve));
    const waiting = helper.wait({ ms: 3000 });
    await new Promise((r) => setTimeout(r, 100));
    await helper.testUserEvent({ kind: 'key' });
    const event = await seen;
    assert.strictEqual(event.kind, 'key');
    const err = await waiting.catch((e) => e);
    assert.ok(err instanceof HelperError);
    assert.strictEqual(err.message, 'cancelled: user input');
    // Locked out until armed again.
    await assert.rejects(helper.wait({ ms: 10 }), HelperError);
    await helper.watch({ enabled: true });
    assert.ok((await helper.wait({ ms: 10 })).ok);
  } finally {
    await helper.close();
  }
});

test('default time-outs follow what the command may take', () => {
  const base = defaultTimeoutMs('ping');
  const cases = [
    ['wait', { ms: 8000 }, 8000],
    ['wait', { ms: 1e9 }, 10000],
    ['drag', { durationMs: 2000 }, 2000],
    ['hold', { ms: 2500 }, 2500],
    ['scroll', { dx: 10, dy: -30 }, 600],
  ];
  for (const [cmd, args, atLeast] of cases) {
    const t = defaultTimeoutMs(cmd, args);
    assert.ok(t >= base + atLeast, `${cmd} ${JSON.stringify(args)}: ${t}`);
  }
  assert.ok(defaultTimeoutMs('screenshot', { ocr: true }) > defaultTimeoutMs('screenshot', {}));
});
