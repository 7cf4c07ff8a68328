'use strict';
// The tools that use the mouse and the keyboard: click, move, drag, scroll, key, hold, and the key
// names. `ctx` brings what tools.js shares: `tool` (registration), `act` (an action), `query`,
// `point` (a checked global point), `done` (the reply) and `keys` (KeyNames).
const z = require('zod');

const { setTimeout: delay } = require('timers/promises');

const { withTimedProgress } = require('./progress');

const DRAG_STEP_MS = 16;  // one pointer move per 16 ms of a path, as the helper's own drag

// Waits `ms`, or less when `signal` is aborted (the next action then fails for it).
const pause = (ms, signal) => delay(ms, undefined, { signal }).catch(() => {});

const ACTS = { readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: true };
const HARMLESS = { readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: false };
const READ_ONLY = { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false };

// The helper's scroll takes the wheel's sign on every platform: a positive dy turns the wheel away
// from the user, which scrolls up (X11 button 4, a positive vertical delta on macOS and in the
// simulated desktop), and a positive dx scrolls left (X11 button 6, a positive horizontal delta on
// macOS). Each entry is [dx, dy] for one step.
const WHEEL = { up: [0, 1], down: [0, -1], left: [1, 0], right: [-1, 0] };

const space = z.enum(['image', 'points']).optional()
  .describe('"image" (default): pixels of the last screenshot; "points": global desktop points');
const coord = z.number().finite();
const button = z.enum(['left', 'right', 'middle']).optional().describe('default left');
const modifiers = z.array(z.string().max(32)).max(6).optional()
  .describe('modifier keys held during the action: ctrl, shift, alt, cmd, super (meta, win), fn');
const keyName = z.string().min(1)
  .describe('a key or combination: "Return", "Escape", "Tab", "a", "F5", "Page_Down", "ctrl+s", "shift+Tab", "ctrl+shift+t"');

function registerHands(ctx) {
  const { tool, act, query, point, done, keys } = ctx;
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

  // Presses `b` at the first point, moves through the others in about `durationMs`, and lets go
  // at the last; the button is let go on every path (mouse_up, or release_all when that cannot
  // be sent), and so are the modifiers.
  async function dragPath(points, b, durationMs, held, extra, sent) {
    const lengths = points.slice(1).map((p, i) => Math.hypot(p.x - points[i].x, p.y - points[i].y));
    const total = lengths.reduce((a, v) => a + v, 0) || 1;
    const button = b ? { button: b } : {};
    let ms = 0;
    return holding(held, extra, async () => {
      const first = await act('mouse_down', { x: points[0].x, y: points[0].y, ...button }, extra, sent);
      ms += first.ms;
      let up = false;
      try {
        for (let i = 1; i < points.length; i++) {
          const segmentMs = (durationMs * lengths[i - 1]) / total;
          const steps = Math.max(1, Math.round(segmentMs / DRAG_STEP_MS));
          for (let s = 1; s <= steps; s++) {
            const f = s / steps;
            const a = points[i - 1], c = points[i];
            ms += (await act('move', { x: a.x + (c.x - a.x) * f, y: a.y + (c.y - a.y) * f }, extra)).ms;
            await pause(segmentMs / steps, extra && extra.signal);
          }
        }
        const last = points[points.length - 1];
        ms += (await act('mouse_up', { x: last.x, y: last.y, ...button }, extra)).ms;
        up = true;
      } finally {
        if (!up) await act('mouse_up', button).catch(() => query('release_all').catch(() => {}));
      }
      return { ms };
    });
  }

  tool('drag', {
    title: 'Drag',
    description: 'Press a mouse button at one position, move (through a path) to another and release it.',
    inputSchema: {
      from: z.tuple([coord, coord]).optional().describe('[x, y] where the button goes down'),
      to: z.tuple([coord, coord]).optional().describe('[x, y] where it is released'),
      path: z.array(z.tuple([coord, coord])).min(2).max(100).optional()
        .describe('instead of from and to: [[x, y], ...], the button held from the first point to the last'),
      space, button,
      durationMs: z.number().min(50).max(5000).optional().describe('how long the movement takes, default 300'),
      modifiers,
    },
    annotations: ACTS,
  }, async ({ from, to, path, space: sp, button: b, durationMs, modifiers: m }, extra) => {
    const held = mods(m);
    if (path && (from || to)) throw new Error('Give either from and to, or path, not both.');
    if (!path && !(from && to)) throw new Error('Give from and to, or a path of at least two points.');
    const pts = [];
    for (const [x, y] of path || [from, to]) pts.push(await point(x, y, sp));
    const duration = durationMs || 300;
    if (!path) {
      const args = { from: [pts[0].x, pts[0].y], to: [pts[1].x, pts[1].y], ...(b ? { button: b } : {}), ...(durationMs ? { durationMs } : {}), ...withMods(held) };
      const r = await withTimedProgress(extra, duration, (sent) => act('drag', args, extra, sent));
      return done(`Dragged from ${pts[0].text} to ${pts[1].text}`, r);
    }
    const r = await withTimedProgress(extra, duration, (sent) => dragPath(pts, b, duration, held, extra, sent));
    return done(`Dragged through ${pts.length} points from ${pts[0].text} to ${pts[pts.length - 1].text}`, r);
  });

  const optionalXY = { x: coord.optional(), y: coord.optional() };
  const pressAt = async ({ x, y, space: sp, button: b }) => {
    if ((x === undefined) !== (y === undefined)) throw new Error('Give both x and y, or neither (where the pointer is).');
    const p = x === undefined ? null : await point(x, y, sp);
    return { p, args: { ...(p ? { x: p.x, y: p.y } : {}), ...(b ? { button: b } : {}) } };
  };
  for (const [name, title, description, verb] of [
    ['mouse_down', 'Press a mouse button', 'Press a mouse button and keep it down (until mouse_up, or the user takes over).', 'Pressed'],
    ['mouse_up', 'Release a mouse button', 'Release a mouse button pressed with mouse_down.', 'Released'],
  ]) {
    tool(name, {
      title, description,
      inputSchema: { ...optionalXY, space, button },
      annotations: ACTS,
    }, async (args, extra) => {
      const { p, args: sent } = await pressAt(args);
      return done(`${verb} the ${args.button || 'left'} button ${p ? `at ${p.text}` : 'where the pointer is'}`, await act(name, sent, extra));
    });
  }

  tool('focus_window', {
    title: 'Bring a window to the front',
    description: 'Bring a window (an id from the windows tool) to the front with the keyboard focus.',
    inputSchema: { windowId: z.number().int().min(0) },
    annotations: ACTS,
  }, async ({ windowId }, extra) => done(`Brought window ${windowId} to the front`, await act('focus_window', { windowId }, extra)));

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
    const [sx, sy] = WHEEL[direction];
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
