// The request channel through the client: ready, ping, permissions, keys, a malformed line and an
// unknown command.
'use strict';
const { Helper } = require('../client');

exports.run = async (ctx) => {
  ctx.section('nuv-mac-input: start-up and request channel');
  const helper = await Helper.start({ binDir: ctx.bin });
  helper.on('stderr', (d) => process.stdout.write(`  stderr  ${d}`));
  console.log(`  event   ${JSON.stringify(helper.ready)}`);
  const show = async (cmd, args = {}) => {
    console.log(`  request ${JSON.stringify({ cmd, ...args })}`);
    const reply = await helper.request(cmd, args).catch((e) => e.reply || { error: e.message });
    console.log(`  reply   ${JSON.stringify(reply)}`);
  };
  await show('ping');
  await show('permissions', { prompt: false });
  await show('keys');
  console.log('  request this is not json   (no reply; one diagnostic line)');
  helper.child.stdin.write('this is not json\n');
  await new Promise((res) => setTimeout(res, 50));
  await show('Ping');
  await show('wait', { ms: 120 });
  const { code } = await helper.close();
  console.log(`  standard input closed: exit status ${code}`);
};
