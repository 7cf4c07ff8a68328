// The coordinate rule: global points = (root pixels - the primary monitor's corner) / one
// desktop-wide scale (Xft.dpi / 96). RandR monitors and the RESOURCE_MANAGER property on the root.
#include <cmath>
#include <cstdlib>

#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace plat::x11 {
namespace {

ServiceConnection& monitorsConnection() {
  static ServiceConnection& c = *new ServiceConnection;
  return c;
}

std::vector<Monitor> monitorsOn(Display* dpy) {
  std::vector<Monitor> out;
  Window root = DefaultRootWindow(dpy);
  int event, error, count = 0;
  if (XRRQueryExtension(dpy, &event, &error)) {
    XRRMonitorInfo* list = XRRGetMonitors(dpy, root, True, &count);
    for (int i = 0; list && i < count; ++i) {
      Monitor m;
      if (char* name = XGetAtomName(dpy, list[i].name)) {
        m.name = name;
        XFree(name);
      }
      m.x = list[i].x, m.y = list[i].y, m.width = list[i].width, m.height = list[i].height;
      m.primary = list[i].primary;
      out.push_back(m);
    }
    if (list) XRRFreeMonitors(list);
  }
  if (out.empty())
    out.push_back(Monitor{"screen", 0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)), true});
  return out;
}

// RESOURCE_MANAGER as it is now (XResourceManagerString keeps the value from connection time).
std::optional<std::string> resourceDatabase(Display* dpy) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, RootWindow(dpy, 0), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type,
                         &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<std::string> out;
  if (data && format == 8) out = std::string(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

}  // namespace

std::optional<std::string> resourceValue(const std::string& database, const std::string& name) {
  std::optional<std::string> found;
  size_t start = 0;
  while (start < database.size()) {
    size_t end = database.find('\n', start);
    if (end == std::string::npos) end = database.size();
    std::string line = database.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != name) continue;
    size_t value = line.find_first_not_of(" \t", colon + 1);
    found = value == std::string::npos ? std::string() : line.substr(value);
    while (!found->empty() && (found->back() == ' ' || found->back() == '\t' || found->back() == '\r')) found->pop_back();
  }
  return found;  // the last one, as the server's database keeps it
}

double scaleForXftDpi(const std::optional<std::string>& xftDpi) {
  if (!xftDpi || xftDpi->empty()) return 1;
  char* end = nullptr;
  double dpi = std::strtod(xftDpi->c_str(), &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end != '\0' || !(dpi > 0) || !std::isfinite(dpi)) return 1;
  return dpi / 96;
}

CoordinateSpace coordinateSpaceFor(const std::vector<Monitor>& monitors, const std::optional<std::string>& xftDpi) {
  CoordinateSpace cs;
  const Monitor* main = nullptr;
  for (auto& m : monitors)
    if (m.primary) {
      main = &m;
      break;
    }
  if (!main && !monitors.empty()) main = &monitors.front();
  if (main) cs.originX = main->x, cs.originY = main->y;
  cs.scale = scaleForXftDpi(xftDpi);
  return cs;
}

std::vector<Monitor> monitors() {
  auto& c = monitorsConnection();
  std::lock_guard<std::mutex> l(c.lock);
  Display* dpy = c.get();
  if (!dpy) return {};
  return monitorsOn(dpy);
}

CoordinateSpace coordinateSpace() {
  auto& c = monitorsConnection();
  std::lock_guard<std::mutex> l(c.lock);
  Display* dpy = c.get();
  if (!dpy) return {};
  auto database = resourceDatabase(dpy);
  return coordinateSpaceFor(monitorsOn(dpy), database ? resourceValue(*database, "Xft.dpi") : std::nullopt);
}

Point toGlobal(const CoordinateSpace& cs, double rootX, double rootY) {
  return Point{(rootX - cs.originX) / cs.scale, (rootY - cs.originY) / cs.scale};
}

Point toRoot(const CoordinateSpace& cs, Point global) {
  return Point{global.x * cs.scale + cs.originX, global.y * cs.scale + cs.originY};
}

Rect rectToGlobal(const CoordinateSpace& cs, double rootX, double rootY, double width, double height) {
  Point p = toGlobal(cs, rootX, rootY);
  return Rect{p.x, p.y, width / cs.scale, height / cs.scale};
}

Rect rectToRoot(const CoordinateSpace& cs, const Rect& global) {
  Point p = toRoot(cs, Point{global.x, global.y});
  return Rect{p.x, p.y, global.width * cs.scale, global.height * cs.scale};
}

}  // namespace plat::x11
