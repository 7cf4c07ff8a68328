'use strict';
// The server through the SDK's own client over stdio, on the simulated desktop (1440x900 points at
// scale 2 as the main display, 1920x1080 at scale 1 up and to the left of it).
const test = require('node:test');
const assert = require('node:assert/strict');
const process = require('process');

const { connect, textOf, events, eventArrives, jpegSize, childPids, takeOver } = require('./support');
const { LOCKED_OUT_TEXT, GONE_TEXT } = require('../lib/session');
const { NO_ELICITATION_TEXT, DECLINED_TEXT } = require('../lib/resume');

const LEFT_DOWN = 1;
const LEFT_UP = 2;
const KEY_DOWN = 10;
const KEY_UP = 11;
const READ_ONLY = ['screenshot', 'zoom', 'cursor', 'windows', 'displays', 'frontmost', 'ax_tree', 'ax_focused', 'key_names'];
const ACTING = ['click', 'move', 'drag', 'scroll', 'type', 'key', 'hold', 'wait', 'resume', 'mouse_down', 'mouse_up', 'focus_window'];

async function closed(c) {
  await c.client.close();
  assert.deepEqual(c.errors, [], 'nothing but protocol on standard output');
}

test('tools: names, schemas and annotations', async (t) => {
  const c = await connect(t, { testCommands: false });
  const { tools } = await c.client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(Object.keys(byName).sort(), [...READ_ONLY, ...ACTING].sort(), 'no test tool without the test switch');
  for (const t of tools) {
    assert.match(t.description, /^[^\n]{10,120}$/, `${t.name}: one line for a model`);
    assert.equal(t.inputSchema.type, 'object', t.name);
    assert.equal(t.annotations.readOnlyHint, READ_ONLY.includes(t.name), `${t.name}: read-only hint`);
  }
  for (const name of ['click', 'move', 'scroll']) {
    assert.deepEqual(byName[name].inputSchema.required, name === 'scroll' ? ['x', 'y', 'direction'] : ['x', 'y'], name);
    assert.deepEqual(byName[name].inputSchema.properties.space.enum, ['image', 'points'], name);
  }
  assert.deepEqual(Object.keys(byName.drag.inputSchema.properties).slice(0, 3), ['from', 'to', 'path']);
  assert.deepEqual(byName.type.inputSchema.required, ['text']);
  assert.deepEqual(byName.key.inputSchema.required, ['key']);
  assert.deepEqual(byName.scroll.inputSchema.properties.direction.enum, ['up', 'down', 'left', 'right']);
  const bad = await c.call('click', { x: 'left', y: 1 });
  assert.equal(bad.isError, true, 'arguments against the schema are a tool error');
  await closed(c);
});

test('screenshots have the advertised size, and clicks land where the image says', async (t) => {
  const rows = [
    // args, screenshot arguments (null: none before the click), size, click, global point
    { args: [], shot: null, size: null, click: { x: 640, y: 400 }, at: [720, 450] },
    { args: [], shot: {}, size: [1280, 800], click: { x: 640, y: 400 }, at: [720, 450] },
    { args: ['--screenshot-size', '640'], shot: {}, size: [640, 400], click: { x: 64, y: 40 }, at: [144, 90] },
    { args: ['--screenshot-size', '640'], shot: { displayId: 2 }, size: [640, 360], click: { x: 100, y: 50 }, at: [-1620, -30] },
    { args: [], shot: { displayId: 2 }, size: [1280, 720], click: { x: 10, y: 20, space: 'points' }, at: [10, 20] },
  ];
  for (const row of rows) {
    const c = await connect(t, { args: row.args });
    if (row.shot) {
      const r = await c.call('screenshot', row.shot);
      assert.ok(!r.isError, textOf(r));
      const image = r.content.find((x) => x.type === 'image');
      assert.equal(image.mimeType, 'image/jpeg');
      const size = jpegSize(Buffer.from(image.data, 'base64'));
      assert.deepEqual([size.width, size.height], row.size, JSON.stringify(row));
      assert.match(textOf(r), new RegExp(`image is ${row.size[0]}x${row.size[1]} pixels`));
    }
    const r = await c.call('click', row.click);
    assert.ok(!r.isError, textOf(r));
    const down = events(c.eventLog).filter((e) => e.type === LEFT_DOWN);
    assert.equal(down.length, 1);
    assert.deepEqual([down[0].x, down[0].y], row.at, JSON.stringify(row));
    await closed(c);
  }
});

test('frames of windows and elements come in image pixels of the last screenshot', async (t) => {
  // The main display at 720 pixels: two points a pixel. The Notes window is at (120, 100), 640x420 points.
  const c = await connect(t, { args: ['--screenshot-size', '720'] });
  assert.ok(!(await c.call('screenshot')).isError);
  assert.match(textOf(await c.call('windows')), /"Notes" "Shopping list" layer 0: image \[60,50 320x210\], points \[120,100 640x420\]/);
  const tree = textOf(await c.call('ax_tree')).split('\n');
  assert.match(tree[0], /^AXWindow "Shopping list" \[60,50 320x210\]$/);
  assert.ok(tree.slice(1).every((l) => l.startsWith('  AX')), 'children indented under the window');
  assert.ok(!tree.some((l) => /AXSecureTextField.*value=/.test(l)), 'no password field value');
  assert.match(textOf(await c.call('cursor')), /^Pointer at image pixel \(360, 225\), global point \(720, 450\)/);
  await closed(c);
});

test('typed text shows in the focused field, long text in pieces with progress', async (t) => {
  const c = await connect(t);
  const short = await c.call('type', { text: ' and eggs' });
  assert.ok(!short.isError, textOf(short));
  // Long enough for several helper requests, with characters of several code points on the way.
  const long = ', then 👋🏽 and 👩‍💻 at the café'.repeat(3);
  const progress = [];
  const r = await c.call('type', { text: long }, { onprogress: (p) => progress.push(p) });
  assert.ok(!r.isError, textOf(r));
  // One report after each piece; the last may come with the reply, and the client drop it.
  const total = [...long].length;
  assert.ok(progress.length >= 2, `progress for each piece: ${JSON.stringify(progress)}`);
  for (const [i, p] of progress.entries()) {
    assert.equal(p.total, total);
    assert.ok(p.progress > (i ? progress[i - 1].progress : 0) && p.progress <= total, JSON.stringify(progress));
  }
  const focused = textOf(await c.call('ax_focused'));
  assert.ok(focused.includes(`value=${JSON.stringify(`Buy milk and bread and eggs${long}`)}`), focused);
  await closed(c);
});

test('a password field refuses typing with the helper\'s text, as a tool error', async (t) => {
  const desktop = {
    displays: [{ id: 1, frame: [0, 0, 1440, 900], scale: 2, main: true }],
    apps: [{ pid: 101, name: 'Login', bundleId: 'com.example.login', ax: [{
      AXRole: 'AXWindow', AXTitle: 'Sign in', AXPosition: [100, 100], AXSize: [400, 300], AXChildren: [
        { AXRole: 'AXTextField', AXSubrole: 'AXSecureTextField', AXFocused: true, AXPosition: [120, 150], AXSize: [200, 24] }],
    }] }],
    frontmost: 101,
    windows: [{ id: 40, pid: 101, bounds: [100, 100, 400, 300], onScreen: true, owner: 'Login', title: 'Sign in' }],
  };
  const c = await connect(t, { desktop });
  const r = await c.call('type', { text: 'hunter2' });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /^refused: secure input/);
  assert.deepEqual(events(c.eventLog).filter((e) => e.type === KEY_DOWN), [], 'no key reached the desktop');
  await closed(c);
});

test('a takeover stops the running call and locks out; only the human lets the agent resume', async (t) => {
  const rows = [
    { name: 'the human agrees', elicit: () => ({ action: 'accept', content: { continue: true } }), text: null },
    { name: 'the human says no', elicit: () => ({ action: 'accept', content: { continue: false } }), text: DECLINED_TEXT },
    { name: 'the human declines', elicit: () => ({ action: 'decline' }), text: DECLINED_TEXT },
    { name: 'a client without elicitation', elicit: undefined, text: NO_ELICITATION_TEXT },
  ];
  for (const row of rows) {
    const c = await connect(t, { elicit: row.elicit });
    await takeOver(c);
    const r = await c.call('resume');
    assert.equal(c.questions.length, row.elicit ? 1 : 0, row.name);
    if (row.elicit) {
      const q = c.questions[0].message;
      assert.match(q, /^I am the desktop-control server of "nuv-mcp-test" 1\.0\.0\. You took over the mouse and keyboard at \S+Z, which stopped the agent's wait/, q);
      assert.match(q, /Yes hands them back at once/, q);
    }
    const click = await c.call('click', { x: 10, y: 10 });
    if (row.text === null) {
      assert.ok(!r.isError, textOf(r));
      assert.ok(!click.isError, `${row.name}: actions allowed again`);
      // Armed again: the next takeover is noticed as well.
      await takeOver(c);
    } else {
      assert.equal(r.isError, true, row.name);
      assert.ok(textOf(r).startsWith(row.text), `${row.name}: ${textOf(r)}`);
      assert.ok(textOf(click).startsWith(LOCKED_OUT_TEXT), `${row.name}: still locked out`);
    }
    await closed(c);
  }
});

test('a client that goes away mid-action leaves nothing held', async (t) => {
  const rows = [
    { tool: 'drag', args: { from: [100, 100], to: [600, 400], durationMs: 5000 }, down: LEFT_DOWN, up: LEFT_UP },
    { tool: 'hold', args: { key: 'a', ms: 3000 }, down: KEY_DOWN, up: KEY_UP },
  ];
  for (const row of rows) {
    const c = await connect(t);
    const pending = c.call(row.tool, row.args).catch(() => null);
    await eventArrives(c.eventLog, (e) => e.type === row.down);
    await c.client.close();  // ends the server's input; it ends the helper and then itself
    await pending;
    const log = events(c.eventLog);
    const lastDown = log.findLastIndex((e) => e.type === row.down);
    assert.ok(log.slice(lastDown).some((e) => e.type === row.up), `${row.tool}: released after the client left`);
    assert.ok(log.length - lastDown < 100, `${row.tool}: stopped, not played to the end`);
  }
});

test('a call the client cancels stops there, with nothing held and nothing more typed', async (t) => {
  const long = 'abcdefghij'.repeat(1000);
  const rows = [
    { tool: 'drag', args: { from: [100, 100], to: [600, 400], durationMs: 5000 }, down: LEFT_DOWN, up: LEFT_UP },
    { tool: 'hold', args: { key: 'a', ms: 3000 }, down: KEY_DOWN, up: KEY_UP },
    { tool: 'wait', args: { ms: 10000 } },
    { tool: 'type', args: { text: long }, down: KEY_DOWN, up: KEY_UP },
  ];
  for (const row of rows) {
    const c = await connect(t);
    const abort = new AbortController();
    const started = Date.now();
    const pending = c.call(row.tool, row.args, { signal: abort.signal }).then(() => 'finished', () => 'given up');
    if (row.down) await eventArrives(c.eventLog, (e) => e.type === row.down);
    abort.abort();
    assert.equal(await pending, 'given up', row.tool);
    // The next action is taken once the cancelled one has stopped: the helper runs one at a time.
    const next = await c.call('wait', { ms: 0 });
    assert.ok(!next.isError, textOf(next));
    assert.ok(Date.now() - started < 2500, `${row.tool}: stopped, not played to the end`);
    if (row.down) {
      const log = events(c.eventLog);
      const lastDown = log.findLastIndex((e) => e.type === row.down);
      assert.ok(log.slice(lastDown).some((e) => e.type === row.up), `${row.tool}: released`);
    }
    if (row.tool === 'type') {
      const typed = events(c.eventLog).filter((e) => e.type === KEY_DOWN).length;
      await c.call('wait', { ms: 100 });
      assert.equal(events(c.eventLog).filter((e) => e.type === KEY_DOWN).length, typed, 'no piece typed after the cancel');
      assert.ok(typed < long.length, `typing stopped (${typed} keys)`);
    }
    await closed(c);
  }
});

test('a helper that crashes is started once again, keeping the lock-out', async (t) => {
  const c = await connect(t, { elicit: () => ({ action: 'accept', content: { continue: true } }) });
  await takeOver(c);
  const [first] = childPids(c.transport.pid);
  process.kill(first, 'SIGKILL');
  await c.logs.next((l) => /started again/.test(l.data));
  assert.ok(textOf(await c.call('click', { x: 10, y: 10 })).startsWith(LOCKED_OUT_TEXT), 'the lock-out outlives the helper');
  assert.ok(!(await c.call('resume')).isError);
  assert.ok(!(await c.call('click', { x: 10, y: 10 })).isError);
  await takeOver(c);  // the new helper's watcher is armed

  const [second] = childPids(c.transport.pid);
  assert.notEqual(second, first);
  process.kill(second, 'SIGKILL');
  await c.logs.next((l) => /exited again/.test(l.data));
  const gone = await c.call('cursor');
  assert.equal(gone.isError, true);
  assert.equal(textOf(gone), GONE_TEXT);
  await closed(c);
});

const SCROLL = 22;
const FLAGS_CHANGED = 12;
const CTRL = 0x40000;

test('scroll by direction takes the wheel\'s sign, with modifiers held around it and let go', async (t) => {
  const c = await connect(t);
  const rows = [
    // direction, amount, the wheels of each event (vertical, horizontal)
    ['up', 2, [3, 0]], ['down', 1, [-3, 0]], ['left', 1, [0, 3]], ['right', 3, [0, -3]],
  ];
  for (const [direction, amount, [w1, w2]] of rows) {
    const before = events(c.eventLog).length;
    const r = await c.call('scroll', { x: 100, y: 100, space: 'points', direction, amount });
    assert.ok(!r.isError, textOf(r));
    const got = events(c.eventLog).slice(before).filter((e) => e.type === SCROLL).map((e) => [e.wheel1, e.wheel2]);
    assert.deepEqual(got, Array(amount).fill([w1, w2]), direction);
  }
  const before = events(c.eventLog).length;
  const r = await c.call('scroll', { x: 100, y: 100, space: 'points', direction: 'down', amount: 1, modifiers: ['Control'] });
  assert.ok(!r.isError, textOf(r));
  const log = events(c.eventLog).slice(before).filter((e) => e.type === SCROLL || e.type === FLAGS_CHANGED);
  assert.deepEqual(log.map((e) => [e.type, e.flags & CTRL]), [[FLAGS_CHANGED, CTRL], [SCROLL, CTRL], [FLAGS_CHANGED, 0]]);
  // A modifier held for a scroll that is given up is let go all the same.
  const abort = new AbortController();
  const scrolls = events(c.eventLog).filter((e) => e.type === SCROLL).length;
  const pending = c.call('scroll', { x: 100, y: 100, space: 'points', direction: 'up', amount: 100, modifiers: ['shift'] },
    { signal: abort.signal }).then(() => 'finished', () => 'given up');
  await eventArrives(c.eventLog, () => events(c.eventLog).filter((e) => e.type === SCROLL).length > scrolls);
  abort.abort();
  assert.equal(await pending, 'given up');
  await c.call('wait', { ms: 0 });
  await eventArrives(c.eventLog, () => events(c.eventLog).filter((e) => e.type === FLAGS_CHANGED).pop().flags === 0);
  const mods = await c.call('scroll', { x: 100, y: 100, space: 'points', direction: 'up', modifiers: ['hyper'] });
  assert.match(textOf(mods), /^unknown modifier "hyper"/);
  const last = events(c.eventLog).filter((e) => e.type === FLAGS_CHANGED).pop();
  assert.equal(last.flags, 0, 'nothing held');
  await closed(c);
});

test('keys as agents write them reach the desktop as the helper\'s keys', async (t) => {
  const c = await connect(t);
  const rows = [
    // written, key code, flags of the key-down
    [{ key: 'Return' }, 36, 0], [{ key: 'ctrl+s' }, 1, CTRL], [{ key: 'shift+Tab' }, 48, 0x20000],
    [{ key: 'ctrl+shift+t' }, 17, CTRL | 0x20000], [{ key: 'Page_Down' }, 121, 0], [{ key: 'F5' }, 96, 0],
    [{ key: 'BackSpace' }, 51, 0], [{ key: 'super+l' }, 37, 0x100000], [{ key: 'a', modifiers: ['Control'] }, 0, CTRL],
  ];
  for (const [args, key, flags] of rows) {
    const before = events(c.eventLog).length;
    const r = await c.call('key', args);
    assert.ok(!r.isError, textOf(r));
    const down = events(c.eventLog).slice(before).filter((e) => e.type === KEY_DOWN);
    assert.deepEqual(down.map((e) => [e.key, e.flags & 0x1e0000]), [[key, flags]], JSON.stringify(args));
  }
  const r = await c.call('key_names');
  assert.match(textOf(r), /pagedown \(page_down, pgdn, next\)/);
  assert.match(textOf(r), /super \(meta, win: cmd\)/);
  await closed(c);
});

test('bad arguments are refused at once, with short answers', async (t) => {
  const c = await connect(t);
  assert.ok(!(await c.call('screenshot')).isError);  // 1280x800 of the main display, 1440x900 points
  const rows = [
    [{ x: -1e9, y: -1e9 }, /^Pixel \(-1000000000, -1000000000\) is outside every display: the last screenshot is 1280x800 pixels \(x 0 to 1279, y 0 to 799\), and the desktop spans x -1920 to 1440 and y -180 to 900 in global points\.$/],
    [{ x: 1280, y: 10 }, /^Pixel \(1280, 10\) is outside every display/],
    [{ x: 2000, y: 0, space: 'points' }, /^Global point \(2000, 0\) is outside every display: the desktop spans x -1920 to 1440/],
  ];
  for (const [args, text] of rows) {
    const r = await c.call('click', args);
    assert.equal(r.isError, true);
    assert.match(textOf(r), text);
  }
  assert.equal(events(c.eventLog).filter((e) => e.type === LEFT_DOWN).length, 0, 'nothing clicked');
  // A point on the other display is fine, and the reply says which point was used.
  assert.match(textOf(await c.call('click', { x: -10, y: -10 })), /^Clicked at image pixel \(-10, -10\), global point \(-11\.25, -11\.25\)/);

  let started = Date.now();
  const lone = await c.call('type', { text: 'ab\ud800cd' });
  assert.equal(lone.isError, true);
  assert.match(textOf(lone), /not well-formed Unicode: a lone surrogate at code point 2/);
  assert.ok(Date.now() - started < 1000, `refused at once (${Date.now() - started} ms)`);
  started = Date.now();
  const huge = await c.call('key', { key: 'k'.repeat(1 << 20) });
  assert.equal(huge.isError, true);
  assert.ok(textOf(huge).length < 200, `a short answer (${textOf(huge).length} characters)`);
  await closed(c);
});

const held = (log) => {
  const down = new Set();
  for (const e of log) {
    if (e.type === LEFT_DOWN) down.add(0);
    if (e.type === LEFT_UP) down.delete(0);
    if (e.type === 3) down.add(1);
    if (e.type === 4) down.delete(1);
  }
  return [...down];
};

test('zoom: a region at a chosen size, whose pixels later calls use', async (t) => {
  const c = await connect(t);
  assert.ok(!(await c.call('screenshot')).isError);  // 1280x800 pixels for 1440x900 points
  const r = await c.call('zoom', { region: [100, 100, 200, 100], size: 800 });
  assert.ok(!r.isError, textOf(r));
  const size = jpegSize(Buffer.from(r.content.find((x) => x.type === 'image').data, 'base64'));
  assert.deepEqual([size.width, size.height], [800, 400]);
  assert.match(textOf(r), /image is 800x400 pixels and shows the rectangle x=112.5 y=112.5 w=225 h=112.5/);
  assert.match(textOf(await c.call('click', { x: 400, y: 200 })), /image pixel \(400, 200\), global point \(225, 168.75\)/);
  const down = events(c.eventLog).filter((e) => e.type === LEFT_DOWN);
  assert.deepEqual(down.map((e) => [e.x, e.y]), [[225, 168.75]]);
  // Beyond the zoomed image but still on a display: allowed, in the zoom's own scale.
  assert.ok(!(await c.call('move', { x: 1000, y: 0 })).isError);
  await closed(c);
});

test('a drag through a path holds the button from the first point to the last, and lets go on failure', async (t) => {
  const c = await connect(t);
  const r = await c.call('drag', { path: [[10, 10], [100, 10], [100, 100]], space: 'points', durationMs: 100, modifiers: ['shift'] });
  assert.ok(!r.isError, textOf(r));
  const log = events(c.eventLog);
  const down = log.findIndex((e) => e.type === LEFT_DOWN);
  const up = log.findIndex((e) => e.type === LEFT_UP);
  assert.deepEqual([log[down].x, log[down].y, log[up].x, log[up].y], [10, 10, 100, 100]);
  const dragged = log.slice(down, up).filter((e) => e.type === 6);
  assert.ok(dragged.some((e) => e.x === 100 && e.y === 10), 'through the corner');
  assert.ok(dragged.every((e) => e.flags & 0x20000), 'shift held throughout');
  assert.equal(log.filter((e) => e.type === LEFT_DOWN).length, 1, 'one press for the whole path');
  assert.equal(log.filter((e) => e.type === FLAGS_CHANGED).pop().flags, 0);

  const off = await c.call('drag', { path: [[10, 10], [5000, 10]], space: 'points' });
  assert.match(textOf(off), /^Global point \(5000, 10\) is outside every display/);
  assert.equal(events(c.eventLog).filter((e) => e.type === LEFT_DOWN).length, 1, 'nothing pressed for a refused path');

  const abort = new AbortController();
  const pending = c.call('drag', { path: [[10, 10], [600, 400], [10, 400]], space: 'points', durationMs: 5000 }, { signal: abort.signal })
    .then(() => 'finished', () => 'given up');
  await eventArrives(c.eventLog, (e) => e.type === 6 && e.x > 100);
  abort.abort();
  assert.equal(await pending, 'given up');
  await c.call('wait', { ms: 0 });
  await eventArrives(c.eventLog, () => held(events(c.eventLog)).length === 0);
  await closed(c);
});

test('mouse_down holds a button until mouse_up, and a takeover lets it go', async (t) => {
  const c = await connect(t);
  assert.match(textOf(await c.call('mouse_down', { x: 50, y: 60, space: 'points', button: 'right' })), /^Pressed the right button at global point \(50, 60\)/);
  assert.deepEqual(held(events(c.eventLog)), [1]);
  assert.ok(!(await c.call('mouse_up', { button: 'right' })).isError);
  assert.deepEqual(held(events(c.eventLog)), []);
  assert.match(textOf(await c.call('mouse_down', { x: 50 })), /both x and y, or neither/);

  assert.ok(!(await c.call('mouse_down')).isError);
  assert.deepEqual(held(events(c.eventLog)), [0]);
  await takeOver(c);
  await eventArrives(c.eventLog, () => held(events(c.eventLog)).length === 0);
  assert.ok(textOf(await c.call('mouse_down')).startsWith(LOCKED_OUT_TEXT));
  assert.deepEqual(held(events(c.eventLog)), []);
  await closed(c);
});

test('focus_window brings a window and its application to the front', async (t) => {
  const c = await connect(t);
  const lines = textOf(await c.call('windows')).split('\n');
  const [, id, pid] = /^window (\d+) pid (\d+)/.exec(lines[lines.length - 1]);
  assert.ok(!(await c.call('focus_window', { windowId: Number(id) })).isError);
  assert.equal(JSON.parse(textOf(await c.call('frontmost'))).pid, Number(pid));
  assert.match(textOf(await c.call('windows')), new RegExp(`^window ${id} `));
  assert.match(textOf(await c.call('focus_window', { windowId: 424242 })), /^focus_window failed: no window 424242 on screen/);
  await closed(c);
});
