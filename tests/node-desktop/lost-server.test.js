'use strict';
// The X server going away under a host with the addon loaded: the host lives on, and every
// export answers as it does for a missing window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

// The host: loads the addon on `display`, answers "ready", then on each line the exports' answers.
const HOST = `
const addon = require(${JSON.stringify(path.resolve(__dirname, '../../native/nuvlink'))});
const x11 = addon[Symbol.for('nuvlink.x11test')];
const own = x11.createWindow({ x: 0, y: 0, w: 50, h: 50 }, { title: 'lost-server' });
const answers = () => [addon.windowLevel(own.handle), addon.setDesktopLevel(own.handle),
  addon.observeOcclusion(own.handle, 'tag'), typeof addon.doubleClickMs()];
console.log(JSON.stringify({ ready: answers() }));
require('node:readline').createInterface({ input: process.stdin }).on('line', () =>
  console.log(JSON.stringify({ after: answers() })));
`;

function lines(stream) {
  const queue = [];
  const waiting = [];
  readline.createInterface({ input: stream }).on('line', (l) => (waiting.length ? waiting.shift()(l) : queue.push(l)));
  return () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiting.push(r)));
}

test('a lost X server leaves the host running and the exports neutral', async () => {
  const server = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const display = `:${(await lines(server.stdout)()).trim()}`;
  const host = spawn(process.execPath, ['-e', HOST], {
    env: { ...process.env, DISPLAY: display, NUV_PLATFORM: 'x11' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const next = lines(host.stdout);
  try {
    const ready = JSON.parse(await next());
    assert.equal(ready.ready[0], 0, 'our window, on the desktop level');
    const gone = new Promise((r) => server.once('exit', r));
    server.kill('SIGKILL');
    await gone;
    host.stdin.write('again\n');
    const after = JSON.parse(await next());
    assert.deepEqual(after.after, [-1, { ok: false, failure: 'no_window' }, false, 'number']);
    assert.equal(host.exitCode, null, 'the host is still running');
  } finally {
    host.kill();
    server.kill('SIGKILL');
  }
});
