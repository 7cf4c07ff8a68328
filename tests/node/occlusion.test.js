'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, sim, recordEvents } = require('./support/nuvlink');

sim.setScreens([{ x: 0, y: 0, w: 1440, h: 900 }, { x: 1440, y: 0, w: 1000, h: 800 }]);
const events = recordEvents();
const parse = (texts) => texts.map((t) => JSON.parse(t));

test('bad arguments register nothing', async () => {
  const { id, handle } = sim.createWindow({ x: 50, y: 50, w: 100, h: 100 });
  for (const args of [[], [handle], [handle, 5], [handle, null], [handle, { tag: 'x' }],
    [Buffer.alloc(8), 'main'], [Buffer.alloc(4), 'main'], ['main', 'main']]) {
    assert.equal(addon.observeOcclusion(...args), false);
  }
  assert.equal(sim.window(id).observers, 0);
  sim.orderOut(id);
  assert.deepEqual(await events.take(), []);
});

test('covering a window completely hides it, uncovering shows it again', async () => {
  const main = sim.createWindow({ x: 100, y: 100, w: 400, h: 300 });
  assert.equal(addon.observeOcclusion(main.handle, 'main'), true, 'the starting state, with no event');
  assert.deepEqual(await events.take(), []);

  const steps = [
    ['a window over part of it', () => sim.createWindow({ x: 0, y: 0, w: 300, h: 900 }), []],
    ['a second window over the rest', () => sim.createWindow({ x: 300, y: 0, w: 300, h: 900 }), [false]],
  ];
  const covers = [];
  for (const [name, act, visible] of steps) {
    covers.push(act());
    assert.deepEqual(parse(await events.take()), visible.map((v) => ({ type: 'occlusion', tag: 'main', visible: v })), name);
  }
  sim.setFrame(covers[1].id, { x: 300, y: 0, w: 300, h: 399 });  // uncovers one strip at the top
  sim.setFrame(covers[1].id, { x: 300, y: 0, w: 300, h: 900 });
  sim.closeWindow(covers[0].id);
  sim.closeWindow(covers[1].id);
  assert.deepEqual(parse(await events.take()).map((e) => e.visible), [true, false, true]);

  // A window coming to the front over its cover becomes visible; a clear window covers nothing.
  const cover = sim.createWindow({ x: 0, y: 0, w: 1440, h: 900 });
  sim.orderFront(main.id);
  const glass = sim.createWindow({ x: 0, y: 0, w: 1440, h: 900 }, { opaque: false });
  sim.closeWindow(cover.id);
  sim.closeWindow(glass.id);
  assert.deepEqual(parse(await events.take()).map((e) => e.visible), [false, true]);
});

test('hidden or off every screen is not visible', async () => {
  const w = sim.createWindow({ x: 1500, y: 100, w: 200, h: 200 });  // on the second screen
  addon.observeOcclusion(w.handle, 'w');
  const steps = [
    () => sim.orderOut(w.id), () => sim.orderFront(w.id),
    () => sim.setFrame(w.id, { x: 3000, y: 100, w: 200, h: 200 }), () => sim.setFrame(w.id, { x: 1500, y: 100, w: 200, h: 200 }),
    () => sim.setScreens([{ x: 0, y: 0, w: 1440, h: 900 }]), () => sim.setScreens([{ x: 0, y: 0, w: 1440, h: 900 }, { x: 1440, y: 0, w: 1000, h: 800 }]),
  ];
  steps.forEach((s) => s());
  assert.deepEqual(parse(await events.take()).map((e) => e.visible), [false, true, false, true, false, true]);
  sim.closeWindow(w.id);
  await events.take();
});

test('every registration reports, each with its own tag, whatever the tag holds', async () => {
  const tags = ['first', 'say "hi"', 'back\\slash', 'line\nbreak\ttab\u0001', 'ünïcödé 🪟', ''];
  const w = sim.createWindow({ x: 10, y: 10, w: 100, h: 100 });
  for (const tag of tags) assert.equal(addon.observeOcclusion(w.handle, tag), true);
  assert.equal(sim.window(w.id).observers, tags.length);
  sim.orderOut(w.id);
  sim.orderFront(w.id);
  const got = await events.take();
  assert.deepEqual(parse(got), [false, true].flatMap((visible) => tags.map((tag) => ({ type: 'occlusion', tag, visible }))));
  assert.equal(got[0], '{"type":"occlusion","tag":"first","visible":false}');
  sim.closeWindow(w.id);
  await events.take();
});

test('hit panels report under their slot tags', async () => {
  addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 });
  addon.hitPanel({ x: 300, y: 20, w: 100, h: 50 }, 1);
  await events.take();
  addon.hitPanelClose(1);
  assert.deepEqual(await events.take(), ['{"type":"occlusion","tag":"dock","visible":false}']);
  addon.hitPanelClose();
  assert.deepEqual(await events.take(), ['{"type":"occlusion","tag":"panel","visible":false}']);
});
