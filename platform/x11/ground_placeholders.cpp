// Stand-ins for the shared X11 services (coordinates, application ids) until they arrive on this
// branch; deleted when they do.
#include <cmath>
#include <fstream>
#include "eyes.h"
#include <X11/extensions/Xrandr.h>
namespace plat::x11 {
CoordinateSpace coordinateSpace() {
  CoordinateSpace cs;
  std::lock_guard<std::mutex> l(displayLock());
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(display(), DefaultRootWindow(display()), True, &n);
  for (int i = 0; i < n; ++i) if (m[i].primary) { cs.originX = m[i].x; cs.originY = m[i].y; }
  if (m) XRRFreeMonitors(m);
  return cs;
}
Point toGlobal(const CoordinateSpace& cs, double x, double y) { return Point{(x - cs.originX) / cs.scale, (y - cs.originY) / cs.scale}; }
Point toRoot(const CoordinateSpace& cs, Point g) { return Point{g.x * cs.scale + cs.originX, g.y * cs.scale + cs.originY}; }
Rect rectToGlobal(const CoordinateSpace& cs, double x, double y, double w, double h) { Point p = toGlobal(cs, x, y); return Rect{p.x, p.y, w / cs.scale, h / cs.scale}; }
Rect rectToRoot(const CoordinateSpace& cs, const Rect& g) { Point p = toRoot(cs, Point{g.x, g.y}); return Rect{p.x, p.y, g.width * cs.scale, g.height * cs.scale}; }
std::optional<std::string> applicationIdOfPid(int32_t pid) { std::ifstream f("/proc/" + std::to_string(pid) + "/comm"); std::string s; if (std::getline(f, s)) return s; return std::nullopt; }
std::optional<std::string> applicationNameOfPid(int32_t pid) { return applicationIdOfPid(pid); }
}
