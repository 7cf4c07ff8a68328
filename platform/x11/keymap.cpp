// Keys for symbols: the layout's own key where it gives the symbol unmodified in the current group,
// else a scratch key (one without symbols in the layout) remapped for the moment. Clients read the
// keyboard map lazily, when they translate a key press, so a scratch key is never remapped within
// REUSE_GAP_S of its last press and the map is put back only once typing has paused.
#include "keymap.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <xkbcommon/xkbcommon.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace plat::x11 {
namespace {

constexpr double REUSE_GAP_S = 0.1;
const char* const RECORD_PROPERTY = "_NUV_INPUT_SCRATCH_KEYS";

bool isKeypad(unsigned long sym) { return sym >= XK_KP_Space && sym <= XK_KP_Equal; }

// A scratch mapping as we write it: one symbol everywhere, or its lower and upper case alternating.
bool looksLikeOurs(const KeySym* syms, int n) {
  KeySym first = 0, second = 0;
  for (int i = 0; i < n; ++i) {
    if (!syms[i]) continue;
    KeySym& slot = (i % 2 == 0) ? first : second;
    if (!slot) slot = syms[i];
    if (syms[i] != slot) return false;
  }
  if (!first) return false;
  if (!second || second == first) return true;
  KeySym lower, upper;
  XConvertCase(first, &lower, &upper);
  return lower == first && upper == second;
}

void sleepSeconds(double s) {
  if (s > 0) usleep(useconds_t(s * 1e6));
}

}  // namespace

Keymap::Keymap(Display* dpy) : dpy_(dpy) {
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(dpy_, &opcode, &eventBase_, &error, &major, &minor)) {
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy_, XkbUseCoreKbd, mask, mask);
  }
  int minKey = 8, maxKey = 255;
  XDisplayKeycodes(dpy_, &minKey, &maxKey);
  if (KeySym* syms = XGetKeyboardMapping(dpy_, KeyCode(minKey), 1, &keysymsPerKeycode_)) XFree(syms);
  if (keysymsPerKeycode_ < 2) keysymsPerKeycode_ = 2;
}

void Keymap::refresh() {
  // Map changes reach us as events on this connection: our own scratch remaps (ignored), another
  // client's (setxkbmap, xmodmap), or the server handing the core keyboard to another device
  // (a new keyboard notification even when nothing changed); the map is then read again.
  while (XPending(dpy_)) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (!eventBase_ || ev.type != eventBase_) continue;
    auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
    if (xkb->any.xkb_type == XkbNewKeyboardNotify) {
      stale_ = true;
    } else if (xkb->any.xkb_type == XkbMapNotify) {
      const XkbMapNotifyEvent& m = xkb->map;
      bool ours = m.num_key_syms >= 1 && !(m.changed & XkbModifierMapMask);
      for (int k = 0; ours && k < m.num_key_syms; ++k) ours = isScratch(m.first_key_sym + k);
      if (!ours) stale_ = true;
    }
  }
  if (!stale_ && desc_) return;
  if (desc_) XkbFreeKeyboard(desc_, 0, True);
  desc_ = XkbGetMap(dpy_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
  stale_ = false;
  // A scratch key whose symbol another client replaced is no longer ours to put back.
  for (auto it = mapped_.begin(); it != mapped_.end();) {
    KeySym lower = it->second.keysym, upper;
    if (it->second.cased) XConvertCase(it->second.keysym, &lower, &upper);
    const bool still = desc_ && XkbKeyNumSyms(desc_, it->first) > 0 && XkbKeySymEntry(desc_, it->first, 0, 0) == lower;
    it = still ? std::next(it) : mapped_.erase(it);
  }
  symKeys_.clear();
  charKeys_.clear();
  pool_.clear();
  if (!desc_) return;
  // Scratch keys from the top down; key code 8 is left alone, some clients treat it specially.
  for (int kc = desc_->max_key_code; kc > desc_->min_key_code && kc > 8; --kc) {
    const bool free = XkbKeyNumSyms(desc_, kc) == 0 && !(desc_->map->modmap && desc_->map->modmap[kc]);
    if (free || mapped_.count(kc)) pool_.push_back(kc);
  }
  writeRecord();
}

int Keymap::currentGroup() {
  XkbStateRec st{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return 0;
  return st.group;
}

bool Keymap::capsLocked() {
  XkbStateRec st{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return false;
  return (st.locked_mods & LockMask) != 0;
}

// The group a key shows in `group`, by the key's own rule for groups it does not have; -1 for none.
int Keymap::groupOf(int kc, int group) const {
  const int n = XkbKeyNumGroups(desc_, kc);
  if (n <= 0) return -1;
  if (group < n) return group;
  const unsigned char info = XkbKeyGroupInfo(desc_, kc);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange: return n - 1;
    case XkbRedirectIntoRange: {
      const int g = XkbOutOfRangeGroupNumber(info);
      return g < n ? g : 0;
    }
    default: return group % n;
  }
}

int Keymap::layoutKeyFor(unsigned long keysym) {
  refresh();
  if (!desc_) return 0;
  const int group = currentGroup();
  auto [it, fresh] = symKeys_.try_emplace(group);
  if (fresh) {
    for (int kc = desc_->min_key_code; kc <= desc_->max_key_code; ++kc) {
      if (isScratch(kc)) continue;
      const int g = groupOf(kc, group);
      if (g < 0) continue;
      if (KeySym sym = XkbKeySymEntry(desc_, kc, 0, g)) it->second.emplace(sym, kc);
    }
  }
  auto found = it->second.find(keysym);
  return found == it->second.end() ? 0 : found->second;
}

int Keymap::layoutKeyForChar(char32_t cp) {
  refresh();
  if (!desc_) return 0;
  const int group = currentGroup();
  auto [it, fresh] = charKeys_.try_emplace(group);
  if (fresh) {
    for (int kc = desc_->min_key_code; kc <= desc_->max_key_code; ++kc) {
      if (isScratch(kc)) continue;
      const int g = groupOf(kc, group);
      if (g < 0) continue;
      const KeySym sym = XkbKeySymEntry(desc_, kc, 0, g);
      if (!sym || isKeypad(sym)) continue;
      const uint32_t c = xkb_keysym_to_utf32(uint32_t(sym));
      if (c >= 0x20 && c != 0x7f) it->second.emplace(char32_t(c), kc);
    }
  }
  auto found = it->second.find(cp);
  return found == it->second.end() ? 0 : found->second;
}

int Keymap::anyKeyFor(unsigned long keysym) {
  refresh();
  if (!desc_) return 0;
  for (int kc = desc_->min_key_code; kc <= desc_->max_key_code; ++kc) {
    if (isScratch(kc)) continue;
    for (int g = 0; g < XkbKeyNumGroups(desc_, kc); ++g)
      if (XkbKeySymEntry(desc_, kc, 0, g) == keysym) return kc;
  }
  return 0;
}

int Keymap::modifierKey(int modIndex, unsigned long preferredKeysym) {
  const int kc = anyKeyFor(preferredKeysym);
  if (!desc_ || !desc_->map->modmap) return kc;
  const unsigned char bit = (unsigned char)(1u << modIndex);
  if (kc && (desc_->map->modmap[kc] & bit)) return kc;
  for (int k = desc_->min_key_code; k <= desc_->max_key_code; ++k)
    if (desc_->map->modmap[k] & bit) return k;
  return kc;
}

bool Keymap::isScratch(int keycode) const {
  return std::find(pool_.begin(), pool_.end(), keycode) != pool_.end();
}

int Keymap::scratchFor(unsigned long keysym, bool cased) {
  refresh();
  for (auto& [kc, s] : mapped_)
    if (s.keysym == keysym && s.cased == cased) return kc;
  // The free key used longest ago; never one that is held.
  int best = 0;
  double bestUse = 0;
  for (int kc : pool_) {
    auto m = mapped_.find(kc);
    if (m != mapped_.end() && m->second.held) continue;
    const double use = lastUse_.count(kc) ? lastUse_[kc] : 0;
    if (!best || use < bestUse) best = kc, bestUse = use;
  }
  if (!best) return 0;
  sleepSeconds(bestUse + REUSE_GAP_S - systemUptime());
  remap(best, keysym, cased);
  return best;
}

void Keymap::remap(int kc, unsigned long keysym, bool cased) {
  std::vector<KeySym> syms(size_t(keysymsPerKeycode_), keysym);
  if (cased) {
    KeySym lower, upper;
    XConvertCase(keysym, &lower, &upper);
    for (size_t i = 0; i < syms.size(); ++i) syms[i] = (i % 2 == 0) ? lower : upper;
  }
  const bool added = !mapped_.count(kc);
  XChangeKeyboardMapping(dpy_, kc, keysymsPerKeycode_, syms.data(), 1);
  mapped_[kc] = Scratch{keysym, cased, 0, false};
  if (added) writeRecord();
  // The server has the new symbols before the press that follows on this connection.
  XSync(dpy_, False);
}

void Keymap::pressed(int keycode, bool held) {
  const double now = systemUptime();
  lastPress_ = now;
  auto it = mapped_.find(keycode);
  if (it == mapped_.end()) return;
  lastUse_[keycode] = now;
  if (held) it->second.held = true;
}

void Keymap::released(int keycode) {
  auto it = mapped_.find(keycode);
  if (it == mapped_.end()) return;
  it->second.held = false;
  lastUse_[keycode] = systemUptime();
}

void Keymap::restore(double minAge) {
  refresh();
  double newest = 0;
  for (auto& [kc, s] : mapped_)
    if (!s.held) newest = std::max(newest, lastUse_[kc]);
  sleepSeconds(newest + minAge - systemUptime());
  // Neighbouring keys go back in one request: every client, the window manager among them,
  // reads the keyboard map again on each change it hears of.
  std::vector<int> codes;
  for (auto it = mapped_.begin(); it != mapped_.end();) {
    if (it->second.held) {
      ++it;
      continue;
    }
    codes.push_back(it->first);
    it = mapped_.erase(it);
  }
  if (codes.empty()) return;
  std::vector<KeySym> none;
  for (size_t i = 0; i < codes.size();) {
    size_t j = i + 1;
    while (j < codes.size() && codes[j] == codes[j - 1] + 1) ++j;
    none.assign(size_t(keysymsPerKeycode_) * (j - i), NoSymbol);
    XChangeKeyboardMapping(dpy_, codes[i], keysymsPerKeycode_, none.data(), int(j - i));
    i = j;
  }
  writeRecord();
  XSync(dpy_, False);
}

// The scratch keys mapped now, on the root window, so that a run killed in the middle of typing
// can be tidied after by the next one: our process id, then the key codes.
void Keymap::writeRecord() {
  const Window root = DefaultRootWindow(dpy_);
  const Atom prop = XInternAtom(dpy_, RECORD_PROPERTY, False);
  if (mapped_.empty()) {
    XDeleteProperty(dpy_, root, prop);
    return;
  }
  std::vector<long> data{long(getpid())};
  for (auto& [kc, s] : mapped_) data.push_back(kc);
  XChangeProperty(dpy_, root, prop, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

void Keymap::cleanupLeftovers() {
  const Window root = DefaultRootWindow(dpy_);
  const Atom prop = XInternAtom(dpy_, RECORD_PROPERTY, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, root, prop, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data) {
    return;
  }
  std::vector<long> record(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  XFree(data);
  if (format != 32 || record.empty()) return;
  const pid_t owner = pid_t(record[0]);
  // Another helper still running on this display keeps its keys.
  if (owner != getpid() && (kill(owner, 0) == 0 || errno == EPERM)) return;
  std::vector<KeySym> none(size_t(keysymsPerKeycode_), NoSymbol);
  for (size_t i = 1; i < record.size(); ++i) {
    const int kc = int(record[i]);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy_, KeyCode(kc), 1, &per);
    if (!syms) continue;
    // Only what we would have written: a new layout since then owns the key now.
    if (looksLikeOurs(syms, per)) XChangeKeyboardMapping(dpy_, kc, keysymsPerKeycode_, none.data(), 1);
    XFree(syms);
  }
  XDeleteProperty(dpy_, root, prop);
  XSync(dpy_, False);
  stale_ = true;
}

}  // namespace plat::x11
