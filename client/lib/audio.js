'use strict';
// nuv-audio-tap as a readable stream of whole stereo frames.
const { EventEmitter } = require('events');
const { Readable } = require('stream');

const { startChild, stopChild, killChild, guardStart, notStarted, checkMs, CLOSE_GRACE_MS } = require('./child');
const { ExitedError, HelperError } = require('./errors');
const { jsonLines, TextTail } = require('./lines');

const SAMPLE_RATE = 48000;
const CHANNELS = 2;
const FRAME_BYTES = CHANNELS * 4;

// Cuts raw PCM chunks into Float32Arrays of whole frames; a torn frame waits for its rest.
class FrameAssembler {
  constructor() {
    this.rest = Buffer.alloc(0);
  }
  push(chunk) {
    const bytes = this.rest.length ? Buffer.concat([this.rest, chunk]) : chunk;
    const whole = bytes.length - (bytes.length % FRAME_BYTES);
    this.rest = Buffer.from(bytes.subarray(whole));
    if (whole === 0) return null;
    // A copy aligned for Float32Array (a pipe's chunk may start at any byte offset).
    const out = new Float32Array(whole / 4);
    Buffer.from(out.buffer).set(bytes.subarray(0, whole));
    return out;
  }
}

const PROGRAM = 'nuv-audio-tap';
const READY_TIMEOUT_MS = 10000;

class AudioTap extends EventEmitter {
  // Starts nuv-audio-tap and resolves once it has said ready; rejects with a StartError carrying
  // its error message (or an AbortError) once the child has gone.
  static start(options = {}) {
    let tap;
    try {
      tap = new AudioTap(options);
    } catch (err) {
      return Promise.reject(err);
    }
    return tap._ready.then(() => tap);
  }

  constructor(options = {}) {
    super();
    const readyTimeoutMs = checkMs('readyTimeoutMs', options.readyTimeoutMs, READY_TIMEOUT_MS);
    this.closeGraceMs = checkMs('closeGraceMs', options.closeGraceMs, CLOSE_GRACE_MS);
    const args = [];
    for (const id of options.exclude || []) args.push('--exclude', id);
    const { child, closed } = startChild(PROGRAM, args, options);
    this.child = child;
    this.error = null;  // the tap's own error, once it reported one
    this.isReady = false;
    const tail = new TextTail();
    this.tail = tail;
    const frames = new FrameAssembler();
    this.stream = new Readable({
      objectMode: true,
      read: () => child && child.stdout.resume(),
      // A consumer that gave up (a `break` out of `for await`) no longer holds the tap back.
      destroy: (err, cb) => {
        if (child) child.stdout.resume();
        cb(err);
      },
    });
    // A failure reaches `for await` and pipeline() through their own listeners; one nobody
    // consumes must not bring the host down (it is also the 'error' event and the start's result).
    this.stream.on('error', () => {});

    this._guard = guardStart(PROGRAM, child, { ms: readyTimeoutMs, signal: options.signal, stderr: () => tail.text });
    let settle;
    this._ready = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    this._ready.catch(() => {});

    if (child) {
      child.stdout.on('data', (d) => {
        if (this.stream.destroyed) return;
        const f = frames.push(d);
        if (f && !this.stream.push(f)) child.stdout.pause();
      });
      const status = jsonLines((msg) => this._status(msg, settle));
      child.stderr.on('data', (d) => {
        tail.push(d);
        status.push(d);
      });
    }
    // The stream ends once the process has gone (so its error is known) and every byte it wrote
    // has been handed on, however long the consumer holds it back.
    let outputDone = !child;
    let end = null;
    const finish = () => {
      if (!outputDone || !end) return;
      if (end.code === 0) this.stream.push(null);
      else this.stream.destroy(this.error || new ExitedError(PROGRAM, end.code, end.signal));
    };
    if (child) {
      child.stdout.once('close', () => {
        outputDone = true;
        finish();
      });
    }
    this.exited = closed.then((result) => {
      const { code, signal: sig } = result;
      this._guard.done();
      if (!this.isReady) settle.reject(this._guard.failure() || notStarted(PROGRAM, result, tail.text, this.error && this.error.message));
      end = { code, signal: sig };
      finish();
      this.emit('exit', end);
      return end;
    });
  }

  _status(msg, settle) {
    if (msg.event === 'ready' && !this.isReady && !this._guard.failure()) {
      this.isReady = true;
      this._guard.done();
      settle.resolve();
      this.emit('ready');
    } else if (msg.event === 'error' && !this.error) {
      this.error = new HelperError(String(msg.message), msg, { cmd: PROGRAM, id: null });
      // The start and the stream carry it too, so a listener is optional.
      if (this.listenerCount('error')) this.emit('error', this.error);
    }
  }

  // Closes standard input; the tap ends with status 0 after what it already delivered. A tap still
  // there after `closeGraceMs` is killed.
  stop() {
    return stopChild(PROGRAM, this.child, this.exited, this.closeGraceMs);
  }

  // The end of what the tap wrote on standard error.
  get stderr() {
    return this.tail.text;
  }

  // Ends the tap at once.
  kill() {
    killChild(this.child);
    return this.exited;
  }

  async [Symbol.asyncDispose]() {
    await this.stop();
  }
}

module.exports = { AudioTap, FrameAssembler, SAMPLE_RATE, CHANNELS, FRAME_BYTES };
