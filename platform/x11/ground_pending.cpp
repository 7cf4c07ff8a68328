// Stand-ins for shared services still being written elsewhere: identity coordinates and no
// accessibility bus. Removed when those services arrive.
#include "x11.h"

namespace plat::x11 {

CoordinateSpace coordinateSpace() { return {}; }
Point toGlobal(const CoordinateSpace& cs, double rootX, double rootY) {
  return {(rootX - cs.originX) / cs.scale, (rootY - cs.originY) / cs.scale};
}
Point toRoot(const CoordinateSpace& cs, Point global) {
  return {global.x * cs.scale + cs.originX, global.y * cs.scale + cs.originY};
}
bool atspiAvailable() { return false; }

}  // namespace plat::x11
