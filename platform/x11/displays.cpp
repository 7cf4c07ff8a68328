// CGGetActiveDisplayList, CGMainDisplayID, CGDisplayBounds and CGDisplayCopyDisplayMode from the
// RandR monitors: the primary monitor is the main display, bounds are in global points and the
// mode's point width is its pixel width over the desktop-wide scale.
#include <algorithm>
#include <cmath>

#include "../displays.h"
#include "eyes.h"

#include <xcb/randr.h>

namespace plat::x11 {
namespace {

// Monitors came with RandR 1.5.
bool hasMonitors() {
  static const bool yes = [] {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(xcb(), &xcb_randr_id);
    if (!ext || !ext->present) return false;
    xcb_randr_query_version_reply_t* v =
        xcb_randr_query_version_reply(xcb(), xcb_randr_query_version(xcb(), 1, 5), nullptr);
    bool ok = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    std::free(v);
    return ok;
  }();
  return yes;
}

}  // namespace

Layout layout() {
  std::lock_guard<std::mutex> l(displayLock());
  return layoutAlong({});
}

Layout layoutAlong(const std::function<void()>& alongside) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data;
  // The monitors and the resource database travel together.
  bool randr = hasMonitors();
  xcb_randr_get_monitors_cookie_t monitorsAsked{};
  if (randr) monitorsAsked = xcb_randr_get_monitors(xcb(), screen->root, 1);
  xcb_get_property_cookie_t resourcesAsked =
      xcb_get_property(xcb(), 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20);
  if (alongside) alongside();

  Layout out;
  std::vector<Monitor> monitors;  // as the coordinate rule reads them
  if (randr) {
    xcb_randr_get_monitors_reply_t* r = xcb_randr_get_monitors_reply(xcb(), monitorsAsked, nullptr);
    for (auto it = r ? xcb_randr_get_monitors_monitors_iterator(r) : xcb_randr_monitor_info_iterator_t{}; r && it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* m = it.data;
      DisplayInfo d;
      // A monitor defined without outputs (a split screen, a virtual display) is named by its atom.
      d.id = m->nOutput > 0 ? uint32_t(xcb_randr_monitor_info_outputs(m)[0]) : uint32_t(m->name);
      d.x = m->x, d.y = m->y, d.width = m->width, d.height = m->height;
      d.primary = m->primary;
      out.displays.push_back(d);
      monitors.push_back(Monitor{{}, d.x, d.y, d.width, d.height, d.primary});
    }
    std::free(r);
  }
  std::optional<std::string> xftDpi;
  if (xcb_get_property_reply_t* p = xcb_get_property_reply(xcb(), resourcesAsked, nullptr)) {
    if (p->format == 8)
      xftDpi = resourceValue(std::string(static_cast<const char*>(xcb_get_property_value(p)),
                                         size_t(xcb_get_property_value_length(p))),
                             "Xft.dpi");
    std::free(p);
  }
  if (out.displays.empty()) {  // without RandR the root is one display
    out.displays.push_back(DisplayInfo{screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, true});
    monitors.push_back(Monitor{{}, 0, 0, screen->width_in_pixels, screen->height_in_pixels, true});
  }
  out.space = coordinateSpaceFor(monitors, xftDpi);
  auto primary = std::find_if(out.displays.begin(), out.displays.end(), [](const DisplayInfo& d) { return d.primary; });
  if (primary == out.displays.end()) primary = out.displays.begin();
  std::rotate(out.displays.begin(), primary, primary + 1);
  out.displays.front().primary = true;
  return out;
}

int32_t getActiveDisplayList(uint32_t maxDisplays, DisplayID* displays, uint32_t* displayCount) {
  std::vector<DisplayInfo> list = layout().displays;
  uint32_t n = uint32_t(list.size());
  if (displays) {
    n = std::min(n, maxDisplays);
    for (uint32_t i = 0; i < n; ++i) displays[i] = list[i].id;
  }
  if (displayCount) *displayCount = n;
  return 0;
}

DisplayID mainDisplayID() { return layout().displays.front().id; }

Rect displayBounds(DisplayID id) {
  Layout now = layout();
  for (const DisplayInfo& d : now.displays)
    if (d.id == id) return rectToGlobal(now.space, d.x, d.y, d.width, d.height);
  return Rect{};
}

std::optional<DisplayMode> displayCopyDisplayMode(DisplayID id) {
  Layout now = layout();
  for (const DisplayInfo& d : now.displays)
    if (d.id == id) return DisplayMode{uint64_t(std::llround(d.width / now.space.scale)), uint64_t(d.width)};
  return std::nullopt;
}

}  // namespace plat::x11
