'use strict';
// The server as MCP clients see it: the SDK's own client over stdio, with the simulated desktop's
// event log and a few small readers.
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { ElicitRequestSchema, LoggingMessageNotificationSchema } = require('@modelcontextprotocol/sdk/types.js');

const { TAKEOVER_TEXT, LOCKED_OUT_TEXT, BLIND_TEXT } = require('../lib/session');

const SERVER = path.resolve(__dirname, '..', 'bin', 'nuv-mcp.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), `nuv-mcp-test-${process.pid}-`));
let files = 0;
const tmpFile = (name) => path.join(tmp, `${files++}-${name}`);

// A waiter for the first item that `match` accepts, among those already seen and those to come.
function stream() {
  const items = [];
  const waiters = [];
  return {
    items,
    push(item) {
      items.push(item);
      for (let i = waiters.length - 1; i >= 0; i--) {
        if (waiters[i].match(item)) waiters.splice(i, 1)[0].resolve(item);
      }
    },
    next(match = () => true) {
      const found = items.find(match);
      return found !== undefined ? Promise.resolve(found) : new Promise((resolve) => waiters.push({ match, resolve }));
    },
  };
}

// Starts the server on the simulated desktop and connects a client, closed when test `t` ends.
// `elicit` answers the server's question (the client then declares elicitation); `env` is added
// to the server's. `record` is the takeover record's file, shared by the servers given the same
// one (test mode only; a new one for each server by default).
async function connect(t, { args = [], env = {}, elicit, desktop, testCommands = true, record = tmpFile('record'), name = 'nuv-mcp-test' } = {}) {
  const eventLog = tmpFile('events.log');
  const serverEnv = { ...process.env, NUV_PLATFORM: 'sim', NUV_SIM_EVENT_LOG: eventLog, ...env };
  if (testCommands) serverEnv.NUV_MAC_INPUT_TEST = '1';
  else delete serverEnv.NUV_MAC_INPUT_TEST;
  if (!('NUV_SIM_TAKEOVER_RECORD' in env)) serverEnv.NUV_SIM_TAKEOVER_RECORD = record;
  if (desktop) {
    serverEnv.NUV_SIM_DESKTOP = tmpFile('desktop.json');
    fs.writeFileSync(serverEnv.NUV_SIM_DESKTOP, JSON.stringify(desktop));
  }
  const transport = new StdioClientTransport({ command: process.execPath, args: [SERVER, ...args], env: serverEnv, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (d) => { stderr += d; });
  const client = new Client({ name, version: '1.0.0' }, { capabilities: elicit ? { elicitation: {} } : {} });
  const logs = stream();
  const questions = [];
  const errors = [];
  // A progress report that comes with the reply may be read after it, which the client reports;
  // anything else here is a line that was not protocol.
  client.onerror = (e) => { if (!/progress notification for an unknown token/.test(e.message)) errors.push(e); };
  client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => logs.push(n.params));
  if (elicit) {
    client.setRequestHandler(ElicitRequestSchema, async (req) => {
      questions.push(req.params);
      return elicit(req.params);
    });
  }
  await client.connect(transport);
  t.after(() => client.close());
  const call = (name, args2 = {}, options) => client.callTool({ name, arguments: args2 }, undefined, options);
  return { client, transport, call, logs, questions, errors, eventLog, record, stderr: () => stderr };
}

const textOf = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

// The simulated desktop's event log as objects.
function events(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// Resolves once the event log holds an event that `match` accepts: the log is the desktop's
// own record of what arrived, and it has no other signal.
async function eventArrives(file, match) {
  for (;;) {
    const found = events(file).find(match);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(buf) {
  if (buf[0] !== 0xff || buf[1] !== 0xd8) throw new Error('not a JPEG');
  for (let i = 2; i + 9 < buf.length;) {
    if (buf[i] !== 0xff) throw new Error('bad JPEG segment');
    const marker = buf[i + 1];
    const len = buf.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { height: buf.readUInt16BE(i + 5), width: buf.readUInt16BE(i + 7) };
    }
    i += 2 + len;
  }
  throw new Error('no JPEG frame header');
}

// Locks the agent out: a wait that runs (it has reported progress) when the user moves the mouse.
async function takeOver(c, { observing = false } = {}) {
  let running;
  const started = new Promise((resolve) => { running = resolve; });
  const waiting = c.call('wait', { ms: 10000 }, { onprogress: running });
  await started;
  assert.ok(!(await c.call('test_user_event', { kind: 'mouse' })).isError);
  const r = await waiting;
  assert.equal(r.isError, true);
  assert.equal(textOf(r), TAKEOVER_TEXT);
  const log = await c.logs.next((l) => /took over/.test(l.data));
  assert.equal(log.level, 'warning');
  const refused = await c.call('click', { x: 10, y: 10 });
  assert.equal(refused.isError, true);
  assert.ok(textOf(refused).startsWith(LOCKED_OUT_TEXT), textOf(refused));
  assert.ok(!(await c.call('displays')).isError, 'displays still answer');
  const look = await c.call('cursor');
  if (observing) assert.ok(!look.isError, textOf(look));
  else assert.equal(textOf(look), BLIND_TEXT, 'the agent does not watch the human work');
}

// `nuv-mcp --resume` with `args`, in a pseudo-terminal made by script(1) (or on pipes): the
// answer is typed once the question is on the terminal. Resolves with the exit status and what
// the terminal showed.
function resumeOnTerminal(args, typed, { tty = true, env = {} } = {}) {
  const allEnv = { ...process.env, ...env };
  const argv = [SERVER, '--resume', ...args];
  const child = tty
    ? spawn('script', ['-q', '-e', '-c', [process.execPath, ...argv].join(' '), '/dev/null'], { env: allEnv })
    : spawn(process.execPath, argv, { env: allEnv });
  let out = '';
  const onData = (d) => {
    out += d;
    if (/\[y\/N\] /.test(out) && typed !== null) {
      child.stdin.write(typed);
      typed = null;
    }
  };
  child.stdout.on('data', onData);
  child.stderr.on('data', onData);
  if (!tty) child.stdin.end(typed);
  return new Promise((resolve) => child.on('close', (status) => resolve({ status, out })));
}

// The processes this one started (by reading the kernel's list of its children).
function childPids(pid) {
  const dir = `/proc/${pid}/task`;
  return fs.readdirSync(dir).flatMap((t) => fs.readFileSync(`${dir}/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
}

module.exports = { connect, textOf, events, eventArrives, jpegSize, childPids, takeOver, resumeOnTerminal, stream, tmpFile, SERVER };
