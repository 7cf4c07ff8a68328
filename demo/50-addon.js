'use strict';
// The window addon, twice: on the simulated toolkit (a desktop-level host window, a hit panel
// that turns gestures into events, an occlusion change), then the same on a real X11 desktop.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

async function run(ctx) {
  await simulated(ctx);
  realDesktop(ctx);
}

// The toolkit is chosen when the module loads, so the real act runs in a process of its own,
// inside a throw-away desktop (or the one this demo already runs in).
function realDesktop(ctx) {
  ctx.section('nuvlink: window addon on a real X11 desktop');
  const session = path.join(ctx.root, 'scripts', 'desktop-session.sh');
  if (process.platform !== 'linux' || !fs.existsSync(session)) {
    console.log('(skipped: needs Linux and scripts/desktop-session.sh)');
    return;
  }
  const r = spawnSync(session, ['--reuse', process.execPath, path.join(__dirname, 'addon-desktop.js')], {
    env: { ...process.env, NUV_PLATFORM: 'x11' },
    stdio: 'inherit',
    timeout: 60000,
  });
  if (r.status !== 0) console.log(`(the real desktop act ended with status ${r.status}${r.error ? `: ${r.error.message}` : ''})`);
}

async function simulated(ctx) {
  ctx.section('nuvlink: window addon on the simulated toolkit');
  let addon;
  try {
    addon = require(path.join(ctx.root, 'native', 'nuvlink'));
  } catch (e) {
    console.log(`(skipped: ${e.message})`);
    return;
  }
  const sim = addon[Symbol.for('nuvlink.sim')];
  if (!sim) {
    console.log('(skipped: this build has no simulated toolkit)');
    return;
  }

  // A window handle prints as the hex of its 8 bytes.
  const show = (v) => JSON.stringify(v, (k, x) =>
    (x && x.type === 'Buffer' && Array.isArray(x.data) ? `<handle ${Buffer.from(x.data).toString('hex')}>` : x));
  const call = (label, fn) => {
    const result = fn();
    console.log(`${label} -> ${show(result)}`);
    return result;
  };
  // Events reach the callback from the event loop; a marker sent last shows all have come.
  const received = [];
  let markers = 0;
  const flush = async () => {
    const marker = `{"type":"marker","n":${++markers}}`;
    sim.emit(marker);
    while (!received.includes(marker)) await new Promise((r) => setTimeout(r, 2));
    for (const t of received.splice(0)) if (t !== marker) console.log(`  event ${t}`);
  };

  console.log('export table:');
  for (const key of Object.keys(addon)) console.log(`  ${key}: ${typeof addon[key] === 'function' ? 'function' : show(addon[key])}`);
  call('onEvents(callback)', () => addon.onEvents((text) => received.push(text)));
  call('doubleClickMs()', () => addon.doubleClickMs());

  sim.setScreens([{ x: 0, y: 0, w: 1440, h: 900 }]);
  const host = call('sim: host window (0,0,1440,900)', () => sim.createWindow({ x: 0, y: 0, w: 1440, h: 900 }));
  call('windowLevel(handle)', () => addon.windowLevel(host.handle));
  call('setDesktopLevel(handle)', () => addon.setDesktopLevel(host.handle));
  call('setDesktopLevel(forged 8 bytes)', () => addon.setDesktopLevel(Buffer.from('deadbeef', 'utf8')));
  call('observeOcclusion(handle, "main")', () => addon.observeOcclusion(host.handle, 'main'));

  call('hitPanel({x:10,y:20,w:100,h:50})', () => addon.hitPanel({ x: 10, y: 20, w: 100, h: 50 }));
  await flush();
  // AppKit y = 900 - host y: the panel spans AppKit y 830..880.
  call('sim: press at host (40,40)', () => sim.mouseDown(40, 860, 1));
  call('sim: release', () => sim.mouseUp(40, 860));
  await flush();
  call('sim: press, release, press (2), release', () => [sim.mouseDown(40, 860, 1), sim.mouseUp(40, 860),
    sim.mouseDown(40, 860, 2), sim.mouseUp(40, 860)]);
  await flush();
  sim.advanceTime(1);
  call('sim: press and drag 30 points', () => [sim.mouseDown(20, 860, 1), sim.mouseDragged(50, 860)]);
  sim.advanceTime(0.05);
  call('sim: drag on and release', () => [sim.mouseDragged(60, 850), sim.mouseUp(60, 850)]);
  call('sim: right press', () => sim.rightMouseDown(60, 850));
  call('sim: press beside the panel (the desktop-level window lets it through)', () => sim.mouseDown(700, 400, 1));
  sim.mouseUp(700, 400);
  await flush();

  const cover = call('sim: a normal window over the whole screen', () => sim.createWindow({ x: 0, y: 0, w: 1440, h: 900 }));
  await flush();
  call('sim: close it', () => sim.closeWindow(cover.id));
  call('hitPanelClose()', () => addon.hitPanelClose());
  await flush();
}

module.exports = { run };
