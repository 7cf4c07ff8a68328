// Hit panels on X11: borderless managed windows that never take the focus, and the real button
// events on them turned into the core's gesture calls, with click counts by the desktop's
// double-click time.
#include "x11tk.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tk::x11 {
namespace {

// Where and when the event being handled happened; mouseLocation and now answer from it.
struct Current {
  bool set = false;
  double rootX = 0, rootY = 0;
  xcb_timestamp_t time = 0;
};
Current g_current;

// GTK's double-click distance, when the settings manager gives none.
constexpr std::int32_t DOUBLE_CLICK_DISTANCE = 5;
// The core's fill over premultiplied black (0.012 is alpha 3 of 255): all but unseen where a
// compositing manager blends it, a dark patch where none does.
std::uint32_t panelPixel(double fillAlpha) {
  double a = fillAlpha < 0 ? 0 : fillAlpha > 1 ? 1 : fillAlpha;
  return static_cast<std::uint32_t>(a * 255 + 0.5) << 24;
}

struct MotifHints {
  std::uint32_t flags, functions, decorations;
  std::int32_t inputMode;
  std::uint32_t status;
};

void setString(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
  xcb_change_property(xc(), XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<std::uint32_t>(text.size()),
                      text.data());
}

void set32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint32_t> v(values);
  xcb_change_property(xc(), XCB_PROP_MODE_REPLACE, w, property, type, 32, static_cast<std::uint32_t>(v.size()),
                      v.data());
}

// Names, owner and window-manager hints of a panel, before it is first mapped.
void describePanel(xcb_window_t w, const PixelRect& r, const PanelStyle& style) {
  setString(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "nuvlink hit panel");
  setString(w, atom(NET_WM_NAME), atom(UTF8_STRING), "nuvlink hit panel");
  setString(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("nuvlink\0Nuvlink\0", 16));
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) setString(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
  set32(w, atom(NET_WM_PID), XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(getpid())});
  set32(w, atom(NET_WM_WINDOW_TYPE), XCB_ATOM_ATOM, {atom(NET_WM_WINDOW_TYPE_NORMAL)});
  // A panel that may not become key is never the focus: the input hint says no, there is no
  // WM_TAKE_FOCUS, and a user time of 0 asks not to be activated when mapped.
  set32(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
        {1 /* InputHint */, style.canBecomeKey ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0});
  set32(w, atom(NET_WM_USER_TIME), XCB_ATOM_CARDINAL, {0});
  // Placed where asked (user position and size, north-west gravity), never moved by the user.
  std::uint32_t flags = 1 | 2 | 4 | 8 | 512;  // USPosition, USSize, PPosition, PSize, PWinGravity
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  set32(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
        {flags, u(r.x), u(r.y), u(r.w), u(r.h), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 /* NorthWest */});
  MotifHints motif{2 /* decorations */, 0, 0, 0, 0};
  xcb_change_property(xc(), XCB_PROP_MODE_REPLACE, w, atom(MOTIF_WM_HINTS), atom(MOTIF_WM_HINTS), 32, 5, &motif);
}

// The click count of a left press: one more than the last when it comes within the desktop's
// double-click time and distance of the previous left press on this panel.
std::int64_t clickCount(XWin& w, const xcb_button_press_event_t& e) {
  auto interval = xsetting("Net/DoubleClickTime");
  auto distance = xsetting("Net/DoubleClickDistance");
  std::int64_t ms = interval && *interval > 0 ? *interval : 400;
  std::int32_t d = distance && *distance >= 0 ? *distance : DOUBLE_CLICK_DISTANCE;
  bool again = w.pressedBefore && static_cast<std::uint32_t>(e.time - w.lastPressTime) <= ms &&
               std::abs(e.root_x - w.lastPressX) <= d && std::abs(e.root_y - w.lastPressY) <= d;
  w.clicks = again ? w.clicks + 1 : 1;
  w.pressedBefore = true;
  w.lastPressTime = e.time;
  w.lastPressX = e.root_x;
  w.lastPressY = e.root_y;
  return w.clicks;
}

}  // namespace

Window createHitPanel(Rect frame, const PanelStyle& style, nuv::HitView* view) {
  if (!live()) return nullptr;
  xcb_connection_t* c = xc();
  PixelRect r = rootRect(space(), frame);
  xcb_window_t id = xcb_generate_id(c);
  std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                         XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                         XCB_EVENT_MASK_PROPERTY_CHANGE;
  auto dim = [](std::int32_t v) { return static_cast<std::uint16_t>(v < 1 ? 1 : v > 32767 ? 32767 : v); };
  auto pos = [](std::int32_t v) { return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  xcb_void_cookie_t made;
  if (conn().argbVisual) {
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    std::uint32_t values[] = {panelPixel(style.fillAlpha), 0, events, conn().argbColormap};
    made = xcb_create_window_checked(c, 32, id, root(), pos(r.x), pos(r.y), dim(r.w), dim(r.h), 0,
                                     XCB_WINDOW_CLASS_INPUT_OUTPUT, conn().argbVisual, mask, values);
  } else {
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    std::uint32_t values[] = {conn().screen->black_pixel, events};
    made = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, id, root(), pos(r.x), pos(r.y), dim(r.w), dim(r.h), 0,
                                     XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
  }
  if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
    std::free(error);
    return nullptr;
  }
  describePanel(id, r, style);
  xcb_flush(c);
  XWin* w = recordFor(id, true);
  w->view = view;
  return w;
}

void raiseShownPanels() {
  std::uint32_t above = XCB_STACK_MODE_ABOVE;
  for (XWin* w : liveRecords()) {
    if (w->panel) xcb_configure_window(xc(), w->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  xcb_flush(xc());
}

void handlePointer(const xcb_generic_event_t* e) {
  std::uint8_t type = e->response_type & 0x7f;
  // Press, release and motion share their layout up to the state field.
  auto* p = reinterpret_cast<const xcb_button_press_event_t*>(e);
  XWin* w = record(p->event);
  if (w == nullptr || !w->panel || w->view == nullptr) return;
  g_current = {true, static_cast<double>(p->root_x), static_cast<double>(p->root_y), p->time};
  if (type == XCB_BUTTON_PRESS && p->detail == 1) {
    std::int64_t count = clickCount(*w, *p);
    w->pressing = true;
    nuv::hitMouseDown(*w->view, count);
  } else if (type == XCB_BUTTON_PRESS && p->detail == 3) {
    nuv::hitRightMouseDown(*w->view);
  } else if (type == XCB_MOTION_NOTIFY && w->pressing && (p->state & XCB_BUTTON_MASK_1)) {
    nuv::hitMouseDragged(*w->view);
  } else if (type == XCB_BUTTON_RELEASE && p->detail == 1 && w->pressing) {
    w->pressing = false;
    nuv::hitMouseUp(*w->view);
  }
  g_current.set = false;
}

Point mouseLocation() {
  if (!live()) return {};
  if (g_current.set) return appKitPoint(space(), g_current.rootX, g_current.rootY);
  auto* r = xcb_query_pointer_reply(xc(), xcb_query_pointer(xc(), root()), nullptr);
  Point at = r ? appKitPoint(space(), r->root_x, r->root_y) : Point{};
  std::free(r);
  return at;
}

// While a mouse event is handled, its server time, so drag moves are spaced as they happened
// even when several arrive in one read.
double now() {
  if (g_current.set) return g_current.time / 1000.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tk::x11
