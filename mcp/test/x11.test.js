'use strict';
// The server on a real X11 desktop (run inside scripts/desktop-session.sh): typing reaches a GTK
// application, another program's input during a wait locks the agent out, and the lock-out lives
// on the X server for every server that comes after, whatever display string it was given.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const readline = require('readline');
const fs = require('fs');
const { spawn, execFileSync } = require('child_process');

const { connect, textOf, tmpFile, resumeOnTerminal } = require('./support');
const { TAKEOVER_TEXT, LOCKED_OUT_TEXT, BLIND_TEXT } = require('../lib/session');
const { AGREED_TEXT, DECLINED_TEXT } = require('../lib/resume');

if (!process.env.DISPLAY) throw new Error('these tests need an X display: run them inside scripts/desktop-session.sh');
const BIN = process.env.NUV_BIN_DIR || path.resolve(__dirname, '..', '..', 'build', 'bin');
const X11 = { args: ['--platform', 'x11'], env: { NUV_PLATFORM: 'x11' }, testCommands: false };
const YES = () => ({ action: 'accept', content: { continue: true } });

// The takeover record as any X client reads it: the root window's property.
function recordOnRoot() {
  const out = execFileSync('xprop', ['-root', '-notype', '_NUV_TAKEOVER_RECORD'], { encoding: 'utf8' });
  const m = /^_NUV_TAKEOVER_RECORD = (".*")\s*$/s.exec(out);
  return m ? JSON.parse(JSON.parse(m[1])) : null;
}
// Each test starts on a desktop nobody took over.
const clearRecord = () => execFileSync('xprop', ['-root', '-remove', '_NUV_TAKEOVER_RECORD']);
const pointer = () => {
  const m = /x:(-?\d+) y:(-?\d+)/.exec(execFileSync('xdotool', ['getmouselocation'], { encoding: 'utf8' }));
  return [Number(m[1]), Number(m[2])];
};
// A wait that runs (it has reported progress) when another program moves the pointer.
async function takeOver(c) {
  let running;
  const started = new Promise((resolve) => { running = resolve; });
  const waiting = c.call('wait', { ms: 10000 }, { onprogress: running });
  await started;
  execFileSync('xdotool', ['mousemove_relative', '5', '0']);
  const r = await waiting;
  assert.equal(r.isError, true);
  assert.equal(textOf(r), TAKEOVER_TEXT);
}

// The GTK fixture with a focused text field; `dump()` gives what its fields hold.
async function fixture(t) {
  const child = spawn(path.join(BIN, 'nuv-gtk-fixture'), ['--entry', '--focus', 'entry', '--title', 'nuv mcp test',
    '--geometry', '640x80+200+200'], { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.stdin.end());
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => JSON.parse((await lines.next()).value);
  const shown = await next();
  execFileSync('xdotool', ['windowactivate', '--sync', String(shown.window)]);
  return {
    window: shown.window,
    async dump() {
      child.stdin.write('dump\n');
      return next();
    },
  };
}

test('text typed through the server arrives in the application', async (t) => {
  clearRecord();
  const app = await fixture(t);
  const c = await connect(t, X11);
  const text = 'Grüße, Привет 👋🏽';
  const r = await c.call('type', { text });
  assert.ok(!r.isError, textOf(r));
  // The application reads its input in its own time: ask until the text is there, or give the last answer.
  let entry;
  for (let i = 0; i < 100 && (entry = (await app.dump()).entry) !== text; i++) await new Promise((res) => setTimeout(res, 50));
  assert.equal(entry, text);
});

test('another program moving the pointer during a wait locks the agent out, and blinds it', async (t) => {
  clearRecord();
  const c = await connect(t, X11);
  await takeOver(c);
  await c.logs.next((l) => /took over/.test(l.data));
  const click = await c.call('click', { x: 10, y: 10 });
  assert.ok(textOf(click).startsWith(LOCKED_OUT_TEXT), textOf(click));
  for (const tool of ['screenshot', 'windows', 'ax_focused']) assert.equal(textOf(await c.call(tool)), BLIND_TEXT, tool);
  assert.ok(!(await c.call('displays')).isError);
});

test('the lock-out holds for a restarted server and a second one until a yes, which unlocks both', async (t) => {
  clearRecord();
  const audit = tmpFile('audit.jsonl');
  const a = await connect(t, { ...X11, args: [...X11.args, '--audit', audit], elicit: YES });
  const b = await connect(t, X11);
  await takeOver(a);
  const taken = fs.readFileSync(audit, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  assert.deepEqual(taken.filter((l) => l.event === 'takeover').map((l) => [l.kind, l.interrupted]), [['mouse', ['wait']]]);
  // Both servers' watchers saw the move; each takeover was counted, none lost to the other.
  await b.logs.next((l) => /took over/.test(l.data));
  const rec = recordOnRoot();
  assert.equal(rec.locked, true);
  assert.equal(rec.takeovers, 2, JSON.stringify(rec));
  await a.client.close();

  // Another display string for the same X server finds the same record.
  const a2 = await connect(t, { ...X11, elicit: YES, env: { ...X11.env, DISPLAY: `${process.env.DISPLAY}.0` } });
  await a2.logs.next((l) => /^Started locked out/.test(l.data));
  const before = pointer();
  for (const c of [a2, b]) {
    const r = await c.call('move', { x: 300, y: 300, space: 'points' });
    assert.ok(textOf(r).startsWith(LOCKED_OUT_TEXT), textOf(r));
  }
  assert.deepEqual(pointer(), before, 'the pointer stayed where the human left it');

  assert.equal(textOf(await a2.call('resume')), AGREED_TEXT);
  assert.equal(recordOnRoot().locked, false);
  for (const [c, x] of [[a2, 310], [b, 320]]) {
    const r = await c.call('move', { x, y: 300, space: 'points' });
    assert.ok(!r.isError, textOf(r));
    assert.deepEqual(pointer(), [x, 300]);
  }
});

test('nuv-mcp --resume on a terminal lets the agent act again', async (t) => {
  clearRecord();
  const c = await connect(t, X11);
  await takeOver(c);
  const audit = tmpFile('audit.jsonl');
  const r = await resumeOnTerminal(['--platform', 'x11', '--audit', audit], 'yes\n', { env: { NUV_PLATFORM: 'x11' } });
  assert.equal(r.status, 0, r.out);
  assert.match(r.out, /You took over the mouse and keyboard at \S+Z, which stopped the agent's wait/);
  const move = await c.call('move', { x: 333, y: 222, space: 'points' });
  assert.ok(!move.isError, textOf(move));
  assert.deepEqual(pointer(), [333, 222]);
  const kinds = fs.readFileSync(audit, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).event);
  assert.deepEqual(kinds, ['question', 'answer']);
});

test('a record that is not one locks out, and a no holds its back-off for the next server', async (t) => {
  // Another client left a property of the wrong type where the record lives.
  execFileSync('xprop', ['-root', '-f', '_NUV_TAKEOVER_RECORD', '8s', '-set', '_NUV_TAKEOVER_RECORD', 'unlocked']);
  const odd = await connect(t, X11);
  const refused = await odd.call('move', { x: 50, y: 50, space: 'points' });
  assert.match(textOf(refused), /^Refused: the takeover record cannot be read or written/, textOf(refused));
  assert.equal((await odd.call('screenshot')).isError, true);
  await odd.client.close();

  clearRecord();
  const a = await connect(t, { ...X11, elicit: () => ({ action: 'decline' }) });
  await takeOver(a);
  const no = await a.call('resume');
  assert.ok(textOf(no).startsWith(DECLINED_TEXT), textOf(no));
  await a.client.close();
  const a2 = await connect(t, { ...X11, elicit: YES });
  const held = await a2.call('resume');
  assert.ok(textOf(held).startsWith(DECLINED_TEXT), textOf(held));
  assert.match(textOf(held), /I may ask again at \S+Z/);
  assert.equal(a2.questions.length, 0, 'no question during the back-off');
});

// The wheel buttons the X server hands out, read with an XInput2 client of the test's own: raw
// button presses on the root window, as `xinput test-xi2` prints them.
async function rawButtons(t) {
  // Line-buffered: xinput writes its events with stdio, which a pipe would hold back.
  const child = spawn('stdbuf', ['-oL', 'xinput', 'test-xi2', '--root'], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  const seen = [];
  let motion = false;
  let last = '';
  let waiter = null;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const m = /^EVENT type (\d+)/.exec(line);
    if (m) last = m[1];
    const d = /^\s+detail: (\d+)/.exec(line);
    if (d && last === '15') seen.push(Number(d[1]));  // RawButtonPress
    if (m && (last === '6' || last === '17')) motion = true;  // Motion, RawMotion
    if (waiter) waiter();
  });
  const until = (ok) => new Promise((resolve) => {
    const check = () => { if (ok()) { waiter = null; resolve(); } };
    waiter = check;
    check();
  });
  // Listening once a pointer move of another program comes through (before any watcher is armed).
  for (let i = 0; !motion; i++) {
    execFileSync('xdotool', ['mousemove', String(400 + (i % 2)), '400']);
    await Promise.race([until(() => motion), new Promise((r) => setTimeout(r, 200))]);
  }
  return { seen, until };
}

test('the four scroll directions arrive as the X server\'s wheel buttons', async (t) => {
  clearRecord();
  const raw = await rawButtons(t);
  const c = await connect(t, X11);
  const rows = [['up', 4], ['down', 5], ['left', 6], ['right', 7]];
  for (const [direction, button] of rows) {
    raw.seen.length = 0;
    const r = await c.call('scroll', { x: 500, y: 500, space: 'points', direction, amount: 2 });
    assert.ok(!r.isError, textOf(r));
    await raw.until(() => raw.seen.length >= 2);
    assert.deepEqual(raw.seen, [button, button], direction);
  }
});

test('ctrl+a then typing replaces a GTK entry\'s text; edges are refused at once', async (t) => {
  clearRecord();
  const app = await fixture(t);
  const c = await connect(t, X11);
  const until = async (want) => {
    let entry;
    for (let i = 0; i < 100 && (entry = (await app.dump()).entry) !== want; i++) await new Promise((res) => setTimeout(res, 50));
    return entry;
  };
  assert.ok(!(await c.call('type', { text: 'old text' })).isError);
  assert.equal(await until('old text'), 'old text');
  for (const key of ['ctrl+a', 'BackSpace']) {
    const r = await c.call('key', { key });
    assert.ok(!r.isError, textOf(r));
  }
  assert.equal(await until(''), '');
  // Other tools' names reach the application as keys (the entry then holds the space).
  for (const key of ['Return', 'Enter', 'Escape', 'Page_Down', 'PageUp', 'F5', 'Delete', 'BackSpace', 'space', 'Esc', 'ArrowLeft']) {
    const r = await c.call('key', { key });
    assert.ok(!r.isError, `${key}: ${textOf(r)}`);
  }
  assert.equal(await until(' '), ' ');
  const first = await c.call('type', { text: 'first' });
  assert.ok(!first.isError, textOf(first));
  assert.ok(!(await c.call('key', { key: 'Ctrl+A' })).isError);
  assert.ok(!(await c.call('type', { text: 'new' })).isError);
  assert.equal(await until('new'), 'new');

  const out = await c.call('click', { x: 5000, y: 10, space: 'points' });
  assert.match(textOf(out), /^Global point \(5000, 10\) is outside every display: the desktop spans x 0 to 1920 and y 0 to 1080/);
  const started = Date.now();
  const lone = await c.call('type', { text: '\udc00' });
  assert.match(textOf(lone), /not well-formed Unicode/);
  assert.ok(Date.now() - started < 1000, 'at once');
  assert.equal(await until('new'), 'new', 'nothing typed by the refused calls');
});

// The buttons the X server has down for the XTest pointer, which every synthetic press goes through.
const buttonsDown = () => [...execFileSync('xinput', ['query-state', 'Virtual core XTEST pointer'], { encoding: 'utf8' })
  .matchAll(/button\[(\d+)\]=down/g)].map((m) => Number(m[1]));

test('mouse_down holds a button on the X server until a takeover lets it go; focus_window activates', async (t) => {
  clearRecord();
  const app = await fixture(t);
  const c = await connect(t, X11);
  const r = await c.call('mouse_down', { x: 900, y: 700, space: 'points' });
  assert.ok(!r.isError, textOf(r));
  assert.deepEqual(buttonsDown(), [1]);
  await takeOver(c);
  // The helper lets go right behind the interrupted action, which may answer first.
  for (let i = 0; i < 200 && buttonsDown().length; i++) await new Promise((res) => setTimeout(res, 25));
  assert.deepEqual(buttonsDown(), []);
  assert.ok(textOf(await c.call('mouse_down')).startsWith(LOCKED_OUT_TEXT));
  assert.deepEqual(buttonsDown(), []);
  await c.client.close();

  // Another window in front, then the fixture's brought back through the window manager.
  clearRecord();
  const other = spawn('xmessage', ['-geometry', '300x100+250+220', 'in front'], { stdio: 'ignore' });
  t.after(() => other.kill());
  const active = () => Number(/window id # (0x[0-9a-f]+)/.exec(execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { encoding: 'utf8' }))[1]);
  for (let i = 0; i < 200 && active() === app.window; i++) await new Promise((res) => setTimeout(res, 25));
  assert.notEqual(active(), app.window, 'the other window took the focus');
  const d = await connect(t, X11);
  const f = await d.call('focus_window', { windowId: app.window });
  assert.ok(!f.isError, textOf(f));
  assert.equal(active(), app.window);
  assert.match(textOf(await d.call('focus_window', { windowId: 1 })), /^focus_window failed: no window 1/);
});

test('zoomed pixels land where the zoomed image says', async (t) => {
  clearRecord();
  const c = await connect(t, X11);
  assert.match(textOf(await c.call('screenshot')), /image is 1280x720 pixels/);
  const z = await c.call('zoom', { region: [100, 100, 200, 100], size: 800 });
  assert.match(textOf(z), /image is 800x400 pixels and shows the rectangle x=150 y=150 w=300 h=150/);
  for (const [px, at] of [[[400, 200], [300, 225]], [[0, 0], [150, 150]], [[799, 399], [450, 300]]]) {
    const r = await c.call('move', { x: px[0], y: px[1] });
    assert.ok(!r.isError, textOf(r));
    assert.deepEqual(pointer(), at, JSON.stringify(px));
  }
});

test('super is the Super key on X11, not the Control that the helper\'s cmd is there', async (t) => {
  clearRecord();
  const c = await connect(t, X11);
  const code = (sym) => Number(new RegExp(`^keycode\\s+(\\d+) = ${sym}\\b`, 'm').exec(execFileSync('xmodmap', ['-pke'], { encoding: 'utf8' }))[1]);
  const keysDown = () => [...execFileSync('xinput', ['query-state', 'Virtual core XTEST keyboard'], { encoding: 'utf8' })
    .matchAll(/key\[(\d+)\]=down/g)].map((m) => Number(m[1]));
  for (const [key, sym] of [['super', 'Super_L'], ['win', 'Super_L'], ['cmd', 'Control_L']]) {
    let running;
    const started = new Promise((resolve) => { running = resolve; });
    const holding = c.call('hold', { key, ms: 1500 }, { onprogress: running });
    await started;
    let down = keysDown();
    for (let i = 0; i < 100 && !down.length; i++) down = keysDown();
    assert.deepEqual(down, [code(sym)], key);
    assert.ok(!(await holding).isError);
    assert.deepEqual(keysDown(), [], `${key}: let go`);
  }
});
