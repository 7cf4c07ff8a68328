// AXUIElementCreateSystemWide/CreateApplication, AXUIElementSetMessagingTimeout,
// AXUIElementCopyAttributeValue(s) and AXUIElementGetPid through AT-SPI2. Reads go over the
// accessibility bus directly from the caller's own thread (atspi_bus.h), each with the caller's
// time-out: a frozen application holds up only the reader that asks it, and a read whose caller
// gave up is never made. An element's facts are read the first time they are asked for, in one
// batch of calls sent together, so a dump costs about one round trip per element. A password
// field's text is never read.
#include <atomic>
#include <chrono>

#include "ax_roles.h"
#include "atspi.h"

namespace plat::atspi {
namespace {

constexpr float PLATFORM_DEFAULT_TIMEOUT = 6.0f;  // seconds, until the system-wide element says otherwise
constexpr int64_t MAX_CHILDREN = 2000;            // as many as one dump can list
constexpr int MAX_TEXT = 4096;                    // characters of a value read; callers keep fewer
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";

std::atomic<float> g_defaultTimeout{PLATFORM_DEFAULT_TIMEOUT};
std::atomic<uint64_t> g_elementReads{0};

struct SystemElement : AXElementImpl {};

// What the first read learns about an element: everything a node record holds but its value
// (which may be long) and its children (elements of their own), which are read when asked for.
struct Base {
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::string roleName, name, description;
  bool multiLine = false, enabled = false, focused = false, checked = false;
  int64_t childCount = 0;
  std::optional<Rect> frame;  // screen coordinates
  std::optional<std::string> placeholder;
};

struct NodeElement : AXElementImpl {
  explicit NodeElement(BusObject o) : object(std::move(o)) {}
  const BusObject object;
  std::atomic<float> timeout{-1};  // below 0: the default
  std::mutex lock;                 // guards what has been read
  std::optional<Base> base;
  std::optional<AXValue> value;
  // Set on the focused element from the focus tracker, before the element is shared: its role as
  // the tracker knows it without asking the application.
  AtspiRole knownRole = ATSPI_ROLE_INVALID;
};

struct ApplicationElement : AXElementImpl {
  int32_t pid = 0;
  std::atomic<float> timeout{-1};
  std::mutex lock;
  std::shared_ptr<NodeElement> root;  // the application's own node, once found
};

float timeoutOf(const std::atomic<float>& own) {
  float t = own.load();
  return t >= 0 ? t : g_defaultTimeout.load();
}

int milliseconds(float seconds) { return std::max(1, int(seconds * 1000)); }

bool has(uint64_t states, AtspiStateType s) { return states & (uint64_t(1) << s); }

std::string stringOf(GVariant* v) {
  return v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
}

// A property of one interface, or null.
GVariant* property(const BusObject& o, const char* interface, const char* name, int timeoutMs) {
  GVariant* reply = a11yCall(o, PROPERTIES, "Get", g_variant_new("(ss)", interface, name), "(v)", timeoutMs);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// ---- Reads, on the caller's thread.

constexpr size_t BASE_CALLS = 4;
constexpr size_t BASES_AT_ONCE = 25;  // elements whose bases are asked for in one batch

// The calls that read an element's base, appended to `calls`.
void askBase(const BusObject& o, std::vector<BusCall>* calls) {
  calls->push_back({o, ACCESSIBLE, "GetRole", nullptr, "(u)"});
  calls->push_back({o, PROPERTIES, "GetAll", g_variant_new("(s)", ACCESSIBLE), "(a{sv})"});
  calls->push_back({o, ACCESSIBLE, "GetState", nullptr, "(au)"});
  calls->push_back(
      {o, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)), "((iiii))"});
}

// The base from the answers to askBase's calls (which it unrefs); nothing when the element is
// gone or did not answer.
std::optional<Base> baseFrom(BusCall* calls) {
  ++g_elementReads;
  std::optional<Base> out;
  if (calls[0].reply && calls[2].reply) {
    Base b;
    guint32 role = 0;
    g_variant_get(calls[0].reply, "(u)", &role);
    b.role = AtspiRole(role);
    if (calls[1].reply) {
      GVariant* all = g_variant_get_child_value(calls[1].reply, 0);
      if (GVariant* v = g_variant_lookup_value(all, "Name", G_VARIANT_TYPE_STRING)) b.name = stringOf(v), g_variant_unref(v);
      if (GVariant* v = g_variant_lookup_value(all, "Description", G_VARIANT_TYPE_STRING))
        b.description = stringOf(v), g_variant_unref(v);
      if (GVariant* v = g_variant_lookup_value(all, "ChildCount", G_VARIANT_TYPE_INT32))
        b.childCount = g_variant_get_int32(v), g_variant_unref(v);
      g_variant_unref(all);
    }
    const uint64_t states = a11yStatesOf(calls[2].reply);
    b.multiLine = has(states, ATSPI_STATE_MULTI_LINE);
    b.enabled = has(states, ATSPI_STATE_ENABLED);
    b.focused = has(states, ATSPI_STATE_FOCUSED);
    b.checked = has(states, ATSPI_STATE_CHECKED) || has(states, ATSPI_STATE_PRESSED) || has(states, ATSPI_STATE_SELECTED);
    if (calls[3].reply) {
      gint32 x, y, w, h;
      g_variant_get(calls[3].reply, "((iiii))", &x, &y, &w, &h);
      // A widget that is not laid out (a hidden scroll bar) has no place: toolkits say so with the
      // smallest coordinate.
      if (x != G_MININT32 && y != G_MININT32) b.frame = Rect{double(x), double(y), double(w), double(h)};
    }
    if (!has(states, ATSPI_STATE_DEFUNCT)) out = std::move(b);
  }
  for (size_t i = 0; i < BASE_CALLS; ++i)
    if (calls[i].reply) g_variant_unref(calls[i].reply);
  return out;
}

// What the role alone does not give: the role's own name for a role outside the table, and the
// placeholder of a text field (the only elements that have one).
void readRest(const BusObject& o, Base* b, int timeoutMs) {
  const std::string role = axRoleFor(b->role, b->multiLine, "").role;
  if (role.empty())
    if (GVariant* reply = a11yCall(o, ACCESSIBLE, "GetRoleName", nullptr, "(s)", timeoutMs)) {
      const gchar* name = nullptr;
      g_variant_get(reply, "(&s)", &name);
      b->roleName = name ? name : "";
      g_variant_unref(reply);
    }
  if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox")
    if (GVariant* reply = a11yCall(o, ACCESSIBLE, "GetAttributes", nullptr, "(a{ss})", timeoutMs)) {
      GVariant* attributes = g_variant_get_child_value(reply, 0);
      const gchar* placeholder = nullptr;
      if (g_variant_lookup(attributes, "placeholder-text", "&s", &placeholder)) b->placeholder = placeholder;
      g_variant_unref(attributes);
      g_variant_unref(reply);
    }
}

std::optional<Base> readBase(const BusObject& o, int timeoutMs) {
  std::vector<BusCall> calls;
  askBase(o, &calls);
  a11yCallAll(calls, timeoutMs);
  std::optional<Base> out = baseFrom(calls.data());
  if (out) readRest(o, &*out, timeoutMs);
  return out;
}

std::optional<AXValue> readValue(const BusObject& o, const Base& b, int timeoutMs) {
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
    if (GVariant* n = property(o, "org.a11y.atspi.Value", "CurrentValue", timeoutMs)) {
      if (g_variant_is_of_type(n, G_VARIANT_TYPE_DOUBLE)) {
        v.kind = AXValue::Number;
        v.number = g_variant_get_double(n);
        v.numberIsInteger = v.number == double(int64_t(v.number));
      }
      g_variant_unref(n);
      if (v.kind != AXValue::None) return v;
    }
  GVariant* count = property(o, "org.a11y.atspi.Text", "CharacterCount", timeoutMs);
  if (!count) return v;  // no text, or no answer: nothing to say either way
  const int characters = g_variant_is_of_type(count, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count) : -1;
  g_variant_unref(count);
  if (characters < 0) return v;
  GVariant* reply = a11yCall(o, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, std::min(characters, MAX_TEXT)),
                             "(s)", timeoutMs);
  if (!reply) return std::nullopt;
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  v.kind = AXValue::String;
  v.string = text ? text : "";
  g_variant_unref(reply);
  return v;
}

// Children `index` .. `index + count - 1` of an element, asked for together; one that does not
// answer is left out.
std::vector<AXElement> readChildren(const BusObject& o, int64_t index, int64_t count, int timeoutMs) {
  std::vector<std::shared_ptr<NodeElement>> nodes;
  for (int64_t first = index; first < index + count; first += int64_t(BASES_AT_ONCE * BASE_CALLS)) {
    std::vector<BusCall> calls;
    for (int64_t i = first; i < std::min(index + count, first + int64_t(BASES_AT_ONCE * BASE_CALLS)); ++i)
      calls.push_back({o, ACCESSIBLE, "GetChildAtIndex", g_variant_new("(i)", gint32(i)), "((so))"});
    a11yCallAll(calls, timeoutMs);
    for (BusCall& c : calls) {
      if (!c.reply) continue;
      const gchar *name = nullptr, *path = nullptr;
      g_variant_get(c.reply, "((&s&o))", &name, &path);
      // A null reference says the child has gone meanwhile.
      if (name && *name && path && std::string(path) != "/org/a11y/atspi/null")
        nodes.push_back(std::make_shared<NodeElement>(BusObject{name, path}));
      g_variant_unref(c.reply);
    }
  }
  // Every child read is one the dump lists next: their bases are asked for together now, so the
  // round trips overlap instead of following one another.
  // In slices, so as to stay well within the bus's bound on calls awaiting an answer.
  for (size_t first = 0; first < nodes.size(); first += BASES_AT_ONCE) {
    const size_t end = std::min(nodes.size(), first + BASES_AT_ONCE);
    std::vector<BusCall> bases;
    for (size_t i = first; i < end; ++i) askBase(nodes[i]->object, &bases);
    a11yCallAll(bases, timeoutMs);
    for (size_t i = first; i < end; ++i) {
      nodes[i]->base = baseFrom(&bases[(i - first) * BASE_CALLS]);
      if (nodes[i]->base) readRest(nodes[i]->object, &*nodes[i]->base, timeoutMs);
    }
  }
  return {nodes.begin(), nodes.end()};
}

// ---- Facts of a node, read once.

// The global-point frame of extents in screen coordinates, as the desktop backend converts them.
Rect globalFrame(const Rect& screen) {
  auto hook = desktopHooks().screenToGlobal;
  return hook ? hook(screen) : screen;
}

// The first piece, which every attribute needs; an element that is gone or does not answer has
// none (not kept: a later read may find it answering again).
AXError baseOf(NodeElement* node, Base* out) {
  {
    std::lock_guard<std::mutex> l(node->lock);
    if (node->base) {
      *out = *node->base;
      return kAXErrorSuccess;
    }
  }
  auto b = readBase(node->object, milliseconds(timeoutOf(node->timeout)));
  if (!b) return kAXErrorCannotComplete;
  std::lock_guard<std::mutex> l(node->lock);
  node->base = b;
  *out = std::move(*b);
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

// Children from `index` on, at most `count` of them (and never past MAX_CHILDREN).
AXError childrenOf(NodeElement* node, int64_t index, int64_t count, std::vector<AXElement>* out) {
  Base b;
  if (AXError error = baseOf(node, &b); error != kAXErrorSuccess) return error;
  const int64_t end = std::min({b.childCount, MAX_CHILDREN, index + count});
  *out = index < end ? readChildren(node->object, index, end - index, milliseconds(timeoutOf(node->timeout)))
                     : std::vector<AXElement>{};
  return kAXErrorSuccess;
}

AXError nodeAttribute(NodeElement* node, const std::string& attribute, AXValue* v) {
  const AtspiRole knownRole = node->knownRole;
  // A password field known from its focus event is answered without a trip: the password check
  // must not depend on a busy application answering in time, or text would go on into the field
  // it guards. Any other role is read afresh, in case it has become a password field unannounced.
  if (attribute == "AXSubrole" && knownRole == ATSPI_ROLE_PASSWORD_TEXT)
    return text(axRoleFor(knownRole, false, "").subrole, v);
  if (attribute == "AXChildren") {
    v->kind = AXValue::ElementList;
    return childrenOf(node, 0, MAX_CHILDREN, &v->elements);
  }
  Base b;
  if (AXError error = baseOf(node, &b); error != kAXErrorSuccess) return error;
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
    auto read = readValue(node->object, b, milliseconds(timeoutOf(node->timeout)));
    if (!read) return kAXErrorCannotComplete;
    std::lock_guard<std::mutex> l(node->lock);
    node->value = read;
    *v = *read;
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
  return kAXErrorAttributeUnsupported;
}

// The element the focus tracker holds, as a node of ours. `pid`: only when that process has it.
AXError focusedElement(double timeout, std::optional<int32_t> pid, AXValue* v) {
  TrackedFocus tracked = atspiTrackedFocus();
  if (!tracked.element || tracked.object.name.empty()) return kAXErrorNoValue;
  if (pid) {
    int32_t owner = a11yPidOfName(tracked.object.name, milliseconds(float(timeout)));
    if (owner == 0) return kAXErrorCannotComplete;
    if (owner != *pid) return kAXErrorNoValue;
  }
  auto node = std::make_shared<NodeElement>(tracked.object);
  node->knownRole = tracked.role;
  v->kind = AXValue::Element;
  v->element = std::move(node);
  return kAXErrorSuccess;
}

// The application's own node: the registry's entry for its process.
AXError rootOf(ApplicationElement* app, std::shared_ptr<NodeElement>* out) {
  {
    std::lock_guard<std::mutex> l(app->lock);
    if (app->root) {
      *out = app->root;
      return kAXErrorSuccess;
    }
  }
  auto found = a11yApplicationOf(app->pid, milliseconds(timeoutOf(app->timeout)));
  if (found && !found->name.empty()) {
    auto root = std::make_shared<NodeElement>(*found);
    root->timeout = timeoutOf(app->timeout);
    std::lock_guard<std::mutex> l(app->lock);
    app->root = root;
    *out = root;
    return kAXErrorSuccess;
  }
  return kAXErrorCannotComplete;  // no application of that process answers
}

AXError applicationAttribute(ApplicationElement* app, const std::string& attribute, int64_t index, int64_t count,
                             AXValue* v) {
  if (attribute == "AXFocusedUIElement") return focusedElement(timeoutOf(app->timeout), app->pid, v);
  std::shared_ptr<NodeElement> root;
  if (AXError error = rootOf(app, &root); error != kAXErrorSuccess) return error;
  if (attribute == "AXRole") return text("AXApplication", v);
  if (attribute == "AXTitle") return nodeAttribute(root.get(), "AXTitle", v);
  if (attribute == "AXWindows" || attribute == "AXChildren") {
    // The application's children are its windows; read with the application's own time-out.
    root->timeout = timeoutOf(app->timeout);
    v->kind = AXValue::ElementList;
    return childrenOf(root.get(), index, count, &v->elements);
  }
  return kAXErrorAttributeUnsupported;
}

}  // namespace

uint64_t axElementReads() { return g_elementReads.load(); }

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
  if (auto* app = dynamic_cast<ApplicationElement*>(element.get()))
    return applicationAttribute(app, attribute, 0, MAX_CHILDREN, value);
  if (auto* node = dynamic_cast<NodeElement*>(element.get())) return nodeAttribute(node, attribute, value);
  return kAXErrorFailure;
}

AXError axCopyAttributeValues(const AXElement& element, const std::string& attribute, int64_t index, int64_t maxValues,
                              std::vector<AXElement>* values) {
  if (!element || !values || index < 0 || maxValues < 0) return kAXErrorFailure;
  values->clear();
  if (attribute != "AXChildren" && attribute != "AXWindows") return kAXErrorIllegalArgument;
  if (auto* app = dynamic_cast<ApplicationElement*>(element.get())) {
    AXValue v;
    AXError error = applicationAttribute(app, attribute, index, maxValues, &v);
    *values = std::move(v.elements);
    return error;
  }
  auto* node = dynamic_cast<NodeElement*>(element.get());
  if (!node || attribute != "AXChildren") return kAXErrorIllegalArgument;
  return childrenOf(node, index, maxValues, values);
}

AXError axGetPid(const AXElement& element, int32_t* pid) {
  if (!element || !pid) return kAXErrorFailure;
  if (auto* app = dynamic_cast<ApplicationElement*>(element.get())) {
    *pid = app->pid;
    return kAXErrorSuccess;
  }
  auto* node = dynamic_cast<NodeElement*>(element.get());
  if (!node) return kAXErrorFailure;
  // The bus itself knows whose name it is: no trip to the application.
  int32_t read = a11yPidOfName(node->object.name, milliseconds(timeoutOf(node->timeout)));
  if (read <= 0) return kAXErrorCannotComplete;
  *pid = read;
  return kAXErrorSuccess;
}

}  // namespace plat::atspi
