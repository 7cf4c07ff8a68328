'use strict';
// Keys as agents write them ("ctrl+s", "Return", "Page_Down", "super+l") onto the helper's names
// ("return", "pagedown", modifiers "cmd", "shift", "alt", "ctrl", "fn"). Names are matched without
// case, and longer names also without "_", "-" and blanks, so "Page_Down", "PageDown" and
// "page-down" are one name.

const KEY_MAX_CHARS = 64;

// The helper's own names (its `keys` answer), modifiers included.
const HELPER_KEYS = [
  ...'abcdefghijklmnopqrstuvwxyz0123456789',
  '=', '-', ']', '[', "'", ';', '\\', ',', '/', '.', '`',
  'return', 'tab', 'space', 'backspace', 'escape', 'cmd', 'shift', 'capslock', 'alt', 'ctrl', 'fn', 'kp_enter',
  ...Array.from({ length: 20 }, (_, i) => `f${i + 1}`),
  'home', 'pageup', 'delete', 'end', 'pagedown', 'left', 'right', 'down', 'up',
];

// Other tools' names for the helper's keys.
const ALIASES = {
  return: ['enter', 'ret', 'cr', 'linefeed', 'newline'],
  escape: ['esc'],
  backspace: ['back_space', 'bksp', 'bs'],
  delete: ['del', 'forward_delete', 'forwarddelete', 'deleteforward'],
  tab: [],
  space: ['spacebar', ' '],
  pageup: ['page_up', 'pgup', 'prior'],
  pagedown: ['page_down', 'pgdn', 'next'],
  up: ['arrowup', 'arrow_up', 'uparrow'],
  down: ['arrowdown', 'arrow_down', 'downarrow'],
  left: ['arrowleft', 'arrow_left', 'leftarrow'],
  right: ['arrowright', 'arrow_right', 'rightarrow'],
  home: [],
  end: [],
  capslock: ['caps_lock', 'caps'],
  kp_enter: ['kpenter', 'keypad_enter', 'numpad_enter', 'numpadenter'],
  '=': ['equal', 'equals'],
  '-': ['minus', 'hyphen'],
  '[': ['bracketleft', 'leftbracket'],
  ']': ['bracketright', 'rightbracket'],
  "'": ['apostrophe', 'quote', 'singlequote'],
  ';': ['semicolon'],
  '\\': ['backslash'],
  ',': ['comma'],
  '/': ['slash'],
  '.': ['period', 'dot'],
  '`': ['grave', 'backtick', 'backquote'],
};

// Modifier names onto the helper's; `super` is filled in per platform (see superModifier).
const MODIFIER_ALIASES = {
  ctrl: ['ctrl', 'control', 'ctl', 'control_l', 'control_r', 'ctrl_l', 'ctrl_r'],
  shift: ['shift', 'shift_l', 'shift_r'],
  alt: ['alt', 'option', 'opt', 'alt_l', 'alt_r'],
  cmd: ['cmd', 'command'],
  fn: ['fn', 'function'],
};
const SUPER_NAMES = ['super', 'meta', 'win', 'windows', 'mod4', 'super_l', 'super_r', 'meta_l', 'meta_r'];

const normal = (s) => {
  const lower = s.toLowerCase();
  return lower.length > 1 ? lower.replace(/[_\- ]/g, '') : lower;
};

// The helper's modifier for the Super (Windows, Meta) key: "cmd" on macOS and the simulated
// desktop; on X11 "fn", which the helper presses as Super while its "cmd" is Control (the
// default), or "cmd" when NUV_CMD_MODIFIER=super makes that one Super.
function superModifier(platform, env = process.env) {
  if (platform !== 'x11') return 'cmd';
  return env.NUV_CMD_MODIFIER === 'super' ? 'cmd' : 'fn';
}

// The system's own platform, as the helper picks it.
function platformOf(platform, env = process.env) {
  if (platform) return platform;
  if (env.NUV_PLATFORM) return env.NUV_PLATFORM;
  return process.platform === 'darwin' ? 'mac' : 'x11';
}

const NO_FN = 'fn has no key on X11 (super, meta and win give the Super key)';

class KeyNames {
  constructor(platform, env = process.env) {
    this.platform = platformOf(platform, env);
    this.superMod = superModifier(this.platform, env);
    this.keys = new Map();
    for (const k of HELPER_KEYS) this.keys.set(normal(k), k);
    for (const [k, names] of Object.entries(ALIASES)) for (const n of names) this.keys.set(normal(n), k);
    this.mods = new Map();
    for (const [m, names] of Object.entries(MODIFIER_ALIASES)) for (const n of names) this.mods.set(normal(n), m);
    for (const n of SUPER_NAMES) this.mods.set(normal(n), this.superMod);
    // On X11 the helper's fn may stand for Super: an agent's own fn has no key there.
    if (this.platform === 'x11') for (const n of MODIFIER_ALIASES.fn) this.mods.set(normal(n), null);
  }

  // The helper's modifier for a name, or an Error.
  modifier(name) {
    const n = normal(String(name).trim());
    if (!this.mods.has(n)) return new Error(`unknown modifier ${quote(name)}; modifiers: ctrl, shift, alt, cmd, super (meta, win), fn`);
    const m = this.mods.get(n);
    return m || new Error(NO_FN);
  }

  // Modifier names onto the helper's, each once; throws an Error for the model.
  parseModifiers(names) {
    const out = [];
    for (const name of names) {
      const m = this.modifier(name);
      if (m instanceof Error) throw m;
      if (!out.includes(m)) out.push(m);
    }
    return out;
  }

  // One key of a combination: a key name, or a modifier pressed as a key.
  key(name) {
    const n = normal(name.trim() || name);
    if (this.keys.has(n)) return this.keys.get(n);
    if (this.mods.has(n)) return this.mods.get(n) || new Error(NO_FN);
    return new Error(`unknown key ${quote(name)}; call key_names for the names`);
  }

  // "ctrl+shift+t" and extra modifier names onto { key, modifiers } in the helper's names; throws
  // an Error whose message is for the model.
  parse(combo, extraModifiers = []) {
    if (typeof combo !== 'string' || !combo) throw new Error('missing key');
    if (combo.length > KEY_MAX_CHARS) throw new Error(`key name too long (at most ${KEY_MAX_CHARS} characters): ${quote(combo)}`);
    // "+" separates, except as the last character of "ctrl++" or on its own.
    let parts = combo.split('+');
    if (combo.endsWith('++')) parts = [...combo.slice(0, -2).split('+'), '+'];
    if (combo === '+') parts = ['+'];
    parts = parts.map((p) => p.trim() || p);
    if (parts.some((p) => p === '')) throw new Error(`malformed key combination ${quote(combo)}`);
    const last = parts.pop();
    const modifiers = this.parseModifiers([...extraModifiers, ...parts]);
    const key = last === '+' ? new Error('unknown key "+"; use shift with "=" on a US layout') : this.key(last);
    if (key instanceof Error) throw key;
    return { key, modifiers };
  }

  // The names for the model: the helper's keys with their aliases, and the modifiers.
  describe() {
    const rows = HELPER_KEYS.filter((k) => !Object.prototype.hasOwnProperty.call(MODIFIER_ALIASES, k))
      .map((k) => (ALIASES[k] && ALIASES[k].length ? `${k} (${ALIASES[k].filter((a) => a !== ' ').join(', ')})` : k));
    const x11 = this.platform === 'x11';
    const sup = `super (meta, win: ${x11 ? 'the Super key' : 'cmd'})`;
    const cmd = !x11 ? 'cmd (command)' : this.superMod === 'cmd' ? 'cmd (command: Super)' : 'cmd (command: Control, the shortcut key)';
    return [
      'Keys (case does not matter; "_", "-" and blanks inside longer names neither): ' + rows.join(', ') + '.',
      `Modifiers: ctrl (control), shift, alt (option), ${cmd}, ${sup}${x11 ? '' : ', fn'}; a modifier alone is a key too.`,
      'Combinations join them with "+": ctrl+s, shift+Tab, ctrl+shift+t.',
    ].join('\n');
  }
}

function quote(s) {
  const t = String(s);
  return JSON.stringify(t.length > 32 ? `${t.slice(0, 32)}...` : t) + (t.length > 32 ? ` (${t.length} characters)` : '');
}

module.exports = { KeyNames, HELPER_KEYS, KEY_MAX_CHARS, platformOf, superModifier };
