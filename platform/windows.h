// CoreGraphics window list: CGWindowListCopyWindowInfo and CGRectMakeWithDictionaryRepresentation.
#pragma once
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "geometry.h"

namespace plat {

// CGWindowListOption bits.
constexpr uint32_t kWindowListOptionOnScreenOnly = 1;
constexpr uint32_t kWindowListOptionIncludingWindow = 8;
constexpr uint32_t kWindowListExcludeDesktopElements = 16;
constexpr uint32_t kNullWindowID = 0;

// The window list as the window server gives it: a CFArray of CFDictionaries, here a JSON
// array of objects keyed by the kCGWindow* names ("kCGWindowNumber", "kCGWindowOwnerPID",
// "kCGWindowLayer", "kCGWindowAlpha", "kCGWindowBounds", "kCGWindowIsOnscreen",
// "kCGWindowOwnerName", "kCGWindowName"). Any key may be missing or of another type.
// Nothing when the window server gives no list.
std::optional<nlohmann::json> windowListCopyWindowInfo(uint32_t options, uint32_t relativeToWindow);

// {"X","Y","Width","Height"} numbers to a rectangle; false when the dictionary does not convert.
bool rectMakeWithDictionaryRepresentation(const nlohmann::json& dict, Rect* rect);

}  // namespace plat
