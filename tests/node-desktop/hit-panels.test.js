'use strict';
// Hit panels over a desktop-level window of this process, clicked for real (XTest, through
// xdotool). The scene: a desktop window (what lies below), the host at desktop level over it,
// and slot 0's panel over part of the host. Points are host points; `at` finds their pixels.
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, x11, tool, xdotool, sleep, prop, stacking, rootOf, recordEvents } = require('./support/x11');

const events = recordEvents();
const at = (x, y) => rootOf(x, y);
const rect = (x, y, w, h) => ({ x: at(x, y)[0], y: at(x, y)[1], w, h });
const [rootW, rootH] = tool('xwininfo', '-root').match(/-geometry (\d+)x(\d+)/).slice(1).map(Number);
const desk = x11.createWindow({ x: 0, y: 0, w: rootW, h: rootH }, { type: 'desktop', title: 'desk' });
const host = x11.createWindow(rect(100, 100, 800, 600), { title: 'host' });
assert.equal(addon.setDesktopLevel(host.handle).ok, true);
const hit = (kind, x, y, clickCount) =>
  ({ type: 'hit', kind, x, y, ...(clickCount === undefined ? {} : { clickCount }) });
const occlusion = (tag, visible) => ({ type: 'occlusion', tag, visible });
const panelId = () => Number(tool('xdotool', 'search', '--name', '^nuvlink hit panel$').split('\n')[0]);
const geometry = (id) => tool('xdotool', 'getwindowgeometry', id).split('\n').slice(1).map((l) => l.trim());

test('a panel shows over the desktop-level host, under normal windows', async () => {
  assert.equal(addon.hitPanel({ x: 200, y: 200, w: 120, h: 60 }), true);
  assert.deepEqual(await events.next(1), [occlusion('panel', true)]);
  const panel = panelId();
  assert.deepEqual(geometry(panel), [`Position: ${at(200, 200).join(',')} (screen: 0)`, 'Geometry: 120x60']);
  const state = prop(panel, '_NET_WM_STATE');
  for (const s of ['_NET_WM_STATE_BELOW', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER']) {
    assert.ok(state.includes(s), `${s} in ${state}`);
  }
  assert.deepEqual(prop(panel, '_NET_WM_DESKTOP'), ['4294967295'], 'on every workspace');
  const order = stacking();
  assert.ok(order.indexOf(panel) > order.indexOf(host.id), 'managed, and over the host');
  assert.ok(order.indexOf(host.id) > order.indexOf(desk.id), 'the host over the desktop');
  // The host raising itself puts it on top of the layer it shares with the panel, for a moment.
  xdotool('windowraise', host.id);
  await sleep(200);
  assert.ok(stacking().indexOf(panel) > stacking().indexOf(host.id), 'back over the host');
  assert.deepEqual(await events.quiet(), [], 'and never reported covered');
});

test('real clicks, a triple click, a drag and a right press arrive as gestures in host coordinates', async () => {
  xdotool('mousemove', ...at(250, 230), 'click', 1);
  assert.deepEqual(await events.next(2), [hit('down', 250, 230, 1), hit('click', 250, 230, 1)]);
  // Elsewhere on the panel, so the first click does not count towards it.
  xdotool('mousemove', ...at(290, 240), 'click', '--repeat', 3, '--delay', 60, 1);
  assert.deepEqual(await events.next(6), [
    hit('down', 290, 240, 1), hit('click', 290, 240, 1),
    hit('down', 290, 240, 2), hit('dblclick', 290, 240, 2),
    hit('down', 290, 240, 3), hit('dblclick', 290, 240, 3),
  ]);
  // The drag goes on outside the panel: the press grabbed the pointer for it.
  xdotool('mousemove', ...at(210, 210), 'mousedown', 1, 'mousemove', ...at(230, 215), 'sleep', 0.1,
    'mousemove', ...at(400, 300), 'sleep', 0.1, 'mouseup', 1);
  assert.deepEqual(await events.next(5), [
    hit('down', 210, 210, 1), hit('drag-start', 210, 210), hit('drag-move', 230, 215),
    hit('drag-move', 400, 300), hit('drag-end', 400, 300),
  ]);
  xdotool('mousemove', ...at(250, 230), 'click', 3);
  assert.deepEqual(await events.next(1), [hit('right-down', 250, 230)]);
  assert.deepEqual(await events.quiet(), [], 'no other event, not even for the right release');
  // Clicked all over, yet never active and never the keyboard focus.
  const active = tool('xprop', '-root', '_NET_ACTIVE_WINDOW').split('#')[1];
  assert.notEqual(Number.parseInt(active, 16), panelId(), 'not the active window');
  assert.notEqual(Number(tool('xdotool', 'getwindowfocus', '-f')), panelId(), 'not the focus');
});

test('a click on the desktop-level host beside the panel reaches what lies below', async () => {
  const before = x11.presses(desk.id);
  xdotool('mousemove', ...at(600, 500), 'click', 1);
  await sleep(150);
  assert.equal(x11.presses(desk.id), before + 1, 'the desktop window got the press');
  assert.equal(x11.presses(host.id), 0, 'the host got none');
  assert.deepEqual(await events.quiet(), [], 'and the panel none');
});

test('a normal window opened over the panel covers it and takes its clicks', async () => {
  const cover = x11.createWindow(rect(150, 150, 400, 300), { title: 'cover' });
  assert.deepEqual(await events.next(1), [occlusion('panel', false)]);
  xdotool('mousemove', ...at(250, 230), 'click', 1);
  await sleep(150);
  assert.equal(x11.presses(cover.id), 1);
  x11.destroyWindow(cover.id);
  assert.deepEqual(await events.next(1), [occlusion('panel', true)]);
  addon.hitPanelClose(0);
  assert.deepEqual(await events.next(1), [occlusion('panel', false)], 'hidden');
  assert.equal(addon.hitPanel({ x: 200, y: 200, w: 120, h: 60 }), true);
  assert.deepEqual(await events.next(1), [occlusion('panel', true)], 'shown again');
  assert.deepEqual(await events.quiet(), []);
});

test('the double-click time is the desktop\'s XSETTINGS Net/DoubleClickTime, else 400 ms', async () => {
  const twoClicks = () => xdotool('mousemove', ...at(260, 220), 'click', 1, 'sleep', 0.6, 'click', 1);
  try {
    x11.doubleClickSetting(900);
    assert.equal(addon.doubleClickMs(), 900);
    twoClicks();
    assert.deepEqual((await events.next(4)).map((e) => [e.kind, e.clickCount]),
      [['down', 1], ['click', 1], ['down', 2], ['dblclick', 2]]);
  } finally {
    x11.doubleClickSetting(null);
  }
  assert.equal(addon.doubleClickMs(), 400);
  await sleep(500);
  twoClicks();
  assert.deepEqual((await events.next(4)).map((e) => [e.kind, e.clickCount]),
    [['down', 1], ['click', 1], ['down', 1], ['click', 1]]);
});

test('host coordinates start at the primary monitor and count Xft.dpi / 96 pixels a point', async () => {
  // The two-monitor session has its primary at +1280+400; otherwise one is made at +960+0.
  const two = process.env.NUV_DESKTOP_SESSION === 'two';
  const [ox, oy] = two ? [1280, 400] : [960, 0];
  try {
    tool('sh', '-c', 'echo "Xft.dpi: 192" | xrdb -merge');
    if (!two) {
      tool('xrandr', '--setmonitor', 'nuv-left', '960/254x1080/286+0+0', 'none');
      tool('xrandr', '--setmonitor', '*nuv-right', '960/254x1080/286+960+0', 'none');
    }
    assert.equal(addon.hitPanel({ x: 100, y: 100, w: 100, h: 50 }), true);
    await sleep(100);
    assert.deepEqual(geometry(panelId()), [`Position: ${ox + 200},${oy + 200} (screen: 0)`, 'Geometry: 200x100']);
    xdotool('mousemove', ox + 240, oy + 230, 'click', 1);
    assert.deepEqual(await events.next(2), [hit('down', 120, 115, 1), hit('click', 120, 115, 1)]);
  } finally {
    tool('sh', '-c', 'xrandr --delmonitor nuv-left; xrandr --delmonitor nuv-right; xrdb -remove; true');
  }
  addon.hitPanelClose();
  assert.deepEqual(await events.next(1), [occlusion('panel', false)]);
});
