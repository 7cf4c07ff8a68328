#!/usr/bin/env node
// Splitting a large reply into lines, as it arrives in pipe-sized chunks: the client's splitter
// against a baseline measured in the same run (one Buffer.indexOf pass and one decode of the whole
// reply, what any splitter must at least do). A linear splitter keeps the ratio flat as the reply
// grows; one that rescans what it holds grows with it.
'use strict';
const { LineSplitter } = require('../lib/lines');

const CHUNK = 65536;

function reply(bytes) {
  const title = '😀é'.repeat(Math.ceil(bytes / 6));
  return Buffer.from(JSON.stringify({ id: 1, ok: true, title }).slice(0, bytes) + '\n');
}

function time(fn) {
  const t = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t) / 1e6;
}

for (const mb of [1, 4, 16, 32]) {
  const bytes = reply(mb * 1024 * 1024);
  const baseline = time(() => {
    bytes.indexOf(0x0a);
    bytes.toString('utf8');
  });
  let lines = 0;
  const ms = time(() => {
    const s = new LineSplitter(() => lines++);
    for (let at = 0; at < bytes.length; at += CHUNK) s.push(bytes.subarray(at, at + CHUNK));
  });
  console.log(`${String(mb).padStart(2)} MiB reply: splitter ${ms.toFixed(1)} ms, baseline ${baseline.toFixed(1)} ms, ratio ${(ms / baseline).toFixed(2)}`);
}
