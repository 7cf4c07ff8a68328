// What the shared accessibility and sound-server services ask of the X11 desktop: who has the
// keyboard focus, where the accessibility bus is, and how root pixels map to global points.
#include <chrono>

#include "x11.h"
#include "eyes.h"

#include <X11/Xlib.h>

namespace plat::x11 {

// The process whose window has the X input focus; 0 when none does (or the display is gone), -1
// when the server cannot say whose it is. _NET_WM_PID is not asked: any client may set it.
int32_t focusedWindowPid() {
  static ServiceConnection& c = *new ServiceConnection;
  Window focus = 0;
  {
    std::lock_guard<std::mutex> l(c.lock);
    Display* dpy = c.get();
    if (!dpy) return 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
  }
  if (focus == None || focus == PointerRoot) return 0;
  const int32_t pid = windowServerPid(focus);
  return pid > 0 ? pid : -1;
}

// The root property the bus launcher sets for the session it serves.
std::string accessibilityBusAddress() {
  Display* dpy = openDisplay(nullptr);
  if (!dpy) return "";
  std::string out;
  Atom property = XInternAtom(dpy, "AT_SPI_BUS", True);
  if (property != None) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && count > 0 && format == 8)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
  }
  XCloseDisplay(dpy);
  return out;
}

// Toolkits report their extents in root pixels; the coordinate rule is read at most every half
// second, since a dump converts every node's frame.
Rect rootRectToGlobal(const Rect& root) {
  static std::mutex& lock = *new std::mutex;
  static CoordinateSpace space;
  static std::chrono::steady_clock::time_point readAt;
  CoordinateSpace cs;
  {
    std::lock_guard<std::mutex> l(lock);
    auto now = std::chrono::steady_clock::now();
    if (readAt == std::chrono::steady_clock::time_point() || now - readAt > std::chrono::milliseconds(500)) {
      space = layout().space;
      readAt = now;
    }
    cs = space;
  }
  return rectToGlobal(cs, root.x, root.y, root.width, root.height);
}

}  // namespace plat::x11
