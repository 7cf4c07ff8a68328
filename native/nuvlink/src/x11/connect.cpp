// The X11 toolkit's connection: opened when the module loads, its descriptor watched from the
// host's event loop by an unreferenced poll handle (so it never keeps the loop alive), events
// dispatched on the JavaScript thread, and closed when the environment goes away.
#include "x11tk.h"

#include <uv.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace tk::x11 {
namespace {

Conn g_conn;
// Records by window id; dead ones move to the graveyard and stay, for the core's pointers.
std::map<xcb_window_t, std::unique_ptr<XWin>>& g_records = *new std::map<xcb_window_t, std::unique_ptr<XWin>>;
std::vector<std::unique_ptr<XWin>>& g_graveyard = *new std::vector<std::unique_ptr<XWin>>;

uv_poll_t* g_poll = nullptr;
uv_prepare_t* g_prepare = nullptr;
int g_handlesOpen = 0;
napi_async_cleanup_hook_handle g_cleanupHandle = nullptr;

const char* const ATOM_NAMES[ATOM_COUNT] = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_WM_PID",
    "_NET_WM_NAME", "_NET_WM_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_BELOW",
    "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_USER_TIME",
    "_MOTIF_WM_HINTS", "UTF8_STRING", nullptr /* _XSETTINGS_S<n> */, "_XSETTINGS_SETTINGS",
};

void internAtoms() {
  xcb_intern_atom_cookie_t cookies[int(ATOM_COUNT)];
  std::string xsettings = "_XSETTINGS_S" + std::to_string(g_conn.screenNumber);
  for (int i = 0; i < int(ATOM_COUNT); ++i) {
    const char* name = ATOM_NAMES[i] ? ATOM_NAMES[i] : xsettings.c_str();
    cookies[i] = xcb_intern_atom(g_conn.c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  }
  for (int i = 0; i < int(ATOM_COUNT); ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(g_conn.c, cookies[i], nullptr);
    g_conn.atoms[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
  }
}

// Extensions are optional: without one, the matching feature answers as the window manager
// would without it (no input shape, no server-side owner check, the whole root as one monitor).
void queryExtensions() {
  xcb_connection_t* c = g_conn.c;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (ext && ext->present) {
    auto* r = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
    g_conn.xfixes = r && r->major_version >= 2;
    std::free(r);
  }
  ext = xcb_get_extension_data(c, &xcb_res_id);
  if (ext && ext->present) {
    auto* r = xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr);
    g_conn.res = r && (r->server_major > 1 || (r->server_major == 1 && r->server_minor >= 2));
    std::free(r);
  }
  ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    auto* r = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    g_conn.randr = r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
    g_conn.randrEventBase = ext->first_event;
    std::free(r);
  }
}

void findArgbVisual() {
  for (auto d = xcb_screen_allowed_depths_iterator(g_conn.screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
      g_conn.argbVisual = v.data->visual_id;
      g_conn.argbColormap = xcb_generate_id(g_conn.c);
      xcb_create_colormap(g_conn.c, XCB_COLORMAP_ALLOC_NONE, g_conn.argbColormap, g_conn.screen->root,
                          g_conn.argbVisual);
      return;
    }
  }
}

// The server has gone: from now on every window is missing. The handles stay until clean-up.
void lose() {
  if (g_poll) uv_poll_stop(g_poll);
  for (auto& [id, w] : g_records) w->dead = true;
}

void dispatch(const xcb_generic_event_t* e) {
  std::uint8_t type = e->response_type & 0x7f;
  switch (type) {
    case 0:  // an error of a request whose answer nobody waited for: a window that went away
      return;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
      handlePointer(e);
      return;
    case XCB_DESTROY_NOTIFY: {
      auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
      auto it = g_records.find(d->window);
      if (it != g_records.end()) {
        it->second->dead = true;
        g_graveyard.push_back(std::move(it->second));
        g_records.erase(it);
      }
      occlusionDirty();
      return;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_PROPERTY_NOTIFY:
      occlusionDirty();
      return;
    default:
      if (g_conn.randr && (type == g_conn.randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                           type == g_conn.randrEventBase + XCB_RANDR_NOTIFY)) {
        occlusionDirty();
      }
  }
}

// Hands every event that has arrived to the core, then posts occlusion changes. `read` also
// reads the socket; otherwise only what xcb has already queued is taken.
void pump(bool read) {
  if (!live()) return;
  while (xcb_generic_event_t* e = read ? xcb_poll_for_event(g_conn.c) : xcb_poll_for_queued_event(g_conn.c)) {
    dispatch(e);
    std::free(e);
  }
  if (xcb_connection_has_error(g_conn.c)) {
    lose();
    return;
  }
  settleOcclusion();
  xcb_flush(g_conn.c);
}

void onReadable(uv_poll_t*, int status, int) {
  if (status < 0) {
    lose();
    return;
  }
  pump(true);
}

// Before the loop sleeps: requests go out, and events that a round trip of an export pulled
// into xcb's queue (where the descriptor no longer shows them) are handled.
void beforeSleep(uv_prepare_t*) {
  if (!live()) return;
  xcb_flush(g_conn.c);
  pump(false);
}

void onHandleClosed(uv_handle_t* h) {
  if (h->type == UV_POLL) {
    delete reinterpret_cast<uv_poll_t*>(h);
  } else {
    delete reinterpret_cast<uv_prepare_t*>(h);
  }
  if (--g_handlesOpen > 0) return;
  // Every operation answers as for a missing window from here on.
  xcb_disconnect(g_conn.c);
  g_conn.c = nullptr;
  napi_remove_async_cleanup_hook(g_cleanupHandle);
}

// The connection is closed once the loop has let go of the handles watching it.
void onEnvironmentCleanup(napi_async_cleanup_hook_handle handle, void*) {
  g_cleanupHandle = handle;
  lose();
  g_handlesOpen = 2;
  uv_close(reinterpret_cast<uv_handle_t*>(g_poll), onHandleClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(g_prepare), onHandleClosed);
  g_poll = nullptr;
  g_prepare = nullptr;
}

bool openConnection(napi_env env, std::string* why) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    *why = "DISPLAY is not set";
    return false;
  }
  xcb_connection_t* c = xcb_connect(nullptr, &g_conn.screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    *why = std::string("cannot open display ") + display;
    return false;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < g_conn.screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(c);
    *why = std::string("display ") + display + " has no such screen";
    return false;
  }
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) {
    xcb_disconnect(c);
    *why = "the host gives no event loop to watch the display from";
    return false;
  }
  g_conn.c = c;
  g_conn.screen = screens.data;
  internAtoms();
  queryExtensions();
  findArgbVisual();
  // The root's structure and properties: stacking, workspaces, the client list, resources.
  std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, root(), XCB_CW_EVENT_MASK, &rootMask);
  if (g_conn.randr) {
    xcb_randr_select_input(c, root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                          XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  xcb_flush(c);

  g_poll = new uv_poll_t;
  g_prepare = new uv_prepare_t;
  uv_poll_init(loop, g_poll, xcb_get_file_descriptor(c));
  uv_poll_start(g_poll, UV_READABLE, onReadable);
  uv_prepare_init(loop, g_prepare);
  uv_prepare_start(g_prepare, beforeSleep);
  // Neither keeps the host's loop alive.
  uv_unref(reinterpret_cast<uv_handle_t*>(g_poll));
  uv_unref(reinterpret_cast<uv_handle_t*>(g_prepare));
  napi_add_async_cleanup_hook(env, onEnvironmentCleanup, nullptr, nullptr);
  return true;
}

}  // namespace

Conn& conn() { return g_conn; }

XWin* record(xcb_window_t id) {
  auto it = g_records.find(id);
  return it == g_records.end() ? nullptr : it->second.get();
}

XWin* recordFor(xcb_window_t id, bool panel) {
  if (XWin* w = record(id)) return w;
  auto w = std::make_unique<XWin>();
  w->id = id;
  w->panel = panel;
  if (!panel) {
    // Our own mask on the host's window: its own connection's events are untouched.
    std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(g_conn.c, id, XCB_CW_EVENT_MASK, &mask);
  }
  XWin* raw = w.get();
  g_records[id] = std::move(w);
  return raw;
}

std::vector<XWin*> liveRecords() {
  std::vector<XWin*> out;
  for (auto& [id, w] : g_records) {
    if (!w->dead) out.push_back(w.get());
  }
  return out;
}

}  // namespace tk::x11

namespace tk {

bool connectX11(Toolkit* out, napi_env env, std::string* why) {
  if (!x11::openConnection(env, why)) return false;
  *out = Toolkit{
      .name = "x11",
      .system = "linux",
#define NUV_TOOLKIT_X11(ret, name, params, args) .name = x11::name,
      NUV_TOOLKIT_OPS(NUV_TOOLKIT_X11)
#undef NUV_TOOLKIT_X11
      .attachControls = x11::attachTestControls,
  };
  return true;
}

}  // namespace tk
