// AXUIElementCreateSystemWide/CreateApplication, AXUIElementSetMessagingTimeout,
// AXUIElementCopyAttributeValue and AXUIElementGetPid through AT-SPI2, on the shared AT-SPI thread.
// An element's facts are read in a few pieces the first time they are asked for, each piece in one
// trip to that thread, so a dump costs a handful of trips per element rather than one per
// attribute. A password field's text is never read.
#include <atomic>
#include <chrono>

#include "ax_roles.h"
#include "atspi.h"
#include "eyes.h"

namespace plat::x11 {
namespace {

constexpr float PLATFORM_DEFAULT_TIMEOUT = 6.0f;  // seconds, until the system-wide element says otherwise
constexpr int MAX_CHILDREN = 2000;                // as many as one dump can list
constexpr int MAX_TEXT = 4096;                    // characters of a value read; callers keep fewer

std::atomic<float> g_defaultTimeout{PLATFORM_DEFAULT_TIMEOUT};

struct SystemElement : AXElementImpl {};

// What the first read learns about an element: everything a node record holds but its value
// (which may be long) and its children (elements of their own), which are read when asked for.
struct Base {
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::string roleName, name, description;
  bool multiLine = false, enabled = false, focused = false, checked = false;
  std::optional<Rect> frame;  // root pixels
  std::optional<std::string> placeholder;
};

struct NodeElement : AtspiElement {
  explicit NodeElement(AtspiAccessible* a) : AtspiElement(a) {}
  std::atomic<float> timeout{-1};  // below 0: the default
  std::mutex lock;                 // guards what has been read
  std::optional<std::optional<Base>> base;
  std::optional<AXValue> value;
  // Set on the focused element from the focus tracker, before the element is shared: its role as
  // the tracker knows it without asking the application.
  AtspiRole knownRole = ATSPI_ROLE_INVALID;
};

struct ApplicationElement : AXElementImpl {
  int32_t pid = 0;
  std::atomic<float> timeout{-1};
  std::mutex lock;
  AXElement accessible;  // the application's own node, once found
};

float timeoutOf(const std::atomic<float>& own) {
  float t = own.load();
  return t >= 0 ? t : g_defaultTimeout.load();
}

// Runs `read` on the AT-SPI thread into a value of its own; false on time-out or without
// accessibility.
template <class T>
bool readOnAtspi(double timeout, std::function<void(T&)> read, T* out) {
  auto result = std::make_shared<T>();
  if (!atspiRun([result, read = std::move(read)] { read(*result); }, timeout)) return false;
  *out = std::move(*result);
  return true;
}

// A node element for an accessible. AT-SPI thread only.
AXElement nodeOf(AtspiAccessible* a) {
  if (!a) return nullptr;
  return std::make_shared<NodeElement>(a);
}

bool has(AtspiStateSet* set, AtspiStateType s) { return set && atspi_state_set_contains(set, s); }

// ---- Reads, on the AT-SPI thread.

std::optional<Rect> readFrame(AtspiAccessible* a);
std::optional<std::string> readPlaceholder(AtspiAccessible* a);

std::optional<Base> readBase(AtspiAccessible* a) {
  GError* error = nullptr;
  Base b;
  b.role = atspi_accessible_get_role(a, &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;  // gone, or not answering
  }
  if (gchar* s = atspi_accessible_get_role_name(a, nullptr)) b.roleName = s, g_free(s);
  if (gchar* s = atspi_accessible_get_name(a, nullptr)) b.name = s, g_free(s);
  if (gchar* s = atspi_accessible_get_description(a, nullptr)) b.description = s, g_free(s);
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  if (has(states, ATSPI_STATE_DEFUNCT)) {
    g_object_unref(states);
    return std::nullopt;
  }
  b.multiLine = has(states, ATSPI_STATE_MULTI_LINE);
  b.enabled = has(states, ATSPI_STATE_ENABLED);
  b.focused = has(states, ATSPI_STATE_FOCUSED);
  b.checked = has(states, ATSPI_STATE_CHECKED) || has(states, ATSPI_STATE_PRESSED) || has(states, ATSPI_STATE_SELECTED);
  if (states) g_object_unref(states);
  b.frame = readFrame(a);
  b.placeholder = readPlaceholder(a);
  return b;
}

std::optional<Rect> readFrame(AtspiAccessible* a) {
  AtspiComponent* c = atspi_accessible_get_component_iface(a);
  if (!c) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &error);
  std::optional<Rect> out;
  // A widget that is not laid out (a hidden scroll bar) has no place: toolkits say so with the
  // smallest coordinate.
  if (r && !error && r->x != G_MININT32 && r->y != G_MININT32)
    out = Rect{double(r->x), double(r->y), double(r->width), double(r->height)};
  g_free(r);
  g_clear_error(&error);
  g_object_unref(c);
  return out;
}

std::optional<std::string> readText(AtspiAccessible* a) {
  AtspiText* t = atspi_accessible_get_text_iface(a);
  if (!t) return std::nullopt;
  std::optional<std::string> out;
  GError* error = nullptr;
  int count = atspi_text_get_character_count(t, &error);
  if (!error && count >= 0)
    if (gchar* s = atspi_text_get_text(t, 0, std::min(count, MAX_TEXT), &error)) {
      if (!error) out = s;
      g_free(s);
    }
  g_clear_error(&error);
  g_object_unref(t);
  return out;
}

AXValue readValue(AtspiAccessible* a, const Base& b) {
  AXValue v;
  AxValueKind kind = axValueKindFor(b.role);
  if (kind == AxValueKind::Never) return v;  // a password field: its text is not asked for at all
  if (kind == AxValueKind::Checked) {
    v.kind = AXValue::Number;
    v.number = b.checked ? 1 : 0;
    v.numberIsInteger = true;
    return v;
  }
  if (kind == AxValueKind::Number)
    if (AtspiValue* value = atspi_accessible_get_value_iface(a)) {
      GError* error = nullptr;
      double n = atspi_value_get_current_value(value, &error);
      if (!error) {
        v.kind = AXValue::Number;
        v.number = n;
        v.numberIsInteger = n == double(int64_t(n));
      }
      g_clear_error(&error);
      g_object_unref(value);
      if (v.kind != AXValue::None) return v;
    }
  if (auto text = readText(a)) {
    v.kind = AXValue::String;
    v.string = std::move(*text);
  }
  return v;
}

std::optional<std::string> readPlaceholder(AtspiAccessible* a) {
  GHashTable* attributes = atspi_accessible_get_attributes(a, nullptr);
  if (!attributes) return std::nullopt;
  std::optional<std::string> out;
  if (auto* s = static_cast<const char*>(g_hash_table_lookup(attributes, "placeholder-text"))) out = s;
  g_hash_table_unref(attributes);
  return out;
}

std::vector<AXElement> readChildren(AtspiAccessible* a) {
  std::vector<AXElement> out;
  GError* error = nullptr;
  int n = atspi_accessible_get_child_count(a, &error);
  g_clear_error(&error);
  for (int i = 0; i < std::min(n, MAX_CHILDREN); ++i)
    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr)) {
      out.push_back(nodeOf(child));
      g_object_unref(child);
    }
  return out;
}

// The AT-SPI application of a process.
AXElement findApplication(int32_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  AXElement found;
  int n = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < n && !found; ++i)
    if (AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr)) {
      GError* error = nullptr;
      if (int32_t(atspi_accessible_get_process_id(app, &error)) == pid && !error) found = nodeOf(app);
      g_clear_error(&error);
      g_object_unref(app);
    }
  g_object_unref(desktop);
  return found;
}

// ---- Facts of a node, read once.

// The global-point frame of root-pixel extents; the coordinate rule is read at most every half second.
Rect globalFrame(const Rect& root) {
  static std::mutex& lock = *new std::mutex;
  static CoordinateSpace space;
  static std::chrono::steady_clock::time_point readAt;
  CoordinateSpace cs;
  {
    std::lock_guard<std::mutex> l(lock);
    auto now = std::chrono::steady_clock::now();
    if (readAt == std::chrono::steady_clock::time_point() || now - readAt > std::chrono::milliseconds(500)) {
      space = layout().space;
      readAt = now;
    }
    cs = space;
  }
  return rectToGlobal(cs, root.x, root.y, root.width, root.height);
}

// One piece of a node's facts: read on the AT-SPI thread the first time, then kept.
template <class T>
AXError piece(const AXElement& e, std::optional<T> NodeElement::*slot, T (*read)(AtspiAccessible*), T* out) {
  auto* node = static_cast<NodeElement*>(e.get());
  {
    std::lock_guard<std::mutex> l(node->lock);
    if (node->*slot) {
      *out = *(node->*slot);
      return kAXErrorSuccess;
    }
  }
  T value;
  // The work holds the element: after a time-out it still runs, on an accessible that is alive.
  if (!readOnAtspi<T>(timeoutOf(node->timeout), [e, read](T& v) { v = read(atspiAccessible(e)); }, &value))
    return kAXErrorCannotComplete;
  std::lock_guard<std::mutex> l(node->lock);
  node->*slot = value;
  *out = std::move(value);
  return kAXErrorSuccess;
}

// The first piece, which every attribute needs; an element that is gone has none.
AXError baseOf(const AXElement& e, Base* out) {
  std::optional<Base> b;
  AXError error = piece<std::optional<Base>>(e, &NodeElement::base, readBase, &b);
  if (error != kAXErrorSuccess) return error;
  if (!b) {
    // Not kept: a later read may find the element answering again.
    auto* node = static_cast<NodeElement*>(e.get());
    std::lock_guard<std::mutex> l(node->lock);
    node->base.reset();
    return kAXErrorCannotComplete;
  }
  *out = *b;
  return kAXErrorSuccess;
}

AXError text(const std::string& s, AXValue* v) {
  if (s.empty()) return kAXErrorNoValue;
  v->kind = AXValue::String;
  v->string = s;
  return kAXErrorSuccess;
}

AXError boolean(bool b, AXValue* v) {
  v->kind = AXValue::Boolean;
  v->boolean = b;
  return kAXErrorSuccess;
}

AXError elements(std::vector<AXElement> list, AXValue* v) {
  v->kind = AXValue::ElementList;
  v->elements = std::move(list);
  return kAXErrorSuccess;
}

AXError nodeAttribute(const AXElement& e, const std::string& attribute, AXValue* v) {
  auto* node = static_cast<NodeElement*>(e.get());
  const AtspiRole knownRole = node->knownRole;
  // A password field known from its focus event is answered without a trip: the password check
  // must not depend on a busy application answering in time, or text would go on into the field
  // it guards. Any other role is read afresh, in case it has become a password field unannounced.
  if (attribute == "AXSubrole" && knownRole == ATSPI_ROLE_PASSWORD_TEXT)
    return text(axRoleFor(knownRole, false, "").subrole, v);
  Base b;
  if (AXError error = baseOf(e, &b); error != kAXErrorSuccess) return error;
  AxRole role = axRoleFor(b.role, b.multiLine, b.roleName);
  if (attribute == "AXRole") return text(role.role, v);
  if (attribute == "AXSubrole") return text(role.subrole, v);
  if (attribute == "AXTitle") return text(b.name, v);
  if (attribute == "AXDescription") return text(b.description, v);
  if (attribute == "AXEnabled") return boolean(b.enabled, v);
  if (attribute == "AXFocused") return boolean(b.focused, v);
  if (attribute == "AXValue") {
    if (axValueKindFor(b.role) == AxValueKind::Never || axValueKindFor(knownRole) == AxValueKind::Never)
      return kAXErrorNoValue;
    {
      std::lock_guard<std::mutex> l(node->lock);
      if (node->value) {
        *v = *node->value;
        return v->kind == AXValue::None ? kAXErrorNoValue : kAXErrorSuccess;
      }
    }
    AXValue read;
    if (!readOnAtspi<AXValue>(timeoutOf(node->timeout), [e, b](AXValue& out) { out = readValue(atspiAccessible(e), b); }, &read))
      return kAXErrorCannotComplete;
    std::lock_guard<std::mutex> l(node->lock);
    node->value = read;
    *v = read;
    return v->kind == AXValue::None ? kAXErrorNoValue : kAXErrorSuccess;
  }
  if (attribute == "AXPlaceholderValue") return b.placeholder ? text(*b.placeholder, v) : kAXErrorNoValue;
  if (attribute == "AXPosition" || attribute == "AXSize") {
    if (!b.frame) return kAXErrorNoValue;
    Rect g = globalFrame(*b.frame);
    if (attribute == "AXPosition") {
      v->kind = AXValue::PointValue;
      v->point = Point{g.x, g.y};
    } else {
      v->kind = AXValue::SizeValue;
      v->size = Size{g.width, g.height};
    }
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren") {
    // Children are read afresh: they are elements of their own, and a list may change.
    std::vector<AXElement> list;
    if (!readOnAtspi<std::vector<AXElement>>(timeoutOf(node->timeout),
                                             [e](std::vector<AXElement>& out) { out = readChildren(atspiAccessible(e)); }, &list))
      return kAXErrorCannotComplete;
    return elements(std::move(list), v);
  }
  return kAXErrorAttributeUnsupported;
}

// The element the focus tracker holds, as a node of ours. `pid`: only when that process has it.
AXError focusedElement(double timeout, std::optional<int32_t> pid, AXValue* v) {
  AtspiRole role = ATSPI_ROLE_INVALID;
  AXElement tracked = atspiFocused(&role);
  if (!tracked) return kAXErrorNoValue;
  std::shared_ptr<NodeElement> node;
  if (!pid) {
    // No trip to the AT-SPI thread, which may be busy: `tracked` holds the accessible meanwhile.
    node = std::make_shared<NodeElement>(atspiAccessible(tracked));
  } else if (!readOnAtspi<std::shared_ptr<NodeElement>>(timeout, [tracked, pid](std::shared_ptr<NodeElement>& out) {
               AtspiAccessible* a = atspiAccessible(tracked);
               if (int32_t(atspi_accessible_get_process_id(a, nullptr)) != *pid) return;
               out = std::make_shared<NodeElement>(a);
             }, &node)) {
    return kAXErrorCannotComplete;
  }
  if (!node) return kAXErrorNoValue;
  node->knownRole = role;
  v->kind = AXValue::Element;
  v->element = std::move(node);
  return kAXErrorSuccess;
}

AXError applicationAttribute(ApplicationElement* app, const std::string& attribute, AXValue* v) {
  double timeout = timeoutOf(app->timeout);
  if (attribute == "AXFocusedUIElement") return focusedElement(timeout, app->pid, v);
  AXElement self;
  {
    std::lock_guard<std::mutex> l(app->lock);
    self = app->accessible;
  }
  if (!self) {
    int32_t pid = app->pid;
    if (!readOnAtspi<AXElement>(timeout, [pid](AXElement& out) { out = findApplication(pid); }, &self))
      return kAXErrorCannotComplete;
    if (!self) return kAXErrorCannotComplete;  // no application of that process answers
    std::lock_guard<std::mutex> l(app->lock);
    app->accessible = self;
  }
  if (attribute == "AXRole") return text("AXApplication", v);
  if (attribute == "AXTitle") return nodeAttribute(self, "AXTitle", v);
  if (attribute == "AXWindows" || attribute == "AXChildren") {
    // The application's children are its windows; read with the application's own time-out.
    std::vector<AXElement> list;
    if (!readOnAtspi<std::vector<AXElement>>(timeout, [self](std::vector<AXElement>& out) { out = readChildren(atspiAccessible(self)); },
                                             &list))
      return kAXErrorCannotComplete;
    return elements(std::move(list), v);
  }
  return kAXErrorAttributeUnsupported;
}

}  // namespace

AXElement axCreateSystemWide() { return std::make_shared<SystemElement>(); }

AXElement axCreateApplication(int32_t pid) {
  auto app = std::make_shared<ApplicationElement>();
  app->pid = pid;
  return app;
}

AXError axSetMessagingTimeout(const AXElement& element, float seconds) {
  if (!element || !(seconds >= 0)) return kAXErrorFailure;
  float value = seconds == 0 ? -1 : seconds;  // 0 restores the default
  if (dynamic_cast<SystemElement*>(element.get())) {
    g_defaultTimeout = seconds == 0 ? PLATFORM_DEFAULT_TIMEOUT : seconds;
  } else if (auto* app = dynamic_cast<ApplicationElement*>(element.get())) {
    app->timeout = value;
  } else if (auto* node = dynamic_cast<NodeElement*>(element.get())) {
    node->timeout = value;
  } else {
    return kAXErrorFailure;
  }
  return kAXErrorSuccess;
}

AXError axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue* value) {
  if (!element || !value) return kAXErrorFailure;
  *value = AXValue{};
  if (dynamic_cast<SystemElement*>(element.get())) {
    if (attribute == "AXFocusedUIElement") return focusedElement(g_defaultTimeout.load(), std::nullopt, value);
    return kAXErrorAttributeUnsupported;
  }
  if (auto* app = dynamic_cast<ApplicationElement*>(element.get())) return applicationAttribute(app, attribute, value);
  if (dynamic_cast<NodeElement*>(element.get())) return nodeAttribute(element, attribute, value);
  return kAXErrorFailure;
}

AXError axGetPid(const AXElement& element, int32_t* pid) {
  if (!element || !pid) return kAXErrorFailure;
  if (auto* app = dynamic_cast<ApplicationElement*>(element.get())) {
    *pid = app->pid;
    return kAXErrorSuccess;
  }
  auto* node = dynamic_cast<NodeElement*>(element.get());
  if (!node) return kAXErrorFailure;
  int32_t read = 0;
  if (!readOnAtspi<int32_t>(timeoutOf(node->timeout), [element](int32_t& out) {
        GError* error = nullptr;
        out = int32_t(atspi_accessible_get_process_id(atspiAccessible(element), &error));
        if (error) out = 0;
        g_clear_error(&error);
      }, &read) || read <= 0)
    return kAXErrorCannotComplete;
  *pid = read;
  return kAXErrorSuccess;
}

}  // namespace plat::x11
