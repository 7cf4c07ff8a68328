'use strict';
// The tools: one registration each, with a schema, a one-line description for a model and
// annotations. Helper failures come back as tool errors with the helper's text.
const z = require('zod');

const { imageSize } = require('./mapping');
const { axLine, axTree, windowsText, displaysText, ocrText } = require('./describe');
const { progressSender, withTimedProgress } = require('./progress');

const READ_ONLY = { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false };
const ACTS = { readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: true };
const HARMLESS = { readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: false };

const TYPE_CHUNK = 40;  // code points a helper request types at most; the helper takes up to 200 characters

const space = z.enum(['image', 'points']).optional()
  .describe('"image" (default): pixels of the last screenshot; "points": global desktop points');
const coord = z.number().finite();
const button = z.enum(['left', 'right', 'middle']).optional().describe('default left');
const modifiers = z.array(z.enum(['cmd', 'shift', 'alt', 'ctrl', 'fn'])).optional()
  .describe('modifier keys held during the action');

const text = (t) => ({ content: [{ type: 'text', text: t }] });
const failure = (t) => ({ content: [{ type: 'text', text: t }], isError: true });
const textOf = (r) => r.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

// Pieces of at most TYPE_CHUNK code points that never split a user-perceived character.
function typeChunks(s) {
  const chunks = [];
  let cur = '';
  let n = 0;
  for (const { segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(s)) {
    const len = [...segment].length;
    if (n > 0 && n + len > TYPE_CHUNK) {
      chunks.push(cur);
      cur = '';
      n = 0;
    }
    cur += segment;
    n += len;
  }
  if (cur) chunks.push(cur);
  return chunks;
}

// The tools that act on the desktop, each written to the audit log with its arguments and result.
const AUDITED = new Set(['click', 'move', 'drag', 'scroll', 'type', 'key', 'hold', 'wait']);

function registerTools(server, { session, mapping, maxSize, resumeNow, testCommands, audit }) {
  // Runs a handler; an Error becomes a tool error with its message.
  const tool = (name, config, handler) => server.registerTool(name, config, async (args, extra) => {
    let result;
    try {
      result = await handler(args, extra);
    } catch (e) {
      result = failure(e.message);
    }
    if (audit && AUDITED.has(name)) {
      audit.write({ event: 'action', tool: name, args: audit.args(name, args), ok: !result.isError, result: textOf(result) });
    }
    return result;
  });
  // An action stops where it is when its tool call is cancelled: the client gives the request up
  // and the helper cancels it, releasing whatever it holds.
  const act = (cmd, args, extra, sent) => session.call(cmd, args, { action: true, tool: cmd, signal: extra && extra.signal, sent });
  const query = (cmd, args) => session.call(cmd, args);
  // A look at what the human may be working on: refused while locked out, unless the host allows it.
  const look = (cmd, args) => session.call(cmd, args, { observe: true });

  // Before any screenshot, image pixels mean the main display at the default size.
  async function ensureView() {
    if (mapping.view) return;
    const { displays } = await query('displays');
    const d = displays.find((x) => x.main) || displays[0];
    if (!d) throw new Error('No display found.');
    mapping.setView({ rect: d.bounds, ...imageSize(d.bounds, d.scale, maxSize), displayId: d.id });
  }
  const point = async (x, y, sp) => {
    await ensureView();
    return mapping.toPoints(x, y, sp);
  };
  const done = (what, reply) => text(`${what} (${reply.ms} ms).`);

  tool('screenshot', {
    title: 'Screenshot',
    description: 'Take a JPEG screenshot of a display; later coordinates refer to its pixels.',
    inputSchema: {
      displayId: z.number().int().optional().describe('display to capture; default the main display'),
      ocr: z.boolean().optional().describe('also return the text found on screen, with boxes in image pixels'),
    },
    annotations: READ_ONLY,
  }, async ({ displayId, ocr }) => {
    const { displays } = await query('displays');
    const d = displayId === undefined ? (displays.find((x) => x.main) || displays[0]) : displays.find((x) => x.id === displayId);
    if (!d) throw new Error(displayId === undefined ? 'No display found.' : `No display with id ${displayId}.`);
    const size = imageSize(d.bounds, d.scale, maxSize);
    const shot = await look('screenshot', { displayId: d.id, ...size, ...(ocr ? { ocr: true } : {}) });
    mapping.setView({ rect: shot.rect, width: shot.width, height: shot.height, displayId: shot.displayId });
    const lines = [mapping.describe()];
    if (ocr) lines.push(ocrText(shot.ocr || [], mapping));
    return { content: [{ type: 'image', data: shot.data, mimeType: 'image/jpeg' }, { type: 'text', text: lines.join('\n') }] };
  });

  tool('click', {
    title: 'Click',
    description: 'Click at a position (image pixels of the last screenshot unless space is "points").',
    inputSchema: {
      x: coord, y: coord, space, button,
      count: z.number().int().min(1).max(3).optional().describe('1 single, 2 double, 3 triple click'),
      modifiers,
    },
    annotations: ACTS,
  }, async ({ x, y, space: sp, button: b, count, modifiers: mods }, extra) => {
    const p = await point(x, y, sp);
    const r = await act('click', { ...p, ...(b ? { button: b } : {}), ...(count ? { count } : {}), ...(mods ? { modifiers: mods } : {}) }, extra);
    return done(`Clicked at global point (${+p.x.toFixed(2)}, ${+p.y.toFixed(2)})`, r);
  });

  tool('move', {
    title: 'Move the pointer',
    description: 'Move the mouse pointer to a position without clicking.',
    inputSchema: { x: coord, y: coord, space },
    annotations: HARMLESS,
  }, async ({ x, y, space: sp }, extra) => {
    const p = await point(x, y, sp);
    return done(`Moved to global point (${+p.x.toFixed(2)}, ${+p.y.toFixed(2)})`, await act('move', p, extra));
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
  }, async ({ from, to, space: sp, button: b, durationMs, modifiers: mods }, extra) => {
    const a = await point(from[0], from[1], sp);
    const c = await point(to[0], to[1], sp);
    const args = { from: [a.x, a.y], to: [c.x, c.y], ...(b ? { button: b } : {}), ...(durationMs ? { durationMs } : {}), ...(mods ? { modifiers: mods } : {}) };
    const r = await withTimedProgress(extra, durationMs || 300, (sent) => act('drag', args, extra, sent));
    return done('Dragged', r);
  });

  tool('scroll', {
    title: 'Scroll',
    description: 'Scroll by whole lines at a position: dy > 0 scrolls down, dx > 0 right.',
    inputSchema: {
      x: coord, y: coord, space,
      dx: z.number().int().min(-100).max(100).optional(),
      dy: z.number().int().min(-100).max(100).optional(),
    },
    annotations: ACTS,
  }, async ({ x, y, space: sp, dx, dy }, extra) => {
    const p = await point(x, y, sp);
    return done('Scrolled', await act('scroll', { ...p, dx: dx || 0, dy: dy || 0 }, extra));
  });

  tool('type', {
    title: 'Type text',
    description: 'Type text into the focused element; refused into password fields.',
    inputSchema: { text: z.string().min(1).max(10000) },
    annotations: ACTS,
  }, async ({ text: s }, extra) => {
    const chunks = typeChunks(s);
    const send = chunks.length > 1 ? progressSender(extra) : null;
    const total = [...s].length;
    let typed = 0;
    let ms = 0;
    for (const chunk of chunks) {
      try {
        ms += (await act('type', { text: chunk }, extra)).ms;
      } catch (e) {
        throw new Error(typed ? `${e.message} (${typed} of ${total} characters were typed)` : e.message);
      }
      typed += [...chunk].length;
      if (send) await send(typed, total);
    }
    return text(`Typed ${total} characters (${ms} ms).`);
  });

  tool('key', {
    title: 'Press a key',
    description: 'Press and release a named key (e.g. "return", "tab", "a", "f5") with optional modifiers.',
    inputSchema: {
      key: z.string().min(1).describe('key name such as return, escape, tab, space, delete, left, a, 1, f1'),
      modifiers,
      repeat: z.number().int().min(1).max(100).optional().describe('how many times, default 1'),
    },
    annotations: ACTS,
  }, async ({ key, modifiers: mods, repeat }, extra) => done(`Pressed ${[...(mods || []), key].join('+')}`,
    await act('key', { key, ...(mods ? { modifiers: mods } : {}), ...(repeat ? { repeat } : {}) }, extra)));

  tool('hold', {
    title: 'Hold a key',
    description: 'Hold a named key down for a while, then release it.',
    inputSchema: { key: z.string().min(1), ms: z.number().min(10).max(3000).optional().describe('default 500') },
    annotations: ACTS,
  }, async ({ key, ms }, extra) => done(`Held ${key}`,
    await withTimedProgress(extra, ms || 500, (sent) => act('hold', { key, ...(ms ? { ms } : {}) }, extra, sent))));

  tool('wait', {
    title: 'Wait',
    description: 'Wait a while with the hands still; stops at once if the user takes over.',
    inputSchema: { ms: z.number().min(0).max(10000).describe('milliseconds, at most 10000') },
    annotations: HARMLESS,
  }, async ({ ms }, extra) => done('Waited', await withTimedProgress(extra, ms, (sent) => act('wait', { ms }, extra, sent))));

  tool('cursor', {
    title: 'Pointer position',
    description: 'Where the mouse pointer is, in image pixels and global points.',
    inputSchema: {},
    annotations: READ_ONLY,
  }, async () => {
    const c = await look('cursor');
    await ensureView();
    const p = mapping.toImage(c.x, c.y);
    return text(`Pointer at image pixel (${Math.round(p.x)}, ${Math.round(p.y)}), global point (${c.x}, ${c.y}).`);
  });

  tool('windows', {
    title: 'Windows',
    description: 'The on-screen windows, front to back, with owner, title and bounds.',
    inputSchema: {},
    annotations: READ_ONLY,
  }, async () => {
    const { windows } = await look('windows');
    await ensureView();
    return text(windowsText(windows, mapping));
  });

  tool('displays', {
    title: 'Displays',
    description: 'The displays with their bounds in global points and scale.',
    inputSchema: {},
    annotations: READ_ONLY,
  }, async () => {
    const { displays } = await query('displays');
    return text(displaysText(displays, mapping));
  });

  tool('frontmost', {
    title: 'Frontmost application',
    description: 'The application in front: process id, name, bundle id and its top window.',
    inputSchema: {},
    annotations: READ_ONLY,
  }, async () => {
    const { id, ok, ...app } = await look('frontmost');
    return text(Object.keys(app).length ? JSON.stringify(app) : 'No frontmost application.');
  });

  tool('ax_tree', {
    title: 'Accessibility tree',
    description: 'An application\'s user-interface elements as indented text, frames in image pixels.',
    inputSchema: {
      pid: z.number().int().optional().describe('process id; default the frontmost application'),
      maxNodes: z.number().int().min(1).max(2000).optional().describe('default 400'),
      maxDepth: z.number().int().min(1).max(60).optional().describe('default 25'),
    },
    annotations: READ_ONLY,
  }, async ({ pid, maxNodes, maxDepth }) => {
    const target = pid !== undefined ? pid : (await look('frontmost')).pid;
    if (target === undefined) throw new Error('No frontmost application; give a pid.');
    const { nodes } = await look('ax_dump', { pid: target, ...(maxNodes ? { maxNodes } : {}), ...(maxDepth ? { maxDepth } : {}) });
    await ensureView();
    return text(axTree(nodes, mapping));
  });

  tool('ax_focused', {
    title: 'Focused element',
    description: 'The element that has keyboard focus, with its frame in image pixels.',
    inputSchema: {},
    annotations: READ_ONLY,
  }, async () => {
    const { element } = await look('ax_focused');
    await ensureView();
    return text(Object.keys(element).length ? axLine(element, mapping) : 'No focused element.');
  });

  tool('resume', {
    title: 'Resume after a takeover',
    description: 'After the user took over, ask the human whether the agent may use the mouse and keyboard again.',
    inputSchema: {},
    annotations: HARMLESS,
  }, async () => {
    const r = await resumeNow();
    return r.ok ? text(r.text) : failure(r.text);
  });

  if (testCommands) {
    tool('test_user_event', {
      title: 'Test: user input',
      description: 'Test only: post input that the watcher takes for the real user\'s.',
      inputSchema: { kind: z.enum(['key', 'mouse']).optional() },
      annotations: HARMLESS,
    }, async ({ kind }) => {
      await query('test_user_event', { kind: kind || 'mouse' });
      // The watcher's event comes ahead of the reply: a takeover it made is on record before this answers.
      if (session.takeover) await session.takeover;
      return text('Posted.');
    });
  }
}

module.exports = { registerTools, typeChunks };
