// Host windows on X11: which ids the addon accepts, and their layer, workspace, task-bar,
// input and placement, asked of the window manager through EWMH.
#include "x11tk.h"

#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace tk::x11 {
namespace {

constexpr std::uint32_t STATE_REMOVE = 0, STATE_ADD = 1;
constexpr std::uint32_t SOURCE_APPLICATION = 1;
constexpr std::uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
// Resource ids have their top three bits clear.
constexpr std::uint64_t XID_MAX = 0x1FFFFFFF;

// The process the server knows behind the client that made `w`, when it can tell (a local
// client); _NET_WM_PID alone is only the client's word.
std::optional<std::uint32_t> serverPid(xcb_window_t w) {
  if (!conn().res) return std::nullopt;
  xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto* r = xcb_res_query_client_ids_reply(xc(), xcb_res_query_client_ids(xc(), 1, &spec), nullptr);
  if (r == nullptr) return std::nullopt;
  std::optional<std::uint32_t> pid;
  for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem; xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
      pid = *xcb_res_client_id_value_value(it.data);
    }
  }
  std::free(r);
  return pid;
}

bool hasState(xcb_window_t w, AtomName state) {
  auto states = property32(w, atom(NET_WM_STATE), XCB_ATOM_ATOM);
  return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

// A managed window's state changes go to the window manager; a withdrawn window's are written
// to its properties, which the manager reads when the window is shown.
bool managed(xcb_window_t w) { return windowManagerRunning() && inClientList(w); }

void clientMessage(xcb_window_t w, AtomName type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2,
                   std::uint32_t d3) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = atom(type);
  e.data.data32[0] = d0;
  e.data.data32[1] = d1;
  e.data.data32[2] = d2;
  e.data.data32[3] = d3;
  xcb_send_event(xc(), 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
}

// Adds and removes _NET_WM_STATE atoms, whichever way the window's state is kept now.
void changeStates(xcb_window_t w, const std::vector<AtomName>& add, const std::vector<AtomName>& remove) {
  if (managed(w)) {
    for (AtomName a : add) clientMessage(w, NET_WM_STATE, STATE_ADD, atom(a), 0, SOURCE_APPLICATION);
    for (AtomName a : remove) clientMessage(w, NET_WM_STATE, STATE_REMOVE, atom(a), 0, SOURCE_APPLICATION);
    return;
  }
  auto states = property32(w, atom(NET_WM_STATE), XCB_ATOM_ATOM);
  for (AtomName a : remove) states.erase(std::remove(states.begin(), states.end(), atom(a)), states.end());
  for (AtomName a : add) {
    if (std::find(states.begin(), states.end(), atom(a)) == states.end()) states.push_back(atom(a));
  }
  xcb_change_property(xc(), XCB_PROP_MODE_REPLACE, w, atom(NET_WM_STATE), XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
}

void setDesktop(xcb_window_t w, std::uint32_t desktop) {
  if (managed(w)) {
    clientMessage(w, NET_WM_DESKTOP, desktop, SOURCE_APPLICATION, 0, 0);
  } else {
    xcb_change_property(xc(), XCB_PROP_MODE_REPLACE, w, atom(NET_WM_DESKTOP), XCB_ATOM_CARDINAL, 32, 1, &desktop);
  }
}

bool viewable(xcb_window_t w) {
  auto* a = xcb_get_window_attributes_reply(xc(), xcb_get_window_attributes(xc(), w), nullptr);
  bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return yes;
}

}  // namespace

// Accepted: a client top-level window (one the window manager lists, or one not managed yet)
// of this very process. The id is only ever used in requests, whose errors are answers here.
Window windowForHandle(std::uint64_t handle) {
  if (!live() || handle == 0 || handle > XID_MAX) return nullptr;
  auto id = static_cast<xcb_window_t>(handle);
  if (XWin* w = record(id); w && w->panel) return w;
  xcb_connection_t* c = xc();
  auto attrsCookie = xcb_get_window_attributes(c, id);
  auto treeCookie = xcb_query_tree(c, id);
  auto* attrs = xcb_get_window_attributes_reply(c, attrsCookie, nullptr);
  auto* tree = xcb_query_tree_reply(c, treeCookie, nullptr);
  bool topLevel = attrs && tree && !attrs->override_redirect && attrs->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
  bool withdrawn = topLevel && tree->parent == root() && attrs->map_state == XCB_MAP_STATE_UNMAPPED;
  bool atRoot = tree && tree->parent == root();
  std::free(attrs);
  std::free(tree);
  if (!topLevel) return nullptr;

  auto self = static_cast<std::uint32_t>(getpid());
  auto pid = property32(id, atom(NET_WM_PID), XCB_ATOM_CARDINAL);
  if (pid.size() != 1 || pid[0] != self) return nullptr;
  if (auto owner = serverPid(id); owner && *owner != self) return nullptr;
  bool client = atRoot;
  if (windowManagerRunning() && !withdrawn) {
    // A window that was just shown may be framed a moment before the manager lists it.
    client = inClientList(id) || waitUntil([&] { return inClientList(id); }, 0.2);
  }
  if (!client) return nullptr;
  return recordFor(id, false);
}

std::int64_t windowLevel(Window w) {
  if (!live()) return LEVEL_NORMAL;
  xcb_window_t id = asWin(w)->id;
  auto types = property32(id, atom(NET_WM_WINDOW_TYPE), XCB_ATOM_ATOM);
  if (!types.empty() && types[0] == atom(NET_WM_WINDOW_TYPE_DESKTOP)) return LEVEL_DESKTOP;
  auto states = property32(id, atom(NET_WM_STATE), XCB_ATOM_ATOM);
  auto has = [&](AtomName a) { return std::find(states.begin(), states.end(), atom(a)) != states.end(); };
  if (has(NET_WM_STATE_BELOW)) return LEVEL_BELOW;
  if (has(NET_WM_STATE_ABOVE)) return LEVEL_ABOVE;
  return LEVEL_NORMAL;
}

void setWindowLevel(Window w, std::int64_t level) {
  if (!live()) return;
  XWin& x = *asWin(w);
  std::vector<AtomName> add, remove;
  if (level < LEVEL_NORMAL) {
    add = {NET_WM_STATE_BELOW};
    remove = {NET_WM_STATE_ABOVE};
  } else if (level > LEVEL_NORMAL) {
    add = {NET_WM_STATE_ABOVE};
    remove = {NET_WM_STATE_BELOW};
  } else {
    remove = {NET_WM_STATE_BELOW, NET_WM_STATE_ABOVE};
  }
  x.desktopLevel = level < LEVEL_NORMAL && !x.panel;
  bool wasManaged = managed(x.id);
  changeStates(x.id, add, remove);
  xcb_flush(xc());
  if (!wasManaged) return;
  // The level read back next is the window manager's answer, so give it a moment to make it.
  bool below = level < LEVEL_NORMAL, above = level > LEVEL_NORMAL;
  waitUntil([&] { return hasState(x.id, NET_WM_STATE_BELOW) == below && hasState(x.id, NET_WM_STATE_ABOVE) == above; },
            0.25);
  // A window entering the panels' layer lands on top of it: the panels go back over it.
  if (below && !x.panel) raiseShownPanels();
}

// AppKit's flags, mapped to their nearest EWMH states: every workspace (1) is sticky, on
// desktop 0xFFFFFFFF; ignored by window cycling (64) is out of the task bar and the pager.
// Stationary (16) has no counterpart. Like AppKit, the flags replace the previous ones.
void setCollectionBehavior(Window w, std::uint64_t behavior) {
  if (!live()) return;
  xcb_window_t id = asWin(w)->id;
  std::vector<AtomName> add, remove;
  (behavior & 1 ? add : remove).push_back(NET_WM_STATE_STICKY);
  for (AtomName a : {NET_WM_STATE_SKIP_TASKBAR, NET_WM_STATE_SKIP_PAGER}) (behavior & 64 ? add : remove).push_back(a);
  bool wasManaged = managed(id);
  changeStates(id, add, remove);
  auto desktop = property32(id, atom(NET_WM_DESKTOP), XCB_ATOM_CARDINAL);
  bool sticky = behavior & 1, skip = behavior & 64;
  if (sticky) {
    setDesktop(id, ALL_DESKTOPS);
  } else if (!desktop.empty() && desktop[0] == ALL_DESKTOPS) {
    auto current = property32(root(), atom(NET_CURRENT_DESKTOP), XCB_ATOM_CARDINAL);
    setDesktop(id, current.empty() ? 0 : current[0]);
  }
  xcb_flush(xc());
  if (!wasManaged) return;
  // As for the level: what is asked next is the window manager's answer. (Not every manager
  // shows sticky among the states, so the workspace number stands for it.)
  waitUntil(
      [&] {
        auto d = property32(id, atom(NET_WM_DESKTOP), XCB_ATOM_CARDINAL);
        return hasState(id, NET_WM_STATE_SKIP_TASKBAR) == skip && hasState(id, NET_WM_STATE_SKIP_PAGER) == skip &&
               (!d.empty() && d[0] == ALL_DESKTOPS) == sticky;
      },
      0.25);
}

// An empty input shape: the pointer passes through the window to whatever lies below.
void setIgnoresMouseEvents(Window w, bool ignores) {
  if (!live() || !conn().xfixes) return;
  xcb_window_t id = asWin(w)->id;
  xcb_xfixes_region_t region = XCB_NONE;  // none restores the default shape
  if (ignores) {
    region = xcb_generate_id(xc());
    xcb_xfixes_create_region(xc(), region, 0, nullptr);
  }
  xcb_xfixes_set_window_shape_region(xc(), id, XCB_SHAPE_SK_INPUT, 0, 0, region);
  if (ignores) xcb_xfixes_destroy_region(xc(), region);
  xcb_flush(xc());
}

void setFrame(Window w, Rect frame) {
  if (!live()) return;
  PixelRect r = rootRect(space(), frame);
  std::uint32_t values[] = {static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                            static_cast<std::uint32_t>(std::max(1, r.w)), static_cast<std::uint32_t>(std::max(1, r.h))};
  xcb_configure_window(xc(), asWin(w)->id,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(xc());
}

// Shown, then raised within its layer. Mapping goes through the window manager, so this waits
// (briefly) until the window is on screen, and the visibility asked next is the true one.
void orderFrontRegardless(Window w) {
  if (!live()) return;
  xcb_window_t id = asWin(w)->id;
  if (!viewable(id)) {
    xcb_map_window(xc(), id);
    xcb_flush(xc());
    waitUntil([&] { return viewable(id); }, 0.5);
  }
  std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(xc(), id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(xc());
}

// Withdrawn as ICCCM asks: unmapped, and a synthetic UnmapNotify to the root.
void orderOut(Window w) {
  if (!live()) return;
  xcb_window_t id = asWin(w)->id;
  xcb_unmap_window(xc(), id);
  xcb_unmap_notify_event_t e{};
  e.response_type = XCB_UNMAP_NOTIFY;
  e.event = root();
  e.window = id;
  xcb_send_event(xc(), 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(xc());
}

}  // namespace tk::x11
