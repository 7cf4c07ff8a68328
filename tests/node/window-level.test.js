'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, sim } = require('./support/nuvlink');

const NO_WINDOW = { ok: false, failure: 'no_window' };

function addressOf(handle) { return handle.readBigUInt64LE(0); }
function bufferFor(address) { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt.asUintN(64, address)); return b; }

test('a handle that names none of our open windows gives no_window and -1, never a crash', () => {
  const real = sim.createWindow({ x: 10, y: 10, w: 200, h: 100 });
  const closed = sim.createWindow({ x: 10, y: 10, w: 200, h: 100 });
  sim.closeWindow(closed.id);
  const base = addressOf(real.handle);
  const forged = {
    'no argument': [],
    'a number': [Number(base)],
    'a string': ['window'],
    'null': [null],
    'a plain object': [{ handle: real.handle }],
    'an array of the bytes': [[...real.handle]],
    '4-byte buffer': [Buffer.alloc(4)],
    '7 bytes of a real handle': [real.handle.subarray(0, 7)],
    'zero address': [Buffer.alloc(8)],
    'all ones': [Buffer.alloc(8, 0xff)],
    'unmapped address': [bufferFor(0xdeadbeefn)],
    'inside a real view': [bufferFor(base + 8n)],
    'just before a real view': [bufferFor(base - 8n)],
    'a closed window': [closed.handle],
    'an empty DataView': [new DataView(new ArrayBuffer(0))],
  };
  for (const [name, args] of Object.entries(forged)) {
    assert.deepEqual(addon.setDesktopLevel(...args), NO_WINDOW, name);
    assert.equal(addon.windowLevel(...args), -1, name);
  }
  // Nothing touched the real window on the way.
  const w = sim.window(real.id);
  assert.equal(w.level, 0);
  assert.equal(w.collectionBehavior, 0);
  assert.equal(w.ignoresMouseEvents, false);
});

test('setDesktopLevel puts a host window just below the desktop icons and lets clicks through', () => {
  sim.setOsVersion(13, 6);
  const { id, handle } = sim.createWindow({ x: 0, y: 0, w: 800, h: 600 });
  assert.equal(addon.windowLevel(handle), 0);
  assert.equal(sim.mouseDown(400, 300, 1), `window:${id}`);
  sim.mouseUp(400, 300);

  const r = addon.setDesktopLevel(handle);
  const wanted = sim.desktopIconLevel - 1;
  assert.deepEqual(r, { ok: true, wanted, level: wanted, os: '13.6' });
  assert.deepEqual(Object.keys(r), ['ok', 'wanted', 'level', 'os']);
  assert.equal(addon.windowLevel(handle), r.level);
  const w = sim.window(id);
  assert.equal(w.collectionBehavior, 81);
  assert.equal(w.ignoresMouseEvents, true);
  assert.equal(sim.mouseDown(400, 300, 1), 'desktop');
  sim.mouseUp(400, 300);

  // Again: nothing further changes.
  assert.deepEqual(addon.setDesktopLevel(handle), r);
});

test('a real handle is read from any buffer of at least 8 bytes, whatever its alignment', () => {
  const { id, handle } = sim.createWindow({ x: 0, y: 0, w: 100, h: 100 });
  const long = Buffer.concat([handle, Buffer.from('trailing bytes')]);
  const odd = Buffer.alloc(9);
  handle.copy(odd, 1);
  for (const h of [long, odd.subarray(1)]) {
    assert.equal(addon.windowLevel(h), 0);
  }
  assert.equal(addon.setDesktopLevel(odd.subarray(1)).ok, true);
  assert.equal(sim.window(id).level, sim.desktopIconLevel - 1);
});
