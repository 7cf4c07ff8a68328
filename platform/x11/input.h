// What the X11 input pieces share among themselves: the posting connection and its keymap, the
// record of our own posted events that the event tap matches against, and the start-up cleanup.
// X headers stay out of here; the .cpp files include them after the seam headers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11.h"

namespace plat::x11 {

// ---- Our own events, as the raw-event loop will see them come back from the XTEST devices.
// XInput2 raw event types (XI_RawKeyPress ... XI_RawMotion).
enum : int { kRawKeyPress = 13, kRawKeyRelease = 14, kRawButtonPress = 15, kRawButtonRelease = 16, kRawMotion = 17 };

struct PostedEvent {
  int rawType = 0;
  int detail = 0;        // key code or button; 0 for motion (moves match by kind alone)
  int64_t userData = 0;  // the poster's tag, handed back to the tap's callback
  double at = 0;         // when posted (uptime seconds)
};

// Recorded just before the request goes out, and only while some event tap exists.
void expectOwn(const PostedEvent& e);
// The tag of our posted event that this raw event from an XTEST device is, or nothing when it is
// another client's. Consumes the match and anything of ours still waiting before it.
std::optional<int64_t> matchOwn(int rawType, int detail);
bool anyTapExists();

// The XTEST devices (slave keyboard and pointer of each master), where XTest input enters.
std::vector<int> xtestDeviceIds(Display* dpy);
// Lets go of every key and button still down on the XTEST devices.
void releaseStuckInput(Display* dpy);

// ---- What each running helper changed on the display for the moment, as root-window properties
// of (process id, item) pairs: the next start puts back what a killed run left.
struct Claim {
  long pid = 0;
  long item = 0;
};
std::vector<Claim> readClaims(Display* dpy, const char* property);
void writeClaims(Display* dpy, const char* property, const std::vector<Claim>& claims);
// Whether `pid` is another process still running (never our own).
bool otherHelperAlive(long pid);

// ---- Held keys do not auto-repeat: off for `keycode` while we hold it (for every key where the
// server keeps per-key repeat on), on again at its release; `keycode` 0 gives back all of ours.
void holdWithoutRepeat(Display* dpy, int keycode);
void repeatAgain(Display* dpy, int keycode);
// Gives back the repeat that a killed earlier run switched off.
void restoreLeftoverRepeat(Display* dpy);

// ---- Key symbols.
// The X keysym of a macOS virtual key code's symbol (0 when it has none, as fn).
unsigned long keysymForVirtualKey(uint16_t virtualKey, bool cmdIsSuper);
// The keysym that types one Unicode code point.
unsigned long keysymForCodePoint(char32_t cp);
// Code points of UTF-16 units (unpaired surrogates are dropped).
std::vector<char32_t> codePoints(const std::u16string& units);

// The modifier that "cmd" stands for: Control unless NUV_CMD_MODIFIER says "super".
bool cmdIsSuper();

}  // namespace plat::x11
