'use strict';
// nuv-mac-input as an object: one promise per request, replies matched by id.
const { spawn } = require('child_process');
const { EventEmitter } = require('events');

const { binaryPath, childEnv } = require('./binaries');
const { HelperError, TimeoutError, ExitedError } = require('./errors');
const { LineSplitter } = require('./lines');
const { defaultTimeoutMs } = require('./timeouts');

const ACTIONS = new Set(['move', 'click', 'drag', 'scroll', 'key', 'key_down', 'key_up', 'hold', 'type', 'wait']);
const READY_TIMEOUT_MS = 10000;
const OUTPUT_CLOSED_GRACE_MS = 200;

class Helper extends EventEmitter {
  // Starts nuv-mac-input and resolves once it has said "ready".
  static async start(options = {}) {
    const helper = new Helper(options);
    await helper._spawn();
    return helper;
  }

  constructor(options = {}) {
    super();
    this.options = options;
    this.child = null;
    this.ready = null;     // the "ready" event of the running process
    this.pending = new Map();  // id -> {cmd, resolve, reject, timer}
    this.nextId = 1;
    this.exited = null;    // promise of the running process's exit
    this.stderr = '';
  }

  _spawn() {
    const env = childEnv(this.options);
    if (this.options.testCommands) env.NUV_MAC_INPUT_TEST = '1';
    const child = spawn(binaryPath('nuv-mac-input', this.options), [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child = child;
    this.stderr = '';
    let onReady;
    let onEarlyExit;
    const readyPromise = new Promise((resolve, reject) => {
      onReady = resolve;
      onEarlyExit = reject;
    });
    const lines = new LineSplitter((line) => this._line(line, onReady));
    child.stdout.on('data', (d) => lines.push(d));
    // Output that breaks while the process lives on can answer nothing more. The pipe usually
    // closes just before the exit is reported, so give the exit a moment to answer the calls
    // with its status; what this fails first still counts as lost when the exit comes.
    let lostEarly = [];
    let closeTimer = null;
    child.stdout.on('close', () => {
      if (this.child !== child) return;  // already exited; the exit answered the calls
      closeTimer = setTimeout(() => {
        closeTimer = null;
        if (this.child !== child) return;
        lostEarly = lostEarly.concat(this._failAll(new ExitedError('nuv-mac-input', null, null)));
      }, OUTPUT_CLOSED_GRACE_MS);
    });
    child.stderr.on('data', (d) => {
      this.stderr = (this.stderr + d.toString('utf8')).slice(-8192);
      this.emit('stderr', d.toString('utf8'));
    });
    // A write to a helper that has gone surfaces here as EPIPE; the exit handler answers the calls.
    child.stdin.on('error', () => {});
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        if (this.child === child) this.child = null;
        if (closeTimer) clearTimeout(closeTimer);
        const lost = lostEarly.concat(this._failAll(new ExitedError('nuv-mac-input', code, signal)));
        onEarlyExit(new Error(`nuv-mac-input did not start: ${this.stderr.trim() || `status ${code}`}`));
        this.emit('exit', { code, signal, lost });
        resolve({ code, signal });
      });
      child.on('error', (err) => onEarlyExit(err));
    });
    const timer = setTimeout(() => onEarlyExit(new Error('nuv-mac-input did not say ready in time')), READY_TIMEOUT_MS);
    return readyPromise.finally(() => clearTimeout(timer)).catch((err) => {
      child.kill('SIGKILL');
      throw err;
    });
  }

  _line(line, onReady) {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (msg.event === 'ready') {
      this.ready = msg;
      onReady(msg);
      return;
    }
    if (msg.event) {
      this.emit(msg.event, msg);
      return;
    }
    const call = this.pending.get(msg.id);
    if (!call) return;  // a reply after its call timed out
    this.pending.delete(msg.id);
    clearTimeout(call.timer);
    if (msg.ok) call.resolve(msg);
    else call.reject(new HelperError(msg.error, msg));
  }

  // Rejects every waiting call with `error`; returns the commands that were waiting.
  _failAll(error) {
    const lost = [];
    for (const [, call] of this.pending) {
      clearTimeout(call.timer);
      lost.push(call.cmd);
      call.reject(error);
    }
    this.pending.clear();
    return lost;
  }

  // Sends one request; resolves with the reply, rejects with HelperError, TimeoutError or ExitedError.
  request(cmd, args = {}, { timeoutMs } = {}) {
    if (!this.child) return Promise.reject(new ExitedError('nuv-mac-input', null, null));
    const id = this.nextId++;
    const ms = timeoutMs ?? defaultTimeoutMs(cmd, args);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (!this.pending.delete(id)) return;
        reject(new TimeoutError(cmd, ms));
        // The action may still run in the helper with keys or buttons down: let everything go.
        if (ACTIONS.has(cmd)) this.request('release_all').catch(() => {});
      }, ms);
      this.pending.set(id, { cmd, resolve, reject, timer });
      this.child.stdin.write(JSON.stringify({ ...args, id, cmd }) + '\n');
    });
  }

  // Ends standard input (the helper releases what it holds and exits) and waits for the exit.
  async close() {
    if (!this.child) return this.exited ? this.exited : { code: null, signal: null };
    this.child.stdin.end();
    return this.exited;
  }

  // Starts a new helper after this one exited (or closes it first). Never done implicitly: the
  // caller decides, and must arm the watcher again, since a new process starts disarmed.
  async restart() {
    if (this.child) await this.close();
    this.ready = null;
    await this._spawn();
    return this.ready;
  }

  get pid() {
    return this.child ? this.child.pid : null;
  }

  // Queries.
  ping(o) { return this.request('ping', {}, o); }
  permissions(args = {}, o) { return this.request('permissions', args, o); }
  frontmost(o) { return this.request('frontmost', {}, o); }
  app(args, o) { return this.request('app', args, o); }
  windows(o) { return this.request('windows', {}, o); }
  window(args, o) { return this.request('window', args, o); }
  displays(o) { return this.request('displays', {}, o); }
  cursor(o) { return this.request('cursor', {}, o); }
  keys(o) { return this.request('keys', {}, o); }
  axDump(args = {}, o) { return this.request('ax_dump', args, o); }
  axFocused(o) { return this.request('ax_focused', {}, o); }
  // The reply with the JPEG decoded from Base64 as `jpeg` (a Buffer).
  async screenshot(args = {}, o) {
    const reply = await this.request('screenshot', args, o);
    return { ...reply, jpeg: Buffer.from(reply.data || '', 'base64') };
  }

  // The guard and cancellation.
  watch(args = { enabled: true }, o) { return this.request('watch', args, o); }
  cancel(o) { return this.request('cancel', {}, o); }
  releaseAll(o) { return this.request('release_all', {}, o); }
  testUserEvent(args = {}, o) { return this.request('test_user_event', args, o); }
  testSecureInput(args, o) { return this.request('test_secure_input', args, o); }

  // Actions.
  move(args, o) { return this.request('move', args, o); }
  click(args, o) { return this.request('click', args, o); }
  drag(args, o) { return this.request('drag', args, o); }
  scroll(args, o) { return this.request('scroll', args, o); }
  key(args, o) { return this.request('key', args, o); }
  keyDown(args, o) { return this.request('key_down', args, o); }
  keyUp(args, o) { return this.request('key_up', args, o); }
  hold(args, o) { return this.request('hold', args, o); }
  type(args, o) { return this.request('type', args, o); }
  wait(args = {}, o) { return this.request('wait', args, o); }
}

module.exports = { Helper, ACTIONS };
