'use strict';
// The README's client section runs as written, on the simulated desktop.
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const ROOT = path.resolve(__dirname, '..', '..');

function snippets() {
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const start = readme.indexOf('## The Node client');
  const section = readme.slice(start, readme.indexOf('\n## ', start + 1));
  return [...section.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);
}

test('every snippet of the client section runs from the repository root', { timeout: 60000 }, async () => {
  const all = snippets();
  assert.ok(all.length >= 2, 'the section has its snippets');
  for (const code of all) {
    const args = /^import /m.test(code) ? ['--input-type=module', '-e', code] : ['-e', code];
    const out = await new Promise((resolve) => {
      execFile(process.execPath, args, { cwd: ROOT, env: { ...process.env, NUV_PLATFORM: 'sim' } },
        (err, stdout, stderr) => resolve({ err, stdout, stderr }));
    });
    assert.strictEqual(out.err, null, `${code}\n${out.stderr}`);
    assert.ok(!/false|undefined|NaN/.test(out.stdout), `${code}\nprinted: ${out.stdout}`);
  }
});
