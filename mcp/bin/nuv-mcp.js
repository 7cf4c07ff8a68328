#!/usr/bin/env node
// nuv-mcp: the guarded desktop hands and eyes as a Model Context Protocol server over stdio.
'use strict';
// Standard output carries the protocol alone.
console.log = console.info = console.debug = console.error;

const { startServer } = require('../lib/server');
const { resumeOnTerminal } = require('../lib/terminal');
const { DEFAULT_SCREENSHOT_SIZE } = require('../lib/mapping');

const USAGE = `usage: nuv-mcp [--platform sim|x11|mac] [--screenshot-size <pixels>] [--allow-observing]
               [--audit <file> [--audit-text]]
       nuv-mcp --resume [--platform sim|x11|mac] [--audit <file>]
  --platform          backend of the input helper; default the system's own
  --screenshot-size   longest side of a screenshot in pixels (default ${DEFAULT_SCREENSHOT_SIZE})
  --allow-observing   let screenshots, window titles and accessibility answer while the human
                      has taken over (by default the agent sees nothing until the human's yes)
  --audit <file>      append every action, takeover, question and answer to <file> (JSON lines,
                      owner-only); typed text is logged as its length
  --audit-text        log the typed text itself
  --resume            after a takeover, ask on this terminal whether the agent may continue`;

function parseArgs(argv) {
  const opts = { platform: undefined, maxSize: DEFAULT_SCREENSHOT_SIZE };
  for (let i = 0; i < argv.length; i++) {
    const [name, inline] = argv[i].split(/=(.*)/s, 2);
    const value = () => {
      const v = inline !== undefined ? inline : argv[++i];
      if (v === undefined) throw new Error(`${name} needs a value`);
      return v;
    };
    if (name === '--platform') {
      opts.platform = value();
      if (!['sim', 'x11', 'mac'].includes(opts.platform)) throw new Error(`unknown platform: ${opts.platform}`);
    } else if (name === '--screenshot-size') {
      const v = Number(value());
      if (!Number.isInteger(v) || v < 16 || v > 8192) throw new Error('--screenshot-size takes a whole number of pixels from 16 to 8192');
      opts.maxSize = v;
    } else if (name === '--allow-observing') {
      opts.allowObserving = true;
    } else if (name === '--audit') {
      opts.audit = value();
    } else if (name === '--audit-text') {
      opts.auditText = true;
    } else if (name === '--resume') {
      opts.resume = true;
    } else if (name === '--help' || name === '-h') {
      opts.help = true;
    } else {
      throw new Error(`unknown option: ${argv[i]}`);
    }
  }
  return opts;
}

let opts;
try {
  opts = parseArgs(process.argv.slice(2));
} catch (e) {
  process.stderr.write(`nuv-mcp: ${e.message}\n${USAGE}\n`);
  process.exit(2);
}
if (opts.help) {
  process.stderr.write(`${USAGE}\n`);
  process.exit(0);
}
const testCommands = process.env.NUV_MAC_INPUT_TEST === '1';
if (opts.resume) {
  resumeOnTerminal({ ...opts, testCommands }).then((status) => process.exit(status), (e) => {
    process.stderr.write(`nuv-mcp: ${e.message}\n`);
    process.exit(1);
  });
} else {
  startServer({ ...opts, testCommands }).catch((e) => {
    process.stderr.write(`nuv-mcp: ${e.message}\n`);
    process.exit(1);
  });
}
