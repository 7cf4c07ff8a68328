'use strict';
// The server on a real X11 desktop (run inside scripts/desktop-session.sh): typing reaches a GTK
// application, and another program's input during a wait locks the agent out.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const readline = require('readline');
const { spawn, execFileSync } = require('child_process');

const { connect, textOf } = require('./support');
const { TAKEOVER_TEXT, LOCKED_OUT_TEXT } = require('../lib/session');

if (!process.env.DISPLAY) throw new Error('these tests need an X display: run them inside scripts/desktop-session.sh');
const BIN = process.env.NUV_BIN_DIR || path.resolve(__dirname, '..', '..', 'build', 'bin');
const X11 = { args: ['--platform', 'x11'], env: { NUV_PLATFORM: 'x11' }, testCommands: false };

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
    async dump() {
      child.stdin.write('dump\n');
      return next();
    },
  };
}

test('text typed through the server arrives in the application', async (t) => {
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

test('another program moving the pointer during a wait locks the agent out', async (t) => {
  const c = await connect(t, X11);
  let running;
  const started = new Promise((resolve) => { running = resolve; });
  const waiting = c.call('wait', { ms: 10000 }, { onprogress: running });
  await started;
  execFileSync('xdotool', ['mousemove_relative', '5', '0']);
  const r = await waiting;
  assert.equal(r.isError, true);
  assert.equal(textOf(r), TAKEOVER_TEXT);
  await c.logs.next((l) => /took over/.test(l.data));
  const click = await c.call('click', { x: 10, y: 10 });
  assert.equal(textOf(click), LOCKED_OUT_TEXT);
});
