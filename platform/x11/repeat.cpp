// Held keys do not auto-repeat: the server repeats a key held on the XTEST keyboard as it does a
// physical one, so a hold would type a stream. Repeat is switched off for that key alone (the
// server applies per-key repeat to every keyboard, the XTEST one included) and on again at its
// release; where the server keeps it on regardless, for all keys while one of ours is held.
#include <unistd.h>

#include <algorithm>

#include "input.h"

#include <X11/Xlib.h>

namespace plat::x11 {
namespace {

const char* const REPEAT_RECORD_PROPERTY = "_NUV_INPUT_NO_REPEAT";
constexpr long ALL_KEYS = 0;

bool repeats(const XKeyboardState& st, int keycode) {
  return st.global_auto_repeat == AutoRepeatModeOn && (st.auto_repeats[keycode / 8] & (1 << (keycode % 8)));
}

void setRepeat(Display* dpy, long item, bool on) {
  XKeyboardControl c{};
  c.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  unsigned long mask = KBAutoRepeatMode;
  if (item != ALL_KEYS) {
    c.key = int(item);
    mask |= KBKey;
  }
  XChangeKeyboardControl(dpy, mask, &c);
}

// Each record entry is one change of ours to give back; the record is read and written under a
// server grab so that two helpers never lose each other's entries.
template <typename F>
void withRecord(Display* dpy, F&& change) {
  XGrabServer(dpy);
  std::vector<Claim> record = readClaims(dpy, REPEAT_RECORD_PROPERTY);
  if (change(record)) writeClaims(dpy, REPEAT_RECORD_PROPERTY, record);
  XUngrabServer(dpy);
  XSync(dpy, False);
}

// Repeat on again for `entries`; all-keys repeat once no other entry still needs it off.
void giveBack(Display* dpy, const std::vector<Claim>& entries, const std::vector<Claim>& others) {
  const bool allStillOff = std::any_of(others.begin(), others.end(), [](const Claim& c) { return c.item == ALL_KEYS; });
  for (const Claim& c : entries)
    if (c.item != ALL_KEYS || !allStillOff) setRepeat(dpy, c.item, true);
}

}  // namespace

void holdWithoutRepeat(Display* dpy, int keycode) {
  if (keycode < 8 || keycode > 255) return;
  withRecord(dpy, [&](std::vector<Claim>& record) {
    XKeyboardState st{};
    XGetKeyboardControl(dpy, &st);
    if (!repeats(st, keycode)) return false;  // already still: the user's setting or another hold
    setRepeat(dpy, keycode, false);
    long item = keycode;
    XGetKeyboardControl(dpy, &st);
    if (repeats(st, keycode)) {
      setRepeat(dpy, ALL_KEYS, false);
      setRepeat(dpy, keycode, true);
      item = ALL_KEYS;
    }
    record.push_back(Claim{long(getpid()), item});
    return true;
  });
}

void repeatAgain(Display* dpy, int keycode) {
  withRecord(dpy, [&](std::vector<Claim>& record) {
    const long pid = long(getpid());
    std::vector<Claim> ours, kept;
    for (const Claim& c : record) {
      const bool mine = c.pid == pid && (keycode == 0 || c.item == keycode);
      (mine ? ours : kept).push_back(c);
    }
    giveBack(dpy, ours, kept);
    record = kept;
    return !ours.empty();
  });
}

void restoreLeftoverRepeat(Display* dpy) {
  withRecord(dpy, [&](std::vector<Claim>& record) {
    std::vector<Claim> gone, kept;
    for (const Claim& c : record) (otherHelperAlive(c.pid) ? kept : gone).push_back(c);
    giveBack(dpy, gone, kept);
    record = kept;
    return !gone.empty();
  });
}

}  // namespace plat::x11
