// Paints the simulated desktop: background, windows back to front with their text, the pointer.
#include "screen_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

struct Mapping {
  plat::Rect source;
  double sx, sy;  // pixels per point
  double px(double gx) const { return (gx - source.x) * sx; }
  double py(double gy) const { return (gy - source.y) * sy; }
};

int clampPixel(double v, int limit) { return int(std::clamp(std::lround(v), 0L, long(limit))); }

void fillRect(plat::Image* img, int x0, int y0, int x1, int y1, uint32_t rgb, double alpha) {
  if (x1 <= x0 || y1 <= y0) return;
  const uint8_t b = rgb & 0xFF, g = (rgb >> 8) & 0xFF, r = (rgb >> 16) & 0xFF;
  const size_t stride = size_t(img->width) * 4;
  if (alpha >= 1) {
    // One painted row, copied down: the fill stays a memory-speed operation at 4K.
    uint8_t* first = img->bgra.data() + size_t(y0) * stride + size_t(x0) * 4;
    for (int x = 0; x < x1 - x0; ++x) {
      first[x * 4] = b;
      first[x * 4 + 1] = g;
      first[x * 4 + 2] = r;
      first[x * 4 + 3] = 0xFF;
    }
    for (int y = y0 + 1; y < y1; ++y)
      std::memcpy(img->bgra.data() + size_t(y) * stride + size_t(x0) * 4, first, size_t(x1 - x0) * 4);
    return;
  }
  const int a = int(std::lround(std::clamp(alpha, 0.0, 1.0) * 256));
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = img->bgra.data() + size_t(y) * stride + size_t(x0) * 4;
    for (int x = x0; x < x1; ++x, p += 4) {
      p[0] = uint8_t((b * a + p[0] * (256 - a)) >> 8);
      p[1] = uint8_t((g * a + p[1] * (256 - a)) >> 8);
      p[2] = uint8_t((r * a + p[2] * (256 - a)) >> 8);
    }
  }
}

// The arrow pointer, in points from its tip.
constexpr plat::Point ARROW[] = {{0, 0}, {0, 17}, {4, 13}, {7, 20}, {9.5, 19}, {6.5, 12}, {12, 12}};
constexpr int ARROW_N = sizeof ARROW / sizeof ARROW[0];

bool insideArrow(double x, double y) {
  bool in = false;
  for (int i = 0, j = ARROW_N - 1; i < ARROW_N; j = i++) {
    const auto &a = ARROW[i], &b = ARROW[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double edgeDistance(double x, double y) {
  double best = 1e9;
  for (int i = 0, j = ARROW_N - 1; i < ARROW_N; j = i++) {
    const auto &a = ARROW[j], &b = ARROW[i];
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
  }
  return best;
}

// Black outline, white inside, the way the system arrow looks.
void drawPointer(plat::Image* img, const Mapping& m, plat::Point tip) {
  int x0 = clampPixel(std::floor(m.px(tip.x)), img->width), x1 = clampPixel(std::ceil(m.px(tip.x + 13)), img->width);
  int y0 = clampPixel(std::floor(m.py(tip.y)), img->height), y1 = clampPixel(std::ceil(m.py(tip.y + 21)), img->height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double ax = (x + 0.5) / m.sx + m.source.x - tip.x, ay = (y + 0.5) / m.sy + m.source.y - tip.y;
      if (!insideArrow(ax, ay)) continue;
      uint8_t v = edgeDistance(ax, ay) < 1.25 ? 0 : 0xFF;
      uint8_t* p = img->bgra.data() + (size_t(y) * size_t(img->width) + size_t(x)) * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 0xFF;
    }
  }
}

}  // namespace

void drawScene(const Scene& scene, const plat::Rect& source, plat::Image* img) {
  Mapping m{source, img->width / source.width, img->height / source.height};
  fillRect(img, 0, 0, img->width, img->height, scene.background, 1);
  for (auto& w : scene.windows) {
    int x0 = clampPixel(m.px(w.bounds.minX()), img->width), x1 = clampPixel(m.px(w.bounds.maxX()), img->width);
    int y0 = clampPixel(m.py(w.bounds.minY()), img->height), y1 = clampPixel(m.py(w.bounds.maxY()), img->height);
    if (x1 <= x0 || y1 <= y0) continue;
    fillRect(img, x0, y0, x1, y1, w.color, w.alpha);
    if (w.text.empty() || !(w.textSize > 0)) continue;
    const int clip[4] = {x0, y0, x1, y1};
    drawText(img, w.text, m.px(w.bounds.minX() + TEXT_INSET), m.py(w.bounds.minY() + TEXT_INSET), w.textSize * m.sx,
             w.textSize * m.sy, w.textColor, clip);
  }
  if (scene.cursor) drawPointer(img, m, scene.pointer);
}

}  // namespace sim
