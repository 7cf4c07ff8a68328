'use strict';
// A helper program as a child process with three pipes, as both clients use it.
const { spawn } = require('child_process');

const { binaryPath, childEnv } = require('./binaries');
const { AbortError, StartError } = require('./errors');

// How long the end of the process may come before its pipes close (a grandchild holding them).
const PIPES_GRACE_MS = 200;
const CLOSE_GRACE_MS = 5000;

// Starts `program`. `closed` resolves once the process has ended and what it wrote has been read:
// { code, signal, error } where `error` is why it could not be spawned. Spawning never throws and
// never leaves an 'error' event unheard.
function startChild(program, args, options, extraEnv = {}) {
  let child;
  try {
    child = spawn(binaryPath(program, options), args, {
      env: { ...childEnv(options), ...extraEnv },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
  } catch (error) {
    return { child: null, closed: Promise.resolve({ code: null, signal: null, error }) };
  }
  let spawnError = null;
  child.on('error', (err) => {
    if (child.pid === undefined && !spawnError) spawnError = err;  // later ones: a failed kill
  });
  // A write to a program that has gone surfaces here as EPIPE; the end of the process says more.
  child.stdin.on('error', () => {});
  const closed = new Promise((resolve) => {
    let timer = null;
    const done = (code, signal) => {
      clearTimeout(timer);
      resolve({ code: spawnError ? null : code, signal, error: spawnError });
    };
    child.once('close', done);
    child.once('exit', (code, signal) => {
      timer = setTimeout(done, PIPES_GRACE_MS, code, signal);
    });
  });
  return { child, closed };
}

const alive = (child) => child && child.pid !== undefined && child.exitCode === null && child.signalCode === null;

// Ends standard input and waits for the end; a program still there after `graceMs` is killed,
// and standard error says so: a helper killed this way could not let go of what it held.
function stopChild(program, child, closed, graceMs = CLOSE_GRACE_MS) {
  if (child) child.stdin.end();
  if (alive(child) && Number.isFinite(graceMs)) {
    const timer = setTimeout(() => {
      if (!alive(child)) return;
      process.stderr.write(`${program} (pid ${child.pid}) did not exit within ${graceMs} ms of its input closing: killed\n`);
      child.kill('SIGKILL');
    }, graceMs);
    closed.then(() => clearTimeout(timer));
  }
  return closed;
}

function killChild(child) {
  if (alive(child)) child.kill('SIGKILL');
}

// Guards a start-up: a ready time-out (`ms`, 0 or Infinity for none) or an abort kills the child;
// `failure()` is then the reason, to be given once the child has gone.
function guardStart(program, child, { ms, signal, stderr }) {
  let failure = null;
  const fail = (err) => {
    failure = failure || err;
    killChild(child);
  };
  const timer = ms > 0 && ms !== Infinity
    ? setTimeout(() => fail(new StartError(program, `not ready within ${ms} ms`, { stderr: stderr() })), ms)
    : null;
  const onAbort = () => fail(new AbortError(program, null, signal.reason));
  if (signal) {
    if (signal.aborted) onAbort();
    else signal.addEventListener('abort', onAbort, { once: true });
  }
  return {
    failure: () => failure,
    done() {
      clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', onAbort);
    },
  };
}

// Why a program that ended before it was ready did not start: the spawn error, else `said` (its
// own error message) or what it wrote on standard error, else its exit.
function notStarted(program, { code, signal, error }, stderr, said) {
  const why = error ? error.message : said || stderr.trim() || (signal ? `signal ${signal}` : `status ${code}`);
  return new StartError(program, why, { exitCode: code, signal, stderr, cause: error || undefined });
}

// A time in milliseconds given as an option: a number from 0 up to what a timer can wait, or
// Infinity for none.
function checkMs(name, value, fallback) {
  if (value === undefined || value === null) return fallback;
  if (typeof value !== 'number' || !(value >= 0) || (value > 2147483647 && value !== Infinity)) {
    const err = new RangeError(`${name} must be a number of milliseconds from 0 to 2147483647, or Infinity; got ${String(value)}`);
    err.code = 'ERR_OUT_OF_RANGE';
    throw err;
  }
  return value;
}

module.exports = { startChild, stopChild, killChild, guardStart, notStarted, checkMs, CLOSE_GRACE_MS };
