'use strict';
// Asking the human whether the agent may act again: one question open at a time on the whole
// desktop, a growing back-off after a no, both in the shared record; a trace of every question
// and answer; and a yes that counts only when no takeover came in since the question was put.
const os = require('os');

const { questionOpen, backoffMs, clock, BACKOFF_S } = require('./record');
const { lockedWhy } = require('./session');

// A person may take a while to answer; no answer keeps the lock-out.
const QUESTION_TIMEOUT_MS = 10 * 60 * 1000;

const NOT_LOCKED_TEXT = 'Not locked out: the agent may act.';
const AGREED_TEXT = 'The human agreed: the watcher is armed again and actions are allowed.';
const NO_ELICITATION_TEXT = 'Cannot resume: this client cannot ask the human (it does not support elicitation), ' +
  'and only the human may let the agent continue. The human can run "nuv-mcp --resume" in a terminal to answer there.';
const DECLINED_TEXT = 'The human did not agree: actions stay refused.';
const TOOK_OVER_AGAIN_TEXT = 'The user took over the mouse and keyboard again during the question, so that answer ' +
  'no longer holds: actions stay refused.';
const QUESTION_OPEN_TEXT = 'A question to the human is already open; only one is asked at a time. Actions stay refused.';

const secondsUntil = (ms) => Math.max(1, Math.ceil((ms - Date.now()) / 1000));
const askAgain = (notBefore) => ` I may ask again at ${clock(notBefore)} (in ${secondsUntil(notBefore)} s).`;

// The question, to the human, in the first person.
function questionText(r, who) {
  const when = r.at ? ` at ${clock(r.at)}` : '';
  const what = r.interrupted && r.interrupted.length
    ? `, which stopped the agent's ${r.interrupted.join(' and ')}`
    : ' while no agent action was running';
  return `I am the desktop-control server of ${who}. You took over the mouse and keyboard${when}${what}, and ` +
    'since then the agent may not touch them. Shall I give the agent your mouse and keyboard back? ' +
    'Yes hands them back at once: the agent may act immediately, so let go of them first.';
}

// Runs one resume. `ask(message)` puts the question and resolves with 'yes', 'no' or an Error;
// null when this client cannot ask. `who` names the client. `trace(level, text, fields)` leaves
// the trace. Resolves with { ok, text }.
async function resume({ session, ask, who, trace }) {
  let r;
  try {
    r = await session.record.read();
  } catch (e) {
    return { ok: false, text: `Cannot resume: ${e.message}; actions stay refused.` };
  }
  if (!r.locked && !session.localLock) {
    if (!session.armed) {
      const err = await session.arm();
      if (err) return { ok: false, text: `The watcher could not be armed again (${err}); actions stay refused.` };
    }
    return { ok: true, text: NOT_LOCKED_TEXT };
  }
  const refusal = (rec) => {
    if (questionOpen(rec)) return `${QUESTION_OPEN_TEXT} (It was asked for ${rec.question.by} at ${clock(rec.question.at)}.)`;
    if (rec.notBefore > Date.now()) return `${DECLINED_TEXT}${askAgain(rec.notBefore)}`;
    return null;
  };
  const early = refusal(r);
  if (early) return { ok: false, text: early };
  if (!ask) return { ok: false, text: NO_ELICITATION_TEXT };

  // The question is claimed in the record first: no other server asks meanwhile.
  const now = Date.now();
  let claimed;
  try {
    claimed = await session.record.update((s) => (refusal(s) ? null : {
      ...s, question: { by: who, pid: process.pid, host: os.hostname(), at: now, until: now + QUESTION_TIMEOUT_MS },
    }));
  } catch (e) {
    return { ok: false, text: `Cannot resume: ${e.message}; actions stay refused.` };
  }
  if (!claimed.changed) return { ok: false, text: refusal(claimed.record) || QUESTION_OPEN_TEXT };
  const asked = claimed.record;
  const count = asked.takeovers;
  trace('notice', `asking the human whether the agent may continue (for ${who}; ${lockedWhy(asked)})`, { event: 'question', by: who, takeovers: count });

  let answer;
  try {
    answer = await ask(questionText(asked, who));
  } catch (e) {
    answer = e;
  }
  const yes = answer === 'yes';
  trace(yes ? 'warning' : 'notice', yes ? `the human said yes (for ${who})`
    : `the human did not say yes (for ${who}: ${answer instanceof Error ? answer.message : answer})`,
  { event: 'answer', by: who, answer: yes ? 'yes' : (answer instanceof Error ? `error: ${answer.message}` : answer) });

  if (yes) {
    // Armed before the yes is recorded: a takeover from now on either comes before the record
    // changes (and the count no longer matches) or locks out again after it.
    const err = await session.arm();
    if (err) {
      await session.record.update((s) => ({ ...s, question: undefined })).catch(() => {});
      return { ok: false, text: `The watcher could not be armed again (${err}); actions stay refused.` };
    }
    let done;
    try {
      done = await session.record.update((s) => (s.takeovers === count
        ? { ...s, locked: false, resumes: s.resumes + 1, question: undefined, noes: 0, notBefore: undefined, lastYes: { by: who, at: Date.now() } }
        : { ...s, question: undefined, notBefore: Math.max(s.notBefore || 0, Date.now() + BACKOFF_S[0] * 1000) }));
    } catch (e) {
      await session.disarm();
      return { ok: false, text: `The yes could not be recorded (${e.message}); actions stay refused.` };
    }
    if (done.record.takeovers !== count) {
      await session.disarm();
      trace('warning', `the yes does not count: the user took over again during the question (for ${who})`, { event: 'answer-void', by: who });
      return { ok: false, text: `${TOOK_OVER_AGAIN_TEXT}${askAgain(done.record.notBefore)}` };
    }
    session.localLock = false;
    return { ok: true, text: AGREED_TEXT };
  }

  let after;
  try {
    after = await session.record.update((s) => {
      const noes = (s.noes || 0) + 1;
      return { ...s, question: undefined, noes, lastNo: Date.now(), notBefore: Date.now() + backoffMs(noes) };
    });
  } catch (e) {
    return { ok: false, text: `${DECLINED_TEXT} (${e.message})` };
  }
  const why = answer instanceof Error ? `The human could not be asked (${answer.message}): actions stay refused.` : DECLINED_TEXT;
  return { ok: false, text: `${why}${askAgain(after.record.notBefore)}` };
}

module.exports = {
  resume, questionText, QUESTION_TIMEOUT_MS,
  NOT_LOCKED_TEXT, AGREED_TEXT, NO_ELICITATION_TEXT, DECLINED_TEXT, TOOK_OVER_AGAIN_TEXT, QUESTION_OPEN_TEXT,
};
