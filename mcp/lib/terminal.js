'use strict';
// `nuv-mcp --resume`: the way back for clients that cannot ask the human. It asks on the
// terminal it runs in, and records the answer as an answer to an elicitation would be, under the
// same rules (one question at a time, the back-off after a no). It needs a person: standard
// input and output must be a terminal.
const readline = require('readline');

const { Session } = require('./session');
const { resume } = require('./resume');
const { Audit } = require('./audit');

const WHO = 'a terminal ("nuv-mcp --resume")';

// Resolves with the exit status: 0 when the agent may act, 1 when it stays locked out.
async function resumeOnTerminal({ platform, testCommands, audit: auditFile }) {
  if (!process.stdin.isTTY || !process.stdout.isTTY) {
    process.stderr.write('nuv-mcp: --resume asks a person, so it runs only in a terminal\n');
    return 2;
  }
  const audit = new Audit(auditFile);
  const session = new Session({ platform, testCommands, clientName: () => WHO, watch: false });
  await session.start();
  // The terminal is read only once the question is on it.
  let rl = null;
  const ask = (message) => new Promise((resolve) => {
    rl = readline.createInterface({ input: process.stdin, output: process.stdout });
    let answered = false;
    rl.once('close', () => { if (!answered) resolve(new Error('the terminal closed without an answer')); });
    rl.question(`${message}\nGive the agent the mouse and keyboard back now? [y/N] `, (line) => {
      answered = true;
      resolve(/^\s*y(es)?\s*$/i.test(line) ? 'yes' : 'no');
    });
  });
  const trace = (level, text, fields) => {
    process.stderr.write(`nuv-mcp: ${new Date().toISOString()} resume: ${text}\n`);
    audit.write(fields);
  };
  try {
    const r = await resume({ session, ask, who: WHO, trace });
    process.stdout.write(`${r.text}\n`);
    return r.ok ? 0 : 1;
  } finally {
    if (rl) rl.close();
    await session.close();
  }
}

module.exports = { resumeOnTerminal };
