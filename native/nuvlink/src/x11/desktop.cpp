// What the X11 toolkit reads from the desktop: window properties, the window manager, the
// monitors and the coordinate rule, the XSETTINGS double-click time and the kernel version.
#include "x11tk.h"

#include <sys/utsname.h>
#include <xcb/randr.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tk::x11 {
namespace {

template <typename T>
struct Reply {
  T* r = nullptr;
  explicit Reply(T* reply) : r(reply) {}
  ~Reply() { std::free(r); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return r; }
  explicit operator bool() const { return r != nullptr; }
};

xcb_get_property_reply_t* getProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  if (!live() || property == XCB_ATOM_NONE) return nullptr;
  return xcb_get_property_reply(xc(), xcb_get_property(xc(), 0, w, property, type, 0, 1 << 20), nullptr);
}

// Xft.dpi from the root's RESOURCE_MANAGER text, as xrdb leaves it.
std::optional<std::string> xftDpi() {
  std::string db = propertyBytes(root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
  std::size_t at = 0;
  while (at < db.size()) {
    std::size_t end = db.find('\n', at);
    if (end == std::string::npos) end = db.size();
    std::string line = db.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Xft.dpi:", 0) == 0) return line.substr(8);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::uint32_t> property32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> r(getProperty(w, property, type));
  if (!r || r->format != 32) return {};
  auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.r));
  return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.r) / 4);
}

std::string propertyBytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> r(getProperty(w, property, type));
  if (!r || r->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.r)), xcb_get_property_value_length(r.r));
}

// A window manager that follows EWMH names its check window on the root and on itself.
bool windowManagerRunning() {
  auto check = property32(root(), atom(NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW);
  if (check.empty()) return false;
  auto self = property32(check[0], atom(NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW);
  return !self.empty() && self[0] == check[0];
}

bool inClientList(xcb_window_t w) {
  for (std::uint32_t id : property32(root(), atom(NET_CLIENT_LIST), XCB_ATOM_WINDOW)) {
    if (id == w) return true;
  }
  return false;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (!live() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The coordinate rule shared by every X11 piece of this project (platform/x11/x11.h declares the
// helpers' copy; the addon does not link the platform library): a global point is
// (root pixel - the primary monitor's top-left corner) / scale, with one desktop-wide scale,
// Xft.dpi / 96 where set, else 1. The primary monitor is RandR's primary, else its first.
Space space() {
  Space s;
  if (!live()) return s;
  if (conn().randr) {
    Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(xc(), xcb_randr_get_monitors(xc(), root(), 1), nullptr));
    if (r) {
      bool primaryFound = false;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.r); it.rem; xcb_randr_monitor_info_next(&it)) {
        PixelRect m{it.data->x, it.data->y, it.data->width, it.data->height};
        if (it.data->primary && !primaryFound) {
          primaryFound = true;
          s.monitors.insert(s.monitors.begin(), m);
        } else {
          s.monitors.push_back(m);
        }
      }
    }
  }
  if (s.monitors.empty()) {
    s.monitors.push_back({0, 0, conn().screen->width_in_pixels, conn().screen->height_in_pixels});
  }
  auto dpi = xftDpi();
  if (dpi) {
    char* end = nullptr;
    double v = std::strtod(dpi->c_str(), &end);
    if (end != dpi->c_str() && v > 0) s.scale = v / 96.0;
  }
  s.originX = s.monitors.front().x;
  s.originY = s.monitors.front().y;
  s.widthPoints = s.monitors.front().w / s.scale;
  s.heightPoints = s.monitors.front().h / s.scale;
  return s;
}

// Global points have y downwards from the primary's top; the seam's AppKit points have it
// upwards from the primary's bottom.
Point appKitPoint(const Space& s, double rootX, double rootY) {
  double gx = (rootX - s.originX) / s.scale;
  double gy = (rootY - s.originY) / s.scale;
  return {gx, s.heightPoints - gy};
}

PixelRect rootRect(const Space& s, const Rect& r) {
  double gy = s.heightPoints - r.y - r.h;
  auto px = [](double v) { return static_cast<std::int32_t>(v < -1e9 ? -1e9 : v > 1e9 ? 1e9 : v + (v < 0 ? -0.5 : 0.5)); };
  return {px(s.originX + r.x * s.scale), px(s.originY + gy * s.scale), px(r.w * s.scale), px(r.h * s.scale)};
}

// XSETTINGS: the manager owns _XSETTINGS_S<screen> and keeps its settings in a property of the
// owning window: a byte-order byte, a serial, a count, then one record per setting.
std::optional<std::int32_t> parseXSettingsInt(const std::string& data, const std::string& name) {
  if (data.size() < 12) return std::nullopt;
  bool msb = data[0] == 1;
  auto u8 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])); };
  auto u16 = [&](std::size_t at) { return msb ? (u8(at) << 8 | u8(at + 1)) : (u8(at + 1) << 8 | u8(at)); };
  auto u32 = [&](std::size_t at) {
    return msb ? (u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3))
               : (u8(at + 3) << 24 | u8(at + 2) << 16 | u8(at + 1) << 8 | u8(at));
  };
  auto pad4 = [](std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); };
  std::uint32_t count = u32(8);
  std::size_t at = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 4 > data.size()) return std::nullopt;
    std::uint32_t type = u8(at);
    std::size_t nameLength = u16(at + 2);
    std::size_t nameAt = at + 4;
    at = nameAt + pad4(nameLength) + 4;  // the name, then the serial of its last change
    if (at > data.size()) return std::nullopt;
    bool match = data.compare(nameAt, nameLength, name) == 0 && nameLength == name.size();
    switch (type) {
      case 0:  // integer
        if (at + 4 > data.size()) return std::nullopt;
        if (match) return static_cast<std::int32_t>(u32(at));
        at += 4;
        break;
      case 1:  // string
        if (at + 4 > data.size()) return std::nullopt;
        at += 4 + pad4(u32(at));
        break;
      case 2:  // colour
        at += 8;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> xsetting(const char* name) {
  if (!live() || atom(XSETTINGS_SCREEN) == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(xc(), xcb_get_selection_owner(xc(), atom(XSETTINGS_SCREEN)), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  return parseXSettingsInt(propertyBytes(owner->owner, atom(XSETTINGS_SETTINGS), atom(XSETTINGS_SETTINGS)), name);
}

// ---- the seam ----

std::int64_t desktopWindowLevel() { return LEVEL_BELOW; }
// Panels share the layer of desktop-level windows and are raised over them in it.
std::int64_t hitPanelLevel() { return LEVEL_BELOW; }

bool primaryScreenFrame(Rect* out) {
  if (!live()) return false;
  Space s = space();
  *out = {0, 0, s.widthPoints, s.heightPoints};
  return true;
}

// The X server's and GTK's default when no settings manager says otherwise.
double doubleClickInterval() {
  auto ms = xsetting("Net/DoubleClickTime");
  return (ms && *ms > 0 ? *ms : 400) / 1000.0;
}

OsVersion osVersion() {
  utsname u{};
  OsVersion v;
  if (uname(&u) == 0) std::sscanf(u.release, "%ld.%ld", &v.major, &v.minor);
  return v;
}

}  // namespace tk::x11
