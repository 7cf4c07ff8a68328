// Eyes: windows and displays of the default simulated desktop, a screenshot of the Notes
// window saved as a JPEG with its recognised text in global points, and an accessibility dump.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const readline = require('readline');

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input: windows, displays, screenshots, text and accessibility');
  const helper = spawn(path.join(ctx.bin, 'nuv-mac-input'), [], { stdio: ['pipe', 'pipe', 'pipe'] });
  const replies = new Map();
  const waiters = new Map();
  readline.createInterface({ input: helper.stdout }).on('line', (line) => {
    const m = JSON.parse(line);
    if (m.id === undefined) return;
    if (waiters.has(m.id)) waiters.get(m.id)(m);
    else replies.set(m.id, m);
  });
  helper.stderr.on('data', (d) => process.stdout.write(`  stderr  ${d}`));
  let nextId = 0;
  const ask = (request) => {
    const id = ++nextId;
    helper.stdin.write(JSON.stringify({ id, ...request }) + '\n');
    return new Promise((resolve) => (replies.has(id) ? resolve(replies.get(id)) : waiters.set(id, resolve)));
  };
  const rect = (r) => `(${r.x}, ${r.y}) ${r.w}x${r.h}`;

  const { displays } = await ask({ cmd: 'displays' });
  for (const d of displays) console.log(`  display ${d.id}: ${rect(d.bounds)} scale ${d.scale}${d.main ? ' (main)' : ''}`);
  const { windows } = await ask({ cmd: 'windows' });
  for (const w of windows) {
    console.log(`  window  ${w.id} pid ${w.pid} layer ${w.layer} ${rect(w.bounds)} ${w.owner || ''} ${w.title ? `"${w.title}"` : ''}`);
  }
  const front = await ask({ cmd: 'frontmost' });
  console.log(`  frontmost ${front.name} (pid ${front.pid}); top window ${front.topWindowId} of pid ${front.topWindowPid}`);

  const notes = windows.find((w) => w.owner === 'Notes');
  const b = notes.bounds;
  const shot = await ask({
    cmd: 'screenshot', rect: b, width: b.w * 2, height: b.h * 2, ocr: true, thumb: true, cursor: false,
  });
  if (!shot.ok) throw new Error(`screenshot failed: ${shot.error}`);
  const file = path.join(ctx.out, 'notes-window.jpg');
  fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  console.log(`  screenshot of "${notes.title}": ${shot.width}x${shot.height} px of ${rect(shot.rect)} on display ${shot.displayId}`);
  console.log(`  saved ${file} (${fs.statSync(file).size} bytes); timing ${JSON.stringify(shot.timing)}`);
  console.log(`  thumb ${shot.thumb.slice(0, 64)}... (${shot.thumb.length} hex digits)`);
  for (const t of shot.ocr) {
    console.log(`  text    "${t.text}" at (${t.x.toFixed(1)}, ${t.y.toFixed(1)}) ${t.w.toFixed(1)}x${t.h.toFixed(1)} confidence ${t.confidence.toFixed(2)}`);
  }

  const dump = await ask({ cmd: 'ax_dump', pid: notes.pid, maxNodes: 50 });
  console.log(`  accessibility tree of pid ${notes.pid} (${dump.nodes.length} nodes, ${dump.ms} ms):`);
  for (const [i, n] of dump.nodes.entries()) {
    const texts = ['title', 'value', 'placeholder'].filter((k) => n[k] !== undefined).map((k) => `${k}="${n[k]}"`);
    console.log(`  ${'  '.repeat(n.depth)}#${i} ${n.role}${n.subrole ? `/${n.subrole}` : ''} ${texts.join(' ')}` +
      `${n.frame ? ` ${rect(n.frame)}` : ''}${n.enabled === false ? ' disabled' : ''}${n.focused ? ' focused' : ''}`);
  }
  const focused = await ask({ cmd: 'ax_focused' });
  console.log(`  focused element: ${JSON.stringify(focused.element)}`);

  helper.stdin.end();
  const code = await new Promise((res) => helper.on('exit', res));
  console.log(`  standard input closed: exit status ${code}`);
};
