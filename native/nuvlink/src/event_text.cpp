#include "event_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace nuv {
namespace {

// One decimal like printf "%.1f", but locale-independent and never cut short. (std::to_chars
// for doubles needs a newer C++ library than the addon's oldest macOS has.) JSON has no NaN or
// infinity, so those become null.
void appendCoord(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(1) << v;
  out += text.str();
}

}  // namespace

std::string hitEventText(std::string_view kind, tk::Point at, double primaryH,
                         std::optional<std::int64_t> clickCount) {
  std::string out = R"({"type":"hit","kind":")";
  out += kind;  // one of our own fixed kinds: nothing to escape
  out += R"(","x":)";
  appendCoord(out, at.x);
  out += R"(,"y":)";
  appendCoord(out, primaryH - at.y);
  if (clickCount) {
    out += R"(,"clickCount":)";
    out += std::to_string(*clickCount);
  }
  out += '}';
  return out;
}

std::string occlusionEventText(std::string_view tag, bool visible) {
  // replace: a tag that is not valid UTF-8 still gives valid JSON instead of throwing.
  std::string quoted =
      nlohmann::json(std::string(tag)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return R"({"type":"occlusion","tag":)" + quoted + R"(,"visible":)" + (visible ? "true" : "false") + "}";
}

}  // namespace nuv
