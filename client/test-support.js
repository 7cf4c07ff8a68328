'use strict';
// Small fixtures of the client tests: temporary folders, stand-in programs, desktops.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const tempDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'nuv-client-'));

// A shell script standing in for a helper program (for behaviour the real ones never show).
function fakeProgram(body) {
  const file = path.join(tempDir(), 'program');
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return file;
}

// A desktop description file for the simulated backend.
function desktopFile(desc) {
  const file = path.join(tempDir(), 'desktop.json');
  fs.writeFileSync(file, JSON.stringify({
    displays: [{ id: 1, frame: [0, 0, 800, 600], scale: 1, main: true }],
    ...desc,
  }));
  return file;
}

// Process ids of this process's living children running `name` (Linux /proc).
function childrenNamed(name) {
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue;
    }
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (ppid === process.pid && comm === name.slice(0, 15)) out.push(Number(pid));
  }
  return out;
}

// Records the commands the client writes to a helper.
function spy(helper) {
  const sent = [];
  const write = helper.child.stdin.write.bind(helper.child.stdin);
  helper.child.stdin.write = (line, ...rest) => {
    sent.push(JSON.parse(line).cmd);
    return write(line, ...rest);
  };
  return sent;
}

module.exports = { tempDir, fakeProgram, desktopFile, childrenNamed, spy };
