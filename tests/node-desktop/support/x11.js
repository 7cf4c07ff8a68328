'use strict';
// The addon on the real X11 desktop of the test session, its window controls, the X tools the
// tests drive the desktop with, and a recorder of what reaches the host callback.
const { execFileSync, spawn } = require('node:child_process');

if (!process.env.DISPLAY) throw new Error('these tests need an X display: run them inside scripts/desktop-session.sh');
process.env.NUV_PLATFORM = process.env.NUV_PLATFORM || 'x11';
const addon = require('../../../native/nuvlink');

const x11 = addon[Symbol.for('nuvlink.x11test')];
if (!x11) throw new Error(`nuvlink did not start its X11 toolkit on ${process.env.DISPLAY}`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs an X tool and gives its standard output.
function tool(...args) {
  return execFileSync(args[0], args.slice(1).map(String), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
}

// xdotool with its arguments; pointer actions are posted through XTest.
const xdotool = (...args) => tool('xdotool', ...args);

// The atoms, numbers or window ids of a window property, as xprop prints them.
function prop(id, name) {
  const line = tool('xprop', '-id', id, name);
  const m = line.match(/(?:=|window id #)\s*(.*)$/);
  return m ? m[1].split(/,\s*/) : [];
}

// The window manager's stacking order of its clients, bottom to top.
function stacking() {
  const line = tool('xprop', '-root', '_NET_CLIENT_LIST_STACKING');
  return (line.split('#')[1] || '').split(',').map((s) => Number.parseInt(s.trim(), 16)).filter(Number.isFinite);
}

// Where a host point lies in root pixels, for placing windows and the pointer: from the
// primary monitor's corner (RandR's primary, else its first) at Xft.dpi / 96 pixels a point.
function rootOf(x, y) {
  const monitors = tool('xrandr', '--listmonitors').split('\n').slice(1);
  const line = monitors.find((l) => /^\s*\d+:\s*\+?\*/.test(l)) || monitors[0];
  const [, ox, oy] = line.match(/\d+\/\d+x\d+\/\d+\+(-?\d+)\+(-?\d+)/).map(Number);
  const dpi = tool('xrdb', '-query').match(/^Xft\.dpi:\s*([\d.]+)/m);
  const scale = dpi ? Number(dpi[1]) / 96 : 1;
  return [Math.round(ox + x * scale), Math.round(oy + y * scale)];
}

function mapState(id) {
  return tool('xwininfo', '-id', id).match(/Map State: (\w+)/)[1];
}

// A window of another process: xmessage, found by its title. Stopped with .kill().
async function foreignWindow(title, geometry) {
  const child = spawn('xmessage', ['-title', title, '-geometry', geometry, title], { stdio: 'ignore' });
  const id = Number(tool('xdotool', 'search', '--sync', '--name', `^${title}$`).split('\n')[0]);
  return { child, id, kill: () => child.kill() };
}

// An 8-byte handle holding a window id, as a host hands it out.
function handleOf(id) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(id));
  return b;
}

// Registers the one host callback; `next(n)` waits for n more events, `quiet(ms)` asserts
// that nothing else arrives in that time.
function recordEvents() {
  const texts = [];
  if (addon.onEvents((text) => texts.push(text)) !== true) throw new Error('a callback was already registered');
  let seen = 0;
  return {
    texts,
    async next(n, timeoutMs = 3000) {
      const deadline = Date.now() + timeoutMs;
      while (texts.length < seen + n) {
        if (Date.now() > deadline) {
          throw new Error(`expected ${n} events, got ${JSON.stringify(texts.slice(seen))}`);
        }
        await sleep(5);
      }
      const out = texts.slice(seen, seen + n).map((t) => JSON.parse(t));
      seen += n;
      return out;
    },
    async quiet(ms = 250) {
      await sleep(ms);
      const extra = texts.slice(seen);
      seen = texts.length;
      return extra.map((t) => JSON.parse(t));
    },
  };
}

module.exports = { addon, x11, sleep, tool, xdotool, prop, stacking, rootOf, mapState, foreignWindow, handleOf, recordEvents };
