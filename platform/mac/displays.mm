// CoreGraphics display services: CGGetActiveDisplayList, CGMainDisplayID, CGDisplayBounds, CGDisplayCopyDisplayMode,
// CGDisplayModeGetWidth/GetPixelWidth.
#include "mac.h"

namespace plat::mac {

int32_t getActiveDisplayList(uint32_t maxDisplays, DisplayID* displays, uint32_t* displayCount) {
  static_assert(sizeof(DisplayID) == sizeof(CGDirectDisplayID), "display ids are 32-bit");
  @autoreleasepool {
    return int32_t(CGGetActiveDisplayList(maxDisplays, reinterpret_cast<CGDirectDisplayID*>(displays), displayCount));
  }
}

DisplayID mainDisplayID() {
  @autoreleasepool {
    return CGMainDisplayID();
  }
}

Rect displayBounds(DisplayID display) {
  @autoreleasepool {
    CGRect r = CGDisplayBounds(display);
    return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
  }
}

std::optional<DisplayMode> displayCopyDisplayMode(DisplayID display) {
  @autoreleasepool {
    CGDisplayModeRef mode = CGDisplayCopyDisplayMode(display);
    if (!mode) return std::nullopt;
    DisplayMode m{uint64_t(CGDisplayModeGetWidth(mode)), uint64_t(CGDisplayModeGetPixelWidth(mode))};
    CFRelease(mode);
    return m;
  }
}

}  // namespace plat::mac
