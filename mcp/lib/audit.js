'use strict';
// The audit log: one JSON line per action (its arguments and result), takeover, question and
// answer, appended to an owner-only file and written before the server goes on, so a crash
// loses nothing already done. Typed text is kept as its length unless the host asks for it.
const fs = require('fs');

class Audit {
  // `file` null: nothing is written.
  constructor(file, { keepText = false } = {}) {
    this.fd = null;
    this.keepText = keepText;
    if (!file) return;
    const { O_WRONLY, O_APPEND, O_CREAT, O_NOFOLLOW } = fs.constants;
    const fd = fs.openSync(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0o600);
    try {
      const st = fs.fstatSync(fd);
      if (!st.isFile()) throw new Error(`${file} is not a regular file`);
      if (typeof process.geteuid === 'function' && st.uid !== process.geteuid()) throw new Error(`${file} belongs to another user`);
      if (st.mode & 0o077) fs.fchmodSync(fd, 0o600);
    } catch (e) {
      fs.closeSync(fd);
      throw e;
    }
    this.fd = fd;
  }

  write(entry) {
    if (this.fd === null) return;
    try {
      fs.writeSync(this.fd, `${JSON.stringify({ t: new Date().toISOString(), ...entry })}\n`);
    } catch (e) {
      process.stderr.write(`nuv-mcp: the audit log cannot be written: ${e.message}\n`);
    }
  }

  // A tool's arguments as the log keeps them.
  args(tool, args) {
    if (tool === 'type' && !this.keepText && args && typeof args.text === 'string') {
      return { ...args, text: { redacted: true, length: [...args.text].length } };
    }
    return args;
  }
}

module.exports = { Audit };
