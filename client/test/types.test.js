'use strict';
// The TypeScript declarations: a host's code compiles under --strict, its mistakes do not, and the
// key names are the helper's own.
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { FILE, render, helperKeys } = require('../../scripts/gen-key-names');

test('the declarations accept a host\'s code and reject every marked mistake', async () => {
  const tsc = require.resolve('typescript/bin/tsc');
  const out = await new Promise((resolve) => {
    execFile(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], (err, stdout, stderr) => resolve({ err, text: stdout + stderr }));
  });
  assert.strictEqual(out.err, null, out.text);
});

test('the key-name union is the helper\'s "keys" answer', async () => {
  const keys = await helperKeys();
  assert.strictEqual(fs.readFileSync(FILE, 'utf8'), render(keys), 'run scripts/gen-key-names.js');
});
