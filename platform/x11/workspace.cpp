// NSWorkspace frontmostApplication, NSRunningApplication runningApplicationWithProcessIdentifier:
// and NSProcessInfo's version: the owner of _NET_ACTIVE_WINDOW, any process with a window, with
// the application id in the place of the bundle id.
#include <sys/utsname.h>

#include <fstream>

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

std::optional<int32_t> activeWindowPid() {
  uint32_t active = 0;
  {
    std::lock_guard<std::mutex> l(displayLock());
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        xcb(), xcb_get_property(xcb(), 0, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      active = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    std::free(r);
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
