// Window, display and application records (not built yet).
#include "queries.h"

json rectDict(const plat::Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"w", r.width}, {"h", r.height}}; }
std::optional<json> windowInfo(const json&) { return std::nullopt; }
json listWindows() { return json::array(); }
std::optional<json> findWindow(int64_t) { return std::nullopt; }
json listDisplays() { return json::array(); }
json appInfo(const std::optional<plat::RunningApplication>&) { return json::object(); }
std::optional<json> appByPid(int64_t) { return std::nullopt; }
json frontmost() { return json::object(); }
