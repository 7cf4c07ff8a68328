'use strict';
// The MCP Inspector's command line, a client no one here wrote, against the server on the
// simulated desktop.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFile } = require('child_process');
const { promisify } = require('util');

const { jpegSize, SERVER } = require('./support');

const CLI = path.join(path.dirname(require.resolve('@modelcontextprotocol/inspector-cli/package.json')), 'build', 'index.js');

async function inspector(...args) {
  const env = { ...process.env, NUV_PLATFORM: 'sim' };
  delete env.NUV_MAC_INPUT_TEST;
  const { stdout } = await promisify(execFile)(process.execPath, [CLI, process.execPath, SERVER, '--platform', 'sim', ...args],
    // It looks for its own package.json from the working directory: run it from its own folder.
    { env, cwd: path.dirname(CLI), maxBuffer: 64 << 20 });
  return JSON.parse(stdout);
}

test('the Inspector lists the tools and takes a screenshot', async () => {
  const { tools } = await inspector('--method', 'tools/list');
  assert.deepEqual(tools.map((t) => t.name).sort(), ['ax_focused', 'ax_tree', 'click', 'cursor', 'displays', 'drag',
    'focus_window', 'frontmost', 'hold', 'key', 'key_names', 'mouse_down', 'mouse_up', 'move', 'resume', 'screenshot',
    'scroll', 'type', 'wait', 'windows', 'zoom']);

  const shot = await inspector('--method', 'tools/call', '--tool-name', 'screenshot');
  assert.ok(!shot.isError);
  const [image, text] = shot.content;
  assert.equal(image.type, 'image');
  assert.deepEqual(jpegSize(Buffer.from(image.data, 'base64')), { width: 1280, height: 800 });
  assert.match(text.text, /image is 1280x800 pixels/);
});
