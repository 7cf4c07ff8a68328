'use strict';
// A window of this process put at desktop level on the real desktop: the window manager keeps
// it below normal windows, on every workspace, out of the task bar and the pager.
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, x11, xdotool, prop, stacking, mapState } = require('./support/x11');

const BELOW = -1;  // the X11 toolkit's level numbers: the window manager's layers

test('a window of this process goes to desktop level, sticky and out of the task bar', () => {
  const host = x11.createWindow({ x: 100, y: 100, w: 800, h: 600 }, { title: 'host' });
  assert.equal(addon.windowLevel(host.handle), 0, 'a normal window to begin with');
  const result = addon.setDesktopLevel(host.handle);
  assert.deepEqual(Object.keys(result), ['ok', 'wanted', 'level', 'os']);
  assert.equal(result.ok, true);
  assert.equal(result.wanted, BELOW);
  assert.equal(result.level, BELOW, 'the window manager took it below');
  assert.match(result.os, /^\d+\.\d+$/);
  assert.equal(addon.windowLevel(host.handle), BELOW);
  assert.deepEqual(addon.setDesktopLevel(host.handle), result, 'a second call changes nothing');

  const state = prop(host.id, '_NET_WM_STATE');
  for (const s of ['_NET_WM_STATE_BELOW', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER']) {
    assert.ok(state.includes(s), `${s} in ${state}`);
  }
  assert.ok(!prop(host.id, '_NET_WM_WINDOW_TYPE').includes('_NET_WM_WINDOW_TYPE_DESKTOP'), 'not the desktop type');
  const sticky = state.includes('_NET_WM_STATE_STICKY') || prop(host.id, '_NET_WM_DESKTOP')[0] === '4294967295';
  assert.ok(sticky, 'on every workspace');

  // Sticky in deed: another workspace still shows it, and not a normal window.
  const normal = x11.createWindow({ x: 1000, y: 100, w: 300, h: 200 }, { title: 'normal' });
  try {
    xdotool('set_desktop', 1);
    assert.equal(mapState(host.id), 'IsViewable');
    assert.equal(mapState(normal.id), 'IsUnMapped');
  } finally {
    xdotool('set_desktop', 0);
    x11.destroyWindow(normal.id);
    x11.destroyWindow(host.id);
  }
});

test('a normal window opened afterwards stays above it, even when it raises itself', () => {
  const host = x11.createWindow({ x: 100, y: 100, w: 800, h: 600 }, { title: 'host' });
  assert.equal(addon.setDesktopLevel(host.handle).level, BELOW);
  const normal = x11.createWindow({ x: 300, y: 300, w: 400, h: 300 }, { title: 'normal' });
  try {
    const above = () => stacking().indexOf(normal.id) > stacking().indexOf(host.id);
    assert.ok(stacking().includes(host.id) && above(), 'opened above it');
    xdotool('windowraise', host.id);
    xdotool('windowactivate', '--sync', normal.id);
    xdotool('windowactivate', host.id);
    xdotool('sleep', 0.2);
    assert.ok(above(), 'still above it after the host was raised and activated');
  } finally {
    x11.destroyWindow(normal.id);
    x11.destroyWindow(host.id);
  }
});
