// The X11 toolkit's shared pieces, for the files of src/x11 only. One xcb connection, opened
// when the module loads and watched from the host's event loop; everything here runs on the
// JavaScript thread. xcb rather than Xlib: its errors come back per request, so the addon never
// installs a process-wide error handler inside a host that has its own X connection.
#pragma once

#include "../toolkit.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tk::x11 {

NUV_DECLARE_TOOLKIT_OPS()

// This system's level numbers: the window manager's stacking layers (EWMH).
constexpr std::int64_t LEVEL_DESKTOP = -2;  // _NET_WM_WINDOW_TYPE_DESKTOP, under everything
constexpr std::int64_t LEVEL_BELOW = -1;    // _NET_WM_STATE_BELOW
constexpr std::int64_t LEVEL_NORMAL = 0;
constexpr std::int64_t LEVEL_ABOVE = 1;     // _NET_WM_STATE_ABOVE

enum AtomName {
  NET_SUPPORTING_WM_CHECK,
  NET_CLIENT_LIST,
  NET_CURRENT_DESKTOP,
  NET_WM_PID,
  NET_WM_NAME,
  NET_WM_DESKTOP,
  NET_WM_STATE,
  NET_WM_STATE_BELOW,
  NET_WM_STATE_ABOVE,
  NET_WM_STATE_STICKY,
  NET_WM_STATE_SKIP_TASKBAR,
  NET_WM_STATE_SKIP_PAGER,
  NET_WM_STATE_HIDDEN,
  NET_WM_WINDOW_TYPE,
  NET_WM_WINDOW_TYPE_DESKTOP,
  NET_WM_WINDOW_TYPE_NORMAL,
  NET_WM_USER_TIME,
  MOTIF_WM_HINTS,
  UTF8_STRING,
  XSETTINGS_SCREEN,  // _XSETTINGS_S<screen number>
  XSETTINGS_SETTINGS,
  ATOM_COUNT
};

struct Conn {
  xcb_connection_t* c = nullptr;  // null when there is no display or it has gone
  xcb_screen_t* screen = nullptr;
  int screenNumber = 0;
  xcb_atom_t atoms[ATOM_COUNT] = {};
  bool xfixes = false;     // XFixes 2 (input shapes)
  bool res = false;        // X-Resource 1.2 (the process behind a window)
  bool randr = false;      // RandR 1.5 (monitors)
  std::uint8_t randrEventBase = 0;
  xcb_visualid_t argbVisual = 0;  // a 32-bit visual for see-through panels, when there is one
  xcb_colormap_t argbColormap = 0;
};
Conn& conn();
inline xcb_connection_t* xc() { return conn().c; }
// The connection is open and the server still there; otherwise every window is missing.
inline bool live() { return conn().c != nullptr && !xcb_connection_has_error(conn().c); }
inline xcb_window_t root() { return conn().screen->root; }
inline xcb_atom_t atom(AtomName a) { return conn().atoms[a]; }

// One window the addon has dealt with: a validated host window or one of our hit panels.
// Records live as long as the process, so a pointer held by the core never dangles.
struct XWin {
  xcb_window_t id = 0;
  bool panel = false;
  bool dead = false;  // destroyed: no more events
  bool desktopLevel = false;  // a host window put in the panels' layer
  nuv::HitView* view = nullptr;
  std::vector<nuv::OccObserver*> observers;
  bool reported = false;  // the visibility last posted to the observers
  // A panel's presses, for click counts and for sending drags and the release after a press.
  bool pressing = false;
  bool pressedBefore = false;
  xcb_timestamp_t lastPressTime = 0;
  std::int16_t lastPressX = 0, lastPressY = 0;
  std::int64_t clicks = 0;
};
inline XWin* asWin(Window w) { return static_cast<XWin*>(w); }
// The live record of `id`, or null; a new one (watching the window's structure and
// properties) with `recordFor`.
XWin* record(xcb_window_t id);
XWin* recordFor(xcb_window_t id, bool panel);
std::vector<XWin*> liveRecords();

// ---- properties and round trips (desktop.cpp) ----
std::vector<std::uint32_t> property32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
std::string propertyBytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
bool windowManagerRunning();
bool inClientList(xcb_window_t w);
// Polls `done` every millisecond, for at most `seconds`; whether it came true.
bool waitUntil(const std::function<bool()>& done, double seconds);

// ---- coordinates (desktop.cpp): the rule every X11 piece of this project shares ----
struct PixelRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};
struct Space {
  double originX = 0, originY = 0;  // the primary monitor's top-left corner, root pixels
  double scale = 1;                 // pixels per point
  double heightPoints = 0;          // the primary monitor's height in points
  double widthPoints = 0;
  std::vector<PixelRect> monitors;  // every monitor, root pixels
};
Space space();
Point appKitPoint(const Space& s, double rootX, double rootY);
PixelRect rootRect(const Space& s, const Rect& appKit);

// ---- desktop settings (desktop.cpp) ----
// An integer of the XSETTINGS manager's settings ("Net/DoubleClickTime"), when one is set.
std::optional<std::int32_t> xsetting(const char* name);
// The integer `name` in an _XSETTINGS_SETTINGS property value.
std::optional<std::int32_t> parseXSettingsInt(const std::string& data, const std::string& name);

// ---- events (connect.cpp dispatches; panels.cpp and occlusion.cpp act) ----
void handlePointer(const xcb_generic_event_t* e);  // presses, motion and releases on panels
void occlusionDirty();                              // something that moves or hides windows happened
void settleOcclusion();                             // recompute and post what changed
void raiseShownPanels();                            // panels back over a window that joined their layer

// ---- test controls (test_controls.cpp) ----
void attachTestControls(napi_env env, napi_value exports);

}  // namespace tk::x11
