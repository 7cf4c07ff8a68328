// Simulated accessibility: per-application element trees from the desktop description.
//
// An element is a JSON object whose keys are attribute names ("AXRole", "AXValue", ...);
// "AXPosition"/"AXSize" are [a, b] pairs, "AXChildren" a list of elements, and "failing"
// lists attributes whose read fails (a list: they cannot complete; an object: each with its error). An application's "ax" list is its "AXWindows".
#include <atomic>
#include <chrono>
#include <thread>

#include "../lib/lib.h"
#include "../ax.h"
#include "sim.h"

namespace plat::simdesk {

struct SimElement : AXElementImpl {
  enum Kind { SystemWide, Application, Node } kind = Node;
  int32_t pid = 0;
  std::shared_ptr<const nlohmann::json> tree;  // the app's "ax" list, kept alive with the element
  const nlohmann::json* node = nullptr;
  float timeout = -1;  // seconds; below 0: the process-wide default
};

SimElement* el(const AXElement& e) { return static_cast<SimElement*>(e.get()); }

namespace {

// The system-wide element's time-out applies to every element without its own (and starts
// at the platform's default).
std::atomic<float> g_defaultTimeout{6.0f};

struct AppSnapshot {
  bool found = false;
  bool trusted = true;
  double delay = 0;
  std::shared_ptr<const nlohmann::json> tree;
};

// The tree is copied only when asked for: elements already hold the tree they came from, and
// copying it for every attribute read would make a dump quadratic in the tree's size.
AppSnapshot snapshot(int32_t pid, bool withTree = true) {
  AppSnapshot s;
  sim::withDesktop([&](sim::Desktop& d) {
    s.trusted = d.axTrusted;
    if (const sim::App* a = d.app(pid)) {
      s.found = true;
      s.delay = a->axDelay;
      if (withTree) s.tree = std::make_shared<const nlohmann::json>(a->ax);
    }
  });
  return s;
}

// An application answers after its delay; past the time-out the request gives up.
bool waitForAnswer(double delay, float timeout) {
  double limit = timeout >= 0 ? timeout : g_defaultTimeout.load();
  double wait = std::min(delay, limit);
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  return delay <= limit;
}

AXElement nodeElement(int32_t pid, std::shared_ptr<const nlohmann::json> tree, const nlohmann::json* node) {
  auto e = std::make_shared<SimElement>();
  e->pid = pid;
  e->tree = std::move(tree);
  e->node = node;
  return e;
}

// The error a failing read gives: named in the description, "cannotComplete" when not.
AXError failureNamed(const nlohmann::json& name) {
  if (name == "failure") return kAXErrorFailure;
  if (name == "attributeUnsupported") return kAXErrorAttributeUnsupported;
  if (name == "noValue") return kAXErrorNoValue;
  return kAXErrorCannotComplete;
}

bool pair(const nlohmann::json& v, double* a, double* b) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
  *a = v[0].get<double>();
  *b = v[1].get<double>();
  return true;
}

AXError convert(int32_t pid, const std::shared_ptr<const nlohmann::json>& tree, const std::string& name,
                const nlohmann::json& v, AXValue* out) {
  if (name == "AXPosition" && pair(v, &out->point.x, &out->point.y)) {
    out->kind = AXValue::PointValue;
  } else if (name == "AXSize" && pair(v, &out->size.width, &out->size.height)) {
    out->kind = AXValue::SizeValue;
  } else if (name == "AXChildren" || name == "AXWindows") {
    if (!v.is_array()) return kAXErrorFailure;
    out->kind = AXValue::ElementList;
    for (auto& ch : v) out->elements.push_back(nodeElement(pid, tree, &ch));
  } else if (v.is_string()) {
    out->kind = AXValue::String;
    out->string = v.get<std::string>();
  } else if (v.is_boolean()) {
    out->kind = AXValue::Boolean;
    out->boolean = v.get<bool>();
  } else if (v.is_number()) {
    out->kind = AXValue::Number;
    out->number = v.get<double>();
    out->numberIsInteger = v.is_number_integer() || v.is_number_unsigned();
  } else if (v.is_null()) {
    return kAXErrorNoValue;
  } else {
    out->kind = AXValue::Other;
  }
  return kAXErrorSuccess;
}

}  // namespace

AXElement axCreateSystemWide() {
  auto e = std::make_shared<SimElement>();
  e->kind = SimElement::SystemWide;
  return e;
}

AXElement axCreateApplication(int32_t pid) {
  auto e = std::make_shared<SimElement>();
  e->kind = SimElement::Application;
  e->pid = pid;
  return e;
}

AXError axSetMessagingTimeout(const AXElement& element, float seconds) {
  if (!element || seconds < 0) return kAXErrorFailure;
  if (el(element)->kind == SimElement::SystemWide)
    g_defaultTimeout.store(seconds == 0 ? 6.0f : seconds);
  else
    el(element)->timeout = seconds == 0 ? -1 : seconds;
  return kAXErrorSuccess;
}

AXError axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue* value) {
  if (!element || !value) return kAXErrorFailure;
  *value = AXValue{};
  if (el(element)->kind == SimElement::SystemWide) {
    if (attribute != "AXFocusedUIElement") return kAXErrorAttributeUnsupported;
    std::optional<int32_t> front;
    bool trusted = true;
    sim::withDesktop([&](sim::Desktop& d) {
      front = d.frontmost;
      trusted = d.axTrusted;
    });
    if (!trusted) return kAXErrorAPIDisabled;
    if (!front) return kAXErrorNoValue;
    AppSnapshot s = snapshot(*front);
    if (!s.found) return kAXErrorNoValue;
    if (!waitForAnswer(s.delay, el(element)->timeout)) return kAXErrorCannotComplete;
    const nlohmann::json* f = sim::findFocused(*s.tree);
    if (!f) return kAXErrorNoValue;
    value->kind = AXValue::Element;
    value->element = nodeElement(*front, s.tree, f);
    return kAXErrorSuccess;
  }
  AppSnapshot s = snapshot(el(element)->pid, el(element)->kind == SimElement::Application);
  if (!s.trusted) return kAXErrorAPIDisabled;
  if (el(element)->kind == SimElement::Application) {
    if (!s.found) return kAXErrorCannotComplete;
    if (!waitForAnswer(s.delay, el(element)->timeout)) return kAXErrorCannotComplete;
    if (attribute != "AXWindows") return kAXErrorAttributeUnsupported;
    return convert(el(element)->pid, s.tree, attribute, *s.tree, value);
  }
  if (!waitForAnswer(s.delay, el(element)->timeout)) return kAXErrorCannotComplete;
  const nlohmann::json& n = *el(element)->node;
  if (!n.is_object()) return kAXErrorFailure;
  if (auto f = n.find("failing"); f != n.end()) {
    if (f->is_array())
      for (auto& name : *f)
        if (name == attribute) return kAXErrorCannotComplete;
    if (f->is_object())
      if (auto how = f->find(attribute); how != f->end()) return failureNamed(*how);
  }
  auto it = n.find(attribute);
  if (it == n.end()) return kAXErrorNoValue;
  return convert(el(element)->pid, el(element)->tree, attribute, *it, value);
}

AXError axCopyAttributeValues(const AXElement& element, const std::string& attribute, int64_t index, int64_t maxValues,
                              std::vector<AXElement>* values) {
  if (!values || index < 0 || maxValues < 0) return kAXErrorFailure;
  values->clear();
  AXValue v;
  if (AXError error = simdesk::axCopyAttributeValue(element, attribute, &v); error != kAXErrorSuccess) return error;
  if (v.kind != AXValue::ElementList) return kAXErrorIllegalArgument;
  for (int64_t i = index; i < int64_t(v.elements.size()) && i - index < maxValues; ++i) values->push_back(v.elements[size_t(i)]);
  return kAXErrorSuccess;
}

AXError axGetPid(const AXElement& element, int32_t* pid) {
  if (!element || el(element)->kind == SimElement::SystemWide || !pid) return kAXErrorFailure;
  *pid = el(element)->pid;
  return kAXErrorSuccess;
}

}  // namespace plat::simdesk
