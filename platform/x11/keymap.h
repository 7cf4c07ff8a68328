// The keyboard map as the posting connection sees it: which key gives a symbol in the current
// layout, and scratch keys remapped for the moment to symbols the layout lacks.
#pragma once
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "input.h"

typedef struct _XkbDesc* XkbDescPtr;

namespace plat::x11 {

// Not thread-safe: the poster calls it under its own lock.
class Keymap {
 public:
  explicit Keymap(Display* dpy);

  // The key that gives `keysym` with no modifier in the current group; 0 when none does.
  int layoutKeyFor(unsigned long keysym);
  // The key that types code point `cp` with no modifier in the current group; 0 when none does.
  int layoutKeyForChar(char32_t cp);
  // The first key carrying `keysym` on its first level in any group (modifier keys); 0 when none.
  int anyKeyFor(unsigned long keysym);
  // A scratch key giving `keysym` on every level (with `cased`, the symbol's lower and upper case
  // on the two shift levels), remapped now if no scratch key gives it yet and waited on until the
  // server has it; 0 when every scratch key is taken.
  int scratchFor(unsigned long keysym, bool cased);
  bool isScratch(int keycode) const;
  // A scratch key is pressed now, and held until its release (it is never remapped while held).
  void pressed(int keycode, bool held);
  void released(int keycode);
  // Puts every scratch key that is not held back to no symbol; `minAge` seconds after its last
  // press at the earliest, since a client translates a key press with the map as it is when it
  // reads the event.
  void restore(double minAge);
  bool anyScratchMapped() const { return !mapped_.empty(); }
  double lastPress() const { return lastPress_; }
  // Whether Caps Lock is locked now.
  bool capsLocked();
  // The keys that Control, Shift, Mod1 or Mod4 are bound to, by modifier index (X's ShiftMapIndex ...).
  int modifierKey(int modIndex, unsigned long preferredKeysym);
  // Puts back scratch keys that a killed earlier run left mapped.
  void cleanupLeftovers();

 private:
  void refresh();
  int currentGroup();
  int groupOf(int keycode, int group) const;
  void remap(int keycode, unsigned long keysym, bool cased);
  void writeRecord();

  struct Scratch {
    unsigned long keysym = 0;
    bool cased = false;
    double lastPress = 0;
    bool held = false;
  };

  Display* dpy_;
  XkbDescPtr desc_ = nullptr;
  int keysymsPerKeycode_ = 0;
  int eventBase_ = 0;
  bool stale_ = true;
  std::vector<int> pool_;          // keys with no symbol in the layout, ours to remap
  std::map<int, Scratch> mapped_;  // scratch keys carrying a symbol now
  std::map<int, double> lastUse_;  // by scratch key: its last press, kept after restore
  double lastPress_ = 0;
  // Per group: symbol and character to the lowest key giving it with no modifier.
  std::map<int, std::unordered_map<unsigned long, int>> symKeys_;
  std::map<int, std::unordered_map<char32_t, int>> charKeys_;
};

}  // namespace plat::x11
