// CGPoint, CGSize, CGRect, CGRectStandardize and CGRectIntersection as plain structs shared by every seam.
#pragma once
#include <algorithm>
#include <cmath>

namespace plat {

struct Point {
  double x = 0, y = 0;
};

struct Size {
  double width = 0, height = 0;
};

// Global display space: points, origin at the top-left of the main display, y downwards.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool isNull() const { return std::isinf(x) || std::isinf(y); }
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};

// The null rectangle CGRectIntersection gives when two rectangles do not overlap.
inline Rect nullRect() { return Rect{INFINITY, INFINITY, 0, 0}; }

// The same rectangle with a non-negative width and height (CGRectStandardize).
inline Rect standardized(Rect r) {
  if (r.width < 0) r.x += r.width, r.width = -r.width;
  if (r.height < 0) r.y += r.height, r.height = -r.height;
  return r;
}

// Both rectangles are standardised first, as CGRectIntersection does.
inline Rect intersection(Rect a, Rect b) {
  a = standardized(a);
  b = standardized(b);
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return nullRect();
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace plat
