'use strict';
// Every failure of a call or of a helper process is a ClientError: `cmd` names the command (or the
// program, for start-up and the audio tap), `id` the request (null when none was made), `code` the
// kind as a string, as Node's own errors do.

class ClientError extends Error {
  constructor(message, { cmd = null, id = null, code, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = new.target.name;
    this.cmd = cmd;
    this.id = id;
    this.code = code;
  }
}

// The helper answered with "ok": false (or the tap reported an error); `message` is its text.
class HelperError extends ClientError {
  constructor(message, reply, { cmd = null, id = reply && typeof reply.id === 'number' ? reply.id : null } = {}) {
    super(message, { cmd, id, code: 'NUV_HELPER_ERROR' });
    this.reply = reply;
  }
}

// No reply came within the call's time-out.
class TimeoutError extends ClientError {
  constructor(cmd, ms, id = null) {
    super(`${cmd}: no reply within ${ms} ms`, { cmd, id, code: 'NUV_TIMEOUT' });
    this.timeoutMs = ms;
  }
}

// The helper process ended (or its output broke) before it answered.
class ExitedError extends ClientError {
  constructor(program, exitCode, signal, { cmd = program, id = null } = {}) {
    const how = signal ? `signal ${signal}` : exitCode === null ? 'output closed' : `status ${exitCode}`;
    super(`${program} exited (${how}) before replying`, { cmd, id, code: 'NUV_EXITED' });
    this.program = program;
    this.exitCode = exitCode;
    this.signal = signal;
  }
}

// A queued or running action given up because another call timed out or was aborted: the client
// then sends "release_all", which cancels every action already queued in the helper.
class CancelledError extends ClientError {
  constructor(call, by, why) {
    super(`${call.cmd}: cancelled by the ${why} of ${by.cmd} (request ${by.id})`, {
      cmd: call.cmd, id: call.id, code: 'NUV_CANCELLED',
    });
    this.by = { cmd: by.cmd, id: by.id };
  }
}

// The caller's AbortSignal fired; `cause` is the signal's reason.
class AbortError extends ClientError {
  constructor(cmd, id, reason) {
    super(`${cmd}: aborted`, { cmd, id, code: 'ABORT_ERR', cause: reason });
  }
}

// A helper program did not come up: it could not be spawned, exited, or did not say ready in
// time. `stderr` holds the end of what it wrote there.
class StartError extends ClientError {
  constructor(program, message, { exitCode = null, signal = null, stderr = '', cause } = {}) {
    super(`${program} did not start: ${message}`, { cmd: program, code: 'NUV_START_FAILED', cause });
    this.program = program;
    this.exitCode = exitCode;
    this.signal = signal;
    this.stderr = stderr;
  }
}

module.exports = { ClientError, HelperError, TimeoutError, ExitedError, CancelledError, AbortError, StartError };
