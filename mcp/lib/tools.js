'use strict';
// The tools: one registration each, with a schema, a one-line description for a model and
// annotations. Helper failures come back as tool errors with the helper's text.
const z = require('zod');

const { imageSize, onDisplay, desktopBounds } = require('./mapping');
const { registerHands } = require('./hands');
const { KeyNames } = require('./keys');
const { axLine, axTree, windowsText, displaysText, ocrText } = require('./describe');
const { progressSender, withTimedProgress } = require('./progress');

const READ_ONLY = { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false };
const ACTS = { readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: true };
const HARMLESS = { readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: false };

const coord = z.number().finite();

const TYPE_CHUNK = 40;  // code points a helper request types at most; the helper takes up to 200 characters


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
const AUDITED = new Set(['click', 'move', 'drag', 'scroll', 'type', 'key', 'hold', 'wait', 'mouse_down', 'mouse_up', 'focus_window']);

function registerTools(server, { session, mapping, maxSize, resumeNow, testCommands, audit, platform }) {
  const keys = new KeyNames(platform);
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
  // The global point for (x, y) in `sp`, refused when it is on no display (the backends would
  // clamp it to a screen edge, and the agent would act somewhere it did not mean); `text` says
  // where it is for the reply.
  const point = async (x, y, sp) => {
    await ensureView();
    const p = mapping.toPoints(x, y, sp);
    const { displays } = await query('displays');
    const n = (v) => +v.toFixed(2);
    if (!onDisplay(p, displays)) {
      const b = displays.length ? desktopBounds(displays) : null;
      const desk = b ? `the desktop spans x ${b.x} to ${b.x + b.w} and y ${b.y} to ${b.y + b.h} in global points` : 'there is no display';
      throw new Error(sp === 'points'
        ? `Global point (${n(x)}, ${n(y)}) is outside every display: ${desk}.`
        : `Pixel (${n(x)}, ${n(y)}) is outside every display: the last screenshot is ${mapping.view.width}x${mapping.view.height} ` +
          `pixels (x 0 to ${mapping.view.width - 1}, y 0 to ${mapping.view.height - 1}), and ${desk}.`);
    }
    const img = sp === 'points' ? '' : `image pixel (${n(x)}, ${n(y)}), `;
    return { x: p.x, y: p.y, text: `${img}global point (${n(p.x)}, ${n(p.y)})` };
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

  tool('zoom', {
    title: 'Zoom',
    description: 'A screenshot of a region at a chosen size; later coordinates refer to its pixels.',
    inputSchema: {
      region: z.tuple([coord, coord, z.number().positive(), z.number().positive()])
        .describe('[x, y, width, height] in pixels of the last screenshot (or points with space "points")'),
      space: z.enum(['image', 'points']).optional().describe('"image" (default) or "points"'),
      size: z.number().int().min(16).max(4096).optional().describe(`the image's longer side in pixels, default ${maxSize}`),
    },
    annotations: READ_ONLY,
  }, async ({ region: [x, y, w, h], space: sp, size = maxSize }) => {
    await ensureView();
    const a = mapping.toPoints(x, y, sp), c = mapping.toPoints(x + w, y + h, sp);
    const rect = { x: a.x, y: a.y, w: c.x - a.x, h: c.y - a.y };
    const s = size / Math.max(rect.w, rect.h);
    const shot = await look('screenshot', { rect, width: Math.max(1, Math.round(rect.w * s)), height: Math.max(1, Math.round(rect.h * s)) });
    mapping.setView({ rect: shot.rect, width: shot.width, height: shot.height, displayId: shot.displayId });
    return { content: [{ type: 'image', data: shot.data, mimeType: 'image/jpeg' }, { type: 'text', text: mapping.describe() }] };
  });

  registerHands({ tool, act, query, point, done, keys });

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
