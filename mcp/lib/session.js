'use strict';
// The input helper as the server keeps it: the watcher armed while the shared takeover record
// says the agent may act, every takeover recorded there before the failing call returns, every
// action and every look at the screen checked against that record first, one restart after a
// crash, and a clean close.
const { EventEmitter } = require('events');
const { Helper, HelperError, ExitedError } = require('nuv-native-client');

const { SharedRecord, clock } = require('./record');

const USER_CANCEL = 'cancelled: user input';

const TAKEOVER_TEXT = 'The user took over the mouse and keyboard, so this action was stopped. Every further ' +
  'action is refused until the human lets the agent continue: call resume to ask.';
const LOCKED_OUT_TEXT = 'Refused: the user took over the mouse and keyboard and the agent is locked out ' +
  `(${USER_CANCEL}). Call resume to ask the human whether the agent may continue.`;
const BLIND_TEXT = 'Refused while the human is working: the user took over the mouse and keyboard, and the ' +
  'agent sees nothing of the screen until the human lets it continue (call resume). Displays and resume still answer.';
const GONE_TEXT = 'The input helper exited twice and is not started again: restart the server.';

// What a locked-out record says, for the model and the log.
function lockedWhy(r) {
  if (!r) return 'the takeover record cannot be read';
  const parts = [];
  if (r.at) parts.push(`at ${clock(r.at)}`);
  if (r.kind) parts.push(`${r.kind} input`);
  if (r.seenBy) parts.push(`seen by the server of ${r.seenBy}`);
  if (r.interrupted && r.interrupted.length) parts.push(`stopping ${r.interrupted.join(', ')}`);
  return `the user took over${parts.length ? ` (${parts.join('; ')})` : ''}`;
}

class Session extends EventEmitter {
  // `watch` false: a session that only reads and writes the record (the terminal's resume).
  constructor({ platform, testCommands, allowObserving = false, clientName = () => 'an unnamed client', watch = true }) {
    super();
    this.watch = watch;
    this.options = { platform, testCommands };
    this.allowObserving = allowObserving;
    this.clientName = clientName;
    this.helper = null;
    this.record = new SharedRecord((args) => this._recordRequest(args));
    this.armed = false;     // the current helper's watcher is armed and has not fired
    this.takeover = null;   // promise of recording the takeover of the current arming
    this.localLock = false; // a takeover that could not be recorded: only a recorded yes here ends it
    this.armError = null;   // why the watcher is not armed, when it could not be
    this.running = new Map(); // actions in flight: call number -> tool
    this.calls = 0;
    this.restarts = 0;
    this.gone = false;
    this.closing = false;
    this.restarting = null; // promise while a crashed helper is started again
  }

  // Starts the helper and takes the record's word: locked out, or armed and free to act.
  async start() {
    this.helper = await Helper.start(this.options);
    this.helper.on('user_input', (e) => { this._takeover(e).catch(() => {}); });
    this.helper.on('stderr', (text) => process.stderr.write(text));
    this.helper.on('exit', (e) => this._exited(e));
    this.startState = await this.armIfFree();
  }

  // Not held back by a restart: a request to a helper that is gone fails, which reads as locked out.
  async _recordRequest(args) {
    if (this.gone) throw new Error('the input helper is gone');
    return this.helper.request('takeover_record', args);
  }

  // Arms the watcher when the record lets the agent act. Resolves with the record's state:
  // { locked, why }.
  async armIfFree() {
    let r;
    try {
      r = await this.record.read();
    } catch (e) {
      return { locked: true, why: e.message };
    }
    if (r.locked || this.localLock) return { locked: true, why: lockedWhy(r), record: r };
    await this.arm();
    return { locked: false, record: r };
  }

  // Arms the watcher; a watcher that cannot be armed refuses actions like a lock-out.
  async arm() {
    if (!this.watch) return null;
    if (this.takeover) await this.takeover.catch(() => {});
    this.takeover = null;
    this.armed = false;
    try {
      await this.helper.watch({ enabled: true });
    } catch (e) {
      this.armError = e.message;
      return e.message;
    }
    this.armError = null;
    // A takeover may have come in ahead of the reply.
    if (!this.takeover) this.armed = true;
    return null;
  }

  async disarm() {
    this.armed = false;
    if (!this.watch) return;
    await this.helper.watch({ enabled: false }).catch(() => {});
  }

  // Records the takeover of the current arming, once; resolves when it is recorded (or could not
  // be, which leaves this server locked out until a yes is recorded here).
  _takeover(e) {
    this.armed = false;
    if (!this.takeover) {
      const interrupted = [...new Set(this.running.values())];
      const seen = { kind: e.kind, at: Date.now() };
      this.takeover = this.record.update((s) => ({
        ...s, takeovers: s.takeovers + 1, locked: true, at: seen.at, kind: seen.kind,
        seenBy: this.clientName(), interrupted,
      })).then(({ record }) => {
        this.emit('takeover', { ...e, record });
      }, (err) => {
        this.localLock = true;
        this.emit('takeover', { ...e, record: null });
        this.emit('log', 'error', `The takeover could not be recorded (${err.message}); this server stays locked out.`);
      });
    }
    return this.takeover;
  }

  _exited({ code, signal }) {
    if (this.closing) return;
    const how = signal ? `signal ${signal}` : `status ${code}`;
    this.armed = false;
    if (this.restarts >= 1) {
      this.gone = true;
      this.emit('log', 'error', `The input helper exited again (${how}); actions and queries fail until the server is restarted.`);
      return;
    }
    this.restarts++;
    // Calls that come meanwhile wait for the new helper (and its watcher, when the record lets
    // the agent act).
    this.restarting = (async () => {
      try {
        await this.helper.restart();
      } catch (err) {
        this.gone = true;
        this.emit('log', 'error', `The input helper could not be started again: ${err.message}`);
        return;
      }
      await this.armIfFree();
    })().finally(() => { this.restarting = null; });
    this.emit('log', 'warning', `The input helper exited (${how}) and was started again; the takeover record decides whether the agent may act.`);
  }

  // Throws the text for the model when the record (or this server) keeps the agent from acting,
  // or with `observe` from looking at the screen. An action that finds the agent free but the
  // watcher not armed (a yes given through another server) arms it first and looks again.
  async gate({ observe = false } = {}) {
    if (this.restarting) await this.restarting;
    if (this.gone) throw new Error(GONE_TEXT);
    if (this.takeover) await this.takeover;
    let r;
    try {
      r = await this.record.read();
    } catch (e) {
      throw new Error(`Refused: ${e.message}, so the agent stays locked out and sees nothing of the screen.`);
    }
    if (r.locked || this.localLock) {
      throw new Error(observe ? BLIND_TEXT : `${LOCKED_OUT_TEXT} Locked out because ${lockedWhy(r)}.`);
    }
    if (observe || this.armed) return;
    const err = await this.arm();
    if (err) throw new Error(`Refused: the user-input watcher is not armed (${err}), so the user could not take over. Call resume to try again.`);
    const again = await this.record.read().catch(() => null);
    if (!again || again.locked || again.takeovers !== r.takeovers) {
      throw new Error(`${LOCKED_OUT_TEXT} Locked out because ${lockedWhy(again)}.`);
    }
  }

  // One helper request; resolves with the reply or rejects with an Error whose message is the
  // text for the model. Actions pass the record's gate first, and so do looks at the screen
  // unless the host allows observing. `signal` gives the call up.
  // `sent` is called once the request is on its way to the helper.
  async call(cmd, args = {}, { action = false, observe = false, signal, tool, sent } = {}) {
    if (action) await this.gate();
    else if (observe && !this.allowObserving) await this.gate({ observe: true });
    else {
      if (this.restarting) await this.restarting;
      if (this.gone) throw new Error(GONE_TEXT);
    }
    const n = ++this.calls;
    if (action) this.running.set(n, tool || cmd);
    try {
      const reply = this.helper.request(cmd, args, signal ? { signal } : undefined);
      if (sent) sent();
      return await reply;
    } catch (e) {
      throw new Error(await this._explain(e));
    } finally {
      this.running.delete(n);
    }
  }

  async _explain(e) {
    // Stopped by the interruption or queued behind it: the user took over during this call,
    // and that is on record before the call answers.
    if (e instanceof HelperError && e.message.startsWith(USER_CANCEL)) {
      await this._takeover({ kind: 'unknown' });
      return TAKEOVER_TEXT;
    }
    if (e instanceof ExitedError) {
      return `${e.message}; ${this.gone ? GONE_TEXT : 'it was started again, so the call may be tried again.'}`;
    }
    return e.message;
  }

  // Ends the helper: it releases every key, button and modifier it holds, even mid-drag, and exits.
  async close() {
    this.closing = true;
    if (this.restarting) await this.restarting.catch(() => {});
    if (this.takeover) await this.takeover.catch(() => {});
    if (this.helper) await this.helper.close();
  }
}

module.exports = { Session, lockedWhy, TAKEOVER_TEXT, LOCKED_OUT_TEXT, BLIND_TEXT, GONE_TEXT, USER_CANCEL };
