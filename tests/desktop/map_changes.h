// Keyboard-map changes as another client hears of them, for the typing test and benchmark.
#pragma once
#include <algorithm>
#include <map>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace input_desktop {

// Counts from its creation, or from the last take(). The server tells each keyboard device of a
// change (the core one twice): the fewest notifications any device got is the number of changes.
class MapChanges {
 public:
  MapChanges() : d_(XOpenDisplay(nullptr)) {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (d_ && XkbQueryExtension(d_, &opcode, &event_, &error, &major, &minor))
      XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    if (d_) XSync(d_, False);
  }
  ~MapChanges() {
    if (d_) XCloseDisplay(d_);
  }
  MapChanges(const MapChanges&) = delete;
  MapChanges& operator=(const MapChanges&) = delete;

  int take() {
    if (!d_) return -1;
    XSync(d_, False);
    std::map<unsigned, int> perDevice;
    while (XPending(d_)) {
      XEvent ev;
      XNextEvent(d_, &ev);
      const auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
      if (event_ && ev.type == event_ && xkb->any.xkb_type == XkbMapNotify) ++perDevice[xkb->any.device];
    }
    int n = perDevice.empty() ? 0 : perDevice.begin()->second;
    for (auto& [device, count] : perDevice) n = std::min(n, count);
    return n;
  }

 private:
  Display* d_;
  int event_ = 0;
};

}  // namespace input_desktop
