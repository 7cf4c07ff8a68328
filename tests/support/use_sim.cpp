// In-process tests run on the simulated desktop: connect it before any test body runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"

namespace {
const bool g_connected = [] {
  std::string error;
  if (plat::selectPlatform("sim", &error)) return true;
  std::fprintf(stderr, "cannot start the simulated desktop: %s\n", error.c_str());
  std::exit(2);
}();
}  // namespace
