'use strict';
// The helper's part of scripts/mac-smoke.sh: drives nuv-mac-input over its pipes, takes the
// permission state from its "ready" line and checks what follows from it. Prints one line per
// check ("ok" or "FAIL"); in OUT_DIR, adds one line per area ("area|covered" or "area|not
// covered (why)") to "areas", and keeps the ready line ("ready.json") and the helper's standard
// error ("helper.stderr"). Exit status 1 when a check failed.
//
//   node mac-smoke-helper.js HELPER OUT_DIR
//
// Environment: SMOKE_PLATFORM ("mac" or "sim"), SMOKE_TEXT_FILE (the file TextEdit opened).
const { spawn } = require('child_process');
const fs = require('fs');

const path = require('path');

const [helperPath, outDir] = process.argv.slice(2);
const areasFile = path.join(outDir, 'areas');
const stderrFile = path.join(outDir, 'helper.stderr');
fs.writeFileSync(stderrFile, '');
const onMac = process.env.SMOKE_PLATFORM !== 'sim';
// Digits, accents and an emoji with a skin tone: nothing a corrector would change.
const TYPED = '2026 café ñandú über 👍🏽 42';
const POST_REFUSED = 'refused: this process may not post events (grant Accessibility)';
const SECURE_REFUSED = 'refused: secure input: secure keyboard entry is on (a password field has focus)';
const DECLINED = 'com.apple.ScreenCaptureKit.SCStreamErrorDomain -3801';

let failed = 0;
const areas = new Map();  // area -> { checks, failures, why }
const check = (area, what, ok, saw) => {
  const a = areas.get(area) || { checks: 0, failures: 0 };
  a.checks++;
  if (!ok) a.failures++;
  areas.set(area, a);
  if (!ok) failed++;
  console.log(`${ok ? 'ok   ' : 'FAIL '} ${area}: ${what}: ${saw}`);
};
const notCovered = (area, why) => {
  const a = areas.get(area) || { checks: 0, failures: 0 };
  a.why = why;
  areas.set(area, a);
};
const brief = (r) => {
  const s = JSON.stringify(r, (k, v) => (k === 'data' && typeof v === 'string' ? `<${v.length} Base64 characters>` : v));
  return s === undefined ? 'nothing' : s.length > 300 ? `${s.slice(0, 300)}...` : s;
};

// The width and height in a JPEG's start-of-frame segment, or null.
function jpegSize(bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  for (let i = 2; i + 9 < bytes.length;) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    }
    i += 2 + length;
  }
  return null;
}

const helper = spawn(helperPath, [], {
  stdio: ['pipe', 'pipe', 'pipe'],
  env: { ...process.env, NUV_MAC_INPUT_TEST: '1' },
});
let stderrText = '';
helper.stderr.on('data', (chunk) => {
  stderrText += chunk;
  fs.appendFileSync(stderrFile, chunk);
});
const waiting = new Map();
let readyResolve;
const readyLine = new Promise((resolve) => { readyResolve = resolve; });
let buffered = '';
helper.stdout.on('data', (chunk) => {
  buffered += chunk;
  let nl;
  while ((nl = buffered.indexOf('\n')) >= 0) {
    const line = buffered.slice(0, nl);
    buffered = buffered.slice(nl + 1);
    let m;
    try { m = JSON.parse(line); } catch { check('start-up', 'output line', false, line); continue; }
    if (m.event === 'ready') readyResolve(m);
    else if (typeof m.id === 'number' && waiting.has(m.id)) { waiting.get(m.id)(m); waiting.delete(m.id); }
  }
});
const exited = new Promise((resolve) => helper.on('exit', (code, signal) => resolve(signal || code)));
const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r(null), ms))]);
let nextId = 0;
const ask = (cmd, args = {}, ms = 15000) => {
  const id = ++nextId;
  const reply = new Promise((resolve) => waiting.set(id, resolve));
  helper.stdin.write(`${JSON.stringify({ id, cmd, ...args })}\n`);
  return within(reply, ms);
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const ready = await within(readyLine, 15000);
  const flags = ['axTrusted', 'postEventAccess', 'screenCaptureAccess'];
  check('start-up', 'ready', !!ready && flags.every((k) => typeof ready[k] === 'boolean') &&
    typeof ready.pid === 'number' && ready.version === '0.3.0', brief(ready));
  if (!ready) return;
  fs.writeFileSync(path.join(outDir, 'ready.json'), JSON.stringify(ready));
  const ax = ready.axTrusted, post = ready.postEventAccess, screen = ready.screenCaptureAccess;
  console.log(`permissions: Accessibility ${ax ? 'granted' : 'not granted'}, posting events ${post ? 'permitted' : 'not permitted'}, Screen Recording ${screen ? 'granted' : 'not granted'}`);

  // ---- queries every state answers ----
  const ping = await ask('ping');
  check('start-up', 'ping', !!ping && ping.ok === true && ping.version === ready.version &&
    ping.pid === ready.pid && flags.every((k) => ping[k] === ready[k]) && typeof ping.macos === 'string', brief(ping));
  const keys = await ask('keys');
  check('start-up', 'keys', !!keys && Array.isArray(keys.keys) && keys.keys.length === 88 &&
    new Set(keys.keys).size === 88 && ['return', 'a', 'f12', 'space'].every((k) => keys.keys.includes(k)) &&
    keys.keys.every((k, i) => i === 0 || keys.keys[i - 1] < k), brief(keys));
  const displays = await ask('displays');
  const list = (displays && displays.displays) || [];
  const main = list.find((d) => d.main);
  check('start-up', 'displays', list.length > 0 && !!main && list.every((d) => typeof d.id === 'number' &&
    d.bounds && d.bounds.w > 0 && d.bounds.h > 0 && d.scale > 0), brief(displays));

  // TextEdit, opened by the script on a Mac and described on the simulated desktop, frontmost.
  let front = null;
  for (let i = 0; i < (onMac ? 60 : 1); i++) {
    front = await ask('frontmost');
    if (front && front.name === 'TextEdit') break;
    await sleep(250);
  }
  check('applications', 'frontmost', !!front && front.ok === true && front.name === 'TextEdit' &&
    typeof front.pid === 'number', brief(front));
  const textEdit = front && front.name === 'TextEdit' ? front.pid : -1;
  const app = await ask('app', { pid: textEdit });
  check('applications', 'app', !!app && !!app.app && app.app.name === 'TextEdit' &&
    app.app.bundleId === 'com.apple.TextEdit', brief(app));
  const windows = await ask('windows');
  check('applications', 'windows', !!windows && Array.isArray(windows.windows) &&
    windows.windows.some((w) => w.pid === textEdit && w.owner === 'TextEdit' && w.bounds && w.bounds.w > 0),
  brief(windows));

  // ---- Screen Recording ----
  const shot = await ask('screenshot', { width: 320, height: 200 }, 20000);
  if (screen) {
    const size = shot && shot.ok && typeof shot.data === 'string' ? jpegSize(Buffer.from(shot.data, 'base64')) : null;
    check('screenshot', 'a JPEG of the size asked for', !!shot && shot.ok === true && shot.mime === 'image/jpeg' &&
      shot.width === 320 && shot.height === 200 && !!size && size.width === 320 && size.height === 200,
    `${brief(shot)}; the JPEG says ${JSON.stringify(size)}`);
  } else {
    await sleep(100);  // the diagnostic line may trail the reply
    check('screenshot', 'refused by the capture service for want of Screen Recording', !!shot && shot.ok === false &&
      typeof shot.error === 'string' && shot.error.startsWith('screenshot failed: ') &&
      stderrText.includes(`nuv-mac-input: screenshot failed: ${DECLINED}\n`),
    `${brief(shot)}; standard error ${JSON.stringify(stderrText.slice(-300))}`);
    notCovered('screenshot', 'Screen Recording not granted; the refusal was checked');
  }

  // ---- posting events: the pointer goes where it is sent, or actions are refused ----
  if (post && !main) {
    check('posting events', 'move, then cursor', false, 'no main display to move to');
    notCovered('refusals without posting', 'posting events is permitted');
  } else if (post) {
    const x = Math.round(main.bounds.x + main.bounds.w / 2) + 0.5, y = Math.round(main.bounds.y + main.bounds.h / 2);
    const moved = await ask('move', { x, y });
    const cursor = await ask('cursor');
    check('posting events', 'move, then cursor', !!moved && moved.ok === true && !!cursor &&
      Math.abs(cursor.x - x) <= 1 && Math.abs(cursor.y - y) <= 1, `${brief(moved)} ${brief(cursor)}`);
    notCovered('refusals without posting', 'posting events is permitted');
  } else {
    for (const [cmd, args] of [['move', { x: 10, y: 10 }], ['click', { x: 10, y: 10 }], ['type', { text: 'x' }], ['key', { key: 'a' }]]) {
      const r = await ask(cmd, args);
      check('refusals without posting', cmd, !!r && r.ok === false && r.error === POST_REFUSED &&
        typeof r.at === 'number' && !('ms' in r), brief(r));
    }
    notCovered('posting events', 'posting events is not permitted; the refusals were checked');
  }

  // ---- Accessibility: reading TextEdit, typing into it, the password guard ----
  if (ax) {
    const dump = await ask('ax_dump', { pid: textEdit });
    check('accessibility', 'ax_dump of TextEdit', !!dump && Array.isArray(dump.nodes) && dump.nodes.length > 0 &&
      dump.nodes.some((n) => n.role === 'AXTextArea'), brief(dump));
    const before = await ask('ax_focused');
    check('accessibility', 'ax_focused is TextEdit\'s text', !!before && !!before.element &&
      before.element.role === 'AXTextArea' && before.element.pid === textEdit, brief(before));
  } else {
    const dump = await ask('ax_dump', { pid: textEdit });
    check('accessibility', 'ax_dump without the grant is empty', !!dump && dump.ok === true &&
      Array.isArray(dump.nodes) && dump.nodes.length === 0, brief(dump));
    const focused = await ask('ax_focused');
    check('accessibility', 'ax_focused without the grant is empty', !!focused && focused.ok === true &&
      !!focused.element && Object.keys(focused.element).length === 0, brief(focused));
    notCovered('accessibility', 'Accessibility not granted; the empty answers were checked');
  }
  if (ax && post) {
    const typed = await ask('type', { text: TYPED }, 30000);
    await sleep(300);  // the text view takes the last keys on its own run loop
    const after = await ask('ax_focused');
    const value = after && after.element ? after.element.value : undefined;
    check('typing', 'the typed text reads back exactly', !!typed && typed.ok === true && value === TYPED,
      `${brief(typed)}; the field holds ${JSON.stringify(value)}`);
    const on = await ask('test_secure_input', { enabled: true });
    const refused = await ask('type', { text: 'x' });
    const off = await ask('test_secure_input', { enabled: false });
    check('password guard', 'typing is refused under secure input', !!on && on.enabled === true && !!refused &&
      refused.ok === false && refused.error === SECURE_REFUSED && !!off && off.enabled === false,
    `${brief(on)} ${brief(refused)} ${brief(off)}`);
  } else {
    const why = !ax ? 'Accessibility not granted' : 'posting events is not permitted';
    notCovered('typing', why);
    notCovered('password guard', why);
  }
}

main().catch((e) => check('start-up', 'the run', false, e.stack)).finally(async () => {
  helper.stdin.end();
  const code = await within(exited, 5000);
  check('start-up', 'exit at the end of input', code === 0, `exit ${code}`);
  if (code === null) helper.kill('SIGKILL');
  const lines = [];
  for (const [area, a] of areas) {
    if (a.failures) lines.push(`${area}|failed (${a.failures} of ${a.checks} checks)`);
    else if (a.why) lines.push(`${area}|not covered (${a.why})`);
    else lines.push(`${area}|covered`);
  }
  fs.appendFileSync(areasFile, `${lines.join('\n')}\n`);
  process.exit(failed ? 1 : 0);
});
