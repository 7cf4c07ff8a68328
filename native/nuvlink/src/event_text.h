#pragma once
// The JSON texts of hit and occlusion events.

#include "toolkit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuv {

// {"type":"hit","kind":K,"x":X,"y":Y[,"clickCount":N]} with the AppKit point `at`
// converted to host coordinates with the primary screen height `primaryH`.
std::string hitEventText(std::string_view kind, tk::Point at, double primaryH,
                         std::optional<std::int64_t> clickCount);

// {"type":"occlusion","tag":T,"visible":V}
std::string occlusionEventText(std::string_view tag, bool visible);

}  // namespace nuv
