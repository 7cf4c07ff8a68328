// In-process desktop tests run on the X11 backend of the desktop session they are started in.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"

namespace {
const bool g_connected = [] {
  std::string error;
  if (plat::selectPlatform("x11", &error)) return true;
  std::fprintf(stderr, "cannot start the X11 backend: %s (run inside scripts/desktop-session.sh)\n",
               error.c_str());
  std::exit(2);
}();
}  // namespace
