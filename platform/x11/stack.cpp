// The window stack as the window manager keeps it: _NET_CLIENT_LIST_STACKING, each client's
// _NET_WM_PID, type, state, opacity, name and _NET_FRAME_EXTENTS, and the mapped unmanaged
// pop-ups. Every window's requests go out together and are answered together, so a listing
// costs a few round trips however many windows there are.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "eyes.h"

#include <X11/Xlib.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>

namespace plat::x11 {
namespace {

template <class R>
struct Reply {
  R* r = nullptr;
  Reply() = default;
  explicit Reply(R* reply) : r(reply) {}
  Reply(Reply&& o) noexcept : r(o.r) { o.r = nullptr; }
  Reply& operator=(Reply&& o) noexcept {
    std::swap(r, o.r);
    return *this;
  }
  ~Reply() { std::free(r); }
  R* operator->() const { return r; }
  explicit operator bool() const { return r != nullptr; }
};

// A property's reply; errors (a window gone meanwhile) give nothing.
Reply<xcb_get_property_reply_t> propertyReply(xcb_get_property_cookie_t c) {
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(xcb(), c, nullptr));
}

xcb_get_property_cookie_t askProperty(xcb_window_t w, const char* name, xcb_atom_t type, uint32_t longs = 1024) {
  return xcb_get_property(xcb(), 0, w, atom(name), type, 0, longs);
}

std::vector<uint32_t> values32(const Reply<xcb_get_property_reply_t>& p) {
  if (!p || p->format != 32) return {};
  auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p.r));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(p.r) / 4);
}

std::optional<std::string> utf8Text(const Reply<xcb_get_property_reply_t>& p) {
  if (!p || p->type == XCB_NONE || p->format != 8) return std::nullopt;
  const char* v = static_cast<const char*>(xcb_get_property_value(p.r));
  std::string s(v, size_t(xcb_get_property_value_length(p.r)));
  if (p->type == atom("UTF8_STRING")) return s;
  if (p->type == XCB_ATOM_STRING) {  // ISO 8859-1
    std::string out;
    for (unsigned char c : s) {
      if (c < 0x80) {
        out += char(c);
      } else {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  // COMPOUND_TEXT and other encodings: Xlib converts them.
  XTextProperty tp{reinterpret_cast<unsigned char*>(s.data()), Atom(p->type), 8, s.size()};
  char** list = nullptr;
  int count = 0;
  std::optional<std::string> out;
  if (Xutf8TextPropertyToTextList(display(), &tp, &list, &count) >= Success && list && count > 0) out = list[0];
  if (list) XFreeStringList(list);
  return out;
}

int32_t layerOf(const std::vector<uint32_t>& types, const std::vector<uint32_t>& states, bool* desktop) {
  static const std::pair<const char*, int32_t> TYPES[] = {
      {"_NET_WM_WINDOW_TYPE_DESKTOP", LAYER_DESKTOP},
      {"_NET_WM_WINDOW_TYPE_DOCK", LAYER_DOCK},
      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", LAYER_NOTIFICATION},
      {"_NET_WM_WINDOW_TYPE_MENU", LAYER_POPUP},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", LAYER_POPUP},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", LAYER_POPUP},
      {"_NET_WM_WINDOW_TYPE_COMBO", LAYER_POPUP},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", LAYER_POPUP},
      {"_NET_WM_WINDOW_TYPE_DND", LAYER_DRAGGING},
  };
  auto has = [](const std::vector<uint32_t>& list, const char* name) {
    return std::find(list.begin(), list.end(), atom(name)) != list.end();
  };
  *desktop = false;
  // The first type the window names that has a layer of its own decides; the others
  // (normal, dialog, utility, toolbar, splash) sit in the normal layer unless kept above or below.
  for (uint32_t t : types)
    for (auto& [name, layer] : TYPES)
      if (t == atom(name)) {
        *desktop = layer == LAYER_DESKTOP;
        return layer;
      }
  if (has(states, "_NET_WM_STATE_ABOVE")) return LAYER_ABOVE;
  if (has(states, "_NET_WM_STATE_BELOW")) return LAYER_BELOW;
  return LAYER_NORMAL;
}

bool isPopupType(const std::vector<uint32_t>& types) {
  bool desktop;
  int32_t layer = layerOf(types, {}, &desktop);
  return layer == LAYER_POPUP || layer == LAYER_NOTIFICATION || layer == LAYER_DRAGGING;
}

struct Asked {
  xcb_window_t id;
  bool managed;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_property_cookie_t pid, type, state, opacity, extents, netName, name, desktop, wmClass, gtkId;
};

Asked ask(xcb_window_t w, bool managed) {
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root;
  Asked a{};
  a.id = w;
  a.managed = managed;
  a.geometry = xcb_get_geometry(xcb(), w);
  a.origin = xcb_translate_coordinates(xcb(), w, root, 0, 0);
  a.attributes = xcb_get_window_attributes(xcb(), w);
  a.pid = askProperty(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, 1);
  a.type = askProperty(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32);
  a.state = askProperty(w, "_NET_WM_STATE", XCB_ATOM_ATOM, 32);
  a.opacity = askProperty(w, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, 1);
  a.extents = askProperty(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4);
  a.netName = askProperty(w, "_NET_WM_NAME", atom("UTF8_STRING"), 1024);
  a.name = askProperty(w, "WM_NAME", XCB_GET_PROPERTY_TYPE_ANY, 1024);
  a.desktop = askProperty(w, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, 1);
  a.wmClass = askProperty(w, "WM_CLASS", XCB_ATOM_STRING, 256);
  a.gtkId = askProperty(w, "_GTK_APPLICATION_ID", atom("UTF8_STRING"), 256);
  return a;
}

// Collects every reply of `a` (all of them, so none is left queued); nothing when the window
// went away meanwhile.
std::optional<StackWindow> collect(const Asked& a, std::optional<uint32_t> currentDesktop) {
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb(), a.geometry, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(xcb(), a.origin, nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(xcb(), a.attributes, nullptr));
  auto pid = propertyReply(a.pid), type = propertyReply(a.type), state = propertyReply(a.state),
       opacity = propertyReply(a.opacity), extents = propertyReply(a.extents), netName = propertyReply(a.netName),
       name = propertyReply(a.name), desktop = propertyReply(a.desktop), wmClass = propertyReply(a.wmClass),
       gtkId = propertyReply(a.gtkId);
  if (!geometry || !origin || !attributes) return std::nullopt;

  StackWindow w;
  w.id = a.id;
  if (auto v = values32(pid); !v.empty() && v[0] > 0 && v[0] <= 0x7FFFFFFF) w.pid = int32_t(v[0]);
  std::vector<uint32_t> types = values32(type), states = values32(state);
  w.layer = layerOf(types, states, &w.desktopElement);
  if (!a.managed && !isPopupType(types)) return std::nullopt;
  if (auto v = values32(opacity); !v.empty()) w.alpha = double(v[0]) / 0xFFFFFFFFu;
  // The frame: the client's outer rectangle (border included) grown by the decorations.
  int bw = geometry->border_width;
  int left = 0, right = 0, top = 0, bottom = 0;
  if (auto v = values32(extents); v.size() >= 4) left = int(v[0]), right = int(v[1]), top = int(v[2]), bottom = int(v[3]);
  w.frameX = origin->dst_x - bw - left;
  w.frameY = origin->dst_y - bw - top;
  w.frameWidth = geometry->width + 2 * bw + left + right;
  w.frameHeight = geometry->height + 2 * bw + top + bottom;
  bool hidden = std::find(states.begin(), states.end(), atom("_NET_WM_STATE_HIDDEN")) != states.end();
  // A minimised window or one on another workspace is unmapped by most window managers; some
  // keep them mapped and say so in the state or the desktop number only.
  bool elsewhere = false;
  if (auto v = values32(desktop); !v.empty() && currentDesktop && v[0] != 0xFFFFFFFFu) elsewhere = v[0] != *currentDesktop;
  w.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden && !elsewhere;
  w.title = utf8Text(netName);
  if (!w.title) w.title = utf8Text(name);
  // WM_CLASS holds the instance and the class, each ending in a zero byte.
  if (wmClass && wmClass->format == 8) {
    std::string both(static_cast<const char*>(xcb_get_property_value(wmClass.r)), size_t(xcb_get_property_value_length(wmClass.r)));
    size_t end = both.find('\0');
    if (end != std::string::npos) {
      std::string cls = both.substr(end + 1);
      cls = cls.substr(0, cls.find('\0'));
      if (!cls.empty()) w.wmClass = cls;
    }
  }
  if (auto id = utf8Text(gtkId); id && !id->empty()) w.gtkApplicationId = id;
  return w;
}

// A window list on the root; nothing when the root has no such property (no window manager
// keeps it), which is not the same as an empty list.
std::optional<std::vector<xcb_window_t>> rootWindows(const char* property) {
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root;
  auto p = propertyReply(askProperty(root, property, XCB_ATOM_WINDOW, 65536));
  if (!p || p->type == XCB_NONE) return std::nullopt;
  std::vector<uint32_t> v = values32(p);
  return std::vector<xcb_window_t>(v.begin(), v.end());
}

// The root's children, bottom to top.
std::vector<xcb_window_t> rootChildren() {
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb(), xcb_query_tree(xcb(), root), nullptr));
  if (!tree) return {};
  xcb_window_t* c = xcb_query_tree_children(tree.r);
  return std::vector<xcb_window_t>(c, c + xcb_query_tree_children_length(tree.r));
}

// The root's mapped override-redirect children, top first: the candidates for pop-ups.
std::vector<xcb_window_t> unmanagedOnTop(const std::vector<xcb_window_t>& children) {
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (xcb_window_t c : children) cookies.push_back(xcb_get_window_attributes(xcb(), c));
  std::vector<xcb_window_t> out;
  for (size_t i = 0; i < children.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(xcb(), cookies[i], nullptr));
    if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
      out.push_back(children[i]);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The top-level (root's child) that holds each window, one level of the tree per round trip.
void findTopLevels(std::vector<StackWindow>* windows) {
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root;
  std::vector<xcb_window_t> at;
  for (auto& w : *windows) at.push_back(w.id);
  for (int depth = 0; depth < 8; ++depth) {
    std::vector<std::pair<size_t, xcb_query_tree_cookie_t>> asked;
    for (size_t i = 0; i < at.size(); ++i)
      if (at[i] != XCB_NONE) asked.push_back({i, xcb_query_tree(xcb(), at[i])});
    if (asked.empty()) break;
    for (auto& [i, cookie] : asked) {
      Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(xcb(), cookie, nullptr));
      if (!t || t->parent == XCB_NONE) {
        at[i] = XCB_NONE;
      } else if (t->parent == root) {
        (*windows)[i].topLevel = at[i];
        at[i] = XCB_NONE;
      } else {
        at[i] = t->parent;
      }
    }
  }
}

}  // namespace

xcb_connection_t* xcb() { return XGetXCBConnection(display()); }

xcb_atom_t atom(const char* name) {
  static std::mutex& lock = *new std::mutex;
  static auto& known = *new std::map<std::string, xcb_atom_t>;
  std::lock_guard<std::mutex> l(lock);
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(xcb(), xcb_intern_atom(xcb(), 0, uint16_t(std::strlen(name)), name), nullptr));
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  if (a != XCB_NONE) known[name] = a;
  return a;
}

std::vector<StackWindow> windowStack(uint32_t onlyId, bool withTopLevels) {
  std::lock_guard<std::mutex> l(displayLock());
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root;
  auto currentDesktop = propertyReply(askProperty(root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, 1));
  auto managed = rootWindows("_NET_CLIENT_LIST_STACKING");
  if (!managed) managed = rootWindows("_NET_CLIENT_LIST");
  std::vector<xcb_window_t> children = rootChildren();
  std::vector<xcb_window_t> popups = unmanagedOnTop(children);
  std::vector<xcb_window_t> clients;
  if (managed) {
    clients = std::move(*managed);
  } else {
    // Without a window manager every mapped top-level is a client of its own.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (xcb_window_t c : children) cookies.push_back(xcb_get_window_attributes(xcb(), c));
    for (size_t i = 0; i < children.size(); ++i) {
      Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(xcb(), cookies[i], nullptr));
      if (a && !a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) clients.push_back(children[i]);
    }
  }
  std::reverse(clients.begin(), clients.end());  // front first

  std::vector<Asked> asked;
  for (xcb_window_t w : popups)
    if (!onlyId || w == onlyId) asked.push_back(ask(w, false));
  for (xcb_window_t w : clients)
    if (!onlyId || w == onlyId) asked.push_back(ask(w, true));
  std::optional<uint32_t> current;
  if (auto v = values32(currentDesktop); !v.empty()) current = v[0];
  std::vector<StackWindow> out;
  for (auto& a : asked)
    if (auto w = collect(a, current)) out.push_back(std::move(*w));
  for (auto& w : out)
    if (!w.pid)
      if (int32_t pid = windowPid(w.id)) w.pid = pid;
  if (withTopLevels) findTopLevels(&out);
  return out;
}

}  // namespace plat::x11
