'use strict';

// The helper answered with "ok": false; `message` is the helper's error text.
class HelperError extends Error {
  constructor(message, reply) {
    super(message);
    this.name = 'HelperError';
    this.reply = reply;
  }
}

// No reply came within the call's time-out.
class TimeoutError extends Error {
  constructor(cmd, ms) {
    super(`${cmd}: no reply within ${ms} ms`);
    this.name = 'TimeoutError';
    this.cmd = cmd;
    this.timeoutMs = ms;
  }
}

// The helper process ended (or its output broke) before it answered.
class ExitedError extends Error {
  constructor(program, code, signal) {
    super(`${program} exited (${signal ? `signal ${signal}` : `status ${code}`}) before replying`);
    this.name = 'ExitedError';
    this.code = code;
    this.signal = signal;
  }
}

module.exports = { HelperError, TimeoutError, ExitedError };
