'use strict';
// nuv-mac-input as an object: one promise per request, replies matched by id.
const { EventEmitter } = require('events');

const { CallBook, ACTIONS } = require('./calls');
const { startChild, stopChild, killChild, guardStart, notStarted, checkMs, CLOSE_GRACE_MS } = require('./child');
const { ExitedError, AbortError } = require('./errors');
const { jsonLines, TextTail } = require('./lines');
const { defaultTimeoutMs } = require('./timeouts');

const PROGRAM = 'nuv-mac-input';
const READY_TIMEOUT_MS = 10000;
const OWN_EVENTS = new Set(['error', 'exit', 'stderr', 'newListener', 'removeListener']);
// Output that breaks while the process lives on can answer nothing more. The pipe usually closes
// just before the exit is reported, so the exit gets this long to answer the calls with its status.
const OUTPUT_CLOSED_GRACE_MS = 200;

// The helper reads UTF-8, which has no lone surrogates: text that holds one is refused here, not
// sent to be refused there.
function wellFormedOnly(key, value) {
  for (const [what, s] of [['name', key], ['text', value]]) {
    if (typeof s === 'string' && !s.isWellFormed()) {
      const at = [...s].findIndex((c) => !c.isWellFormed());
      const name = what === 'name' ? 'an argument name' : key ? `argument ${JSON.stringify(key.slice(0, 40))}` : 'the arguments';
      throw new TypeError(`${name} is not well-formed Unicode: a lone surrogate at code point ${at}`);
    }
  }
  return value;
}

class Helper extends EventEmitter {
  // Starts nuv-mac-input and resolves once it has said "ready".
  static async start(options = {}) {
    const helper = new Helper(options);
    await helper._spawn(options.signal);
    return helper;
  }

  constructor(options = {}) {
    super();
    this.options = options;
    this.closeGraceMs = checkMs('closeGraceMs', options.closeGraceMs, CLOSE_GRACE_MS);
    this.readyTimeoutMs = checkMs('readyTimeoutMs', options.readyTimeoutMs, READY_TIMEOUT_MS);
    this.proc = null;      // the process this object drives now
    this.ready = null;     // its "ready" event
    this.exited = null;    // promise of its end: { code, signal }
    this.nextId = 1;
    this.restarting = null;
  }

  _spawn(signal) {
    const env = this.options.testCommands ? { NUV_MAC_INPUT_TEST: '1' } : {};
    const { child, closed } = startChild(PROGRAM, [], this.options, env);
    const proc = { child, tail: new TextTail(), ended: false, lost: [] };
    proc.book = new CallBook(
      (line) => child.stdin.write(line),
      () => this._request(proc.book, 'release_all').catch(() => {}),
    );
    this.proc = proc;
    this.ready = null;
    const exitedError = (code, signal_) => (c) => new ExitedError(PROGRAM, code, signal_, { cmd: c.cmd, id: c.id });
    let onReady;
    const ready = new Promise((resolve) => { onReady = resolve; });
    if (child) {
      const lines = jsonLines((msg) => this._message(proc, msg, onReady));
      child.stdout.on('data', (d) => lines.push(d));
      child.stderr.on('data', (d) => {
        const text = proc.tail.push(d);
        if (text && this.proc === proc) this.emit('stderr', text);
      });
      child.stdout.on('close', () => {
        const timer = setTimeout(() => {
          if (!proc.ended) proc.lost.push(...proc.book.failAll(exitedError(null, null)));
        }, OUTPUT_CLOSED_GRACE_MS);
        closed.then(() => clearTimeout(timer));
      });
    }
    // The end is taken once the process has gone and everything it wrote has been read, so the
    // replies it sent are delivered and its last words are in the errors. Start-up settles on the
    // ready line or on that end: a failure waits for it, so nothing is left running.
    this.exited = proc.exited = closed.then(({ code, signal: sig }) => {
      proc.ended = true;
      const lost = proc.lost.concat(proc.book.failAll(exitedError(code, sig)));
      if (this.proc === proc) this.emit('exit', { code, signal: sig, lost });
      return { code, signal: sig };
    });
    const guard = guardStart(PROGRAM, child, { ms: this.readyTimeoutMs, signal, stderr: () => proc.tail.text });
    return new Promise((resolve, reject) => {
      ready.then((msg) => {
        if (guard.failure()) return;
        guard.done();
        resolve(msg);
      });
      closed.then((end) => {
        guard.done();
        reject(guard.failure() || notStarted(PROGRAM, end, proc.tail.text));
      });
    });
  }

  _message(proc, msg, onReady) {
    if (msg.event === 'ready') {
      proc.ready = msg;
      if (this.proc === proc) this.ready = msg;
      onReady(msg);
    } else if (msg.event) {
      // The helper's events by name; never one of the client's own ('error' would throw).
      if (this.proc === proc && typeof msg.event === 'string' && !OWN_EVENTS.has(msg.event)) this.emit(msg.event, msg);
    } else {
      proc.book.reply(msg);
    }
  }

  // Sends one request; resolves with the reply, rejects with a ClientError (HelperError,
  // TimeoutError, ExitedError, CancelledError, AbortError). Bad options or arguments reject before
  // anything is sent.
  request(cmd, args = {}, options = {}) {
    return this._request(this.proc && this.proc.book, cmd, args, options);
  }

  _request(book, cmd, args = {}, options = {}) {
    const { timeoutMs, signal } = options || {};
    if (!book || book.closed) return Promise.reject(new ExitedError(PROGRAM, null, null, { cmd }));
    let ms;
    let line;
    const id = this.nextId;
    try {
      if (typeof cmd !== 'string') throw new TypeError('cmd must be a string');
      ms = checkMs('timeoutMs', timeoutMs, undefined) ?? defaultTimeoutMs(cmd, args || {});
      line = JSON.stringify({ ...args, id, cmd }, wellFormedOnly) + '\n';
    } catch (err) {
      return Promise.reject(err);
    }
    if (signal && signal.aborted) return Promise.reject(new AbortError(cmd, null, signal.reason));
    this.nextId++;
    return new Promise((resolve, reject) => book.add({ id, cmd, line, ms, signal, resolve, reject }));
  }

  // Ends standard input (the helper releases what it holds and exits) and waits for the end; a
  // helper still there after `closeGraceMs` is killed.
  async close() {
    const proc = this.proc;
    if (!proc) return { code: null, signal: null };
    await stopChild(PROGRAM, proc.child, proc.exited, this.closeGraceMs);
    return proc.exited;
  }

  // Kills the helper at once: unlike close(), it gets no chance to let go of what it holds.
  async kill() {
    const proc = this.proc;
    if (!proc) return { code: null, signal: null };
    killChild(proc.child);
    return proc.exited;
  }

  async [Symbol.asyncDispose]() {
    await this.close();
  }

  // Starts a new helper after this one exited (or closes it first). Never done implicitly: the
  // caller decides, and must arm the watcher again, since a new process starts disarmed.
  // Overlapping calls share one restart.
  restart(options = {}) {
    if (!this.restarting) {
      const p = (async () => {
        if (this.proc) await this.close();
        await this._spawn(options.signal);
        return this.ready;
      })();
      const clear = () => { this.restarting = null; };
      p.then(clear, clear);
      this.restarting = p;
    }
    return this.restarting;
  }

  // The running process, null once it has ended.
  get child() {
    return this.proc && !this.proc.ended ? this.proc.child : null;
  }

  get pid() {
    const child = this.child;
    return child && child.pid !== undefined ? child.pid : null;
  }

  // The end of what the running process wrote on standard error.
  get stderr() {
    return this.proc ? this.proc.tail.text : '';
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
  mouseDown(args = {}, o) { return this.request('mouse_down', args, o); }
  mouseUp(args = {}, o) { return this.request('mouse_up', args, o); }
  focusWindow(args, o) { return this.request('focus_window', args, o); }
}

module.exports = { Helper, ACTIONS };
