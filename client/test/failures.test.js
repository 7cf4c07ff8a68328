'use strict';
// How the client fails: every way a helper can go wrong is an ordinary rejection that says why,
// and nothing is left running or held.
const assert = require('node:assert');
const { test } = require('node:test');

const { Helper, AudioTap, StartError, TimeoutError, CancelledError } = require('..');
const { LineSplitter } = require('../lib/lines');
const { fakeProgram, desktopFile, childrenNamed, spy } = require('../test-support');

const start = (extra = {}) => Helper.start({ platform: 'sim', testCommands: true, ...extra });

test('a helper that cannot start rejects with its reason once it has gone', { timeout: 30000 }, async () => {
  const silent = { frames: 0, count: 100000, pacing: 'realtime' };
  const cases = [
    ['missing program', Helper, { bin: '/nonexistent/nuv-mac-input' }, /ENOENT/, null],
    ['missing tap program', AudioTap, { bin: '/nonexistent/nuv-audio-tap' }, /ENOENT/, null],
    ['unknown backend', Helper, { platform: 'nonsense' }, /unknown NUV_PLATFORM/, null],
    ['unreadable desktop', AudioTap, { platform: 'sim', env: { NUV_SIM_DESKTOP: '/nonexistent/desk.json' } }, /desk\.json/, null],
    ['reason written just before exiting', Helper, { bin: fakeProgram('echo "nuv-mac-input: out of luck" >&2; exit 3') }, /out of luck/, null],
    // A character cut between two writes on standard error arrives whole.
    ['reason in two pieces', Helper, { bin: fakeProgram("printf 'nuv-mac-input: caf\\303' >&2; sleep 0.2; printf '\\251 closed\\n' >&2; exit 3") },
      /café closed/, null],
    ['no ready line', Helper, { bin: fakeProgram('exec sleep 60'), readyTimeoutMs: 300 }, /not ready within 300 ms/, 'sleep'],
    ['tap never ready', AudioTap, { platform: 'sim', env: { NUV_SIM_DESKTOP: desktopFile({ audio: silent }) }, readyTimeoutMs: 300 },
      /not ready within 300 ms/, 'nuv-audio-tap'],
  ];
  for (const [name, Kind, options, reason, program] of cases) {
    const err = await Kind.start(options).catch((e) => e);
    assert.ok(err instanceof StartError, `${name}: ${err && err.stack}`);
    assert.match(err.message, reason, name);
    if (program) assert.deepStrictEqual(childrenNamed(program), [], `${name}: the child was stopped`);
  }
});

test('close and stop kill a helper that ignores the end of its input', { timeout: 30000 }, async () => {
  const cases = [
    // An event named like one of the client's own is not emitted (an unheard 'error' would throw).
    [Helper, 'echo \'{"event":"ready","version":"0","pid":0}\'; echo \'{"event":"error"}\'', (h) => h.close()],
    [AudioTap, 'echo \'{"event":"ready"}\' >&2', (t) => t.stop()],
  ];
  for (const [Kind, ready, stop] of cases) {
    const running = await Kind.start({ bin: fakeProgram(`${ready}\nexec sleep 60`), closeGraceMs: 200 });
    const said = [];
    const write = process.stderr.write;
    process.stderr.write = (text) => { said.push(String(text)); return true; };
    let end;
    try {
      end = await stop(running);
    } finally {
      process.stderr.write = write;
    }
    assert.deepStrictEqual(end, { code: null, signal: 'SIGKILL' }, Kind.name);
    assert.match(said.join(''), /^nuv-(mac-input|audio-tap) \(pid \d+\) did not exit within 200 ms of its input closing: killed\n$/, Kind.name);
  }
});

test('an action\'s time-out counts only its own running time', async () => {
  const helper = await start();
  try {
    // Queued together: each wait takes a third of its time-out, all four together more than it.
    const o = { timeoutMs: 1500 };
    const calls = [1, 2, 3, 4].map(() => helper.wait({ ms: 500 }, o));
    calls.push(helper.click({ x: 10, y: 10 }, o));
    for (const r of await Promise.allSettled(calls)) assert.strictEqual(r.status, 'fulfilled', String(r.reason));
  } finally {
    await helper.close();
  }
});

test('a timed-out action releases everything and gives up the actions queued behind it', async () => {
  const helper = await start();
  try {
    const sent = spy(helper);
    const running = helper.wait({ ms: 3000 }, { timeoutMs: 200 });
    const queued = [helper.type({ text: 'never typed' }), helper.key({ key: 'a' })];
    const ping = helper.ping();
    const err = await running.catch((e) => e);
    assert.ok(err instanceof TimeoutError, String(err));
    for (const r of await Promise.allSettled(queued)) {
      assert.ok(r.reason instanceof CancelledError, String(r.reason));
      assert.deepStrictEqual(r.reason.by, { cmd: 'wait', id: err.id });
    }
    assert.ok((await ping).ok, 'a query goes on');
    // A call made afterwards runs; what was given up was never sent.
    assert.ok((await helper.wait({ ms: 10 })).ok);
    assert.deepStrictEqual(sent, ['wait', 'ping', 'release_all', 'wait']);
  } finally {
    await helper.close();
  }
});

test('time-outs: none for 0 and Infinity, others out of range and unsendable arguments rejected unsent', async () => {
  const helper = await start();
  try {
    const sent = spy(helper);
    for (const timeoutMs of [0, Infinity]) {
      assert.ok((await helper.wait({ ms: 100 }, { timeoutMs })).ok, `timeoutMs ${timeoutMs}`);
    }
    for (const timeoutMs of [-1, NaN, 2 ** 31, '100']) {
      await assert.rejects(helper.wait({ ms: 1 }, { timeoutMs }), RangeError, `timeoutMs ${String(timeoutMs)}`);
    }
    await assert.rejects(helper.wait({ ms: BigInt(5) }, { timeoutMs: 50 }), TypeError);
    // A lone surrogate has no UTF-8 form: refused here rather than left to the helper.
    await assert.rejects(helper.type({ text: 'ok \ud83d' }), { name: 'TypeError', message: 'argument "text" is not well-formed Unicode: a lone surrogate at code point 3' });
    await assert.rejects(helper.key({ key: '\udc00' }), TypeError);
    // Had the rejected calls been registered, their time-outs would send "release_all" and
    // cancel this wait.
    assert.ok((await helper.wait({ ms: 300 })).ok);
    assert.deepStrictEqual(sent, ['wait', 'wait', 'wait']);
  } finally {
    await helper.close();
  }
});

test('overlapping restarts share one new process, whose calls the old one\'s end does not touch', async () => {
  const helper = await start();
  const old = helper.pid;
  const exits = [];
  helper.on('exit', (e) => exits.push(e));
  const [a, b] = await Promise.all([helper.restart(), helper.restart()]);
  assert.strictEqual(a, b);
  assert.strictEqual(a.pid, helper.pid);
  assert.notStrictEqual(helper.pid, old);
  assert.strictEqual(exits.length, 1, 'one process ended');
  assert.ok((await helper.wait({ ms: 50 })).ok);
  await helper.close();
  assert.strictEqual(exits.length, 2);
  assert.deepStrictEqual(childrenNamed('nuv-mac-input'), [], 'no helper left running');
});

test('lines are split on bytes, so characters cut between chunks stay whole', () => {
  const text = 'aé€😀 z';
  const lines = [JSON.stringify({ t: text }), JSON.stringify({ t: text.repeat(3) })];
  const bytes = Buffer.from(lines.join('\n') + '\n');
  for (let cut = 1; cut < bytes.length; cut++) {
    const got = [];
    const splitter = new LineSplitter((l) => got.push(JSON.parse(l)));
    splitter.push(bytes.subarray(0, cut));
    splitter.push(bytes.subarray(cut));
    assert.deepStrictEqual(got, lines.map((l) => JSON.parse(l)), `cut at byte ${cut}`);
  }
});

test('a reply larger than a pipe\'s chunk keeps its text whole', async () => {
  // Titles of four-byte characters over several pipe chunks: a chunk edge falls inside one.
  const title = '😀é'.repeat(30000);
  const windows = [1, 2, 3].map((id) => ({ id, pid: 101, layer: 0, alpha: 1, bounds: [0, 0, 10, 10], onScreen: true, title }));
  const helper = await start({ env: { NUV_SIM_DESKTOP: desktopFile({ windows }) } });
  try {
    const reply = await helper.windows();
    assert.deepStrictEqual(reply.windows.map((w) => w.title === title), [true, true, true]);
  } finally {
    await helper.close();
  }
});
