// CoreGraphics display services: CGGetActiveDisplayList, CGMainDisplayID, CGDisplayBounds, CGDisplayCopyDisplayMode, CGDisplayModeGetWidth/GetPixelWidth.
#pragma once
#include <cstdint>
#include <optional>

#include "geometry.h"

namespace plat {

using DisplayID = uint32_t;

struct DisplayMode {
  uint64_t width = 0;       // points
  uint64_t pixelWidth = 0;  // pixels
};

// With maxDisplays 0 and no list, only the count is written. Returns 0 (kCGErrorSuccess) or an error.
int32_t getActiveDisplayList(uint32_t maxDisplays, DisplayID* displays, uint32_t* displayCount);
DisplayID mainDisplayID();
Rect displayBounds(DisplayID display);
std::optional<DisplayMode> displayCopyDisplayMode(DisplayID display);

}  // namespace plat
