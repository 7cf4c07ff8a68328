#include "event_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace nuv {
namespace {

// One decimal like printf "%.1f", but locale-independent and never cut short: the widest
// double needs 312 characters. JSON has no NaN or infinity, so those become null.
void appendCoord(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  std::array<char, 400> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 1);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  out.append(buf.data(), end);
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
