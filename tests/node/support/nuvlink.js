'use strict';
// Loads the built addon with its simulated toolkit, and records what reaches the host callback.
const addon = require('../../../native/nuvlink');

const sim = addon[Symbol.for('nuvlink.sim')];
if (!sim) throw new Error('this build of nuvlink has no simulated toolkit');

let barrier = 0;

// Registers the one host callback and returns a recorder. `take()` waits until every event
// queued so far has been delivered (a marker sent through the channel comes back), then
// hands over the texts received since the last take.
function recordEvents() {
  const texts = [];
  if (addon.onEvents((text) => texts.push(text)) !== true) throw new Error('a callback was already registered');
  let seen = 0;
  return {
    texts,
    async take(timeoutMs = 10000) {
      const marker = JSON.stringify({ type: 'marker', n: ++barrier });
      sim.emit(marker);
      const deadline = Date.now() + timeoutMs;
      while (!texts.includes(marker)) {
        if (Date.now() > deadline) throw new Error('events did not arrive in time');
        await new Promise((r) => setTimeout(r, 2));
      }
      const out = texts.slice(seen).filter((t) => !t.includes('"type":"marker"'));
      seen = texts.length;
      return out;
    },
  };
}

module.exports = { addon, sim, recordEvents };
