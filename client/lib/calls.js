'use strict';
// The calls waiting on one helper process: replies matched by id, time-outs and aborts. The helper
// runs actions one at a time, so the client sends an action only once every earlier action call
// has settled: its time-out then counts its own running time, and one aborted while it waits was
// never sent.
const { HelperError, TimeoutError, CancelledError, AbortError } = require('./errors');

const ACTIONS = new Set(['move', 'click', 'drag', 'scroll', 'key', 'key_down', 'key_up', 'hold', 'type', 'wait',
  'mouse_down', 'mouse_up', 'focus_window']);
// Commands that cancel every action queued before them in the helper.
const CANCELLING = new Set(['cancel', 'release_all']);

class CallBook {
  // `write(line)` sends a request line; `release()` sends "release_all".
  constructor(write, release) {
    this.write = write;
    this.release = release;
    this.pending = new Map();  // id -> call, in the order the calls were made
    this.actions = [];         // action calls not yet settled, in order; the first one runs
    this.closed = false;       // the process is gone: nothing more is answered
  }

  // call: { id, cmd, line, ms (0 or Infinity: none), signal?, resolve, reject }
  add(call) {
    this.pending.set(call.id, call);
    if (call.signal) {
      call.onAbort = () => this._giveUp(call, new AbortError(call.cmd, call.id, call.signal.reason), 'abort');
      call.signal.addEventListener('abort', call.onAbort, { once: true });
    }
    if (ACTIONS.has(call.cmd)) {
      this.actions.push(call);
      if (this.actions.length === 1) this._next();
      return;
    }
    // The helper cancels what was queued before these, so whatever the caller queued must be there.
    if (CANCELLING.has(call.cmd)) for (const a of this.actions) this._send(a);
    this._send(call);
    this._arm(call);
  }

  _send(call) {
    if (call.sent) return;
    call.sent = true;
    this.write(call.line);
  }

  _arm(call) {
    if (call.ms > 0 && call.ms !== Infinity) call.timer = setTimeout(() => this._giveUp(call, new TimeoutError(call.cmd, call.ms, call.id), 'time-out'), call.ms);
  }

  // The first waiting action runs: sent if it was not yet, and its clock starts.
  _next() {
    const head = this.actions[0];
    if (!head || head.armed) return;
    head.armed = true;
    this._send(head);
    this._arm(head);
  }

  // Takes a call out of the book; false when it had already settled.
  _take(call) {
    if (this.pending.get(call.id) !== call) return false;
    this.pending.delete(call.id);
    clearTimeout(call.timer);
    if (call.onAbort) call.signal.removeEventListener('abort', call.onAbort);
    const at = this.actions.indexOf(call);
    if (at !== -1) {
      this.actions.splice(at, 1);
      if (at === 0) this._next();
    }
    return true;
  }

  reply(msg) {
    const call = this.pending.get(msg.id);
    if (!call || !this._take(call)) return;  // a reply after its call gave up
    if (msg.ok) call.resolve(msg);
    else call.reject(new HelperError(msg.error, msg, { cmd: call.cmd }));
  }

  // A call that timed out or was aborted. An action the helper has may be running with keys or
  // buttons down, and the protocol cannot stop one request: "release_all" lets everything go and
  // cancels every action queued in the helper, so every other waiting action is given up too.
  _giveUp(call, error, why) {
    if (this.pending.get(call.id) !== call) return;
    if (!this.actions.includes(call) || !call.sent) {
      this._take(call);
      call.reject(error);
      return;
    }
    const others = this.actions.filter((a) => a !== call);
    this.actions = [];
    this._take(call);
    for (const a of others) this._take(a);
    if (!this.closed) this.release();
    call.reject(error);
    for (const a of others) {
      // One signal may serve several calls: those it aborted say so themselves.
      a.reject(a.signal && a.signal.aborted ? new AbortError(a.cmd, a.id, a.signal.reason) : new CancelledError(a, call, why));
    }
  }

  // The process is gone: rejects every waiting call with `errorFor(call)`; returns their commands.
  failAll(errorFor) {
    this.closed = true;
    const calls = [...this.pending.values()];
    this.actions = [];
    for (const c of calls) this._take(c);
    for (const c of calls) c.reject(errorFor(c));
    return calls.map((c) => c.cmd);
  }
}

module.exports = { CallBook, ACTIONS };
