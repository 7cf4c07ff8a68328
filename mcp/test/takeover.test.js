'use strict';
// The human's takeover as every server on one simulated desktop shares it: it outlives the server
// and the client, holds for a second server, survives races and a stubborn client, keeps the agent
// blind, and leaves a trace; and the way back from a terminal.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');

const { connect, textOf, events, takeOver, tmpFile, resumeOnTerminal } = require('./support');
const { LOCKED_OUT_TEXT, BLIND_TEXT } = require('../lib/session');
const { AGREED_TEXT, DECLINED_TEXT, TOOK_OVER_AGAIN_TEXT, QUESTION_OPEN_TEXT, NO_ELICITATION_TEXT } = require('../lib/resume');

const MOUSE_MOVED = 5;
const YES = () => ({ action: 'accept', content: { continue: true } });
const NO = () => ({ action: 'accept', content: { continue: false } });

const refusedAsLockedOut = (r, what) => {
  assert.equal(r.isError, true, what);
  assert.ok(textOf(r).startsWith(LOCKED_OUT_TEXT), `${what}: ${textOf(r)}`);
};
// The move reached the server's own simulated desktop.
const moved = (c, x) => events(c.eventLog).some((e) => e.type === MOUSE_MOVED && e.x === x);

test('a restarted server and a second one stay locked out until a yes, which unlocks both', async (t) => {
  const a = await connect(t, { elicit: YES });
  const b = await connect(t, { record: a.record });  // started before the takeover; no elicitation
  await takeOver(a);
  refusedAsLockedOut(await b.call('move', { x: 11, y: 11, space: 'points' }), 'the second server');
  assert.equal(textOf(await b.call('screenshot')), BLIND_TEXT);
  await a.client.close();

  // A server that comes after says so, and why.
  const a2 = await connect(t, { elicit: YES, record: a.record });
  const said = await a2.logs.next((l) => /^Started locked out/.test(l.data));
  assert.match(said.data, /the user took over \(at \S+Z; mouse input; seen by the server of "nuv-mcp-test" 1\.0\.0; stopping wait\)/);
  assert.match(a2.stderr(), /Started locked out/);
  const refused = await a2.call('move', { x: 12, y: 12, space: 'points' });
  refusedAsLockedOut(refused, 'the restarted server');
  assert.match(textOf(refused), /Locked out because the user took over/);
  const noAsk = await b.call('resume');
  assert.ok(textOf(noAsk).startsWith(NO_ELICITATION_TEXT), textOf(noAsk));

  assert.equal(textOf(await a2.call('resume')), AGREED_TEXT);
  for (const [c, x] of [[a2, 13], [b, 14]]) {
    const r = await c.call('move', { x, y: 20, space: 'points' });
    assert.ok(!r.isError, textOf(r));
    assert.ok(moved(c, x), 'the move arrived');
  }
  assert.equal(events(a.eventLog).concat(events(a2.eventLog), events(b.eventLog))
    .filter((e) => e.type === MOUSE_MOVED && [11, 12].includes(e.x)).length, 0, 'nothing moved while locked out');
});

test('a record that cannot be read or written locks out, and blinds', async (t) => {
  const rows = [
    { name: 'a symbolic link', make: (p) => fs.symlinkSync(tmpFile('elsewhere'), p) },
    { name: 'a directory', make: (p) => fs.mkdirSync(p) },
    { name: 'not a record', make: (p) => fs.writeFileSync(p, '{"v":1,"locked":"no"}', { mode: 0o600 }) },
    { name: 'readable by others', make: (p) => fs.writeFileSync(p, '', { mode: 0o644 }) },
  ];
  for (const row of rows) {
    const record = tmpFile('record');
    row.make(record);
    const c = await connect(t, { record, elicit: YES });
    const r = await c.call('move', { x: 10, y: 10, space: 'points' });
    assert.equal(r.isError, true, row.name);
    assert.match(textOf(r), /^Refused: the takeover record (cannot be read or written|is not readable)/, `${row.name}: ${textOf(r)}`);
    assert.equal((await c.call('windows')).isError, true, `${row.name}: blind`);
    assert.equal((await c.call('resume')).isError, true, `${row.name}: no yes can be recorded`);
    assert.equal(events(c.eventLog).filter((e) => e.type === MOUSE_MOVED).length, 0, row.name);
    await c.client.close();
  }
});

test('a takeover during the question voids the yes, and the lock-out stands', async (t) => {
  let b;
  const a = await connect(t, {
    elicit: async () => {
      // The human takes over again while the question is open (seen by the other server).
      assert.ok(!(await b.call('test_user_event', { kind: 'mouse' })).isError);
      return YES();
    },
  });
  b = await connect(t, { record: a.record });
  await takeOver(a);
  const r = await a.call('resume');
  assert.equal(r.isError, true);
  assert.ok(textOf(r).startsWith(TOOK_OVER_AGAIN_TEXT), textOf(r));
  assert.match(textOf(r), /I may ask again at \S+Z \(in \d+ s\)/);
  refusedAsLockedOut(await a.call('move', { x: 10, y: 10, space: 'points' }), 'the asking server');
  refusedAsLockedOut(await b.call('move', { x: 10, y: 10, space: 'points' }), 'the other server');
  // No second question right away.
  const again = await a.call('resume');
  assert.equal(a.questions.length, 1, textOf(again));
});

test('one question at a time, and the back-off after a no outlives the server', async (t) => {
  let answer;
  const pending = new Promise((resolve) => { answer = resolve; });
  let asked;
  const questionPut = new Promise((resolve) => { asked = resolve; });
  const a = await connect(t, { elicit: () => { asked(); return pending; } });
  const b = await connect(t, { record: a.record, elicit: YES });
  await takeOver(a);
  const first = a.call('resume');
  await questionPut;
  const meanwhile = await b.call('resume');
  assert.ok(textOf(meanwhile).startsWith(QUESTION_OPEN_TEXT), textOf(meanwhile));
  assert.equal(b.questions.length, 0);
  answer(NO());
  const no = await first;
  assert.ok(textOf(no).startsWith(DECLINED_TEXT), textOf(no));
  assert.match(textOf(no), /\(in (9|10) s\)/);
  await a.client.close();
  await b.client.close();

  // A new server finds the back-off and does not ask.
  const a2 = await connect(t, { record: a.record, elicit: NO });
  const held = await a2.call('resume');
  assert.ok(textOf(held).startsWith(DECLINED_TEXT), textOf(held));
  assert.equal(a2.questions.length, 0, 'no question during the back-off');
  // Once it has passed (moved back in the record), the next no waits longer.
  const r = JSON.parse(fs.readFileSync(a.record, 'utf8'));
  fs.writeFileSync(a.record, JSON.stringify({ ...r, notBefore: Date.now() - 1 }));
  const second = await a2.call('resume');
  assert.equal(a2.questions.length, 1);
  assert.match(textOf(second), /\(in (29|30) s\)/, textOf(second));
});

test('every question and answer leaves a trace, and the audit log has them', async (t) => {
  const audit = tmpFile('audit.jsonl');
  const c = await connect(t, { args: ['--audit', audit], elicit: YES, name: 'Trace client' });
  assert.ok(!(await c.call('type', { text: 'secret words' })).isError);
  await takeOver(c);
  assert.equal(textOf(await c.call('resume')), AGREED_TEXT);
  const asked = await c.logs.next((l) => /asking the human/.test(l.data));
  assert.match(asked.data, /^\S+Z asking the human whether the agent may continue \(for "Trace client" 1\.0\.0;/);
  await c.logs.next((l) => /the human said yes \(for "Trace client" 1\.0\.0\)/.test(l.data));
  assert.match(c.stderr(), /nuv-mcp: \S+Z resume: asking the human/);
  assert.match(c.stderr(), /nuv-mcp: \S+Z resume: the human said yes/);
  await c.client.close();

  assert.equal(fs.statSync(audit).mode & 0o777, 0o600, 'owner-only');
  const lines = fs.readFileSync(audit, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const typed = lines.find((l) => l.event === 'action' && l.tool === 'type');
  assert.deepEqual(typed.args, { text: { redacted: true, length: 12 } });
  assert.equal(typed.ok, true);
  assert.ok(!fs.readFileSync(audit, 'utf8').includes('secret'), 'typed text is not in the log');
  const wait = lines.find((l) => l.event === 'action' && l.tool === 'wait');
  assert.equal(wait.ok, false);
  assert.match(wait.result, /took over/);
  const kinds = lines.map((l) => l.event);
  for (const k of ['takeover', 'question', 'answer']) assert.ok(kinds.includes(k), `${k} in ${kinds}`);
  assert.ok(kinds.indexOf('takeover') < kinds.indexOf('question') && kinds.indexOf('question') < kinds.indexOf('answer'));
  assert.equal(lines.find((l) => l.event === 'answer').answer, 'yes');
  for (const l of lines) assert.match(l.t, /^\d{4}-\d\d-\d\dT/);
});

test('the agent sees nothing while locked out, unless the host allows observing', async (t) => {
  const looks = [['screenshot', {}], ['screenshot', { ocr: true }], ['windows', {}], ['cursor', {}],
    ['frontmost', {}], ['ax_tree', {}], ['ax_focused', {}]];
  for (const allow of [false, true]) {
    const c = await connect(t, { args: allow ? ['--allow-observing'] : [] });
    await takeOver(c, { observing: allow });
    for (const [tool, args] of looks) {
      const r = await c.call(tool, args);
      if (allow) assert.ok(!r.isError, `${tool} answers when allowed: ${textOf(r)}`);
      else assert.equal(textOf(r), BLIND_TEXT, tool);
    }
    assert.ok(!(await c.call('displays')).isError);
    await c.client.close();
  }
});

test('an oversized request ends the server, and the lock-out stays on record', async (t) => {
  const c = await connect(t, { elicit: YES });
  await takeOver(c);
  const closed = new Promise((resolve) => { c.transport.onclose = resolve; });
  c.client.request({ method: 'tools/call', params: { name: 'type', arguments: { text: 'x'.repeat(11 << 20) } } },
    require('@modelcontextprotocol/sdk/types.js').CallToolResultSchema).catch(() => {});
  await closed;
  assert.match(c.stderr(), /the connection to the client failed/);
  const next = await connect(t, { record: c.record, elicit: YES });
  refusedAsLockedOut(await next.call('move', { x: 10, y: 10, space: 'points' }), 'the next server');
});

const simEnv = (record) => ({ NUV_PLATFORM: 'sim', NUV_MAC_INPUT_TEST: '1', NUV_SIM_TAKEOVER_RECORD: record });

test('nuv-mcp --resume asks on a terminal and records the answer', async (t) => {
  const c = await connect(t);
  await takeOver(c);
  const piped = await resumeOnTerminal(['--platform', 'sim'], 'y\n', { tty: false, env: simEnv(c.record) });
  assert.equal(piped.status, 2, piped.out);
  assert.match(piped.out, /runs only in a terminal/);

  const no = await resumeOnTerminal(['--platform', 'sim'], 'n\n', { env: simEnv(c.record) });
  assert.equal(no.status, 1, no.out);
  assert.match(no.out, /You took over the mouse and keyboard at \S+Z, which stopped the agent's wait/);
  assert.match(no.out, /The human did not agree/);
  refusedAsLockedOut(await c.call('move', { x: 10, y: 10, space: 'points' }), 'after a no');

  const r = JSON.parse(fs.readFileSync(c.record, 'utf8'));
  fs.writeFileSync(c.record, JSON.stringify({ ...r, notBefore: Date.now() - 1 }));
  const yes = await resumeOnTerminal(['--platform', 'sim'], 'y\n', { env: simEnv(c.record) });
  assert.equal(yes.status, 0, yes.out);
  assert.match(yes.out, new RegExp(AGREED_TEXT.replace(/[.:]/g, '\\$&')));
  const move = await c.call('move', { x: 15, y: 15, space: 'points' });
  assert.ok(!move.isError, textOf(move));
  assert.ok(moved(c, 15));
  // The server armed its watcher again before acting: the human can take over once more.
  await takeOver(c);
});

test('compare-and-set on the record from two helpers loses no update', async (t) => {
  const { Helper } = require('nuv-native-client');
  const { SharedRecord } = require('../lib/record');
  const record = tmpFile('record');
  const helpers = await Promise.all([0, 1].map(() =>
    Helper.start({ platform: 'sim', testCommands: true, env: { NUV_SIM_TAKEOVER_RECORD: record } })));
  t.after(() => Promise.all(helpers.map((h) => h.close())));
  const records = helpers.map((h) => new SharedRecord((args) => h.request('takeover_record', args)));
  const PER_HELPER = 40;
  // Each takeover is counted once, however the two interleave.
  await Promise.all(records.map(async (r) => {
    for (let i = 0; i < PER_HELPER; i++) await r.update((s) => ({ ...s, takeovers: s.takeovers + 1, locked: true }));
  }));
  const final = await records[0].read();
  assert.equal(final.takeovers, 2 * PER_HELPER);
  assert.equal(fs.statSync(record).mode & 0o777, 0o600);
});
