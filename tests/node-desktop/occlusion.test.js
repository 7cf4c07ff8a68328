'use strict';
// Occlusion of a window of this process on the real desktop: covering, uncovering, closing the
// cover, minimising and another workspace each give exactly one event per observer, in order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, x11, xdotool, recordEvents } = require('./support/x11');

const events = recordEvents();
const both = (visible) => [
  { type: 'occlusion', tag: 'main', visible },
  { type: 'occlusion', tag: 'again', visible },
];

test('every change of an observed window is one event per observer, in order', async () => {
  const win = x11.createWindow({ x: 1000, y: 200, w: 400, h: 300 }, { title: 'observed' });
  assert.equal(addon.observeOcclusion(win.handle, 'main'), true);
  assert.equal(addon.observeOcclusion(win.handle, 'again'), true);
  assert.deepEqual(await events.quiet(), []);

  const cover = x11.createWindow({ x: 900, y: 100, w: 700, h: 600 }, { title: 'cover' });
  assert.deepEqual(await events.next(2), both(false), 'a window opened over it');
  xdotool('windowmove', '--sync', cover.id, 1250, 100);
  assert.deepEqual(await events.next(2), both(true), 'the cover moved half off it');
  xdotool('windowmove', '--sync', cover.id, 1500, 600);
  assert.deepEqual(await events.quiet(), [], 'still visible: no event');
  xdotool('windowmove', '--sync', cover.id, 900, 100);
  assert.deepEqual(await events.next(2), both(false), 'covered again');
  x11.destroyWindow(cover.id);
  assert.deepEqual(await events.next(2), both(true), 'the cover closed');

  xdotool('windowminimize', '--sync', win.id);
  assert.deepEqual(await events.next(2), both(false), 'minimised');
  xdotool('windowactivate', '--sync', win.id);
  assert.deepEqual(await events.next(2), both(true), 'restored');
  xdotool('set_desktop_for_window', win.id, 1);
  assert.deepEqual(await events.next(2), both(false), 'sent to another workspace');
  xdotool('set_desktop', 1);
  assert.deepEqual(await events.next(2), both(true), 'that workspace shown');
  xdotool('set_desktop', 0);
  assert.deepEqual(await events.next(2), both(false), 'back on the first workspace');
  assert.deepEqual(await events.quiet(), []);
  x11.destroyWindow(win.id);
  assert.deepEqual(await events.quiet(), [], 'a closed window has no more events');
});
