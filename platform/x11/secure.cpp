// Secure input and permissions on X11. X11 has no secure keyboard entry; its sign is another
// client holding the keyboard grab (password prompts, askpass dialogs and screen lockers take it),
// which can only be found by trying to grab it. A grab sends the focused window focus-out and
// focus-in events in grab mode, so while no one holds it the probe runs only at the start of an
// action and then every SECURE_EVERY calls of a burst (the guard's per-character calls), and the
// answer in between is the last probe's. A focused password field shows through accessibility.
#include "../atspi/accessibility.h"
#include "input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace plat::x11 {
namespace {

// A gap longer than this between calls starts a new action (typing calls every ~10 ms).
constexpr double NEW_ACTION_GAP_S = 0.05;
constexpr int SECURE_EVERY = 16;
// How often the grab is probed while the focused application is being woken (the guard asks
// every 50 ms then, before anything is typed).
constexpr double WAKING_PROBE_EVERY_S = 0.75;

struct Secure {
  std::mutex lock;
  Display* probe = nullptr;  // tries the grab
  Display* holder = nullptr;  // holds it while enableSecureEventInput is on
  bool held = false;
  bool answer = false;
  bool fresh = false;  // the last answer still stands (nothing we did changed it)
  double lastCall = -1;
  double lastProbe = -1;
  int callsSinceProbe = 0;
};
Secure& g_secure = *new Secure;

Display* connection(Display*& slot) {
  if (!slot) slot = openDisplay(nullptr);
  return slot;
}

// Whether another client holds the keyboard: our grab fails. Released at once, with the server
// held meanwhile: keys another client sends through XTest while we wait for the grab's answer
// would otherwise come to our grab and never reach the application (another helper typing loses
// a character, and says it typed it).
bool keyboardGrabbedElsewhere(Display* dpy) {
  XGrabServer(dpy);
  const int r = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (r == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
  XUngrabServer(dpy);
  XSync(dpy, True);  // nothing this connection receives is of interest
  return r == AlreadyGrabbed || r == GrabFrozen;
}

// Another client holds the keyboard: probed at the start of an action and every SECURE_EVERY
// calls of a burst while no one holds it, at every call while someone does; while the focused
// application is being woken (`waking`), every WAKING_PROBE_EVERY_S.
bool foreignGrab(bool waking = false) {
  std::lock_guard<std::mutex> l(g_secure.lock);
  const double now = systemUptime();
  if (waking) {
    if (g_secure.lastProbe >= 0 && now - g_secure.lastProbe < WAKING_PROBE_EVERY_S) return false;
    g_secure.lastCall = -1;  // probed now even within a burst: its focus change is the point
  }
  const bool newAction = g_secure.lastCall < 0 || now - g_secure.lastCall > NEW_ACTION_GAP_S;
  g_secure.lastCall = now;
  // A refusal is looked at again every time: a failed grab disturbs no one, and typing resumes the
  // moment the other client lets go.
  if (g_secure.fresh && !g_secure.answer && !newAction && g_secure.callsSinceProbe < SECURE_EVERY) {
    ++g_secure.callsSinceProbe;
    return g_secure.answer;
  }
  Display* dpy = connection(g_secure.probe);
  g_secure.answer = dpy && !g_secure.held && keyboardGrabbedElsewhere(dpy);
  g_secure.lastProbe = now;
  g_secure.fresh = true;
  g_secure.callsSinceProbe = 1;
  return g_secure.answer;
}

}  // namespace

// Only the helper's own grab (test_secure_input) counts as secure keyboard entry; another
// program's grab is told apart by focusedFieldNow.
bool isSecureEventInputEnabled() {
  std::lock_guard<std::mutex> l(g_secure.lock);
  return g_secure.held;
}

// Accessibility is read before the grab is probed: the probe makes toolkits drop the focus and
// take it again, and a read in between would find no field focused. While an application is being
// woken the probe runs now and then rather than at every question: each one blurs the page and
// runs its scripts, and a page busy with them does not settle. Yet a probe now and then is what
// makes a Firefox started while accessibility was off tell its focus at all: it marks its focused
// field only once the focus changes after it joined the bus, and the probe's focus-out and
// focus-in are such a change.
FocusedField focusedFieldNow(bool live) {
  if (!atspi::a11yBusAvailable()) return foreignGrab() ? FocusedField::ForeignGrab : FocusedField::Blind;
  const FocusedField field = atspi::accessibilityFocusCheck(live);
  return foreignGrab(field == FocusedField::Waking) ? FocusedField::ForeignGrab : field;
}

void enableSecureEventInput() {
  std::lock_guard<std::mutex> l(g_secure.lock);
  Display* dpy = connection(g_secure.holder);
  if (!dpy || g_secure.held) return;
  g_secure.held =
      XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  XSync(dpy, True);
  g_secure.fresh = false;
}

void disableSecureEventInput() {
  std::lock_guard<std::mutex> l(g_secure.lock);
  if (!g_secure.holder || !g_secure.held) return;
  XUngrabKeyboard(g_secure.holder, CurrentTime);
  XSync(g_secure.holder, True);
  g_secure.held = false;
  g_secure.fresh = false;
}

// ---- Permissions: X11 asks for none; what stands in their place is whether the services answer.

// Kept current from the bus (platform/atspi): asking never waits on an application. The first
// question (the ready event's) also starts the focus tracker, so that it has seen the focus by
// the time anything is typed.
bool axIsProcessTrustedWithOptions(bool) { return atspi::atspiAvailable(); }

bool preflightPostEventAccess() {
  std::lock_guard<std::mutex> l(displayLock());
  int ev, err, major, minor;
  return display() && XTestQueryExtension(display(), &ev, &err, &major, &minor);
}

bool requestPostEventAccess() { return preflightPostEventAccess(); }

// Any client of the display may read its pixels.
bool preflightScreenCaptureAccess() { return display() != nullptr; }

}  // namespace plat::x11
