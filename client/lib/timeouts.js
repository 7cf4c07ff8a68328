'use strict';
// How long a call may take before the client gives up on it: what the helper itself may spend on
// the command (from its arguments, with the helper's own bounds) plus a margin for the pipes and
// a loaded machine.

const MARGIN_MS = 5000;

const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

const WORK_MS = {
  wait: (a) => clamp(num(a.ms, 500), 0, 10000),
  drag: (a) => clamp(num(a.durationMs, 300), 50, 5000) + 200,
  hold: (a) => clamp(num(a.ms, 500), 10, 3000) + 100,
  key: (a) => clamp(Math.trunc(num(a.repeat, 1)), 1, 100) * 60,
  scroll: (a) => (Math.abs(num(a.dx, 0)) + Math.abs(num(a.dy, 0))) * 15,
  // Each character is a press, a release and a short pause; the guard may ask the focused field.
  type: (a) => (typeof a.text === 'string' ? [...a.text].length : 0) * 40,
  click: (a) => clamp(Math.trunc(num(a.count, 1)), 1, 3) * 200,
  // The window manager is given 2 s to make the window active.
  focus_window: () => 2500,
  screenshot: (a) => (a.ocr ? 30000 : 5000),
  ax_dump: () => 10000,
  ax_focused: () => 5000,
};

function defaultTimeoutMs(cmd, args = {}) {
  const work = WORK_MS[cmd];
  return MARGIN_MS + (work ? work(args) : 0);
}

module.exports = { defaultTimeoutMs, MARGIN_MS };
