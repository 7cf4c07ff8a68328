// Drawing the simulated desktop: a snapshot of what is on one display, painted into BGRA pixels.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "../geometry.h"
#include "../image.h"

namespace sim {

// Where a window's text starts: this many points in from its top-left corner.
constexpr double TEXT_INSET = 16;

struct SceneWindow {
  plat::Rect bounds;
  uint32_t color = 0xFFFFFF;
  double alpha = 1;
  std::string text;  // lines split at '\n'
  uint32_t textColor = 0;
  double textSize = 16;  // points
};

// Everything a capture shows, copied out of the model so drawing runs without its lock.
struct Scene {
  uint32_t background = 0;
  std::vector<SceneWindow> windows;  // back to front
  bool cursor = false;
  plat::Point pointer;
};

// Paints `source` (global points) of the scene into a width x height image.
void drawScene(const Scene& scene, const plat::Rect& source, plat::Image* image);

// Text with DejaVu Sans, `pxWidth` x `pxHeight` pixels per em, its first line's top at `top`,
// clipped to `clip` (pixels: x0, y0, x1, y1). False when the font cannot be loaded.
bool drawText(plat::Image* image, const std::string& text, double left, double top, double pxWidth,
              double pxHeight, uint32_t color, const int clip[4]);

}  // namespace sim
