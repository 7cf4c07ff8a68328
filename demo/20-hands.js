// The hands and the guard: a click, a drag, typed text with an emoji, a key chord, then a user
// interruption, the lock-out refusal and re-arming, with the events the simulated desktop received.
'use strict';
const fs = require('fs');
const path = require('path');
const { Helper } = require('../client');

const TYPES = {
  1: 'left down', 2: 'left up', 3: 'right down', 4: 'right up', 5: 'move', 6: 'left drag', 7: 'right drag',
  10: 'key down', 11: 'key up', 12: 'flags', 22: 'scroll', 25: 'other down', 26: 'other up', 27: 'other drag',
};
const MODS = [[0x100000, 'cmd'], [0x20000, 'shift'], [0x80000, 'alt'], [0x40000, 'ctrl'], [0x800000, 'fn']];
const TAG = 5644512597786184014n;  // the helper's own-event tag, as it appears in the log

function describe(line, t0) {
  const tag = BigInt(line.match(/"tag":(-?\d+)/)[1]);
  const e = JSON.parse(line);
  const mods = MODS.filter(([bit]) => e.flags & bit).map(([, name]) => name).join('+') || '-';
  let what = (TYPES[e.type] || `type ${e.type}`).padEnd(11);
  if (e.type === 10 || e.type === 11 || e.type === 12) {
    what += ` key ${String(e.key).padEnd(3)}`;
    if (e.unicode !== undefined) what += ` text ${JSON.stringify(e.unicode)}`;
  } else if (e.type === 22) {
    what += ` at (${e.x}, ${e.y}) lines v${e.wheel1} h${e.wheel2}`;
  } else {
    what += ` at (${+e.x.toFixed(2)}, ${+e.y.toFixed(2)})`;
    if (e.clickState) what += ` click ${e.clickState}`;
  }
  const ms = ((e.t - t0) * 1000).toFixed(1).padStart(7);
  return `${ms} ms  ${what.padEnd(44)} mods ${mods.padEnd(10)} ${tag === TAG ? 'helper' : 'USER'}`;
}

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input: the hands, the watcher and the lock-out');
  const log = path.join(ctx.out, 'hands-events.log');
  fs.rmSync(log, { force: true });
  const helper = await Helper.start({ binDir: ctx.bin, testCommands: true, env: { NUV_SIM_EVENT_LOG: log } });
  helper.on('stderr', (d) => process.stdout.write(`  stderr  ${d}`));
  helper.on('user_input', (e) => console.log(`  event   ${JSON.stringify(e)}`));
  const ask = async (cmd, args = {}) => {
    console.log(`  request ${JSON.stringify({ cmd, ...args })}`);
    const reply = await helper.request(cmd, args).catch((e) => e.reply || { error: e.message });
    console.log(`  reply   ${JSON.stringify(reply)}`);
  };
  let shown = 0;
  let t0 = null;
  const showEvents = (title) => {
    const all = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    if (t0 === null && all.length) t0 = JSON.parse(all[0]).t;
    console.log(`  -- posted events: ${title}`);
    for (const l of all.slice(shown)) console.log(`     ${describe(l, t0)}`);
    shown = all.length;
  };

  console.log(`  event   ${JSON.stringify(helper.ready)}`);
  await ask('click', { x: 320, y: 240, count: 2 });
  showEvents('double click (click states 1, 1, 2, 2)');
  await ask('drag', { from: [100, 100], to: [400, 250], durationMs: 80, modifiers: ['alt'] });
  showEvents('drag with alt held: 5 steps, the last on "to"');
  await ask('type', { text: 'Hi \u{1F44B}\u{1F3FD}!\n' });
  showEvents('typed text: the waving hand with its skin tone is one character; the line feed is the return key');
  await ask('key', { key: 't', modifiers: ['cmd', 'shift'] });
  showEvents('cmd+shift+t: modifiers pressed, the key, then released in reverse order');

  await ask('watch', { enabled: true });
  console.log('  request {"cmd":"wait","ms":10000}   (running; the user moves the mouse 0.3 s in)');
  const waiting = helper.wait({ ms: 10000 }).catch((e) => e.reply);
  await new Promise((res) => setTimeout(res, 300));
  await ask('test_user_event', { kind: 'mouse' });
  console.log(`  reply   ${JSON.stringify(await waiting)}   (the wait)`);
  showEvents('the user\'s move, then everything the helper might hold is let go');
  await ask('click', { x: 10, y: 10 });
  await ask('watch', { enabled: true });
  await ask('click', { x: 10, y: 10 });
  showEvents('after re-arming, the click goes through');

  const { code } = await helper.close();
  showEvents('standard input closed: the helper releases everything once more');
  console.log(`  exit status ${code}; event log in ${log}`);
};
