// The request channel: ready, ping, permissions, keys, a malformed line and an unknown command.
'use strict';
const { spawn } = require('child_process');
const path = require('path');
const readline = require('readline');

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input: start-up and request channel');
  const helper = spawn(path.join(ctx.bin, 'nuv-mac-input'), [], { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = readline.createInterface({ input: helper.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (l) => (waiting.length ? waiting.shift()(l) : queued.push(l)));
  const next = () => new Promise((resolve) => (queued.length ? resolve(queued.shift()) : waiting.push(resolve)));
  helper.stderr.on('data', (d) => process.stdout.write(`  stderr  ${d}`));

  console.log(`  event   ${await next()}`);
  const requests = [
    '{"id":1,"cmd":"ping"}',
    '{"id":2,"cmd":"permissions","prompt":false}',
    '{"id":3,"cmd":"keys"}',
    'this is not json',
    '{"id":4,"cmd":"Ping"}',
    '{"id":5,"cmd":"wait","ms":120}',
  ];
  for (const r of requests) {
    console.log(`  request ${r}`);
    helper.stdin.write(r + '\n');
    if (r.startsWith('{')) console.log(`  reply   ${await next()}`);
    else await new Promise((res) => setTimeout(res, 50));
  }
  helper.stdin.end();
  const code = await new Promise((res) => helper.on('exit', res));
  console.log(`  standard input closed: exit status ${code}`);
};
