'use strict';
// Window handles on X11: only a client top-level window of this very process is accepted;
// anything else answers as a missing window does, and nothing crashes. Without a display the
// module still loads and every export answers that way.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { execFileSync, spawnSync } = require('node:child_process');
const path = require('node:path');
const { addon, x11, tool, prop, foreignWindow, handleOf } = require('./support/x11');

const MISSING = { ok: false, failure: 'no_window' };

function assertMissing(handle, label) {
  assert.deepEqual(addon.setDesktopLevel(handle), MISSING, label);
  assert.equal(addon.windowLevel(handle), -1, label);
  assert.equal(addon.observeOcclusion(handle, 'tag'), false, label);
}

test('windows that are not client windows of this process name no window', async () => {
  const other = await foreignWindow('nuv-other-process', '200x100+500+700');
  const forged = await foreignWindow('nuv-forged-pid', '200x100+800+700');
  try {
    // Another process claiming to be us: the server knows better.
    tool('xprop', '-id', forged.id, '-f', '_NET_WM_PID', '32c', '-set', '_NET_WM_PID', process.pid);
    assert.deepEqual(prop(forged.id, '_NET_WM_PID'), [String(process.pid)]);
    const gone = x11.createWindow({ x: 0, y: 0, w: 50, h: 50 }, { title: 'gone' });
    assert.equal(addon.windowLevel(gone.handle), 0, 'ours while it lives');
    x11.destroyWindow(gone.id);
    const own = x11.createWindow({ x: 0, y: 0, w: 50, h: 50 }, { title: 'own' });
    const frame = Number(tool('xwininfo', '-children', '-id', own.id).match(/Parent window id: (0x[0-9a-f]+)/)[1]);
    const rootId = Number(tool('xwininfo', '-root').match(/Window id: (0x[0-9a-f]+)/)[1]);
    const wmCheck = Number.parseInt(prop(rootId, '_NET_SUPPORTING_WM_CHECK')[0], 16);
    const cases = [
      ['another process\'s window', handleOf(other.id)],
      ['another process\'s window with our _NET_WM_PID', handleOf(forged.id)],
      ['a destroyed window of ours', gone.handle],
      ['the window manager\'s frame around our window', handleOf(frame)],
      ['the root window', handleOf(rootId)],
      ['the window manager\'s check window', handleOf(wmCheck)],
      ['our id in only 4 bytes', own.handle.subarray(0, 4)],
      ['an id beyond any resource id', Buffer.from('ffffffffffffffff', 'hex')],
      ['zero', Buffer.alloc(8)],
    ];
    for (let i = 0; i < 40; ++i) cases.push([`random bytes ${i}`, crypto.randomBytes(8 + (i % 3))]);
    for (let i = 0; i < 40; ++i) {
      // Small ids, where other clients' windows live.
      cases.push([`random resource id ${i}`, handleOf(crypto.randomInt(1, 0x1000000))]);
    }
    for (const [label, handle] of cases) assertMissing(handle, label);
    assert.ok(!prop(other.id, '_NET_WM_STATE').includes('_NET_WM_STATE_BELOW'), 'the other window untouched');
    assert.equal(addon.windowLevel(own.handle), 0, 'our own window still answers');
    x11.destroyWindow(own.id);
  } finally {
    other.kill();
    forged.kill();
  }
});

test('without a display the module loads, and every export answers as for a missing window', () => {
  const script = `
    const a = require(${JSON.stringify(path.resolve(__dirname, '../../native/nuvlink'))});
    const h = Buffer.alloc(8, 1);
    console.log(JSON.stringify([a.platform, a.setDesktopLevel(h), a.windowLevel(h), a.observeOcclusion(h, 't'),
      a.hitPanel({ x: 0, y: 0, w: 10, h: 10 }), a.hitPanelClose(), a.doubleClickMs(), a.onEvents(() => {}),
      Object.getOwnPropertySymbols(a).filter((s) => s !== Symbol.for('nuvlink.toolkit')).length]));`;
  const expected = ['linux', MISSING, -1, false, false, null, 400, true, 0];
  const envs = [
    { NUV_PLATFORM: 'x11', DISPLAY: '' },
    { NUV_PLATFORM: 'x11', DISPLAY: ':987' },
    { DISPLAY: '' },
  ];
  for (const extra of envs) {
    const env = { ...process.env, ...extra };
    if (!extra.NUV_PLATFORM) delete env.NUV_PLATFORM;
    const out = execFileSync(process.execPath, ['-e', script], { env, encoding: 'utf8', timeout: 10000 });
    assert.deepEqual(JSON.parse(out), expected, JSON.stringify(extra));
  }
});

test('the watched display never keeps the host\'s loop alive', () => {
  const script = `
    const a = require(${JSON.stringify(path.resolve(__dirname, '../../native/nuvlink'))});
    const t = a[Symbol.for('nuvlink.x11test')];
    a.onEvents(() => {});
    const w = t.createWindow({ x: 0, y: 0, w: 100, h: 100 });
    a.setDesktopLevel(w.handle);
    a.observeOcclusion(w.handle, 'main');
    if (!a.hitPanel({ x: 10, y: 10, w: 50, h: 50 })) process.exit(3);
    setTimeout(() => {}, 300);  // events come and go meanwhile; then the loop is empty`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 15000 });
  assert.equal(r.error, undefined, 'ended by itself, before the time-out');
  assert.equal(r.status, 0, r.stderr);
});
