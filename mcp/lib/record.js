'use strict';
// The takeover record every server on the desktop shares, kept by the input helper where the
// desktop keeps it (a root-window property on X11, an owner-only file on macOS and on the
// simulated desktop) and replaced only by compare-and-set. It says whether the agent is locked
// out, how many takeovers there were, which question to the human is open, and how long the
// back-off after a no lasts. A record that cannot be read or written counts as a lock-out.
const os = require('os');

// Seconds before the next question after the 1st, 2nd, 3rd and later no.
const BACKOFF_S = [10, 30, 60];
const SWAP_TRIES = 50;

const EMPTY = Object.freeze({ v: 1, takeovers: 0, resumes: 0, locked: false });

class RecordError extends Error {}

function parse(text) {
  if (text === '') return { ...EMPTY };
  let r;
  try {
    r = JSON.parse(text);
  } catch {
    throw new RecordError('the takeover record is not readable');
  }
  const count = (v) => Number.isSafeInteger(v) && v >= 0;
  if (!r || typeof r !== 'object' || r.v !== 1 || !count(r.takeovers) || !count(r.resumes) || typeof r.locked !== 'boolean') {
    throw new RecordError('the takeover record is not readable');
  }
  return r;
}

class SharedRecord {
  // `request(args)` sends the helper's "takeover_record" command and resolves with its reply.
  constructor(request) {
    this.request = request;
  }

  async _raw(args) {
    try {
      return await this.request(args);
    } catch (e) {
      throw new RecordError(`the takeover record cannot be read or written (${e.message})`);
    }
  }

  // The record as it stands.
  async read() {
    return parse((await this._raw({})).record);
  }

  // Applies `change(record)` (a new record, or null to leave it) by compare-and-set, again on a
  // fresher record as long as another server got there first. Resolves with { record, changed }.
  async update(change) {
    let { record: text } = await this._raw({});
    for (let i = 0; i < SWAP_TRIES; i++) {
      const before = parse(text);
      const next = change(before);
      if (!next) return { record: before, changed: false };
      const desired = JSON.stringify({ ...next, v: 1 });
      const reply = await this._raw({ expect: text, record: desired });
      if (reply.swapped) return { record: parse(desired), changed: true };
      text = reply.record;
    }
    throw new RecordError('the takeover record kept changing under this server');
  }
}

// Whether the question the record says is open is still waited for: its server is alive (on
// this host) and its time has not run out.
function questionOpen(r, now = Date.now()) {
  const q = r.question;
  if (!q || !(q.until > now)) return false;
  if (q.host === os.hostname() && Number.isInteger(q.pid) && q.pid !== process.pid) {
    try {
      process.kill(q.pid, 0);
    } catch (e) {
      if (e.code === 'ESRCH') return false;
    }
  }
  return true;
}

const backoffMs = (noes) => BACKOFF_S[Math.min(Math.max(noes, 1), BACKOFF_S.length) - 1] * 1000;

const clock = (ms) => new Date(ms).toISOString().replace(/\.\d+Z$/, 'Z');

module.exports = { SharedRecord, RecordError, questionOpen, backoffMs, clock, BACKOFF_S, EMPTY };
