// Eyes: windows and displays of the default simulated desktop, a screenshot of the Notes
// window saved as a JPEG with its recognised text in global points, and an accessibility dump.
'use strict';
const fs = require('fs');
const path = require('path');
const { Helper } = require('../client');

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input: windows, displays, screenshots, text and accessibility');
  const helper = await Helper.start({ binDir: ctx.bin });
  helper.on('stderr', (d) => process.stdout.write(`  stderr  ${d}`));
  const rect = (r) => `(${r.x}, ${r.y}) ${r.w}x${r.h}`;

  const { displays } = await helper.displays();
  for (const d of displays) console.log(`  display ${d.id}: ${rect(d.bounds)} scale ${d.scale}${d.main ? ' (main)' : ''}`);
  const { windows } = await helper.windows();
  for (const w of windows) {
    console.log(`  window  ${w.id} pid ${w.pid} layer ${w.layer} ${rect(w.bounds)} ${w.owner || ''} ${w.title ? `"${w.title}"` : ''}`);
  }
  const front = await helper.frontmost();
  console.log(`  frontmost ${front.name} (pid ${front.pid}); top window ${front.topWindowId} of pid ${front.topWindowPid}`);

  const notes = windows.find((w) => w.owner === 'Notes');
  const b = notes.bounds;
  const shot = await helper.screenshot({ rect: b, width: b.w * 2, height: b.h * 2, ocr: true, thumb: true, cursor: false });
  const file = path.join(ctx.out, 'notes-window.jpg');
  fs.writeFileSync(file, shot.jpeg);
  console.log(`  screenshot of "${notes.title}": ${shot.width}x${shot.height} px of ${rect(shot.rect)} on display ${shot.displayId}`);
  console.log(`  saved ${file} (${fs.statSync(file).size} bytes); timing ${JSON.stringify(shot.timing)}`);
  console.log(`  thumb ${shot.thumb.slice(0, 64)}... (${shot.thumb.length} hex digits)`);
  for (const t of shot.ocr) {
    console.log(`  text    "${t.text}" at (${t.x.toFixed(1)}, ${t.y.toFixed(1)}) ${t.w.toFixed(1)}x${t.h.toFixed(1)} confidence ${t.confidence.toFixed(2)}`);
  }

  const dump = await helper.axDump({ pid: notes.pid, maxNodes: 50 });
  console.log(`  accessibility tree of pid ${notes.pid} (${dump.nodes.length} nodes, ${dump.ms} ms):`);
  for (const [i, n] of dump.nodes.entries()) {
    const texts = ['title', 'value', 'placeholder'].filter((k) => n[k] !== undefined).map((k) => `${k}="${n[k]}"`);
    console.log(`  ${'  '.repeat(n.depth)}#${i} ${n.role}${n.subrole ? `/${n.subrole}` : ''} ${texts.join(' ')}` +
      `${n.frame ? ` ${rect(n.frame)}` : ''}${n.enabled === false ? ' disabled' : ''}${n.focused ? ' focused' : ''}`);
  }
  const focused = await helper.axFocused();
  console.log(`  focused element: ${JSON.stringify(focused.element)}`);

  const { code } = await helper.close();
  console.log(`  standard input closed: exit status ${code}`);
};
