'use strict';
// The client as a host installs it: `npm pack`, installed into a scratch project, imported both
// ways, driving helpers copied to a folder of the application's own.
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { promisify } = require('node:util');

const { tempDir } = require('../test-support');

const run = promisify(execFile);
const ROOT = path.resolve(__dirname, '..', '..');

test('npm pack installs into a project that uses it from CommonJS, ES modules and TypeScript', { timeout: 120000 }, async () => {
  const work = tempDir();
  const { stdout } = await run('npm', ['pack', '--silent', '--pack-destination', work], { cwd: path.join(ROOT, 'client') });
  const tarball = path.join(work, stdout.trim().split('\n').pop());
  const app = path.join(work, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'scratch', version: '1.0.0', private: true }));
  await run('npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], { cwd: app });

  // The helpers where a packaged application keeps them, away from the repository.
  const bin = path.join(work, 'helpers');
  fs.mkdirSync(bin);
  for (const name of ['nuv-mac-input', 'nuv-audio-tap']) fs.copyFileSync(path.join(ROOT, 'build', 'bin', name), path.join(bin, name));
  for (const name of fs.readdirSync(bin)) fs.chmodSync(path.join(bin, name), 0o755);

  fs.writeFileSync(path.join(app, 'cjs.js'), `
    const { Helper } = require('nuv-native-client');
    Helper.start({ platform: 'sim', binDir: process.argv[2] }).then(async (h) => {
      console.log(JSON.stringify({ version: (await h.ping()).version, code: (await h.close()).code }));
    });`);
  fs.writeFileSync(path.join(app, 'esm.mjs'), `
    import client, { AudioTap } from 'nuv-native-client';
    const tap = await AudioTap.start({ platform: 'sim' });
    const { done } = await tap.stream[Symbol.asyncIterator]().next();
    console.log(JSON.stringify({ frames: !done, code: (await tap.stop()).code, same: client.AudioTap === AudioTap }));`);
  const env = { ...process.env, NUV_BIN_DIR: '' };
  const cjs = await run(process.execPath, ['cjs.js', bin], { cwd: app, env });
  assert.deepStrictEqual(JSON.parse(cjs.stdout), { version: '0.3.0', code: 0 });
  const esm = await run(process.execPath, ['esm.mjs'], { cwd: app, env: { ...env, NUV_BIN_DIR: bin } });
  assert.deepStrictEqual(JSON.parse(esm.stdout), { frames: true, code: 0, same: true });

  // The declarations come with it, through the exports map, for either kind of module.
  fs.writeFileSync(path.join(app, 'use.ts'), "import { Helper, KeyName } from 'nuv-native-client';\nconst k: KeyName = 'tab';\nvoid Helper.start().then((h) => h.key({ key: k }));\n");
  fs.writeFileSync(path.join(app, 'use.mts'), "import client, { AudioTap } from 'nuv-native-client';\nconst t: Promise<AudioTap> = client.AudioTap.start();\nvoid t;\n");
  const tsc = require.resolve('typescript/bin/tsc');
  const types = await run(process.execPath, [tsc, '--strict', '--noEmit', '--module', 'node16', '--moduleResolution', 'node16',
    '--target', 'es2022', '--types', 'node', '--typeRoots', path.join(ROOT, 'node_modules', '@types'),
    '--skipLibCheck', 'use.ts', 'use.mts'], { cwd: app }).catch((e) => e);
  assert.ok(!(types instanceof Error), `${types.stdout}${types.stderr}`);
});
