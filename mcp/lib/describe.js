'use strict';
// Helper replies as compact text for a model, positions in image pixels of the last screenshot.
const { fmtRect } = require('./mapping');

const q = (s) => JSON.stringify(s);

function axLine(node, mapping, indent = '') {
  const parts = [node.role || '?'];
  if (node.subrole) parts[0] += `/${node.subrole}`;
  if (node.title) parts.push(q(node.title));
  if (node.description) parts.push(`desc=${q(node.description)}`);
  if (node.placeholder) parts.push(`placeholder=${q(node.placeholder)}`);
  if (node.value !== undefined) parts.push(`value=${q(node.value)}`);
  if (node.frame) parts.push(fmtRect(mapping.rectToImage(node.frame)));
  if (node.enabled === false) parts.push('disabled');
  if (node.focused) parts.push('focused');
  if (node.pid !== undefined) parts.push(`pid=${node.pid}`);
  return indent + parts.join(' ');
}

function axTree(nodes, mapping) {
  if (!nodes.length) return 'No accessibility elements (unknown process, no windows, or no access).';
  return nodes.map((n) => axLine(n, mapping, '  '.repeat(n.depth))).join('\n');
}

const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

function windowsText(windows, mapping) {
  if (!windows.length) return 'No windows on screen.';
  return windows.map((w) => {
    const name = [w.owner, w.title].filter(Boolean).map(q).join(' ');
    const shown = overlaps(w.bounds, mapping.view.rect) ? '' : ' (outside the last screenshot)';
    return `window ${w.id} pid ${w.pid}${name ? ` ${name}` : ''} layer ${w.layer}: ` +
      `image ${fmtRect(mapping.rectToImage(w.bounds))}${shown}, points ${fmtRect(w.bounds)}${w.onScreen ? '' : ', off screen'}`;
  }).join('\n');
}

function displaysText(displays, mapping) {
  return displays.map((d) => `display ${d.id}${d.main ? ' (main)' : ''}: points ${fmtRect(d.bounds)}, ` +
    `scale ${d.scale}${mapping.view && mapping.view.displayId === d.id ? ', shown by the last screenshot' : ''}`).join('\n');
}

function ocrText(boxes, mapping) {
  if (!boxes.length) return 'Text found: none.';
  return ['Text found (boxes in image pixels):', ...boxes.map((b) =>
    `${fmtRect(mapping.rectToImage(b))} ${q(b.text)} (confidence ${b.confidence.toFixed(2)})`)].join('\n');
}

module.exports = { axLine, axTree, windowsText, displaysText, ocrText };
