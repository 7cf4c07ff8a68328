'use strict';
// The server: the helper session, the tools, the takeover log and the question to the human,
// over standard input and output.
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');

const { Session } = require('./session');
const { Mapping } = require('./mapping');
const { registerTools } = require('./tools');
const { version } = require('../package.json');

const RESUME_QUESTION = 'The user took over the mouse and keyboard. Let the agent continue?';
const NO_ELICITATION_TEXT = 'Cannot resume: this client cannot ask the human (it does not support elicitation), ' +
  'and only the human may let the agent continue. Restarting the server is the way to continue.';
const DECLINED_TEXT = 'The human did not agree: actions stay refused.';
// A person may take a while to answer; no answer keeps the lock-out.
const QUESTION_TIMEOUT_MS = 10 * 60 * 1000;

async function startServer({ platform, maxSize, testCommands }) {
  const session = new Session({ platform, testCommands });
  await session.start();
  const server = new McpServer({ name: 'nuv-mcp', version }, { capabilities: { logging: {} } });
  const log = (level, data) => server.sendLoggingMessage({ level, logger: 'nuv-mcp', data }).catch(() => {});
  session.on('takeover', (e) => log('warning', `The user took over the mouse and keyboard (${e.kind} input); ` +
    'the running action was stopped and actions are refused until resume.'));
  session.on('log', log);

  // true when the human agreed, else the text for the model.
  async function askHuman() {
    const caps = server.server.getClientCapabilities() || {};
    if (!caps.elicitation) return NO_ELICITATION_TEXT;
    let result;
    try {
      result = await server.server.elicitInput({
        message: RESUME_QUESTION,
        requestedSchema: {
          type: 'object',
          properties: { continue: { type: 'boolean', title: 'Let the agent continue', default: false } },
          required: ['continue'],
        },
      }, { timeout: QUESTION_TIMEOUT_MS });
    } catch (e) {
      return `The human could not be asked (${e.message}): actions stay refused.`;
    }
    return result.action === 'accept' && result.content && result.content.continue === true ? true : DECLINED_TEXT;
  }

  registerTools(server, { session, mapping: new Mapping(), maxSize, askHuman, testCommands });

  // The client going away ends the helper, which lets go of everything it holds, then this process.
  let ending = null;
  const end = () => {
    if (!ending) ending = session.close().catch(() => {}).finally(() => process.exit(0));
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

module.exports = { startServer, RESUME_QUESTION, NO_ELICITATION_TEXT, DECLINED_TEXT };
