// CoreGraphics window list: CGWindowListCopyWindowInfo and CGRectMakeWithDictionaryRepresentation.
#include "mac.h"

namespace plat::mac {

std::optional<nlohmann::json> windowListCopyWindowInfo(uint32_t options, uint32_t relativeToWindow) {
  @autoreleasepool {
    CFArrayRef list = CGWindowListCopyWindowInfo(CGWindowListOption(options), CGWindowID(relativeToWindow));
    if (!list) return std::nullopt;
    std::optional<nlohmann::json> entries = macport::windowListJson(nodeOf(list));
    CFRelease(list);
    return entries;
  }
}

bool rectMakeWithDictionaryRepresentation(const nlohmann::json& dict, Rect* rect) {
  @autoreleasepool {
    if (!rect || !dict.is_object()) return false;
    // Back into a CFDictionary, so the system's own reading decides what converts.
    NSDictionary* representation = objectOf(dict);
    CGRect r = CGRectZero;
    if (!CGRectMakeWithDictionaryRepresentation((__bridge CFDictionaryRef)representation, &r)) return false;
    *rect = Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
    return true;
  }
}

}  // namespace plat::mac
