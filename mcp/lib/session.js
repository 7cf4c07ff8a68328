'use strict';
// The input helper as the server keeps it: the watcher armed from the start, a lock-out of the
// server's own that outlives a helper restart, one restart after a crash, and a clean close.
const { EventEmitter } = require('events');
const { Helper, HelperError, ExitedError } = require('nuv-native-client');

const USER_CANCEL = 'cancelled: user input';

const TAKEOVER_TEXT = 'The user took over the mouse and keyboard, so this action was stopped. Every further ' +
  'action is refused until the human lets the agent continue: call resume to ask.';
const LOCKED_OUT_TEXT = 'Refused: the user took over the mouse and keyboard and the agent is locked out ' +
  `(${USER_CANCEL}). Call resume to ask the human whether the agent may continue.`;
const GONE_TEXT = 'The input helper exited twice and is not started again: restart the server.';

class Session extends EventEmitter {
  constructor({ platform, testCommands }) {
    super();
    this.options = { platform, testCommands };
    this.helper = null;
    this.lockedOut = false;
    this.armError = null;   // why the watcher is not armed, when it could not be
    this.restarts = 0;
    this.gone = false;
    this.closing = false;
    this.restarting = null; // promise while a crashed helper is started again
  }

  async start() {
    this.helper = await Helper.start(this.options);
    this.helper.on('user_input', (e) => this._takeover(e));
    this.helper.on('stderr', (text) => process.stderr.write(text));
    this.helper.on('exit', (e) => this._exited(e));
    await this.arm();
  }

  // Arms the watcher; a watcher that cannot be armed refuses actions like a lock-out.
  async arm() {
    try {
      await this.helper.watch({ enabled: true });
      this.armError = null;
      return null;
    } catch (e) {
      this.armError = e.message;
      return e.message;
    }
  }

  _takeover(e) {
    this.lockedOut = true;
    this.emit('takeover', e);
  }

  _exited({ code, signal }) {
    if (this.closing) return;
    const how = signal ? `signal ${signal}` : `status ${code}`;
    if (this.restarts >= 1) {
      this.gone = true;
      this.emit('log', 'error', `The input helper exited again (${how}); actions and queries fail until the server is restarted.`);
      return;
    }
    this.restarts++;
    // Calls that come meanwhile wait for the new helper (and its watcher).
    this.restarting = this.helper.restart()
      .then(() => (this.lockedOut ? null : this.arm()))
      .catch((err) => {
        this.gone = true;
        this.emit('log', 'error', `The input helper could not be started again: ${err.message}`);
      })
      .finally(() => { this.restarting = null; });
    this.emit('log', 'warning', `The input helper exited (${how}) and was started again${this.lockedOut ? '; the lock-out stays' : ''}.`);
  }

  // Why actions are refused now, or null.
  refusal() {
    if (this.gone) return GONE_TEXT;
    if (this.lockedOut) return LOCKED_OUT_TEXT;
    if (this.armError) return `Refused: the user-input watcher is not armed (${this.armError}), so the user could not take over. Call resume to try again.`;
    return null;
  }

  // One helper request; resolves with the reply or rejects with an Error whose message is the
  // text for the model. Actions pass the server's own gate first. `signal` gives the call up.
  async call(cmd, args = {}, { action = false, signal } = {}) {
    if (this.restarting) await this.restarting;
    const refused = action ? this.refusal() : (this.gone ? GONE_TEXT : null);
    if (refused) throw new Error(refused);
    try {
      return await this.helper.request(cmd, args, signal ? { signal } : undefined);
    } catch (e) {
      throw new Error(this._explain(e));
    }
  }

  _explain(e) {
    // An action gets here only while not locked out: stopped by the interruption or queued behind
    // it, the user took over during this call.
    if (e instanceof HelperError && e.message.startsWith(USER_CANCEL)) {
      this.lockedOut = true;
      return TAKEOVER_TEXT;
    }
    if (e instanceof ExitedError) {
      return `${e.message}; ${this.gone ? GONE_TEXT : 'it was started again, so the call may be tried again.'}`;
    }
    return e.message;
  }

  // Asked for by the human: clears the lock-out once the watcher is armed again.
  async resume() {
    if (this.restarting) await this.restarting;
    if (this.gone) throw new Error(GONE_TEXT);
    const err = await this.arm();
    if (err) throw new Error(`The watcher could not be armed again (${err}); actions stay refused.`);
    this.lockedOut = false;
  }

  // Ends the helper: it releases every key, button and modifier it holds, even mid-drag, and exits.
  async close() {
    this.closing = true;
    if (this.restarting) await this.restarting.catch(() => {});
    if (this.helper) await this.helper.close();
  }
}

module.exports = { Session, TAKEOVER_TEXT, LOCKED_OUT_TEXT, GONE_TEXT };
