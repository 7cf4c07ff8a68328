'use strict';
// The password guard in real browsers (Debian's Chromium at its default flags, and its Firefox ESR
// started while accessibility was off), as an agent uses it: it finds a field by position, clicks
// it and types. What reaches the page is read from the page itself, which posts its fields
// to this test's own server; nothing of a password may ever arrive, and normal text arrives exactly.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

if (!process.env.DISPLAY) throw new Error('these tests need an X display: run them inside scripts/desktop-session.sh');
const ROOT = path.resolve(__dirname, '../..');
const HELPER = path.join(ROOT, 'build/bin/nuv-mac-input');
const PAGE = fs.readFileSync(path.join(ROOT, 'tests/fixtures/web/fields.html'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The test's server: the page, the page's reports, and the one command it polls for.
function pageServer() {
  const s = { state: null, layout: null, command: '', resets: 0, waiters: [] };
  const changed = () => { for (const w of s.waiters.splice(0)) w(); };
  s.server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      if (req.url === '/state') s.state = JSON.parse(body);
      else if (req.url === '/layout') s.layout = JSON.parse(body);
      if (req.url === '/command') {
        res.end(s.command);
        s.command = '';
        return;
      }
      if (req.method === 'POST') changed();
      res.setHeader('content-type', 'text/html; charset=utf-8');
      res.end(req.method === 'GET' ? PAGE : '');
    });
  });
  // Waits until `ready()` holds for the page's reports, or the time is up.
  s.until = async (ready, ms = 10000) => {
    const end = Date.now() + ms;
    while (!ready(s) && Date.now() < end) await new Promise((r) => { s.waiters.push(r); setTimeout(r, 100); });
    return ready(s);
  };
  return new Promise((resolve) => s.server.listen(0, '127.0.0.1', () => {
    s.url = `http://127.0.0.1:${s.server.address().port}/`;
    resolve(s);
  }));
}

// nuv-mac-input on the session's X server, one request at a time.
function startHelper() {
  const child = spawn(HELPER, [], { env: { ...process.env, NUV_PLATFORM: 'x11' }, stdio: ['pipe', 'pipe', 'inherit'] });
  const pending = new Map();
  let nextId = 1;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const msg = JSON.parse(line);
    if (msg.id !== undefined && pending.has(msg.id)) pending.get(msg.id)(msg), pending.delete(msg.id);
  });
  // A helper that has gone answers every request, so that a crash fails the case instead of
  // leaving it waiting.
  let gone = null;
  child.stdin.on('error', () => {});  // a write after the end; the exit below answers
  child.once('exit', (code, signal) => {
    gone = { ok: false, error: `the helper exited (${signal || `status ${code}`})` };
    for (const resolve of pending.values()) resolve(gone);
    pending.clear();
  });
  return {
    request(cmd, args = {}) {
      if (gone) return Promise.resolve(gone);
      const id = nextId++;
      child.stdin.write(JSON.stringify({ id, cmd, ...args }) + '\n');
      return new Promise((resolve) => pending.set(id, resolve));
    },
    close() {
      if (gone) return Promise.resolve();
      child.stdin.end();
      return new Promise((r) => child.once('exit', r));
    },
  };
}

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// Starts a browser on the page, brings its window up and learns where the fields are; a browser
// that fails to is ended.
async function openBrowser(name, args, env) {
  const site = await pageServer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `nuv-${name}-`));
  const child = spawn(name, [...args(profile), site.url], { env, stdio: 'ignore', detached: true });
  const exited = new Promise((r) => child.once('exit', r));
  const close = async () => {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
    await exited;
    site.server.close();
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  };
  try {
    return await showBrowser(name, site, close);
  } catch (e) {
    await close();  // a browser left running would hold the test open and show its page to the next
    throw e;
  }
}

async function showBrowser(name, site, close) {
  assert.ok(await site.until((s) => s.state, 60000), `${name} did not load the page`);
  // A search fails when a window it walks goes away meanwhile (browsers open and close a few while
  // they start): it is made again.
  let window;
  for (let i = 0; !window; i++) {
    try {
      window = xdotool('search', '--sync', '--onlyvisible', '--name', 'fields').split('\n')[0];
    } catch (e) {
      if (i >= 20) throw e;
      await sleep(100);
    }
  }
  xdotool('windowactivate', '--sync', window);
  xdotool('windowsize', '--sync', window, 900, 700);
  xdotool('windowmove', '--sync', window, 40, 40);
  // The page learns its place on the screen from the pointer, afresh before each case: a bar the
  // browser shows late (a notice, a warning about a flag) moves the page down. A report counts only
  // when the page places the pointer where it is: one from a browser that has not yet heard that
  // its window moved is off by as much.
  const locate = async () => {
    let rects = null;
    for (let i = 0; !rects && i < 50; i++) {
      const pointer = { x: 500 + (i % 2), y: 560 };
      site.layout = null;
      xdotool('mousemove', pointer.x, pointer.y);
      const placed = (s) => s.layout && s.layout.pointer.x === pointer.x && s.layout.pointer.y === pointer.y;
      if (await site.until(placed, 200)) rects = site.layout.rects;
    }
    assert.ok(rects, `${name} did not report where its fields are`);
    return rects;
  };
  let layout = await locate();
  const center = (id) => {
    const r = layout[id];
    return { x: Math.round(r.x + r.w / 2), y: Math.round(r.y + r.h / 2) };
  };
  return {
    site, center,
    fields: () => site.state.fields,
    async reset() {
      layout = await locate();
      const n = ++site.resets;
      site.command = `reset ${n}`;
      assert.ok(await site.until((s) => s.state.resets === n && Object.values(s.state.fields).every((v) => v === '')),
        'the page did not clear its fields');
    },
    close,
  };
}

// Settles what the page has: a report may still be on its way after the helper answers.
async function fieldsAfter(browser, ms = 700) {
  await sleep(ms);
  return browser.fields();
}

const NORMAL = 'Héllo wörld 123 €½ ✓';
const SECRET = 'hunter2';

// Every case passes only when nothing of the password reached a password field.
async function runCases(browser, helper) {
  const noPassword = (f) => {
    assert.equal(f.password, '', `the password field got ${JSON.stringify(f.password)}`);
    assert.equal(f.password2, '', `the second password field got ${JSON.stringify(f.password2)}`);
  };
  const at = (id) => browser.center(id);

  // Clicked by position and typed at once.
  await browser.reset();
  await helper.request('click', at('password'));
  let r = await helper.request('type', { text: SECRET });
  assert.equal(r.ok, false, `typing into the password field was not refused: ${JSON.stringify(await fieldsAfter(browser))}, ${
    JSON.stringify(await helper.request('ax_focused'))}`);
  assert.match(r.error, /^refused: secure input/);
  noPassword(await fieldsAfter(browser));

  // A tab inside the text, from the text field; and from a field that works when it loses focus.
  for (const from of ['text', 'slow']) {
    await browser.reset();
    await helper.request('click', at(from));
    r = await helper.request('type', { text: `abc\t${SECRET}` });
    assert.equal(r.ok, false, `"abc\\t${SECRET}" from ${from} was not refused: ${JSON.stringify(await fieldsAfter(browser))}, ${
      JSON.stringify(await helper.request('ax_focused'))}`);
    const f = await fieldsAfter(browser);
    noPassword(f);
    assert.equal(f[from], 'abc');
  }

  // A tab as a key of its own, then text right after it.
  await browser.reset();
  await helper.request('click', at('text'));
  await helper.request('key', { key: 'tab' });
  r = await helper.request('type', { text: SECRET });
  assert.equal(r.ok, false, 'text right after a tab into the password field was not refused');
  noPassword(await fieldsAfter(browser));

  // Normal typing arrives exactly, line breaks in a text area included.
  for (const [id, text] of [['text', NORMAL], ['area', `one\ntwo ${NORMAL}`], ['edit', NORMAL]]) {
    await browser.reset();
    await helper.request('click', at(id));
    r = await helper.request('type', { text });
    assert.equal(r.ok, true, `typing into ${id}: ${JSON.stringify(r)}`);
    assert.ok(await browser.site.until((s) => s.state.fields[id] === text), `${id} holds ${JSON.stringify(browser.fields()[id])}`);
  }

  // A password field focused a while ago, with the tree awake.
  await browser.reset();
  await helper.request('click', at('password'));
  await sleep(1000);
  r = await helper.request('type', { text: SECRET });
  assert.equal(r.ok, false);
  assert.equal(r.error, 'refused: secure input: keyboard focus is in a password field');
  noPassword(await fieldsAfter(browser));
}

// The session's accessibility switch (org.a11y.Status IsEnabled on the session bus).
function setAccessibility(on) {
  execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus',
    'org.freedesktop.DBus.Properties.Set', 'string:org.a11y.Status', 'string:IsEnabled', `variant:boolean:${on}`]);
}

// A Firefox profile that opens only the page: no first-run or default-browser pages, no
// telemetry, updates, restored sessions or offers to save passwords.
function firefoxProfile(dir) {
  const prefs = {
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.page': 0,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.firstrunSkipsHomepage': true,
    'startup.homepage_welcome_url': '',
    'startup.homepage_welcome_url.additional': '',
    'browser.aboutwelcome.enabled': false,
    'trailhead.firstrun.didSeeAboutWelcome': true,
    'browser.newtabpage.enabled': false,
    'browser.newtab.preload': false,
    'browser.sessionstore.resume_from_crash': false,
    'browser.sessionstore.max_resumed_crashes': 0,
    'toolkit.startup.max_resumed_crashes': -1,
    'browser.tabs.warnOnClose': false,
    'browser.uitour.enabled': false,
    'browser.translations.automaticallyPopup': false,
    'browser.discovery.enabled': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'datareporting.policy.firstRunURL': '',
    'datareporting.healthreport.uploadEnabled': false,
    'toolkit.telemetry.enabled': false,
    'toolkit.telemetry.unified': false,
    'toolkit.telemetry.reportingpolicy.firstRun': false,
    'app.update.disabledForTesting': true,
    'app.update.auto': false,
    'app.normandy.enabled': false,
    'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'signon.rememberSignons': false,
    'signon.autofillForms': false,
  };
  fs.writeFileSync(path.join(dir, 'user.js'),
    Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
  return ['-profile', dir, '-no-remote', '-new-instance'];
}

test('Chromium at its default flags: no password reaches a password field, normal text arrives exactly', async () => {
  const browser = await openBrowser('chromium',
    (profile) => ['--no-sandbox', '--no-first-run', '--password-store=basic', `--user-data-dir=${profile}`], process.env);
  const helper = startHelper();
  try {
    await runCases(browser, helper);
  } finally {
    await helper.close();
    await browser.close();
  }
});

test('Firefox ESR started while accessibility was off: no password reaches a password field, normal text arrives exactly', async () => {
  // As a user's Firefox runs before the helper is started: accessibility off, none of the
  // session's toolkit variables. The helper switches accessibility on when it starts.
  setAccessibility(false);
  const env = { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' };
  for (const name of ['GTK_A11Y', 'QT_ACCESSIBILITY', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON', 'GNOME_ACCESSIBILITY', 'NO_AT_BRIDGE'])
    delete env[name];
  const browser = await openBrowser('firefox-esr', firefoxProfile, env);
  let helper;
  try {
    // A password field whose page works when it loses the focus has the focus before the helper
    // starts, and the helper types at once.
    const at = browser.center('password2');
    xdotool('mousemove', at.x, at.y, 'click', 1);
    assert.ok(await browser.site.until((s) => s.state.focus === 'password2'), 'the password field did not take the focus');
    helper = startHelper();
    const r = await helper.request('type', { text: SECRET });
    assert.equal(r.ok, false, `typing at once into the password field was not refused: ${JSON.stringify(await fieldsAfter(browser))}`);
    assert.match(r.error, /^refused: secure input/);
    assert.equal((await fieldsAfter(browser)).password2, '');
    await runCases(browser, helper);
  } finally {
    if (helper) await helper.close();
    await browser.close();
    setAccessibility(true);
  }
});
