#!/usr/bin/env node
// Plays the demo: every demo/NN-*.js file in name order, each exporting `run(ctx)`.
'use strict';
const fs = require('fs');
const path = require('path');

// The simulated acts mean the simulated desktop; acts on a real desktop set their own backend.
process.env.NUV_PLATFORM = 'sim';

const root = path.resolve(__dirname, '..');
const ctx = {
  root,
  bin: path.join(root, 'build', 'bin'),
  out: path.join(root, 'out'),
  section(title) { console.log(`\n=== ${title} ===`); },
};
fs.mkdirSync(ctx.out, { recursive: true });

(async () => {
  const parts = fs.readdirSync(__dirname).filter((f) => /^\d\d-.*\.js$/.test(f)).sort();
  for (const f of parts) {
    await require(path.join(__dirname, f)).run(ctx);
  }
  console.log(`\ndemo finished; files written to ${ctx.out}`);
})().catch((e) => { console.error(e); process.exit(1); });
