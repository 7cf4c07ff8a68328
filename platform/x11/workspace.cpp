// NSWorkspace frontmostApplication, NSRunningApplication runningApplicationWithProcessIdentifier:
// and NSProcessInfo's version: the owner of _NET_ACTIVE_WINDOW, any process with a window, with
// the application id in the place of the bundle id.
#include <sys/utsname.h>

#include <fstream>

#include "../clock.h"
#include "../workspace.h"
#include "eyes.h"

namespace plat::x11 {
namespace {

// The application of a process with a window, as the window list names it.
std::optional<RunningApplication> application(int32_t pid) {
  for (Owner& o : ownersOf(windowStack()))
    if (o.pid == pid) return RunningApplication{pid, std::move(o.id), std::move(o.name)};
  return std::nullopt;
}

xcb_window_t rootWindow() { return xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root; }

// The root's _NET_ACTIVE_WINDOW, 0 when none. Caller holds displayLock().
uint32_t activeWindowLocked() {
  uint32_t active = 0;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      xcb(), xcb_get_property(xcb(), 0, rootWindow(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    active = *static_cast<const uint32_t*>(xcb_get_property_value(r));
  std::free(r);
  return active;
}

// Whether the window manager lists _NET_ACTIVE_WINDOW among what it supports. Caller holds displayLock().
bool managerActivates() {
  const xcb_atom_t wanted = atom("_NET_ACTIVE_WINDOW");
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      xcb(), xcb_get_property(xcb(), 0, rootWindow(), atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
  bool found = false;
  if (r && r->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    for (int i = 0; i < n && !found; ++i) found = atoms[i] == wanted;
  }
  std::free(r);
  return found;
}

std::optional<int32_t> activeWindowPid() {
  uint32_t active = 0;
  {
    std::lock_guard<std::mutex> l(displayLock());
    active = activeWindowLocked();
  }
  if (!active) return std::nullopt;
  std::vector<StackWindow> found = windowStack(active);
  if (found.empty()) return std::nullopt;
  return found.front().pid;
}

}  // namespace

std::optional<RunningApplication> workspaceFrontmostApplication() {
  auto pid = activeWindowPid();
  if (!pid) return std::nullopt;
  return application(*pid);
}

std::optional<RunningApplication> runningApplicationWithProcessIdentifier(int32_t pid) { return application(pid); }

// The window manager's own way in (EWMH): a _NET_ACTIVE_WINDOW message with source indication 2,
// which pagers and task bars send on the user's behalf, so no focus-stealing rule holds it back.
// Done once the root says the window is active.
std::optional<std::string> activateWindow(uint32_t windowId) {
  constexpr double SETTLE_S = 2.0, POLL_S = 0.02;
  const std::vector<StackWindow> found = windowStack(windowId);
  if (found.empty() || found.front().id != windowId) return "no window " + std::to_string(windowId);
  {
    std::lock_guard<std::mutex> l(displayLock());
    if (!managerActivates()) return std::string("the window manager does not offer _NET_ACTIVE_WINDOW");
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = windowId;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    ev.data.data32[2] = activeWindowLocked();
    xcb_send_event(xcb(), 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(xcb());
  }
  const double deadline = plat::systemUptime() + SETTLE_S;
  for (;;) {
    {
      std::lock_guard<std::mutex> l(displayLock());
      if (activeWindowLocked() == windowId) return std::nullopt;
    }
    if (plat::systemUptime() >= deadline) break;
    plat::sleepFor(POLL_S);
  }
  return "the window manager did not activate window " + std::to_string(windowId);
}

// The callers compare the version with the macOS release that brought a service; every service
// they ask about is here, so the version is the newest they know of.
OperatingSystemVersion operatingSystemVersion() { return OperatingSystemVersion{14, 0, 0}; }

std::string operatingSystemVersionString() {
  std::string name = "Linux";
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);)
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      name = line.substr(12);
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    }
  utsname u;
  if (uname(&u) == 0) name += std::string(" (") + u.sysname + " " + u.release + ")";
  return name;
}

}  // namespace plat::x11
