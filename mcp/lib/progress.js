'use strict';
// Progress notifications for a tool call, sent only when the client asked for them.

function progressSender(extra) {
  const token = extra && extra._meta ? extra._meta.progressToken : undefined;
  if (token === undefined) return null;
  return (progress, total, message) => extra.sendNotification({
    method: 'notifications/progress',
    params: { progressToken: token, progress, total, ...(message ? { message } : {}) },
  }).catch(() => {});
}

// Runs `work(sent)` and reports the time spent on it against `totalMs`, a few times a second,
// from when `work` calls `sent()`: its request is on its way to the helper before the first
// report, and a call refused before that reports nothing.
async function withTimedProgress(extra, totalMs, work) {
  const send = progressSender(extra);
  if (!send || !(totalMs > 0)) return work(() => {});
  let timer = null;
  const sent = () => {
    if (timer) return;
    const start = Date.now();
    const tickMs = Math.min(1000, Math.max(100, totalMs / 10));
    send(0, totalMs);
    timer = setInterval(() => send(Math.min(totalMs, Date.now() - start), totalMs), tickMs);
  };
  try {
    return await work(sent);
  } finally {
    if (timer) clearInterval(timer);
  }
}

module.exports = { progressSender, withTimedProgress };
