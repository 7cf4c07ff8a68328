// Window, display and application records, read afresh from the platform on every call.
#include <limits>
#include <vector>

#include "platform/displays.h"
#include "platform/mainthread.h"
#include "platform/windows.h"
#include "queries.h"

namespace {

// The integer value of a CFNumber entry; JSON numbers of any kind count.
std::optional<int64_t> numberOf(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  double d = it->get<double>();
  if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
  return static_cast<int64_t>(d);
}

json recordsOf(const std::optional<json>& list) {
  json out = json::array();
  if (!list || !list->is_array()) return out;
  for (auto& entry : *list)
    if (!entry.is_object()) return json::array();  // not a list of dictionaries
  for (auto& entry : *list)
    if (auto w = windowInfo(entry)) out.push_back(std::move(*w));
  return out;
}

}  // namespace

json rectDict(const plat::Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"w", r.width}, {"h", r.height}}; }

std::optional<json> windowInfo(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto number = numberOf(entry, "kCGWindowNumber");
  auto pid = numberOf(entry, "kCGWindowOwnerPID");
  if (!number || !pid) return std::nullopt;
  auto boundsIt = entry.find("kCGWindowBounds");
  plat::Rect bounds;
  if (boundsIt == entry.end() || !plat::rectMakeWithDictionaryRepresentation(*boundsIt, &bounds)) return std::nullopt;

  json w = json::object();
  w["id"] = *number;
  w["pid"] = *pid;
  w["layer"] = numberOf(entry, "kCGWindowLayer").value_or(0);
  auto alpha = entry.find("kCGWindowAlpha");
  if (alpha != entry.end() && alpha->is_number())
    w["alpha"] = alpha->get<double>();
  else
    w["alpha"] = 1;
  w["bounds"] = rectDict(bounds);
  // kCGWindowIsOnscreen is a CFBoolean, which is a CFNumber to the number reading.
  auto on = entry.find("kCGWindowIsOnscreen");
  bool onScreen = false;
  if (on != entry.end()) {
    if (on->is_boolean()) onScreen = on->get<bool>();
    else if (on->is_number()) onScreen = on->get<double>() != 0;
  }
  w["onScreen"] = onScreen;
  if (auto it = entry.find("kCGWindowOwnerName"); it != entry.end() && it->is_string()) w["owner"] = *it;
  if (auto it = entry.find("kCGWindowName"); it != entry.end() && it->is_string()) w["title"] = *it;
  return w;
}

json listWindows() {
  return recordsOf(plat::windowListCopyWindowInfo(plat::kWindowListOptionOnScreenOnly | plat::kWindowListExcludeDesktopElements,
                                                  plat::kNullWindowID));
}

std::optional<json> findWindow(int64_t windowId) {
  // Window numbers are 32-bit unsigned; anything else names no window.
  if (windowId < 0 || windowId > int64_t(std::numeric_limits<uint32_t>::max())) return std::nullopt;
  json records = recordsOf(plat::windowListCopyWindowInfo(plat::kWindowListOptionIncludingWindow, uint32_t(windowId)));
  for (auto& w : records)
    if (w["id"].get<int64_t>() == windowId) return w;
  return std::nullopt;
}

json listDisplays() {
  json out = json::array();
  uint32_t count = 0;
  if (plat::getActiveDisplayList(0, nullptr, &count) != 0 || count == 0) return out;
  std::vector<plat::DisplayID> ids(count, 0);
  uint32_t filled = 0;
  if (plat::getActiveDisplayList(count, ids.data(), &filled) != 0) return out;
  plat::DisplayID mainId = plat::mainDisplayID();
  for (uint32_t i = 0; i < std::min<uint32_t>(filled, count); ++i) {
    double scale = 1;
    if (auto mode = plat::displayCopyDisplayMode(ids[i]); mode && mode->width != 0)
      scale = double(mode->pixelWidth) / double(mode->width);
    out.push_back(json{{"id", ids[i]},
                       {"bounds", rectDict(plat::displayBounds(ids[i]))},
                       {"scale", scale},
                       {"main", ids[i] == mainId}});
  }
  return out;
}

json appInfo(const std::optional<plat::RunningApplication>& app) {
  json out = json::object();
  if (!app) return out;
  out["pid"] = app->processIdentifier;
  if (app->bundleIdentifier) out["bundleId"] = *app->bundleIdentifier;
  if (app->localizedName) out["name"] = *app->localizedName;
  return out;
}

std::optional<json> appByPid(int64_t pid) {
  // Process identifiers are signed 32-bit; a wider number names no application.
  if (pid < std::numeric_limits<int32_t>::min() || pid > std::numeric_limits<int32_t>::max()) return std::nullopt;
  auto app = plat::runningApplicationWithProcessIdentifier(int32_t(pid));
  if (!app) return std::nullopt;
  return appInfo(app);
}

json frontmost() {
  std::optional<plat::RunningApplication> app;
  plat::runOnMainSync([&] { app = plat::workspaceFrontmostApplication(); });
  json out = appInfo(app);
  for (auto& w : listWindows()) {
    if (w["layer"].get<int64_t>() == 0) {
      out["topWindowPid"] = w["pid"];
      out["topWindowId"] = w["id"];
      break;
    }
  }
  return out;
}
