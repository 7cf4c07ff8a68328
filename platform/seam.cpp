// The seam's free functions forward to the chosen backend's table; the choice is made once at start.
#include <cstdlib>
#include <cstring>

#include "backend.h"
#include "process.h"

namespace plat {
namespace {

// Filled once by selectPlatform before any other thread starts; read-only afterwards.
Platform g_platform;

#if !defined(__APPLE__) && defined(NUV_HAVE_X11)
bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (type && std::strcmp(type, "wayland") == 0) || (wayland && *wayland);
}
#endif

}  // namespace

const Platform& currentPlatform() { return g_platform; }

bool selectPlatform(const std::string& name, std::string* error) {
  std::string why;
  Platform p;
  bool ok = false;
  if (name == "sim") {
#ifdef NUV_HAVE_SIM
    ok = connectSim(&p, &why);
#else
    why = "this build has no simulated desktop";
#endif
  } else if (name == "mac") {
#ifdef __APPLE__
    ok = connectMac(&p, &why);
#else
    why = "the macOS backend runs only on macOS";
#endif
  } else if (name == "x11") {
#ifdef NUV_HAVE_X11
    ok = connectX11(&p, &why);
#else
    why = "this build has no X11 backend";
#endif
  } else if (name.empty()) {
#if defined(__APPLE__)
    ok = connectMac(&p, &why);
#elif defined(NUV_HAVE_X11)
    // Automatic choice never lands on the simulation. Under Wayland only X clients could be
    // driven through XWayland, so the X11 backend is used there only when asked for by name.
    if (waylandSession())
      why = "this is a Wayland session, where only X clients can be driven; set NUV_PLATFORM=x11 to use them";
    else
      ok = connectX11(&p, &why);
#else
    why = "this build has no backend for this system (NUV_PLATFORM=sim runs the simulated desktop)";
#endif
  } else {
    why = "unknown NUV_PLATFORM \"" + name + "\" (sim, x11 or mac)";
  }
  if (!ok) {
    if (error) *error = why;
    return false;
  }
  g_platform = p;
  return true;
}

bool platformStart(std::string* error) {
  auto name = environmentValue("NUV_PLATFORM");
  return selectPlatform(name.value_or(""), error);
}

#define NUV_FORWARD(ret, name, params, args) \
  ret name params { return g_platform.name args; }
NUV_PLATFORM_OPS(NUV_FORWARD)
#undef NUV_FORWARD

void mainRunLoopRun() {
  g_platform.mainRunLoopRun();
  std::abort();
}

}  // namespace plat
