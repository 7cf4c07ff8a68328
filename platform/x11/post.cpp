// Posting with XTest: CGEvent-shaped records become pointer moves, button and key presses on a
// connection of our own. Events carry no modifier flags on X11, so the modifier keys we hold are
// pressed and released to give each event the modifiers its flags ask for; typed text goes out
// with none of ours held and Caps Lock unlocked, each code point on the key that gives it.
#include <cmath>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include "../lib/lib.h"
#include "input.h"
#include "keymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace plat::x11 {
namespace {

// Scratch keys go back to no symbol once typing has paused this long, or at a release of all
// modifiers (how every release of held input ends) this long after the last press at the soonest.
constexpr double QUIET_S = 0.3, RELEASE_MIN_AGE_S = 0.05;

// Modifiers that choose a key's level; Control, Alt and Super turn text into shortcuts instead.
constexpr unsigned LEVEL_MODIFIERS = ShiftMask | Mod3Mask | Mod5Mask;

constexpr uint64_t FLAG_CAPS = 0x10000, FLAG_SHIFT = 0x20000, FLAG_CTRL = 0x40000, FLAG_ALT = 0x80000, FLAG_CMD = 0x100000,
                   FLAG_FN = 0x800000;

struct Modifier {
  unsigned mask;  // X modifier mask
  int index;      // X modifier index (ShiftMapIndex ...)
  unsigned long keysym;
};
constexpr Modifier MODIFIERS[] = {
    {ShiftMask, ShiftMapIndex, XK_Shift_L},
    {ControlMask, ControlMapIndex, XK_Control_L},
    {Mod1Mask, Mod1MapIndex, XK_Alt_L},
    {Mod4Mask, Mod4MapIndex, XK_Super_L},
};

unsigned xModifiers(uint64_t flags) {
  unsigned m = 0;
  if (flags & FLAG_SHIFT) m |= ShiftMask;
  if (flags & FLAG_CTRL) m |= ControlMask;
  if (flags & FLAG_ALT) m |= Mod1Mask;
  if (flags & FLAG_CMD) m |= cmdIsSuper() ? Mod4Mask : ControlMask;
  // fn has no key here; while cmd stands for Control it gives the Super key, which nothing else
  // would reach.
  if ((flags & FLAG_FN) && !cmdIsSuper()) m |= Mod4Mask;
  return m;
}

bool isModifierSym(unsigned long sym) { return sym >= XK_Shift_L && sym <= XK_Hyper_R; }

// CGMouseButton numbers to X buttons: left 1, right 3, middle 2, then 8, 9, ... (back, forward).
int xButton(int64_t cgButton) {
  if (cgButton <= 0) return 1;
  if (cgButton == 1) return 3;
  if (cgButton == 2) return 2;
  return int(cgButton) + 5;
}

class Poster {
 public:
  std::mutex lock;

  bool open() {
    if (dpy_) return true;
    if (failed_) return false;
    dpy_ = openDisplay(nullptr);
    foreign_ = dpy_ ? openDisplay(nullptr) : nullptr;
    int ev, err, major, minor;
    if (!dpy_ || !foreign_ || !XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
      failed_ = true;
      return false;
    }
    keymap_ = new Keymap(dpy_);
    // A run that was killed may have left keys down on the XTEST devices and scratch keys mapped.
    releaseStuckInput(dpy_);
    restoreLeftoverRepeat(dpy_);
    keymap_->cleanupLeftovers();
    std::thread([this] { janitor(); }).detach();
    return true;
  }

  Display* dpy() const { return dpy_; }

  void expectText(const std::u16string& units) {
    if (!ended_) keymap_->expectText(codePoints(units));
  }

  // The modifiers in effect on the server that are not our own held ones.
  unsigned foreignModifiers() { return keymap_->effectiveModifiers() & ~modifiersDown(); }

  void post(lib::EventRecord* e) {
    if (ended_) return;
    auto tagIt = e->fields.find(kFieldEventSourceUserData);
    tag_ = tagIt == e->fields.end() ? 0 : tagIt->second;
    // Input without our tag goes out on a connection whose events we do not expect back.
    out_ = tag_ ? dpy_ : foreign_;
    switch (e->type) {
      case kEventMouseMoved:
      case kEventLeftMouseDragged:
      case kEventRightMouseDragged:
      case kEventOtherMouseDragged: moveTo(e->location); break;
      case kEventLeftMouseDown: button(e->location, 1, true); break;
      case kEventLeftMouseUp: button(e->location, 1, false); break;
      case kEventRightMouseDown: button(e->location, 3, true); break;
      case kEventRightMouseUp: button(e->location, 3, false); break;
      case kEventOtherMouseDown:
      case kEventOtherMouseUp:
        button(e->location, xButton(lib::eventGetIntegerValueField(e, kFieldMouseEventButtonNumber)),
               e->type == kEventOtherMouseDown);
        break;
      case kEventScrollWheel: scroll(e); break;
      case kEventKeyDown:
      case kEventKeyUp: {
        const bool down = e->type == kEventKeyDown;
        if (e->unicode) {
          // The whole text goes out with the key-down; its key-up has nothing left to do.
          if (down) type(*e->unicode);
        } else {
          key(uint16_t(lib::eventGetIntegerValueField(e, kFieldKeyboardEventKeycode)), down, e->flags);
        }
        break;
      }
      case kEventFlagsChanged:
        setModifiers(xModifiers(e->flags));
        if (e->flags == 0 && tag_ && heldKeys_.empty()) keymap_->restore(RELEASE_MIN_AGE_S);
        break;
      default: break;
    }
    XSync(out_, False);
    wake_.notify_all();
  }

  // The helper's last moments: every key, button and modifier key still down from our posts goes
  // up, repeat comes back on and the scratch keys go back to empty (once the focused client has
  // read our presses), all of it on the server before this returns; nothing is posted after.
  void releaseHeld() {
    if (ended_) return;
    for (Display* d : {foreign_, dpy_}) {
      out_ = d;
      auto& keys = d == dpy_ ? heldKeys_ : foreignKeys_;
      for (auto& [virtualKey, kc] : keys) {
        fakeKey(kc, false);
        keymap_->released(kc);
      }
      keys.clear();
      auto& buttons = d == dpy_ ? heldButtons_ : foreignButtons_;
      for (int b : std::set<int>(buttons)) fakeButton(b, false);
      setModifiers(0);
      XSync(d, False);
    }
    repeatAgain(dpy_, 0);
    keymap_->restore(RELEASE_MIN_AGE_S);
    XSync(dpy_, False);
    ended_ = true;
    wake_.notify_all();
  }

  Point pointer() {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return toGlobal(coordinateSpace(), rx, ry);
  }

 private:
  void fakeKey(int keycode, bool down) {
    if (!keycode) return;
    expect(down ? kRawKeyPress : kRawKeyRelease, keycode);
    XTestFakeKeyEvent(out_, unsigned(keycode), down, CurrentTime);
  }

  void fakeButton(int b, bool down) {
    expect(down ? kRawButtonPress : kRawButtonRelease, b);
    XTestFakeButtonEvent(out_, unsigned(b), down, CurrentTime);
    auto& buttons = out_ == dpy_ ? heldButtons_ : foreignButtons_;
    if (down)
      buttons.insert(b);
    else
      buttons.erase(b);
  }

  void expect(int rawType, int detail) {
    if (out_ != dpy_ || !anyTapExists()) return;
    expectOwn(PostedEvent{rawType, detail, tag_, systemUptime()});
  }

  // XTest carries 16-bit coordinates: a point off the root would wrap to its other side.
  std::pair<int, int> rootOf(Point p) {
    const Point r = toRoot(coordinateSpace(), p);
    const int screen = DefaultScreen(dpy_);
    auto clamp = [](double v, int size) {
      if (!(v >= 0)) return 0;  // NaN too
      return v >= size - 1 ? size - 1 : int(std::lround(v));
    };
    return {clamp(r.x, DisplayWidth(dpy_, screen)), clamp(r.y, DisplayHeight(dpy_, screen))};
  }

  void moveTo(Point p) {
    auto [x, y] = rootOf(p);
    expect(kRawMotion, 0);
    XTestFakeMotionEvent(out_, -1, x, y, CurrentTime);
  }

  // Buttons and wheels act where the pointer is: bring it to the event's place first.
  void bringPointer(Point p) {
    auto [x, y] = rootOf(p);
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    if (XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask) && rx == x && ry == y)
      return;
    expect(kRawMotion, 0);
    XTestFakeMotionEvent(out_, -1, x, y, CurrentTime);
  }

  void button(Point p, int b, bool down) {
    bringPointer(p);
    fakeButton(b, down);
  }

  // XTest has no smooth scrolling: one press of the wheel buttons per event and axis.
  void scroll(lib::EventRecord* e) {
    bringPointer(e->location);
    const int64_t v = lib::eventGetIntegerValueField(e, kFieldScrollWheelEventDeltaAxis1);
    const int64_t h = lib::eventGetIntegerValueField(e, kFieldScrollWheelEventDeltaAxis2);
    for (int b : {v > 0 ? 4 : v < 0 ? 5 : 0, h > 0 ? 6 : h < 0 ? 7 : 0}) {
      if (!b) continue;
      fakeButton(b, true);
      fakeButton(b, false);
    }
  }

  unsigned modifiersDown() const {
    unsigned m = 0;
    for (auto& [mask, kc] : downMods_) m |= mask;
    return m;
  }

  // Presses and releases our modifier keys until exactly `wanted` of them are down.
  void setModifiers(unsigned wanted) {
    if (out_ != dpy_) return;
    for (const Modifier& m : MODIFIERS) {
      auto it = downMods_.find(m.mask);
      if ((wanted & m.mask) && it == downMods_.end()) {
        const int kc = keymap_->modifierKey(m.index, m.keysym);
        if (!kc) continue;
        fakeKey(kc, true);
        downMods_[m.mask] = kc;
      } else if (!(wanted & m.mask) && it != downMods_.end()) {
        fakeKey(it->second, false);
        downMods_.erase(it);
      }
    }
  }

  int keyFor(unsigned long sym) {
    int kc = isModifierSym(sym) ? keymap_->anyKeyFor(sym) : keymap_->layoutKeyFor(sym);
    if (kc) return kc;
    unsigned long lower, upper;
    XConvertCase(sym, &lower, &upper);
    return keymap_->scratchFor(sym, lower != upper);
  }

  void key(uint16_t virtualKey, bool down, uint64_t flags) {
    const unsigned long sym = keysymForVirtualKey(virtualKey, cmdIsSuper());
    if (!sym) return;  // fn
    // A key goes up on the key code it went down on, and a scratch key stays mapped while it is
    // down: a release of all input between the two (the user's input, say) must not empty it.
    // Untagged input keeps a book of its own: the same key may be down for it and for us.
    auto& book = out_ == dpy_ ? heldKeys_ : foreignKeys_;
    auto held = book.find(virtualKey);
    const bool ours = out_ == dpy_ && !isModifierSym(sym);
    if (!down) {
      const int kc = held != book.end() ? held->second : keyFor(sym);
      if (held != book.end()) book.erase(held);
      fakeKey(kc, false);
      keymap_->released(kc);
      if (ours) {
        XSync(out_, False);
        repeatAgain(dpy_, kc);
        if (book.empty()) repeatAgain(dpy_, 0);
      }
      return;
    }
    const int kc = held != book.end() ? held->second : keyFor(sym);
    if (!kc) return;
    // The key arrives with the modifiers its flags name, whatever we hold; ours come back after.
    const unsigned before = modifiersDown(), wanted = xModifiers(flags);
    const bool adjust = !isModifierSym(sym) && wanted != before && out_ == dpy_;
    if (adjust) setModifiers(wanted);
    // A key held down is one press, never a stream of repeats.
    if (ours && held == book.end()) holdWithoutRepeat(dpy_, kc);
    fakeKey(kc, true);
    book[virtualKey] = kc;
    keymap_->pressed(kc, true);
    if (adjust) setModifiers(before);
  }

  void type(const std::u16string& units) {
    const std::vector<char32_t> cps = codePoints(units);
    if (cps.empty()) return;
    const unsigned before = modifiersDown();
    setModifiers(0);
    const bool caps = keymap_->capsLocked();
    if (caps) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
    const int shift = keymap_->modifierKey(ShiftMapIndex, XK_Shift_L);
    for (char32_t cp : cps) {
      // Another client's Shift or level modifier (AltGr) would change what a layout key gives:
      // then the character goes on a scratch key that gives it on every level.
      const bool plain = (foreignModifiers() & LEVEL_MODIFIERS) != 0;
      const Stroke s = keymap_->strokeFor(cp, plain);
      if (!s.keycode || (s.shift && !shift)) continue;
      if (s.shift) fakeKey(shift, true);
      fakeKey(s.keycode, true);
      fakeKey(s.keycode, false);
      if (s.shift) fakeKey(shift, false);
      keymap_->pressed(s.keycode, false);
    }
    if (caps) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
    setModifiers(before);
  }

  // Puts the scratch keys back once typing has paused.
  void janitor() {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
      if (!keymap_->anyScratchMapped()) {
        wake_.wait(l);
        continue;
      }
      const double due = keymap_->lastPress() + QUIET_S, now = systemUptime();
      if (now < due) {
        wake_.wait_for(l, std::chrono::duration<double>(due - now));
        continue;
      }
      keymap_->restore(0);
      if (keymap_->anyScratchMapped()) wake_.wait_for(l, std::chrono::duration<double>(QUIET_S));  // held ones
    }
  }

  Display* dpy_ = nullptr;
  Display* foreign_ = nullptr;
  bool failed_ = false;
  Keymap* keymap_ = nullptr;
  std::condition_variable wake_;
  // Per post.
  Display* out_ = nullptr;
  int64_t tag_ = 0;
  std::map<uint16_t, int> heldKeys_;     // virtual key -> X key code pressed for it
  std::map<uint16_t, int> foreignKeys_;  // the same, for untagged input
  std::map<unsigned, int> downMods_;  // X modifier mask -> the key we hold for it
  std::set<int> heldButtons_, foreignButtons_;  // X buttons down, ours and untagged
  bool ended_ = false;  // released for good: the process is ending
};

Poster& poster = *new Poster;

}  // namespace

EventSource* eventSourceCreate(int32_t stateId) {
  {
    // The helper makes its source at start-up: the moment to tidy after a killed run.
    std::lock_guard<std::mutex> l(poster.lock);
    poster.open();
  }
  auto* s = new lib::EventSourceRecord;
  s->state = stateId;
  return s;
}

Event* eventCreate(EventSource* source) {
  auto* e = lib::newEventRecord(source, kEventNull);
  std::lock_guard<std::mutex> l(poster.lock);
  if (poster.open()) e->location = poster.pointer();
  return e;
}

Event* eventCreateKeyboard(EventSource* source, uint16_t virtualKey, bool keyDown) {
  auto* e = lib::newEventRecord(source, keyDown ? kEventKeyDown : kEventKeyUp);
  e->fields[kFieldKeyboardEventKeycode] = virtualKey;
  return e;
}

Event* eventCreateMouse(EventSource* source, uint32_t type, Point location, uint32_t button) {
  auto* e = lib::newEventRecord(source, type);
  e->location = location;
  e->fields[kFieldMouseEventButtonNumber] = button;
  return e;
}

Event* eventCreateScrollWheel2(EventSource* source, uint32_t, uint32_t, int32_t wheel1, int32_t wheel2, int32_t) {
  auto* e = lib::newEventRecord(source, kEventScrollWheel);
  e->fields[kFieldScrollWheelEventDeltaAxis1] = wheel1;
  e->fields[kFieldScrollWheelEventDeltaAxis2] = wheel2;
  std::lock_guard<std::mutex> l(poster.lock);
  if (poster.open()) e->location = poster.pointer();
  return e;
}

void eventSourceExpectText(EventSource*, size_t length, const char16_t* units) {
  std::lock_guard<std::mutex> l(poster.lock);
  if (poster.open()) poster.expectText(std::u16string(units, length));
}

void eventSourceReleaseHeld(EventSource*) {
  std::lock_guard<std::mutex> l(poster.lock);
  if (poster.open()) poster.releaseHeld();
}

uint64_t eventSourceForeignFlags(EventSource*) {
  std::lock_guard<std::mutex> l(poster.lock);
  if (!poster.open()) return 0;
  const unsigned m = poster.foreignModifiers();
  uint64_t flags = 0;
  if (m & ShiftMask) flags |= FLAG_SHIFT;
  if (m & LockMask) flags |= FLAG_CAPS;
  if (m & ControlMask) flags |= cmdIsSuper() ? FLAG_CTRL : FLAG_CTRL | FLAG_CMD;
  if (m & Mod1Mask) flags |= FLAG_ALT;
  if (m & Mod4Mask) flags |= FLAG_CMD;  // Super: the desktop's own shortcuts
  return flags;
}

void eventPost(uint32_t, Event* event) {
  if (!event) return;
  std::lock_guard<std::mutex> l(poster.lock);
  if (!poster.open()) return;
  poster.post(lib::record(event));
}

}  // namespace plat::x11
