'use strict';
// The server: the helper session, the tools, the takeover log, the question to the human and the
// audit log, over standard input and output.
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');

const { Session, lockedWhy } = require('./session');
const { Mapping } = require('./mapping');
const { registerTools } = require('./tools');
const { Audit } = require('./audit');
const { resume, QUESTION_TIMEOUT_MS } = require('./resume');
const { version } = require('../package.json');

// The client as it names itself (it may name itself anything).
function clientNameOf(server) {
  const v = server.server.getClientVersion();
  if (!v || typeof v.name !== 'string') return 'an unnamed client';
  return `"${v.title || v.name}"${v.version ? ` ${v.version}` : ''}`;
}

const stamp = () => new Date().toISOString();
const diagnostic = (text) => process.stderr.write(`nuv-mcp: ${stamp()} ${text}\n`);

async function startServer({ platform, maxSize, testCommands, allowObserving = false, audit: auditFile, auditText = false }) {
  const audit = new Audit(auditFile, { keepText: auditText });
  const server = new McpServer({ name: 'nuv-mcp', version }, { capabilities: { logging: {} } });
  const clientName = () => clientNameOf(server);
  const session = new Session({ platform, testCommands, allowObserving, clientName });
  await session.start();
  const log = (level, data) => server.sendLoggingMessage({ level, logger: 'nuv-mcp', data }).catch(() => {});
  session.on('takeover', (e) => {
    const r = e.record;
    audit.write({ event: 'takeover', kind: e.kind, takeovers: r ? r.takeovers : null, interrupted: r ? r.interrupted : null, recorded: !!r });
    diagnostic(`the user took over the mouse and keyboard (${e.kind} input); actions are refused until the human says yes`);
    log('warning', `The user took over the mouse and keyboard (${e.kind} input); ` +
      'the running action was stopped and actions are refused until resume.');
  });
  session.on('log', (level, text) => {
    diagnostic(text);
    log(level, text);
  });
  if (session.startState.locked) {
    const why = `Started locked out: ${session.startState.why}. Actions${allowObserving ? '' : ' and looks at the screen'} ` +
      'are refused until the human lets the agent continue (resume).';
    diagnostic(why);
    server.server.oninitialized = () => log('warning', why);
  }

  // Every question and answer leaves a trace: a log notification, a line on standard error and
  // an audit entry.
  const trace = (level, text, fields) => {
    diagnostic(`resume: ${text}`);
    log(level, `${stamp()} ${text}`);
    audit.write(fields);
  };
  const ask = () => {
    const caps = server.server.getClientCapabilities() || {};
    if (!caps.elicitation) return null;
    return async (message) => {
      const result = await server.server.elicitInput({
        message,
        requestedSchema: {
          type: 'object',
          properties: { continue: { type: 'boolean', title: 'Give the agent the mouse and keyboard back now', default: false } },
          required: ['continue'],
        },
      }, { timeout: QUESTION_TIMEOUT_MS });
      if (result.action !== 'accept') return result.action;
      return result.content && result.content.continue === true ? 'yes' : 'no';
    };
  };
  const resumeNow = () => resume({ session, ask: ask(), who: clientName(), trace });

  registerTools(server, { session, mapping: new Mapping(), maxSize, resumeNow, testCommands, audit, platform });

  // The client going away ends the helper, which lets go of everything it holds, then this
  // process; the takeover record keeps any lock-out for the next server.
  let failed = null;
  server.server.onerror = (e) => {
    failed = e;
    diagnostic(`the connection to the client failed: ${e.message}`);
  };
  let ending = null;
  const end = () => {
    if (!ending) {
      if (failed) diagnostic('ending after the failed connection; a lock-out stays on record');
      ending = session.close().catch(() => {}).finally(() => process.exit(failed ? 1 : 0));
    }
    return ending;
  };
  const transport = new StdioServerTransport();
  transport.onclose = end;
  process.stdin.on('end', end);
  process.stdin.on('close', end);
  for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(sig, end);
  // A server that cannot start still lets the helper end on its own before this process does.
  await server.connect(transport).catch(async (e) => {
    await session.close().catch(() => {});
    throw e;
  });
  return server;
}

module.exports = { startServer, lockedWhy };
