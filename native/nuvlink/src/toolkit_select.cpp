// The seam's free functions forward to the toolkit chosen when the module loaded. The choice
// follows the helpers' rule (NUV_PLATFORM), but never fails the load: without a toolkit every
// window is missing and no panel can be made.
#include "toolkit.h"

#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tk {
namespace {

// ---- the toolkit of last resort: no windows, no screens, no panels ----
namespace none {
Window windowForHandle(std::uint64_t) { return nullptr; }
std::int64_t windowLevel(Window) { return -1; }
void setWindowLevel(Window, std::int64_t) {}
void setCollectionBehavior(Window, std::uint64_t) {}
void setIgnoresMouseEvents(Window, bool) {}
bool isVisible(Window) { return false; }
void setFrame(Window, Rect) {}
void orderFrontRegardless(Window) {}
void orderOut(Window) {}
std::int64_t desktopWindowLevel() { return -1; }
std::int64_t hitPanelLevel() { return -1; }
bool primaryScreenFrame(Rect*) { return false; }
Point mouseLocation() { return {}; }
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The X server's and GTK's default when no settings daemon says otherwise.
double doubleClickInterval() { return 0.4; }
OsVersion osVersion() {
  utsname u{};
  OsVersion v;
  if (uname(&u) == 0) std::sscanf(u.release, "%ld.%ld", &v.major, &v.minor);
  return v;
}
Window createHitPanel(Rect, const PanelStyle&, nuv::HitView*) { return nullptr; }
void addOcclusionObserver(Window, nuv::OccObserver*) {}

Toolkit table() {
  Toolkit t;
  t.name = "none";
#ifdef __APPLE__
  t.system = "darwin";
#else
  t.system = "linux";
#endif
#define NUV_TOOLKIT_NONE(ret, name, params, args) t.name = none::name;
  NUV_TOOLKIT_OPS(NUV_TOOLKIT_NONE)
#undef NUV_TOOLKIT_NONE
  return t;
}
}  // namespace none

// Filled once by selectToolkit on the JavaScript thread; read-only afterwards.
Toolkit g_toolkit = none::table();
bool g_selected = false;
std::string& g_error = *new std::string;

#if !defined(__APPLE__) && defined(NUV_HAVE_X11_TOOLKIT)
bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (type && std::strcmp(type, "wayland") == 0) || (wayland && *wayland);
}
#endif

// `env` and `out` go unused in a build without any toolkit of its own.
bool connect(const std::string& name, [[maybe_unused]] napi_env env, [[maybe_unused]] Toolkit* out,
             std::string* why) {
  if (name == "sim") {
#ifdef NUV_HAVE_SIM_TOOLKIT
    return connectSim(out, env, why);
#else
    *why = "this build has no simulated toolkit";
    return false;
#endif
  }
  if (name == "mac") {
#ifdef __APPLE__
    return connectMac(out, env, why);
#else
    *why = "the AppKit toolkit runs only on macOS";
    return false;
#endif
  }
  if (name == "x11") {
#ifdef NUV_HAVE_X11_TOOLKIT
    return connectX11(out, env, why);
#else
    *why = "this build has no X11 toolkit";
    return false;
#endif
  }
  if (name.empty()) {
#if defined(__APPLE__)
    return connectMac(out, env, why);
#elif defined(NUV_HAVE_X11_TOOLKIT)
    // Never the simulation by default; under Wayland only X clients could be reached, so X11
    // is used there only when asked for by name.
    if (waylandSession()) {
      *why = "this is a Wayland session, where only X windows can be reached; set NUV_PLATFORM=x11 to use them";
      return false;
    }
    return connectX11(out, env, why);
#else
    *why = "this build has no toolkit for this system (NUV_PLATFORM=sim runs the simulated one)";
    return false;
#endif
  }
  *why = "unknown NUV_PLATFORM \"" + name + "\" (sim, x11 or mac)";
  return false;
}

}  // namespace

void selectToolkit(napi_env env) {
  if (g_selected) return;  // one toolkit per process, whichever environment loads first
  g_selected = true;
  const char* env_name = std::getenv("NUV_PLATFORM");
  Toolkit chosen;
  std::string why;
  if (connect(env_name ? env_name : "", env, &chosen, &why)) {
    g_toolkit = chosen;
  } else {
    g_toolkit = none::table();
    g_error = why;
  }
}

const Toolkit& currentToolkit() { return g_toolkit; }
const std::string& toolkitError() { return g_error; }

#define NUV_TOOLKIT_FORWARD(ret, name, params, args) \
  ret name params { return g_toolkit.name args; }
NUV_TOOLKIT_OPS(NUV_TOOLKIT_FORWARD)
#undef NUV_TOOLKIT_FORWARD

}  // namespace tk
