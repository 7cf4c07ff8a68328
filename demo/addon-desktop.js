'use strict';
// The addon's act on a real X11 desktop (run by 50-addon.js inside a throw-away desktop
// session): windows of this process, a desktop-level host, a hit panel clicked through XTest,
// and occlusion as another window covers the host.
const { execFileSync } = require('child_process');
const path = require('path');

const addon = require(path.join(__dirname, '..', 'native', 'nuvlink'));
const x11 = addon[Symbol.for('nuvlink.x11test')];
const sh = (...args) => execFileSync(args[0], args.slice(1).map(String), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const show = (v) => JSON.stringify(v, (k, x) =>
  (x && x.type === 'Buffer' && Array.isArray(x.data) ? `<handle ${Buffer.from(x.data).toString('hex')}>` : x));
const call = (label, fn) => {
  const result = fn();
  console.log(`${label} -> ${show(result)}`);
  return result;
};

async function main() {
  if (!x11) {
    console.log(`(skipped: the X11 toolkit did not start on display ${process.env.DISPLAY || '(none)'})`);
    return;
  }
  // Events reach the callback from the event loop; they are printed once none has come for a while.
  const received = [];
  const flush = async () => {
    let seen = -1;
    while (seen !== received.length) {
      seen = received.length;
      await sleep(250);
    }
    for (const t of received.splice(0)) console.log(`  event ${t}`);
  };
  const xdotool = (label, ...args) => {
    console.log(`xdotool ${args.join(' ')}   (${label})`);
    sh('xdotool', ...args);
  };

  console.log(`platform: ${addon.platform}, display ${process.env.DISPLAY}`);
  call('onEvents(callback)', () => addon.onEvents((text) => received.push(text)));
  call('doubleClickMs()', () => addon.doubleClickMs());
  const desk = x11.createWindow({ x: 0, y: 0, w: 1920, h: 1080 }, { type: 'desktop', title: 'desk' });
  console.log(`x11: a desktop window of this process, id 0x${desk.id.toString(16)}`);
  const host = call('x11: a host window of this process at (100,100) 800x600',
    () => x11.createWindow({ x: 100, y: 100, w: 800, h: 600 }, { title: 'host' }));
  call('windowLevel(handle)', () => addon.windowLevel(host.handle));
  call('setDesktopLevel(handle)', () => addon.setDesktopLevel(host.handle));
  console.log(`  ${sh('xprop', '-id', host.id, '_NET_WM_STATE', '_NET_WM_DESKTOP').replace(/\n/g, '\n  ')}`);
  call('setDesktopLevel(forged 8 bytes)', () => addon.setDesktopLevel(Buffer.from('deadbeef', 'utf8')));
  call('observeOcclusion(handle, "main")', () => addon.observeOcclusion(host.handle, 'main'));

  call('hitPanel({x:200,y:200,w:120,h:60})', () => addon.hitPanel({ x: 200, y: 200, w: 120, h: 60 }));
  await flush();
  xdotool('a click on the panel', 'mousemove', 250, 230, 'click', 1);
  await flush();
  xdotool('a double click', 'mousemove', 290, 240, 'click', '--repeat', 2, '--delay', 60, 1);
  await flush();
  xdotool('a drag', 'mousemove', 210, 210, 'mousedown', 1, 'mousemove', 240, 215, 'sleep', 0.1, 'mousemove', 300, 250,
    'mouseup', 1);
  xdotool('a right press', 'mousemove', 250, 230, 'click', 3);
  await flush();
  xdotool('a click on the host beside the panel', 'mousemove', 600, 500, 'click', 1);
  await sleep(200);
  console.log(`  presses: desktop window ${x11.presses(desk.id)}, host ${x11.presses(host.id)} (the click went through)`);

  const cover = call('x11: a normal window over the host', () => x11.createWindow({ x: 50, y: 50, w: 1000, h: 800 }));
  await flush();
  console.log('x11: close it');
  x11.destroyWindow(cover.id);
  await flush();
  call('hitPanelClose()', () => addon.hitPanelClose());
  await flush();
}

main().catch((e) => { console.error(e); process.exit(1); });
