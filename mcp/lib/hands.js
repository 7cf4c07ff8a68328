'use strict';
// The tools that use the mouse and the keyboard: click, move, drag, scroll, key, hold, and the key
// names. `ctx` brings what tools.js shares: `tool` (registration), `act` (an action), `query`,
// `point` (a checked global point), `done` (the reply), `keys` (KeyNames) and `platform`.
const z = require('zod');

const { withTimedProgress } = require('./progress');

const ACTS = { readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: true };
const HARMLESS = { readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: false };
const READ_ONLY = { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false };

// The helper's scroll takes the wheel's sign: a positive dy turns the wheel away from the user,
// which scrolls up (X11 button 4, a positive vertical delta on macOS and in the simulated desktop),
// and a positive dx scrolls left (X11 button 6, a positive horizontal delta on macOS). Each row is
// [dx, dy] for one step.
const WHEEL = {
  x11: { up: [0, 1], down: [0, -1], left: [1, 0], right: [-1, 0] },
  mac: { up: [0, 1], down: [0, -1], left: [1, 0], right: [-1, 0] },
  sim: { up: [0, 1], down: [0, -1], left: [1, 0], right: [-1, 0] },
};

const space = z.enum(['image', 'points']).optional()
  .describe('"image" (default): pixels of the last screenshot; "points": global desktop points');
const coord = z.number().finite();
const button = z.enum(['left', 'right', 'middle']).optional().describe('default left');
const modifiers = z.array(z.string().max(32)).max(6).optional()
  .describe('modifier keys held during the action: ctrl, shift, alt, cmd, super (meta, win), fn');
const keyName = z.string().min(1)
  .describe('a key or combination: "Return", "Escape", "Tab", "a", "F5", "Page_Down", "ctrl+s", "shift+Tab", "ctrl+shift+t"');

function registerHands(ctx) {
  const { tool, act, query, point, done, keys, platform } = ctx;
  const wheel = WHEEL[platform] || WHEEL.mac;
  const mods = (names) => keys.parseModifiers(names || []);
  const withMods = (m) => (m.length ? { modifiers: m } : {});

  // Holds `names` down with key_down around `body`, and always lets them go: key_up for each, or
  // release_all when a key_up cannot be sent (the helper lets go of everything by itself when the
  // user takes over or the server goes away).
  async function holding(names, extra, body) {
    const down = [];
    try {
      for (const k of names) {
        await act('key_down', { key: k }, extra);
        down.push(k);
      }
      return await body();
    } finally {
      for (const k of down.reverse()) {
        try {
          await act('key_up', { key: k });
        } catch {
          await query('release_all').catch(() => {});
          break;
        }
      }
    }
  }

  tool('click', {
    title: 'Click',
    description: 'Click at a position (image pixels of the last screenshot unless space is "points").',
    inputSchema: {
      x: coord, y: coord, space, button,
      count: z.number().int().min(1).max(3).optional().describe('1 single, 2 double, 3 triple click'),
      modifiers,
    },
    annotations: ACTS,
  }, async ({ x, y, space: sp, button: b, count, modifiers: m }, extra) => {
    const p = await point(x, y, sp);
    const r = await act('click', { x: p.x, y: p.y, ...(b ? { button: b } : {}), ...(count ? { count } : {}), ...withMods(mods(m)) }, extra);
    return done(`Clicked at ${p.text}`, r);
  });

  tool('move', {
    title: 'Move the pointer',
    description: 'Move the mouse pointer to a position without clicking.',
    inputSchema: { x: coord, y: coord, space },
    annotations: HARMLESS,
  }, async ({ x, y, space: sp }, extra) => {
    const p = await point(x, y, sp);
    return done(`Moved to ${p.text}`, await act('move', { x: p.x, y: p.y }, extra));
  });

  tool('drag', {
    title: 'Drag',
    description: 'Press a mouse button at one position, move to another and release it there.',
    inputSchema: {
      from: z.tuple([coord, coord]).describe('[x, y] where the button goes down'),
      to: z.tuple([coord, coord]).describe('[x, y] where it is released'),
      space, button,
      durationMs: z.number().min(50).max(5000).optional().describe('how long the movement takes, default 300'),
      modifiers,
    },
    annotations: ACTS,
  }, async ({ from, to, space: sp, button: b, durationMs, modifiers: m }, extra) => {
    const a = await point(from[0], from[1], sp);
    const c = await point(to[0], to[1], sp);
    const args = { from: [a.x, a.y], to: [c.x, c.y], ...(b ? { button: b } : {}), ...(durationMs ? { durationMs } : {}), ...withMods(mods(m)) };
    const r = await withTimedProgress(extra, durationMs || 300, (sent) => act('drag', args, extra, sent));
    return done(`Dragged from ${a.text} to ${c.text}`, r);
  });

  tool('scroll', {
    title: 'Scroll',
    description: 'Scroll up, down, left or right at a position, by wheel clicks (a few lines each).',
    inputSchema: {
      x: coord, y: coord, space,
      direction: z.enum(['up', 'down', 'left', 'right']).describe('which way the content moves into view'),
      amount: z.number().int().min(1).max(100).optional().describe('wheel clicks, default 3'),
      modifiers,
    },
    annotations: ACTS,
  }, async ({ x, y, space: sp, direction, amount = 3, modifiers: m }, extra) => {
    const held = mods(m);
    const p = await point(x, y, sp);
    const [sx, sy] = wheel[direction];
    const r = await holding(held, extra, () => act('scroll', { x: p.x, y: p.y, dx: sx * amount, dy: sy * amount }, extra));
    return done(`Scrolled ${direction} by ${amount} at ${p.text}${held.length ? ` holding ${held.join('+')}` : ''}`, r);
  });

  tool('key', {
    title: 'Press a key',
    description: 'Press and release a key or combination such as "Return", "ctrl+s" or "shift+Tab".',
    inputSchema: {
      key: keyName,
      modifiers,
      repeat: z.number().int().min(1).max(100).optional().describe('how many times, default 1'),
    },
    annotations: ACTS,
  }, async ({ key, modifiers: m, repeat }, extra) => {
    const k = keys.parse(key, m || []);
    return done(`Pressed ${[...k.modifiers, k.key].join('+')}`,
      await act('key', { key: k.key, ...withMods(k.modifiers), ...(repeat ? { repeat } : {}) }, extra));
  });

  tool('hold', {
    title: 'Hold a key',
    description: 'Hold a key or combination down for a while, then release it.',
    inputSchema: { key: keyName, ms: z.number().min(10).max(3000).optional().describe('default 500') },
    annotations: ACTS,
  }, async ({ key, ms }, extra) => {
    const k = keys.parse(key);
    const r = await holding(k.modifiers, extra, () => withTimedProgress(extra, ms || 500,
      (sent) => act('hold', { key: k.key, ...(ms ? { ms } : {}) }, extra, sent)));
    return done(`Held ${[...k.modifiers, k.key].join('+')}`, r);
  });

  tool('key_names', {
    title: 'Key names',
    description: 'The key and modifier names that key and hold take, with the other names they accept.',
    inputSchema: {},
    annotations: READ_ONLY,
  }, async () => ({ content: [{ type: 'text', text: keys.describe() }] }));

  return { holding };
}

module.exports = { registerHands, WHEEL };
