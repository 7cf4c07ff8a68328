// Portable tests that reach the seam (the window list's rectangles) run on the simulated desktop
// where it is built, else on the system's own backend (a Mac without Homebrew's libraries).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"

namespace {
const bool g_connected = [] {
  std::string error;
#ifdef NUV_HAVE_SIM
  const char* name = "sim";
#else
  const char* name = "";
#endif
  if (plat::selectPlatform(name, &error)) return true;
  std::fprintf(stderr, "cannot start a backend: %s\n", error.c_str());
  std::exit(2);
}();
}  // namespace
