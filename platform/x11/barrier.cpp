// A round trip through the focused application: _NET_WM_PING goes to its top-level window and
// comes back to the root once its client has read every event sent to it before. Toolkits that
// translate a key press into a symbol when they read it (GTK, Qt) have then translated ours.
#include <poll.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>

#include "keymap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plat::x11 {
namespace {

// The top-level window at or above `w` whose client answers pings; 0 when none.
Window pingable(Display* dpy, Window w, Atom ping) {
  const Window root = DefaultRootWindow(dpy);
  for (int depth = 0; w && w != root && depth < 32; ++depth) {
    Atom* protocols = nullptr;
    int n = 0;
    bool answers = false;
    if (XGetWMProtocols(dpy, w, &protocols, &n)) {
      for (int i = 0; i < n; ++i) answers = answers || protocols[i] == ping;
      XFree(protocols);
      return answers ? w : 0;
    }
    Window r, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    w = parent;
  }
  return 0;
}

// A stamp no other pinger uses. Another helper typing on the same display pings the same window
// and, listening on the root as we do, sees its answers too: were its stamps ours, its answer
// would pass for ours, and a key could be remapped before the application had read the press.
uint32_t nextStamp() {
  static std::atomic<uint32_t> next{uint32_t(getpid()) * 2654435761u ^ uint32_t(std::random_device{}())};
  return next++;
}

}  // namespace

bool focusedClientCaughtUp(Display* dpy, double timeout) {
  if (!dpy) return false;
  const Atom protocolsAtom = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  const Window root = DefaultRootWindow(dpy);
  Window focus = 0, target = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  // The focused window may vanish while we look.
  if (trapErrors(dpy, [&] { target = pingable(dpy, focus, ping); }) != Success || !target) return false;
  const uint32_t stamp = nextStamp();
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = target;
  ev.xclient.message_type = protocolsAtom;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(ping);
  ev.xclient.data.l[1] = long(stamp);
  ev.xclient.data.l[2] = long(target);
  bool answered = false;
  if (trapErrors(dpy, [&] { XSendEvent(dpy, target, False, NoEventMask, &ev); }) == Success) {
    const double deadline = systemUptime() + timeout;
    while (!answered) {
      while (!answered && XPending(dpy)) {
        XEvent in;
        XNextEvent(dpy, &in);
        answered = in.type == ClientMessage && in.xclient.message_type == protocolsAtom &&
                   in.xclient.data.l[0] == long(ping) && uint32_t(in.xclient.data.l[1]) == stamp;
      }
      const double left = deadline - systemUptime();
      if (answered || left <= 0) break;
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, int(left * 1000) + 1);
    }
  }
  XSelectInput(dpy, root, NoEventMask);
  XSync(dpy, True);  // what came meanwhile is of no interest
  return answered;
}

}  // namespace plat::x11
