'use strict';
// Key names as agents write them, onto the helper's names, on each platform.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');

const { KeyNames, HELPER_KEYS } = require('../lib/keys');

const mac = new KeyNames('mac', {});
const x11 = new KeyNames('x11', {});
const x11Super = new KeyNames('x11', { NUV_CMD_MODIFIER: 'super' });
const sim = new KeyNames('sim', {});

test('common names of other tools are the helper\'s keys, in any case', () => {
  const rows = [
    // written, key, modifiers
    ['Return', 'return', []], ['Enter', 'return', []], ['enter', 'return', []], ['RETURN', 'return', []],
    ['Escape', 'escape', []], ['Esc', 'escape', []], ['Tab', 'tab', []], ['space', 'space', []], [' ', 'space', []],
    ['Page_Down', 'pagedown', []], ['PageDown', 'pagedown', []], ['page-down', 'pagedown', []], ['Next', 'pagedown', []],
    ['PageUp', 'pageup', []], ['Page_Up', 'pageup', []], ['Prior', 'pageup', []],
    ['F5', 'f5', []], ['f12', 'f12', []], ['F20', 'f20', []],
    ['Delete', 'delete', []], ['Del', 'delete', []], ['BackSpace', 'backspace', []], ['Backspace', 'backspace', []],
    ['ArrowLeft', 'left', []], ['Up', 'up', []], ['Home', 'home', []], ['End', 'end', []],
    ['KP_Enter', 'kp_enter', []], ['Caps_Lock', 'capslock', []],
    ['A', 'a', []], ['7', '7', []], ['minus', '-', []], ['-', '-', []], ['comma', ',', []], ['\\', '\\', []],
    ['ctrl+s', 's', ['ctrl']], ['Ctrl+S', 's', ['ctrl']], ['control+s', 's', ['ctrl']],
    ['shift+Tab', 'tab', ['shift']], ['ctrl+shift+t', 't', ['ctrl', 'shift']], ['ctrl + shift + T', 't', ['ctrl', 'shift']],
    ['alt+F4', 'f4', ['alt']], ['option+left', 'left', ['alt']], ['cmd+a', 'a', ['cmd']], ['command+q', 'q', ['cmd']],
    ['ctrl+-', '-', ['ctrl']], ['shift', 'shift', []], ['Control_L', 'ctrl', []],
  ];
  for (const [written, key, modifiers] of rows) {
    for (const names of [mac, x11, sim]) assert.deepEqual(names.parse(written), { key, modifiers }, `${names.platform}: ${written}`);
  }
  // Every name of the helper is its own name.
  for (const k of HELPER_KEYS) assert.equal(mac.parse(k).key, k, k);
});

test('super, meta and win are cmd on macOS; on X11 the Super key, never the helper\'s cmd (Control there)', () => {
  for (const written of ['super+l', 'meta+l', 'win+l', 'Super_L+l']) {
    assert.deepEqual(mac.parse(written), { key: 'l', modifiers: ['cmd'] }, written);
    assert.deepEqual(sim.parse(written), { key: 'l', modifiers: ['cmd'] }, written);
    // The helper presses Super for fn while its cmd is Control, and for cmd once that is Super.
    assert.deepEqual(x11.parse(written), { key: 'l', modifiers: ['fn'] }, written);
    assert.deepEqual(x11Super.parse(written), { key: 'l', modifiers: ['cmd'] }, written);
  }
  assert.deepEqual(x11.parse('ctrl+c'), { key: 'c', modifiers: ['ctrl'] });
  assert.deepEqual(x11.parse('c', ['Control', 'ctrl']), { key: 'c', modifiers: ['ctrl'] }, 'each modifier once');
  assert.equal(x11.parse('super').key, 'fn');
  assert.equal(x11Super.parse('super').key, 'cmd');
  assert.throws(() => x11.parse('fn+f1'), { message: /^fn has no key on X11/ });
  assert.deepEqual(mac.parse('fn+f1'), { key: 'f1', modifiers: ['fn'] });
});

test('bad names are refused with a short quote', () => {
  const rows = [
    ['hyper+a', /^unknown modifier "hyper"/], ['ctrl+enterr', /^unknown key "enterr"; call key_names/],
    ['ctrl+', /^malformed key combination/], ['+a', /^malformed key combination/], ['', /^missing key/],
    ['k'.repeat(65), /^key name too long \(at most 64 characters\): "k{32}\.\.\." \(65 characters\)$/],
    ['k'.repeat(1 << 20), /^key name too long/],
  ];
  for (const [written, message] of rows) {
    assert.throws(() => mac.parse(written), (e) => message.test(e.message) && e.message.length < 200, written.slice(0, 20));
  }
});

test('the table holds exactly the helper\'s own key names', () => {
  const bin = process.env.NUV_BIN_DIR || path.resolve(__dirname, '..', '..', 'build', 'bin');
  const out = execFileSync(path.join(bin, 'nuv-mac-input'), { input: '{"id":1,"cmd":"keys"}\n', env: { ...process.env, NUV_PLATFORM: 'sim' } });
  const reply = out.toString().split('\n').filter(Boolean).map((l) => JSON.parse(l)).find((m) => m.id === 1);
  assert.deepEqual([...HELPER_KEYS].sort(), reply.keys);
});
