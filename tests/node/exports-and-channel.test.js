'use strict';
// The export table and the event channel. This file registers the process's only callback
// part-way through, so its tests run in order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { addon, sim } = require('./support/nuvlink');

test('export table: nine properties in order, unnamed functions', () => {
  const expected = [
    ['platform', 'string'], ['setDesktopLevel', 'function'], ['windowLevel', 'function'],
    ['onEvents', 'function'], ['hitPanel', 'function'], ['hitPanelClose', 'function'],
    ['hitPanelSlots', 'number'], ['observeOcclusion', 'function'], ['doubleClickMs', 'function'],
  ];
  assert.deepEqual(Object.getOwnPropertyNames(addon), expected.map(([k]) => k));
  for (const [key, kind] of expected) {
    assert.equal(typeof addon[key], kind, key);
    if (kind === 'function') assert.equal(addon[key].name, '', key);
  }
  assert.equal(addon.platform, 'darwin');
  assert.equal(addon.hitPanelSlots, 2);
  // The simulated toolkit's controls and the toolkit report hide behind symbols and are not enumerable.
  assert.deepEqual(Object.getOwnPropertySymbols(addon), [Symbol.for('nuvlink.sim'), Symbol.for('nuvlink.toolkit')]);
  assert.deepEqual(Object.keys({ ...addon }), expected.map(([k]) => k));
});

test('the toolkit report names the toolkit that loaded, or why none did', () => {
  assert.deepEqual(addon[Symbol.for('nuvlink.toolkit')], { name: 'sim' });
  const entry = JSON.stringify(path.resolve(__dirname, '../../native/nuvlink'));
  const code = `console.log(JSON.stringify(require(${entry})[Symbol.for('nuvlink.toolkit')]))`;
  const cases = [
    ['bogus', { name: 'none', error: 'unknown NUV_PLATFORM "bogus" (sim, x11 or mac)' }],
    ['mac', { name: 'none', error: 'the AppKit toolkit runs only on macOS' }],
  ];
  for (const [platform, want] of cases) {
    const r = spawnSync(process.execPath, ['-e', code],
      { encoding: 'utf8', timeout: 30000, env: { ...process.env, NUV_PLATFORM: platform } });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), want, platform);
  }
});

test('doubleClickMs is the system interval in milliseconds, fraction kept', () => {
  for (const [seconds, ms] of [[0.5, 500], [0.25, 250], [0.3335, 333.5]]) {
    sim.setDoubleClickInterval(seconds);
    assert.equal(addon.doubleClickMs('ignored', 1), ms);
  }
});

test('onEvents refuses anything but a function, then takes exactly one callback', async () => {
  for (const args of [['cb'], [42], [], [null], [{}]]) {
    assert.throws(() => addon.onEvents(...args),
      { name: 'TypeError', message: 'onEvents: expected a callback function' }, JSON.stringify(args));
  }

  // An occlusion change and a hit event before any callback: both are lost for good.
  const w = sim.createWindow({ x: 100, y: 100, w: 300, h: 200 });
  assert.equal(addon.observeOcclusion(w.handle, 'early'), true);
  const cover = sim.createWindow({ x: 0, y: 0, w: 1440, h: 900 });
  sim.closeWindow(cover.id);
  sim.emit('{"type":"early"}');

  const first = [];
  const second = [];
  const calls = [];
  assert.equal(addon.onEvents(function (...args) { calls.push({ self: this, n: args.length }); first.push(args[0]); }), true);
  assert.equal(addon.onEvents((t) => second.push(t)), false);
  assert.throws(() => addon.onEvents('again'), TypeError);

  const sent = [];
  for (let i = 0; i < 200; i++) sent.push(JSON.stringify({ type: 'seq', i }));
  sent.forEach((t) => sim.emit(t));
  sim.orderOut(w.id);  // a real occlusion change after registration does arrive
  const last = '{"type":"occlusion","tag":"early","visible":false}';
  const deadline = Date.now() + 10000;
  while (first.length < sent.length + 1 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 5));

  assert.deepEqual(first, [...sent, last], 'in order, nothing from before registration');
  assert.deepEqual(second, []);
  assert.ok(calls.every((c) => c.self === undefined && c.n === 1));
});

test('the channel never keeps the process alive, and texts queued at the end die with it', () => {
  // Each script simply ends: its event loop runs dry and Node tears the environment down with
  // the channel's queue still holding texts. They must be dropped, the callback never called.
  const entry = JSON.stringify(path.resolve(__dirname, '../../native/nuvlink'));
  const prelude = `const a = require(${entry}); const sim = a[Symbol.for('nuvlink.sim')];
    a.onEvents((t) => console.log(t));`;
  const cases = [
    { name: 'registers and idles', code: '', stdout: '' },
    { name: 'one event emitted as the whole script', code: `sim.emit('{"type":"seq"}');`, stdout: '' },
    { name: 'a thousand events queued',
      code: `for (let i = 0; i < 1000; i++) sim.emit('{"type":"seq"}');`, stdout: '' },
    { name: 'an observed window closes as the loop ends',
      code: `const w = sim.createWindow({ x: 100, y: 100, w: 300, h: 200 });
        a.observeOcclusion(w.handle, 'host');
        sim.closeWindow(w.id);`, stdout: '' },
    { name: 'delivered while the loop runs, dropped once it has ended',
      code: `sim.emit('{"type":"early"}');
        setTimeout(() => sim.emit('{"type":"late"}'), 50);`, stdout: '{"type":"early"}\n' },
  ];
  for (const { name, code, stdout } of cases) {
    const r = spawnSync(process.execPath, ['-e', `${prelude}\n${code}`], { encoding: 'utf8', timeout: 30000 });
    assert.equal(r.signal, null, `${name}: still running after 30 s`);
    assert.equal(r.status, 0, `${name}: ${r.stderr}`);
    assert.equal(r.stderr, '', name);
    assert.equal(r.stdout, stdout, name);
  }
});
