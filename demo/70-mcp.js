// The hands and eyes as a Model Context Protocol server: the official SDK's client drives the
// simulated desktop through nuv-mcp over stdio: the tools, a screenshot and a click in its pixels,
// typing, then the user taking over during a wait, the lock-out, and the human letting the agent
// continue when the server asks.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

exports.run = async (ctx) => {
  ctx.section('nuv-mcp: an MCP client drives the simulated desktop; the user takes over and lets it continue');
  const sdk = createRequire(path.join(ctx.root, 'mcp', 'package.json'));
  const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');
  const { ElicitRequestSchema, LoggingMessageNotificationSchema } = sdk('@modelcontextprotocol/sdk/types.js');

  const log = path.join(ctx.out, 'mcp-events.log');
  fs.rmSync(log, { force: true });
  // The demo's own takeover record, so a lock-out left by another run of the simulated desktop does not hold it.
  const record = path.join(ctx.out, 'mcp-takeover-record');
  fs.rmSync(record, { force: true });
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [path.join(ctx.root, 'mcp', 'bin', 'nuv-mcp.js'), '--platform', 'sim'],
    env: { ...process.env, NUV_BIN_DIR: ctx.bin, NUV_SIM_EVENT_LOG: log, NUV_MAC_INPUT_TEST: '1', NUV_SIM_TAKEOVER_RECORD: record },
  });
  const client = new Client({ name: 'nuv-demo', version: '1.0.0' }, { capabilities: { elicitation: {} } });
  client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => console.log(`  log     [${n.params.level}] ${n.params.data}`));
  client.setRequestHandler(ElicitRequestSchema, async (req) => {
    console.log(`  asked   "${req.params.message}"   (the human answers yes)`);
    return { action: 'accept', content: { continue: true } };
  });
  await client.connect(transport);

  const { tools } = await client.listTools();
  console.log(`  tools   ${tools.map((t) => `${t.name}${t.annotations.readOnlyHint ? ' (read-only)' : ''}`).join(', ')}`);
  const call = async (name, args = {}, options) => {
    console.log(`  call    ${name} ${JSON.stringify(args)}`);
    const r = await client.callTool({ name, arguments: args }, undefined, options);
    for (const c of r.content) {
      if (c.type === 'text') console.log(`  ${r.isError ? 'ERROR  ' : 'result '} ${c.text.split('\n').join('\n          ')}`);
      else console.log(`  result  ${c.type} ${c.mimeType}, ${Buffer.from(c.data, 'base64').length} bytes`);
    }
    return r;
  };
  const lastDown = () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((e) => e.type === 1).at(-1);

  const shot = await call('screenshot');
  const file = path.join(ctx.out, 'mcp-screenshot.jpg');
  fs.writeFileSync(file, Buffer.from(shot.content[0].data, 'base64'));
  console.log(`          (written to ${file})`);
  await call('click', { x: 300, y: 250 });
  const down = lastDown();
  console.log(`  the desktop saw the button go down at global point (${down.x}, ${down.y})`);
  await call('type', { text: ' and eggs' });
  await call('ax_focused');

  console.log('  -- the user moves the mouse while the agent waits:');
  let running;
  const started = new Promise((resolve) => { running = resolve; });
  const waiting = call('wait', { ms: 10000 }, { onprogress: (p) => { console.log(`  progress ${p.progress} of ${p.total} ms`); running(); } });
  await started;
  await client.callTool({ name: 'test_user_event', arguments: { kind: 'mouse' } });
  await waiting;
  await call('click', { x: 300, y: 250 });
  await call('resume');
  await call('click', { x: 300, y: 250 });
  await client.close();
  console.log(`  server closed; desktop event log in ${log}`);
};
