// The hands on a real X11 desktop: a throw-away session (Xvfb, openbox, the accessibility bus), a
// GTK window of our own with a text field, multilingual text with emoji typed into it and read
// back from the application, another program's input (xdotool) cancelling a running action and
// the lock-out that follows, and the refusal to type while another client holds the keyboard.
'use strict';
const { spawn, spawnSync } = require('child_process');
const path = require('path');
const readline = require('readline');

const TEXT = 'Grüße aus Köln, ÉTÉ à Paris, Привет, 你好, 👋🏽 🇩🇪 👩‍💻';

// Lines of a child process, one at a time.
function lineReader(child) {
  const waiting = [];
  const queued = [];
  readline.createInterface({ input: child.stdout }).on('line', (l) => (waiting.length ? waiting.shift()(l) : queued.push(l)));
  return (ms = 10000) => new Promise((resolve) => {
    if (queued.length) return resolve(queued.shift());
    const timer = setTimeout(() => resolve(null), ms);
    waiting.push((l) => { clearTimeout(timer); resolve(l); });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs inside the session: DISPLAY and the accessibility bus are set.
async function inside(bin) {
  const fixture = spawn(path.join(bin, 'nuv-gtk-fixture'), ['--entry', '--focus', 'entry', '--title', 'nuv demo',
    '--geometry', '640x80+200+200'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const fixtureLine = lineReader(fixture);
  const shown = JSON.parse(await fixtureLine());
  spawnSync('xdotool', ['windowactivate', '--sync', String(shown.window)]);
  const dump = async () => { fixture.stdin.write('dump\n'); return JSON.parse(await fixtureLine()); };

  const helper = spawn(path.join(bin, 'nuv-mac-input'), [], {
    stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, NUV_PLATFORM: 'x11', NUV_MAC_INPUT_TEST: '1' },
  });
  const helperLine = lineReader(helper);
  console.log(`  ready   ${await helperLine()}`);
  let id = 0;
  const send = (request) => {
    const r = JSON.stringify({ id: ++id, ...request });
    console.log(`  request ${r}`);
    helper.stdin.write(r + '\n');
  };
  const show = async () => console.log(`  line    ${await helperLine()}`);

  // The same text under three keyboard layouts: keys the layout lacks are mapped for the moment.
  for (const layout of ['us', 'de', 'ru']) {
    spawnSync('setxkbmap', ['-layout', layout]);
    fixture.stdin.write('clear\n');
    await dump();
    console.log(`  -- keyboard layout ${layout}:`);
    send({ cmd: 'type', text: TEXT });
    await show();
    await sleep(300);
    const field = (await dump()).entry;
    console.log(`  the application's field now holds: ${field}`);
    console.log(`  exactly what was typed: ${field === TEXT ? 'yes' : 'NO'}`);
  }
  spawnSync('setxkbmap', ['-layout', 'us']);

  console.log('  -- another program moves the pointer while a wait runs:');
  send({ cmd: 'watch', enabled: true });
  await show();
  send({ cmd: 'wait', ms: 5000 });
  await sleep(300);
  console.log('  $ xdotool mousemove_relative 5 0');
  spawnSync('xdotool', ['mousemove_relative', '5', '0']);
  await show();  // user_input
  await show();  // the wait, cancelled
  send({ cmd: 'type', text: 'more' });
  await show();  // refused: locked out
  send({ cmd: 'watch', enabled: true });
  await show();

  console.log('  -- a client holds the keyboard grab (as password prompts do):');
  send({ cmd: 'test_secure_input', enabled: true });
  await show();
  send({ cmd: 'type', text: 'secret' });
  await show();
  send({ cmd: 'test_secure_input', enabled: false });
  await show();
  console.log(`  the field still holds: ${(await dump()).entry}`);
  helper.stdin.end();
  fixture.stdin.end();
  await new Promise((r) => helper.on('exit', r));
}

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input on a real X11 desktop: typing, another program\'s input, a keyboard grab');
  const script = path.join(ctx.root, 'scripts', 'desktop-session.sh');
  const r = spawnSync(script, ['node', __filename, '--inside', ctx.bin], { stdio: 'inherit', timeout: 120000 });
  if (r.status !== 0) console.log(`  (the desktop act could not run: status ${r.status})`);
};

if (require.main === module && process.argv[2] === '--inside') {
  inside(process.argv[3]).then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
}
