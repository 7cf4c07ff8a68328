// Accessibility node records, bounded breadth-first dumps and the focused element.
#include <deque>
#include <string_view>

#include "input/synthesis/guard.h"
#include "platform/ax.h"
#include "queries.h"

namespace {

constexpr float AX_QUERY_TIMEOUT = 0.25f;

struct Pending {
  plat::AXElement element;
  int64_t depth;
  int64_t parent;
};

std::vector<plat::AXElement> elementList(const plat::AXElement& element, const char* attribute) {
  plat::AXValue v;
  if (plat::axCopyAttributeValue(element, attribute, &v) != plat::kAXErrorSuccess) return {};
  if (v.kind != plat::AXValue::ElementList) return {};
  return std::move(v.elements);
}

std::optional<bool> axBool(const plat::AXElement& element, const char* attribute) {
  plat::AXValue v;
  if (plat::axCopyAttributeValue(element, attribute, &v) != plat::kAXErrorSuccess) return std::nullopt;
  if (v.kind != plat::AXValue::Boolean) return std::nullopt;
  return v.boolean;
}

}  // namespace

std::optional<plat::Rect> axFrame(const plat::AXElement& element) {
  plat::AXValue position, size;
  if (plat::axCopyAttributeValue(element, "AXPosition", &position) != plat::kAXErrorSuccess) return std::nullopt;
  if (plat::axCopyAttributeValue(element, "AXSize", &size) != plat::kAXErrorSuccess) return std::nullopt;
  if (position.kind != plat::AXValue::PointValue || size.kind != plat::AXValue::SizeValue) return std::nullopt;
  return plat::Rect{position.point.x, position.point.y, size.size.width, size.size.height};
}

json axNode(const plat::AXElement& element, int64_t depth, int64_t parent) {
  json node = json::object();
  node["depth"] = depth;
  node["parent"] = parent;
  static const std::pair<const char*, const char*> TEXTS[] = {
      {"AXRole", "role"},        {"AXSubrole", "subrole"},
      {"AXTitle", "title"},      {"AXDescription", "description"},
      {"AXPlaceholderValue", "placeholder"},
  };
  // The subrole decides whether the value may be read: an element answers with one, or by
  // having none; any other failure (a time-out, a failure) leaves it unknown, and it may be a
  // password field.
  bool subroleKnown = false, secure = false;
  for (auto& [attribute, key] : TEXTS) {
    plat::AXValue v;
    plat::AXError error = plat::axCopyAttributeValue(element, attribute, &v);
    if (attribute == std::string_view("AXSubrole")) {
      subroleKnown = error == plat::kAXErrorSuccess || error == plat::kAXErrorNoValue ||
                     error == plat::kAXErrorAttributeUnsupported;
      secure = error == plat::kAXErrorSuccess && v.kind == plat::AXValue::String && v.string == "AXSecureTextField";
    }
    if (error != plat::kAXErrorSuccess) continue;
    if (auto s = axStringOf(v)) node[key] = std::move(*s);
  }
  if (subroleKnown && !secure)
    if (auto s = axString(element, "AXValue")) node["value"] = std::move(*s);
  if (auto frame = axFrame(element)) node["frame"] = rectDict(*frame);
  if (auto enabled = axBool(element, "AXEnabled")) node["enabled"] = *enabled;
  if (axBool(element, "AXFocused").value_or(false)) node["focused"] = true;
  return node;
}

json axDump(int64_t pid, int64_t maxNodes, int64_t maxDepth) {
  json nodes = json::array();
  // Process identifiers are signed 32-bit; a wider number names no application.
  if (pid < INT32_MIN || pid > INT32_MAX) return nodes;
  plat::AXElement app = plat::axCreateApplication(int32_t(pid));
  if (!app) return nodes;
  plat::axSetMessagingTimeout(app, AX_QUERY_TIMEOUT);

  // The queue is walked strictly in order, so a cut-off dump is the shallowest nodes.
  std::deque<Pending> queue;
  for (auto& window : elementList(app, "AXWindows")) queue.push_back({window, 0, -1});
  while (!queue.empty() && int64_t(nodes.size()) < maxNodes) {
    Pending entry = std::move(queue.front());
    queue.pop_front();
    // A time-out set on an element bounds that element alone; without it every read would wait
    // for the process-wide value (the system's default of several seconds, before any guard ran).
    plat::axSetMessagingTimeout(entry.element, AX_QUERY_TIMEOUT);
    int64_t index = int64_t(nodes.size());
    nodes.push_back(axNode(entry.element, entry.depth, entry.parent));
    // Children past the node limit would never be listed: only those that can still fit are read.
    const int64_t wanted = maxNodes - int64_t(nodes.size() + queue.size());
    if (entry.depth < maxDepth && wanted > 0) {
      std::vector<plat::AXElement> children;
      if (plat::axCopyAttributeValues(entry.element, "AXChildren", 0, wanted, &children) == plat::kAXErrorSuccess)
        for (auto& child : children) queue.push_back({std::move(child), entry.depth + 1, index});
    }
  }
  return nodes;
}

json axFocused() {
  // The system-wide element's time-out is the whole process's, and the secure-input guard sets
  // it on the action queue: this lookup takes whatever that is, and sets nothing of its own.
  plat::AXElement system = plat::axCreateSystemWide();
  if (!system) return json::object();
  plat::AXValue v;
  if (plat::axCopyAttributeValue(system, "AXFocusedUIElement", &v) != plat::kAXErrorSuccess) return json::object();
  if (v.kind != plat::AXValue::Element || !v.element) return json::object();
  plat::axSetMessagingTimeout(v.element, AX_QUERY_TIMEOUT);
  json node = axNode(v.element, 0, -1);
  int32_t pid = 0;
  if (plat::axGetPid(v.element, &pid) == plat::kAXErrorSuccess) node["pid"] = pid;
  return node;
}
