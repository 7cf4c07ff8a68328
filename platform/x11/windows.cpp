// CGWindowListCopyWindowInfo from the window manager's stack: the client window's id, its
// owner's pid and name, layer, opacity, frame in global points, on-screen state and title.
#include <map>

#include "../windows.h"
#include "eyes.h"

namespace plat::x11 {

std::optional<nlohmann::json> windowListCopyWindowInfo(uint32_t options, uint32_t relativeToWindow) {
  bool including = options & kWindowListOptionIncludingWindow;
  if (including && relativeToWindow == kNullWindowID) return nlohmann::json::array();
  CoordinateSpace cs = layout().space;
  std::vector<StackWindow> stack = windowStack(including ? relativeToWindow : 0);
  std::map<int32_t, std::optional<std::string>> names;
  for (Owner& o : ownersOf(stack)) names[o.pid] = std::move(o.name);
  nlohmann::json list = nlohmann::json::array();
  for (const StackWindow& w : stack) {
    if (including && w.id != relativeToWindow) continue;
    if (!including && (options & kWindowListOptionOnScreenOnly) && !w.onScreen) continue;
    if ((options & kWindowListExcludeDesktopElements) && w.desktopElement) continue;
    nlohmann::json entry = nlohmann::json::object();
    entry["kCGWindowNumber"] = w.id;
    if (w.pid) entry["kCGWindowOwnerPID"] = *w.pid;
    entry["kCGWindowLayer"] = w.layer;
    entry["kCGWindowAlpha"] = w.alpha;
    Rect r = rectToGlobal(cs, w.frameX, w.frameY, w.frameWidth, w.frameHeight);
    entry["kCGWindowBounds"] = {{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}};
    entry["kCGWindowIsOnscreen"] = w.onScreen;
    if (w.pid && names[*w.pid]) entry["kCGWindowOwnerName"] = *names[*w.pid];
    if (w.title) entry["kCGWindowName"] = *w.title;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace plat::x11
