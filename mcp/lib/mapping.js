'use strict';
// Image pixels of the last screenshot to global points and back. A view is what one screenshot
// showed: the rectangle in global points and the image's size in pixels.

const DEFAULT_SCREENSHOT_SIZE = 1280;

// The image size a screenshot of `rect` gets: the display's own pixels, the longer side at most
// `maxSize`.
function imageSize(rect, scale, maxSize) {
  const s = Math.min(scale > 0 ? scale : 1, maxSize / Math.max(rect.w, rect.h, 1));
  return { width: Math.max(1, Math.round(rect.w * s)), height: Math.max(1, Math.round(rect.h * s)) };
}

class Mapping {
  constructor() {
    this.view = null;  // {rect, width, height, displayId}
  }

  setView(view) {
    this.view = { rect: { ...view.rect }, width: view.width, height: view.height, displayId: view.displayId };
  }

  get factors() {
    const { rect, width, height } = this.view;
    return { fx: rect.w / width, fy: rect.h / height };
  }

  toPoints(x, y, space) {
    if (space === 'points') return { x, y };
    const { rect } = this.view;
    const { fx, fy } = this.factors;
    return { x: rect.x + x * fx, y: rect.y + y * fy };
  }

  toImage(x, y) {
    const { rect } = this.view;
    const { fx, fy } = this.factors;
    return { x: (x - rect.x) / fx, y: (y - rect.y) / fy };
  }

  rectToImage(r) {
    const { fx, fy } = this.factors;
    const p = this.toImage(r.x, r.y);
    return { x: Math.round(p.x), y: Math.round(p.y), w: Math.round(r.w / fx), h: Math.round(r.h / fy) };
  }

  describe() {
    const { rect, width, height, displayId } = this.view;
    const { fx, fy } = this.factors;
    const f = (v) => +v.toFixed(6);
    const factor = Math.abs(fx - fy) < 1e-9 ? `${f(fx)}` : `${f(fx)} (x) and ${f(fy)} (y)`;
    return `Display ${displayId}: the image is ${width}x${height} pixels and shows the rectangle ` +
      `x=${rect.x} y=${rect.y} w=${rect.w} h=${rect.h} in global points; one image pixel is ${factor} points. ` +
      'Coordinates given to the tools are pixels of this image unless space is "points" ' +
      `(global point = rectangle origin + pixel x ${factor}).`;
  }
}

// Whether a global point lies on one of the displays (right and bottom edges excluded).
const onDisplay = (p, displays) => displays.some(({ bounds: b }) => p.x >= b.x && p.x < b.x + b.w && p.y >= b.y && p.y < b.y + b.h);

// The smallest rectangle holding every display.
function desktopBounds(displays) {
  const xs = displays.map((d) => d.bounds.x), ys = displays.map((d) => d.bounds.y);
  const x = Math.min(...xs), y = Math.min(...ys);
  const w = Math.max(...displays.map((d) => d.bounds.x + d.bounds.w)) - x;
  const h = Math.max(...displays.map((d) => d.bounds.y + d.bounds.h)) - y;
  return { x, y, w, h };
}

const fmtRect = (r) => `[${Math.round(r.x)},${Math.round(r.y)} ${Math.round(r.w)}x${Math.round(r.h)}]`;

module.exports = { Mapping, imageSize, fmtRect, onDisplay, desktopBounds, DEFAULT_SCREENSHOT_SIZE };
