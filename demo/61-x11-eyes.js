// Eyes on a real X11 desktop: a throw-away desktop session (scripts/desktop-session.sh) with two
// GTK windows, its real windows and displays, a screenshot of the lower window with the upper
// application on top and one with that application left out (both saved as JPEGs), the text
// recognised in it in global points, and the lower application's accessibility tree.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const readline = require('readline');

// JSON lines from a child: ask(request) resolves with the reply of that id; first() with the
// next line (the GTK fixture's "shown" line).
function lines(child) {
  const waiters = new Map();
  const queue = [];
  let next = null;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let m;
    try { m = JSON.parse(line); } catch { return; }
    if (m.id !== undefined && waiters.has(m.id)) { waiters.get(m.id)(m); waiters.delete(m.id); return; }
    if (next) { next(m); next = null; } else queue.push(m);
  });
  let nextId = 0;
  return {
    ask(request) {
      const id = ++nextId;
      child.stdin.write(JSON.stringify({ id, ...request }) + '\n');
      return new Promise((resolve) => waiters.set(id, resolve));
    },
    first(ms = 15000) {
      if (queue.length) return Promise.resolve(queue.shift());
      return new Promise((resolve, reject) => {
        next = resolve;
        setTimeout(() => reject(new Error('no answer')), ms).unref();
      });
    },
  };
}

const rect = (r) => `(${r.x}, ${r.y}) ${r.w}x${r.h}`;

// Inside the session: the act itself.
async function inside(bin, out) {
  const env = { ...process.env, NUV_PLATFORM: 'x11' };
  const helper = spawn(path.join(bin, 'nuv-mac-input'), [], { stdio: ['pipe', 'pipe', 'inherit'], env });
  const h = lines(helper);
  await h.first();  // "ready": the windows made from now on always have their own contents

  const fixture = (args) => {
    const child = spawn(path.join(bin, 'nuv-gtk-fixture'), args, { stdio: ['pipe', 'pipe', 'inherit'] });
    return lines(child).first().then((shown) => ({ child, ...shown }));
  };
  const report = await fixture(['--title', 'Quarterly report', '--label', 'Revenue grew 12% this quarter',
    '--entry', '--password', '--focus', 'entry', '--background', '#fffbe6', '--geometry', '640x360+160+140']);
  const notice = await fixture(['--title', 'Notice', '--label', 'Meeting moved to Thursday', '--entry',
    '--focus', 'entry', '--background', '#e8eef7', '--geometry', '420x240+560+300']);
  await new Promise((r) => setTimeout(r, 1000));  // the window manager places and the toolkit paints

  const { displays } = await h.ask({ cmd: 'displays' });
  for (const d of displays) console.log(`  display ${d.id}: ${rect(d.bounds)} scale ${d.scale}${d.main ? ' (main)' : ''}`);
  const { windows } = await h.ask({ cmd: 'windows' });
  for (const w of windows) {
    console.log(`  window  ${w.id} pid ${w.pid} layer ${w.layer} ${rect(w.bounds)} ${w.owner || ''} ${w.title ? `"${w.title}"` : ''}`);
  }
  const front = await h.ask({ cmd: 'frontmost' });
  console.log(`  frontmost ${front.name} (${front.bundleId}, pid ${front.pid}); top window ${front.topWindowId}`);

  const lower = windows.find((w) => w.id === report.window);
  const area = { x: lower.bounds.x, y: lower.bounds.y, w: 900, h: lower.bounds.h + 100 };
  for (const [name, extra] of [['with-notice', {}], ['notice-excluded', { excludePids: [notice.pid] }]]) {
    const shot = await h.ask({ cmd: 'screenshot', rect: area, cursor: false, ocr: true, ...extra });
    if (!shot.ok) throw new Error(`screenshot failed: ${shot.error}`);
    const file = path.join(out, `x11-${name}.jpg`);
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
    console.log(`  screenshot ${name}: ${shot.width}x${shot.height} px of ${rect(shot.rect)}, saved ${file}; timing ${JSON.stringify(shot.timing)}`);
    for (const t of shot.ocr) {
      console.log(`    text "${t.text}" at (${t.x.toFixed(1)}, ${t.y.toFixed(1)}) ${t.w.toFixed(1)}x${t.h.toFixed(1)} confidence ${t.confidence.toFixed(2)}`);
    }
  }

  const dump = await h.ask({ cmd: 'ax_dump', pid: report.pid, maxNodes: 50 });
  console.log(`  accessibility tree of pid ${report.pid} (${dump.nodes.length} nodes, ${dump.ms} ms):`);
  for (const [i, n] of dump.nodes.entries()) {
    const texts = ['title', 'value', 'placeholder'].filter((k) => n[k] !== undefined).map((k) => `${k}="${n[k]}"`);
    console.log(`    ${'  '.repeat(n.depth)}#${i} ${n.role}${n.subrole ? `/${n.subrole}` : ''} ${texts.join(' ')}` +
      `${n.frame ? ` ${rect(n.frame)}` : ''}${n.focused ? ' focused' : ''}`);
  }
  const focused = await h.ask({ cmd: 'ax_focused' });
  console.log(`  focused element: ${JSON.stringify(focused.element)}`);

  for (const c of [report.child, notice.child, helper]) c.stdin.end();
  await new Promise((res) => helper.on('exit', res));
}

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input on a real X11 desktop: windows, displays, screenshots, text and accessibility');
  const script = path.join(ctx.root, 'scripts', 'desktop-session.sh');
  const missing = ['nuv-mac-input', 'nuv-gtk-fixture'].filter((b) => !fs.existsSync(path.join(ctx.bin, b)));
  if (process.platform !== 'linux' || missing.length) {
    console.log(`  skipped: ${missing.length ? `${missing.join(', ')} not built` : 'X11 desktops are Linux only here'}`);
    return;
  }
  const child = spawn(script, ['--', process.execPath, __filename, '--inside', ctx.bin, ctx.out], { stdio: 'inherit' });
  const code = await new Promise((res) => child.on('exit', res));
  if (code !== 0) throw new Error(`the real-desktop act failed (status ${code})`);
};

if (require.main === module && process.argv[2] === '--inside') {
  inside(process.argv[3], process.argv[4]).catch((e) => { console.error(e); process.exit(1); });
}
