// CGGetActiveDisplayList, CGMainDisplayID, CGDisplayBounds and CGDisplayCopyDisplayMode from the
// RandR monitors: the primary monitor is the main display, bounds are in global points and the
// mode's point width is its pixel width over the desktop-wide scale.
#include <algorithm>
#include <cmath>

#include "../displays.h"
#include "eyes.h"

#include <X11/extensions/Xrandr.h>

namespace plat::x11 {

std::vector<Monitor> monitors() {
  std::lock_guard<std::mutex> l(displayLock());
  Display* dpy = display();
  Window root = DefaultRootWindow(dpy);
  std::vector<Monitor> out;
  // Monitors came with RandR 1.5.
  static const bool randr = [dpy] {
    int events, errors, major = 0, minor = 0;
    return XRRQueryExtension(dpy, &events, &errors) && XRRQueryVersion(dpy, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
  }();
  if (randr) {
    int n = 0;
    XRRMonitorInfo* list = XRRGetMonitors(dpy, root, True, &n);
    for (int i = 0; i < n; ++i) {
      const XRRMonitorInfo& m = list[i];
      Monitor mon;
      // A monitor defined without outputs (a split screen, a virtual display) is named by its atom.
      mon.id = m.noutput > 0 ? uint32_t(m.outputs[0]) : uint32_t(m.name);
      mon.x = m.x, mon.y = m.y, mon.width = m.width, mon.height = m.height;
      mon.primary = m.primary;
      out.push_back(mon);
    }
    if (list) XRRFreeMonitors(list);
  }
  if (out.empty()) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, root, &a)) out.push_back(Monitor{uint32_t(root), 0, 0, a.width, a.height, true});
  }
  auto primary = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  if (primary == out.end() && !out.empty()) primary = out.begin();
  if (primary != out.end()) {
    std::rotate(out.begin(), primary, primary + 1);
    out.front().primary = true;
  }
  return out;
}

int32_t getActiveDisplayList(uint32_t maxDisplays, DisplayID* displays, uint32_t* displayCount) {
  std::vector<Monitor> list = monitors();
  uint32_t n = uint32_t(list.size());
  if (displays) {
    n = std::min(n, maxDisplays);
    for (uint32_t i = 0; i < n; ++i) displays[i] = list[i].id;
  }
  if (displayCount) *displayCount = n;
  return 0;
}

DisplayID mainDisplayID() {
  std::vector<Monitor> list = monitors();
  return list.empty() ? 0 : list.front().id;
}

Rect displayBounds(DisplayID id) {
  CoordinateSpace cs = coordinateSpace();
  for (const Monitor& m : monitors())
    if (m.id == id) return rectToGlobal(cs, m.x, m.y, m.width, m.height);
  return Rect{};
}

std::optional<DisplayMode> displayCopyDisplayMode(DisplayID id) {
  CoordinateSpace cs = coordinateSpace();
  for (const Monitor& m : monitors())
    if (m.id == id) return DisplayMode{uint64_t(std::llround(m.width / cs.scale)), uint64_t(m.width)};
  return std::nullopt;
}

}  // namespace plat::x11
