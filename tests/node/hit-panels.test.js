'use strict';
// Hit panels on a 1440 x 900 primary screen. Slots persist for the whole file, so the tests
// run in order and each states the panels it relies on.
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, sim, recordEvents } = require('./support/nuvlink');

sim.setScreens([{ x: 0, y: 0, w: 1440, h: 900 }, { x: 1440, y: 0, w: 1920, h: 1200 }]);
const events = recordEvents();
const panels = () => sim.windows().filter((w) => w.kind === 'panel').sort((a, b) => a.id - b.id);
const parse = (texts) => texts.map((t) => JSON.parse(t));
const hits = async () => parse(await events.take()).filter((e) => e.type === 'hit');

test('bad rectangles and slots are refused before any panel exists', async () => {
  const ok = { x: 10, y: 20, w: 100, h: 50 };
  const refused = [
    [], [null], [5], ['rect'], [undefined, 0],
    [{ x: 0, y: 0, w: 0.5, h: 10 }], [{ x: 0, y: 0, w: 10, h: 0 }], [{ x: 0, y: 0 }],
    [{ x: 0, y: 0, w: 10, h: '10' }], [{ x: 0, y: 0, w: NaN, h: 10 }], [{ x: 0, y: 0, w: 10, h: Infinity }],
    [{ x: NaN, y: 0, w: 10, h: 10 }], [{ x: 0, y: -Infinity, w: 10, h: 10 }],
    [{ x: 0, y: 1.7e308, w: 10, h: 1e308 }], [{ x: 1.7e308, y: 0, w: 1e308, h: 10 }],
    [ok, 2], [ok, -1], [ok, '1'], [ok, undefined], [ok, null], [ok, 1e10], [ok, {}],
  ];
  for (const args of refused) assert.equal(addon.hitPanel(...args), false, String(JSON.stringify(args)));
  assert.deepEqual(panels(), []);
  assert.deepEqual(await hits(), []);
});

test('a panel per slot, created once and moved afterwards', async () => {
  assert.equal(addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 }), true);
  assert.equal(addon.hitPanel({ x: 300, y: 100, w: 40, h: 40 }, 1.7), true);
  let [p0, p1] = panels();
  assert.deepEqual(p0.frame, { x: 10, y: 830, w: 100, h: 50 }, 'y flipped on the 900-point primary screen');
  assert.deepEqual(p1.frame, { x: 300, y: 760, w: 40, h: 40 });
  assert.deepEqual(parse(await events.take()), [
    { type: 'occlusion', tag: 'panel', visible: true },
    { type: 'occlusion', tag: 'dock', visible: true },
  ]);

  addon.hitPanel({ x: 500, y: 0, w: 60, h: 30 }, 1);
  addon.hitPanel({ x: 5, y: 5, w: 20, h: 20 }, 0);
  addon.hitPanel({ x: 7, y: 7, w: 20, h: 20 });
  assert.equal(panels().length, 2);
  [p0, p1] = panels();
  assert.deepEqual(p0.frame, { x: 7, y: 873, w: 20, h: 20 });
  assert.deepEqual(p1.frame, { x: 500, y: 870, w: 60, h: 30 });
  // Everything below is what the addon asked the toolkit for; the toolkit only records it.
  for (const p of [p0, p1]) {
    assert.equal(p.observers, 1);
    assert.equal(p.level, sim.desktopIconLevel + 1);
    assert.equal(p.collectionBehavior, 81);
    assert.deepEqual(p.panelStyle, {
      styleMask: 128, opaque: false, hasShadow: false, hidesOnDeactivate: false, becomesKeyOnlyIfNeeded: true,
      floatingPanel: false, movable: false, releasedWhenClosed: false, ignoresMouseEvents: false,
      acceptsMouseMovedEvents: false, canBecomeKey: false, canBecomeMain: false, fillAlpha: 0.012,
    });
  }
});

test('the answer is whether the panel is visible now', () => {
  assert.equal(addon.hitPanel({ x: 5000, y: 0, w: 50, h: 50 }), false, 'off every screen');
  assert.equal(panels()[0].shown, true);
  const cover = sim.createWindow({ x: 0, y: 0, w: 1440, h: 900 });  // a normal window sits above panels
  assert.equal(addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 }), false, 'under an opaque window');
  sim.closeWindow(cover.id);
  assert.equal(addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 }), true);
});

test('the frame follows the primary screen height of the moment', async () => {
  sim.setScreens([{ x: 0, y: 0, w: 1600, h: 1000 }, { x: 1600, y: 0, w: 1000, h: 700 }]);
  addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 });
  assert.deepEqual(panels()[0].frame, { x: 10, y: 930, w: 100, h: 50 });
  sim.setScreens([{ x: 0, y: 0, w: 1440, h: 900 }]);
  addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 });
  assert.deepEqual(panels()[0].frame, { x: 10, y: 830, w: 100, h: 50 });
  await events.take();
});

test('gestures become hit events in host coordinates', async () => {
  // Panel 0 covers host x 10..110, y 20..70, i.e. AppKit y 830..880.
  sim.setTime(1000);
  const cases = [
    { name: 'press at the top-left corner, release',
      steps: [['mouseDown', 10, 880, 1], ['mouseUp', 10, 880]],
      texts: ['{"type":"hit","kind":"down","x":10.0,"y":20.0,"clickCount":1}',
        '{"type":"hit","kind":"click","x":10.0,"y":20.0,"clickCount":1}'] },
    { name: 'double click',
      steps: [['mouseDown', 50, 850, 1], ['mouseUp', 50, 850], ['mouseDown', 50, 850, 2], ['mouseUp', 51, 849]],
      kinds: [['down', 1], ['click', 1], ['down', 2], ['dblclick', 2]] },
    { name: 'triple click',
      steps: [1, 2, 3].flatMap((n) => [['mouseDown', 50, 850, n], ['mouseUp', 50, 850]]),
      kinds: [['down', 1], ['click', 1], ['down', 2], ['dblclick', 2], ['down', 3], ['dblclick', 3]] },
    { name: 'moving exactly 4 points is still a click',
      steps: [['mouseDown', 50, 850, 1], ['mouseDragged', 54, 850], ['mouseDragged', 50, 846], ['mouseUp', 50, 846]],
      kinds: [['down', 1], ['click', 1]] },
    { name: 'right press',
      steps: [['rightMouseDown', 60.25, 855.5]],
      texts: ['{"type":"hit","kind":"right-down","x":60.2,"y":44.5}'] },  // rounds like printf
    { name: 'a press outside every panel',
      steps: [['mouseDown', 700, 100, 1], ['mouseUp', 700, 100], ['rightMouseDown', 700, 100]],
      kinds: [] },
  ];
  for (const c of cases) {
    for (const [op, ...args] of c.steps) sim[op](...args);
    const got = await events.take();
    if (c.texts) assert.deepEqual(got, c.texts, c.name);
    else assert.deepEqual(parse(got).map((e) => [e.kind, e.clickCount].filter((v) => v !== undefined)), c.kinds, c.name);
  }
});

test('a drag starts past 4 points and its moves are throttled to one per 0.033 s', async () => {
  sim.setTime(2000);
  sim.mouseDown(20, 860, 1);
  sim.advanceTime(0.1);
  sim.mouseDragged(24.1, 860);     // 4.1 points: drag-start at the press, then a move at once
  sim.advanceTime(0.01);
  sim.mouseDragged(30, 860);       // too soon for another move
  sim.advanceTime(0.01);
  sim.mouseDragged(32, 860);
  sim.advanceTime(0.05);
  sim.mouseDragged(40, 850);       // 0.07 s after the last move
  sim.mouseUp(41, 849);
  assert.deepEqual(await hits(), [
    { type: 'hit', kind: 'down', x: 20, y: 40, clickCount: 1 },
    { type: 'hit', kind: 'drag-start', x: 20, y: 40 },
    { type: 'hit', kind: 'drag-move', x: 24.1, y: 40 },
    { type: 'hit', kind: 'drag-move', x: 40, y: 50 },
    { type: 'hit', kind: 'drag-end', x: 41, y: 51 },
  ]);

  // The throttle clock is not reset by a new press: a drag right after the last move waits.
  sim.advanceTime(0.001);
  sim.mouseDown(20, 860, 1);
  sim.mouseDragged(30, 860);
  sim.mouseUp(30, 860);
  assert.deepEqual((await hits()).map((e) => e.kind), ['down', 'drag-start', 'drag-end']);
});

test('hit event text stays whole and valid JSON with very large coordinates', async () => {
  // AppKit frame (1e150, 0, 1e150, 1e150): far off screen, but shown and clickable.
  assert.equal(addon.hitPanel({ x: 1e150, y: -1e150, w: 1e150, h: 1e150 }, 1), false);
  sim.mouseDown(1.5e150, 5e149, 7);
  sim.mouseUp(1.25e150, 2.5e149);
  const got = (await events.take()).filter((t) => t.includes('"hit"'));
  assert.ok(got.every((t) => t.length > 300), 'each text carries two 150-digit numbers');
  assert.deepEqual(parse(got), [
    { type: 'hit', kind: 'down', x: 1.5e150, y: 900 - 5e149, clickCount: 7 },
    { type: 'hit', kind: 'dblclick', x: 1.25e150, y: 900 - 2.5e149, clickCount: 7 },
  ]);
  addon.hitPanel({ x: 300, y: 100, w: 40, h: 40 }, 1);
  await events.take();
});

test('hitPanelClose hides one slot or both', async () => {
  const table = [
    { args: [], shown: [false, false] },
    { args: [1], shown: [true, false] },
    { args: [0], shown: [false, true] },
    { args: [1.9], shown: [true, false] },
    { args: [5], shown: [true, true] },
    { args: [-1], shown: [true, true] },
    { args: ['x'], shown: [false, false] },
    { args: [null], shown: [false, false] },
    { args: [undefined], shown: [false, false] },
  ];
  for (const { args, shown } of table) {
    addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 });
    addon.hitPanel({ x: 300, y: 100, w: 40, h: 40 }, 1);
    assert.equal(addon.hitPanelClose(...args), undefined);
    assert.deepEqual(panels().map((p) => p.shown), shown, JSON.stringify(args));
  }
  assert.equal(panels().length, 2, 'hidden panels are kept and reused');
  await events.take();
});
