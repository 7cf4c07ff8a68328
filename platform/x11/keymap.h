// The keyboard map as the posting connection sees it: which key gives a symbol in the current
// layout, and scratch keys (ones the layout leaves empty) mapped for the moment to symbols the
// layout lacks.
#pragma once
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "input.h"

typedef struct _XkbDesc* XkbDescPtr;

namespace plat::x11 {

// How to type one character: a key, with Shift for its second level.
struct Stroke {
  int keycode = 0;
  bool shift = false;
};

// Not thread-safe: the poster calls it under its own lock.
class Keymap {
 public:
  explicit Keymap(Display* dpy);

  // The text about to be typed: the symbols it needs go onto scratch keys together, in as few
  // map changes as the free keys allow.
  void expectText(const std::vector<char32_t>& text);
  // How to type code point `cp` now: the current group's own key (Shift for its second level),
  // else a scratch key. With `plain` (someone else holds a level modifier such as Shift) only a
  // scratch key that gives `cp` on every level. keycode 0 when no key can be had.
  Stroke strokeFor(char32_t cp, bool plain);
  // The key that gives `keysym` with no modifier in the current group; 0 when none does.
  int layoutKeyFor(unsigned long keysym);
  // The first key carrying `keysym` on its first level in any group (modifier keys); 0 when none.
  int anyKeyFor(unsigned long keysym);
  // A scratch key giving `keysym` (with `cased`, its lower and upper case on the two shift
  // levels), mapped now if none gives it yet; 0 when every scratch key is taken.
  int scratchFor(unsigned long keysym, bool cased);
  bool isScratch(int keycode) const;
  // A key is pressed now, and with `held` stays down until its release (never remapped meanwhile).
  void pressed(int keycode, bool held);
  void released(int keycode);
  // Puts every scratch key that is not held back to no symbol, once the focused application has
  // handled our presses (or `minAge` seconds after the last, at the earliest).
  void restore(double minAge);
  bool anyScratchMapped() const { return !mapped_.empty(); }
  double lastPress() const { return lastPress_; }
  // The server's effective modifiers and locked modifiers now.
  unsigned effectiveModifiers();
  bool capsLocked();
  // The key that a modifier (X's ShiftMapIndex ...) is bound to, `preferredKeysym`'s where it is.
  int modifierKey(int modIndex, unsigned long preferredKeysym);
  // Puts back scratch keys that a killed earlier run left mapped.
  void cleanupLeftovers();

 private:
  struct Scratch {
    unsigned long syms[2] = {0, 0};  // first and second level; one symbol: every level gives it
    int levels = 1;
    bool held = false;
    bool unsettled = false;  // pressed since the focused client last caught up
    bool operator==(const Scratch& o) const {
      return levels == o.levels && syms[0] == o.syms[0] && (levels == 1 || syms[1] == o.syms[1]);
    }
  };

  void drainEvents();
  void refresh();
  void reread();
  int currentGroup();
  int groupOf(int keycode, int group) const;
  int shiftLevel(int keycode, int group) const;
  const std::unordered_map<char32_t, Stroke>& layoutChars();
  Stroke scratchStroke(unsigned long keysym, bool plain) const;
  // Maps the symbols `need` asks for (first ones first) onto scratch keys in one change.
  void mapSymbols(const std::vector<unsigned long>& need, bool plain);
  // Sets the given keys (an empty Scratch: no symbol) in one keyboard-map change, under a server
  // grab with the record of claimed keys; keys another helper claimed meanwhile are left out.
  void apply(std::map<int, Scratch> changes);
  void waitUntilCaughtUp(double minAge);

  Display* dpy_;
  Display* ping_ = nullptr;  // for the focused client's round trips
  XkbDescPtr desc_ = nullptr;
  int eventBase_ = 0;
  bool stale_ = true;
  std::vector<int> pool_;          // keys with no symbol in the layout and claimed by no other helper
  std::map<int, Scratch> mapped_;  // scratch keys carrying symbols now
  std::map<int, double> lastUse_;  // by scratch key: its last press, kept after restore
  double lastPress_ = 0;
  std::deque<char32_t> upcoming_;  // the rest of the expected text
  // Per group: character to the key that types it.
  std::map<int, std::unordered_map<char32_t, Stroke>> charKeys_;
  std::map<int, std::unordered_map<unsigned long, int>> symKeys_;
};

// Waits until the client of the focused top-level window has handled every event sent before,
// by a _NET_WM_PING round trip; false when it does not take part or did not answer in `timeout`.
bool focusedClientCaughtUp(Display* dpy, double timeout);

}  // namespace plat::x11
