// Keys for symbols: the layout's own key where the current group gives the symbol (Shift for a
// second level), else a scratch key (one without symbols in the layout) mapped for the moment.
// Every map change makes each client read the map again (window managers grab their bindings
// anew), so a text's symbols go onto the scratch keys together, both shift levels of each, in one
// XKB request. Clients read the map when they translate a key press, which may be well after we
// sent it, so a scratch key we pressed is changed only once the focused client has caught up.
#include "keymap.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include <xkbcommon/xkbcommon.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace plat::x11 {
namespace {

// The fallback where the focused client does not answer a ping: this long after the last press.
constexpr double REUSE_GAP_S = 0.1;
constexpr double PING_TIMEOUT_S = 2.0;
const char* const RECORD_PROPERTY = "_NUV_INPUT_SCRATCH_KEYS";

bool isKeypad(unsigned long sym) { return sym >= XK_KP_Space && sym <= XK_KP_Equal; }

char32_t charOf(unsigned long sym) {
  if (!sym || isKeypad(sym)) return 0;
  const uint32_t c = xkb_keysym_to_utf32(uint32_t(sym));
  return (c >= 0x20 && c != 0x7f) ? char32_t(c) : 0;
}

// A scratch mapping as we write it: one symbol on every level, or two on the two shift levels.
bool looksLikeOurs(const KeySym* syms, int n) {
  KeySym first = 0, second = 0;
  for (int i = 0; i < n; ++i) {
    if (!syms[i]) continue;
    KeySym& slot = (i % 2 == 0) ? first : second;
    if (!slot) slot = syms[i];
    if (syms[i] != slot) return false;
  }
  return first != 0;
}

void sleepSeconds(double s) { sleepFor(s); }

}  // namespace

Keymap::Keymap(Display* dpy) : dpy_(dpy) {
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(dpy_, &opcode, &eventBase_, &error, &major, &minor)) {
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy_, XkbUseCoreKbd, mask, mask);
  }
}

// Map changes reach us as events on this connection: ours, another client's (setxkbmap,
// xmodmap, another helper), or the server handing the core keyboard to another device (a new
// keyboard notification even when nothing changed); the map is then read again.
void Keymap::drainEvents() {
  while (XPending(dpy_)) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (eventBase_ && ev.type == eventBase_) stale_ = true;
  }
}

void Keymap::refresh() {
  drainEvents();
  if (!stale_ && desc_) return;
  reread();
}

void Keymap::reread() {
  if (desc_) XkbFreeKeyboard(desc_, 0, True);
  desc_ = XkbGetMap(dpy_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
  stale_ = false;
  charKeys_.clear();
  symKeys_.clear();
  pool_.clear();
  // A scratch key whose symbols another client replaced is no longer ours to put back.
  for (auto it = mapped_.begin(); it != mapped_.end();) {
    const int kc = it->first;
    const bool still = desc_ && XkbKeyNumSyms(desc_, kc) > 0 && XkbKeySymEntry(desc_, kc, 0, 0) == it->second.syms[0];
    it = still ? std::next(it) : mapped_.erase(it);
  }
  if (!desc_) return;
  std::set<int> others;
  for (const Claim& c : readClaims(dpy_, RECORD_PROPERTY))
    if (otherHelperAlive(c.pid)) others.insert(int(c.item));
  // Scratch keys from the top down; key code 8 is left alone, some clients treat it specially.
  for (int kc = desc_->max_key_code; kc > desc_->min_key_code && kc > 8; --kc) {
    const bool free = XkbKeyNumSyms(desc_, kc) == 0 && !(desc_->map->modmap && desc_->map->modmap[kc]);
    if (mapped_.count(kc) || (free && !others.count(kc))) pool_.push_back(kc);
  }
}

int Keymap::currentGroup() {
  XkbStateRec st{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return 0;
  return st.group;
}

unsigned Keymap::effectiveModifiers() {
  XkbStateRec st{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return 0;
  return st.mods;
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

// The level that Shift alone selects on a key in a group; 0 when Shift does not change it.
int Keymap::shiftLevel(int kc, int g) const {
  const XkbKeyTypePtr type = XkbKeyKeyType(desc_, kc, g);
  if (!type) return 0;
  for (int i = 0; i < type->map_count; ++i)
    if (type->map[i].active && type->map[i].mods.mask == ShiftMask) return type->map[i].level;
  return 0;
}

const std::unordered_map<char32_t, Stroke>& Keymap::layoutChars() {
  const int group = currentGroup();
  auto [it, fresh] = charKeys_.try_emplace(group);
  if (!fresh || !desc_) return it->second;
  // Unshifted levels first: a character on both is typed without Shift.
  for (bool shift : {false, true}) {
    for (int kc = desc_->min_key_code; kc <= desc_->max_key_code; ++kc) {
      if (isScratch(kc)) continue;
      const int g = groupOf(kc, group);
      if (g < 0) continue;
      const int level = shift ? shiftLevel(kc, g) : 0;
      if (shift && level == 0) continue;
      if (const char32_t c = charOf(XkbKeySymEntry(desc_, kc, level, g))) it->second.emplace(c, Stroke{kc, shift});
    }
  }
  return it->second;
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

void Keymap::expectText(const std::vector<char32_t>& text) {
  upcoming_.clear();
  // Line feeds and tabs are pressed as Return and Tab, never typed as characters.
  for (char32_t cp : text)
    if (cp >= 0x20) upcoming_.push_back(cp);
}

Stroke Keymap::scratchStroke(unsigned long keysym, bool plain) const {
  for (auto& [kc, s] : mapped_) {
    if (s.syms[0] == keysym && (!plain || s.levels == 1)) return Stroke{kc, false};
    if (!plain && s.levels == 2 && s.syms[1] == keysym) return Stroke{kc, true};
  }
  return {};
}

Stroke Keymap::strokeFor(char32_t cp, bool plain) {
  if (!upcoming_.empty() && upcoming_.front() == cp)
    upcoming_.pop_front();
  else
    upcoming_.clear();
  refresh();
  if (!desc_) return {};
  if (!plain) {
    auto& chars = layoutChars();
    if (auto it = chars.find(cp); it != chars.end()) return it->second;
  }
  const unsigned long sym = keysymForCodePoint(cp);
  if (Stroke s = scratchStroke(sym, plain); s.keycode) return s;
  // Everything of the rest of the text that the layout lacks, this symbol first.
  std::vector<unsigned long> need{sym};
  const auto& chars = layoutChars();
  for (char32_t next : upcoming_) {
    if (!plain && chars.count(next)) continue;
    const unsigned long s = keysymForCodePoint(next);
    if (std::find(need.begin(), need.end(), s) == need.end()) need.push_back(s);
  }
  mapSymbols(need, plain);
  return scratchStroke(sym, plain);
}

int Keymap::scratchFor(unsigned long keysym, bool cased) {
  refresh();
  unsigned long lower = keysym, upper = keysym;
  if (cased) XConvertCase(keysym, &lower, &upper);
  Scratch want;
  want.syms[0] = lower;
  want.syms[1] = upper;
  want.levels = cased && upper != lower ? 2 : 1;
  for (auto& [kc, s] : mapped_)
    if (s == want) return kc;
  mapSymbols(want.levels == 2 ? std::vector<unsigned long>{lower, upper} : std::vector<unsigned long>{keysym},
             want.levels == 1);
  for (auto& [kc, s] : mapped_)
    if (s == want) return kc;
  return 0;
}

void Keymap::mapSymbols(const std::vector<unsigned long>& need, bool plain) {
  // The scratch keys that may change: every one that is not held.
  std::vector<int> keys;
  for (int kc : pool_)
    if (!mapped_.count(kc) || !mapped_[kc].held) keys.push_back(kc);
  if (keys.empty()) return;
  // What the keys should carry: a symbol's lower and upper case together where both are needed,
  // else symbols two by two (one by one when plain), as many as there are keys.
  std::vector<Scratch> cells;
  std::vector<bool> placed(need.size(), false);
  for (size_t i = 0; i < need.size() && cells.size() < keys.size(); ++i) {
    if (placed[i]) continue;
    placed[i] = true;
    Scratch cell;
    cell.syms[0] = need[i];
    if (!plain) {
      KeySym lower, upper;
      XConvertCase(need[i], &lower, &upper);
      size_t partner = need.size();
      for (size_t j = i + 1; j < need.size(); ++j)
        if (!placed[j] && lower != upper && (need[j] == (need[i] == lower ? upper : lower))) partner = j;
      if (partner == need.size())
        for (size_t j = i + 1; j < need.size() && partner == need.size(); ++j)
          if (!placed[j]) partner = j;
      if (partner < need.size()) {
        placed[partner] = true;
        cell.levels = 2;
        cell.syms[1] = need[partner];
        // A case pair goes lower first, as on the layout's own keys.
        if (cell.syms[1] == lower && cell.syms[0] == upper) std::swap(cell.syms[0], cell.syms[1]);
      }
    }
    cells.push_back(cell);
  }
  // Keys already carrying a cell keep it; the rest go to empty keys first, then to the keys whose
  // symbols are needed least (latest in the text, or not at all).
  std::map<int, Scratch> changes;
  std::vector<Scratch> todo;
  std::set<int> keep;
  for (const Scratch& cell : cells) {
    auto it = std::find_if(mapped_.begin(), mapped_.end(), [&](auto& m) { return m.second == cell; });
    if (it != mapped_.end())
      keep.insert(it->first);
    else
      todo.push_back(cell);
  }
  std::vector<int> empty, busy;
  for (int kc : keys) {
    if (keep.count(kc)) continue;
    (mapped_.count(kc) ? busy : empty).push_back(kc);
  }
  std::reverse(busy.begin(), busy.end());
  for (const Scratch& cell : todo) {
    std::vector<int>& from = !empty.empty() ? empty : busy;
    if (from.empty()) break;
    changes[from.front()] = cell;
    from.erase(from.begin());
  }
  if (changes.empty()) return;
  bool unsettled = false;
  for (auto& [kc, cell] : changes)
    if (mapped_.count(kc) && mapped_[kc].unsettled) unsettled = true;
  if (unsettled) waitUntilCaughtUp(REUSE_GAP_S);
  apply(std::move(changes));
}

void Keymap::waitUntilCaughtUp(double minAge) {
  if (!focusedClientCaughtUp(ping_ ? ping_ : (ping_ = openDisplay(nullptr)), PING_TIMEOUT_S)) {
    double newest = 0;
    for (auto& [kc, s] : mapped_)
      if (!s.held) newest = std::max(newest, lastUse_[kc]);
    sleepSeconds(newest + minAge - systemUptime());
  }
  for (auto& [kc, s] : mapped_) s.unsettled = false;
}

void Keymap::apply(std::map<int, Scratch> changes) {
  XGrabServer(dpy_);
  XSync(dpy_, False);
  drainEvents();
  reread();
  std::vector<Claim> record = readClaims(dpy_, RECORD_PROPERTY);
  const long pid = long(getpid());
  for (auto it = changes.begin(); it != changes.end();)
    it = (desc_ && isScratch(it->first)) ? std::next(it) : changes.erase(it);
  if (!changes.empty()) {
    int lo = 255, hi = 0;
    for (auto& [kc, cell] : changes) {
      lo = std::min(lo, kc);
      hi = std::max(hi, kc);
      XkbSymMapRec& map = desc_->map->key_sym_map[kc];
      if (cell.syms[0] == 0) {
        XkbResizeKeySyms(desc_, kc, 0);
        map.group_info = 0;
        map.width = 0;
        for (unsigned char& t : map.kt_index) t = XkbOneLevelIndex;
        mapped_.erase(kc);
        continue;
      }
      KeySym lower, upper;
      XConvertCase(cell.syms[0], &lower, &upper);
      const int type = cell.levels == 1                                        ? XkbOneLevelIndex
                       : (cell.syms[0] == lower && cell.syms[1] == upper && lower != upper) ? XkbAlphabeticIndex
                                                                                : XkbTwoLevelIndex;
      KeySym* syms = XkbResizeKeySyms(desc_, kc, cell.levels);
      for (int l = 0; l < cell.levels; ++l) syms[l] = cell.syms[l];
      map.group_info = XkbSetNumGroups(0, 1);
      map.width = (unsigned char)cell.levels;
      for (unsigned char& t : map.kt_index) t = (unsigned char)type;
      mapped_[kc] = cell;
    }
    // One request for all of them: the keys between are sent again as they are.
    XkbMapChangesRec ch{};
    ch.changed = XkbKeySymsMask;
    ch.first_key_sym = (KeyCode)lo;
    ch.num_key_syms = (unsigned char)(hi - lo + 1);
    const int error = trapErrors(dpy_, [&] { XkbChangeMap(dpy_, desc_, &ch); });
    if (error != Success) {
      // A server that refuses it gets one core request per key.
      for (auto& [kc, cell] : changes) {
        KeySym syms[2] = {cell.syms[0], cell.levels == 2 ? cell.syms[1] : cell.syms[0]};
        XChangeKeyboardMapping(dpy_, kc, cell.syms[0] ? 2 : 1, syms, 1);
      }
    }
    std::vector<Claim> kept;
    for (const Claim& c : record)
      if (c.pid != pid && otherHelperAlive(c.pid)) kept.push_back(c);
    for (auto& [kc, s] : mapped_) kept.push_back(Claim{pid, kc});
    writeClaims(dpy_, RECORD_PROPERTY, kept);
  }
  XUngrabServer(dpy_);
  // The server has the new symbols before the press that follows on this connection.
  XSync(dpy_, False);
  stale_ = true;
}

void Keymap::pressed(int keycode, bool held) {
  const double now = systemUptime();
  lastPress_ = now;
  auto it = mapped_.find(keycode);
  if (it == mapped_.end()) return;
  lastUse_[keycode] = now;
  it->second.unsettled = true;
  if (held) it->second.held = true;
}

void Keymap::released(int keycode) {
  auto it = mapped_.find(keycode);
  if (it == mapped_.end()) return;
  it->second.held = false;
  it->second.unsettled = true;
  lastUse_[keycode] = systemUptime();
}

void Keymap::restore(double minAge) {
  refresh();
  std::map<int, Scratch> changes;
  bool unsettled = false;
  for (auto& [kc, s] : mapped_) {
    if (s.held) continue;
    changes[kc] = Scratch{};
    unsettled = unsettled || s.unsettled;
  }
  if (changes.empty()) return;
  if (unsettled) waitUntilCaughtUp(std::max(minAge, REUSE_GAP_S));
  upcoming_.clear();
  apply(std::move(changes));
}

void Keymap::cleanupLeftovers() {
  XGrabServer(dpy_);
  std::vector<Claim> record = readClaims(dpy_, RECORD_PROPERTY), kept;
  std::vector<KeySym> none(2, NoSymbol);
  for (const Claim& c : record) {
    if (otherHelperAlive(c.pid)) {
      kept.push_back(c);
      continue;
    }
    const int kc = int(c.item);
    if (kc < 8 || kc > 255) continue;
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy_, KeyCode(kc), 1, &per);
    if (!syms) continue;
    // Only what we would have written: a new layout since then owns the key now.
    if (looksLikeOurs(syms, per)) XChangeKeyboardMapping(dpy_, kc, 1, none.data(), 1);
    XFree(syms);
  }
  if (kept.size() != record.size()) writeClaims(dpy_, RECORD_PROPERTY, kept);
  XUngrabServer(dpy_);
  XSync(dpy_, False);
  stale_ = true;
}

}  // namespace plat::x11
