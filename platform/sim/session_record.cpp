// The simulated desktop's session record: one owner-only file per simulated desktop (its
// description file, or the built-in one), in a folder of this user's own under /tmp. With
// NUV_MAC_INPUT_TEST=1, NUV_SIM_TAKEOVER_RECORD names the file instead, so tests that run side
// by side never share one.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../backend.h"

namespace plat::simdesk {
namespace {

// FNV-1a: a short, stable name for the desktop's file.
std::string shortHash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool recordPath(std::string* path, std::string* error) {
  const char* test = std::getenv("NUV_MAC_INPUT_TEST");
  const char* chosen = std::getenv("NUV_SIM_TAKEOVER_RECORD");
  if (test && std::string(test) == "1" && chosen && *chosen) {
    *path = chosen;
    return true;
  }
  std::string desktop = "built-in";
  if (const char* file = std::getenv("NUV_SIM_DESKTOP"); file && *file) {
    char* real = ::realpath(file, nullptr);
    desktop = real ? real : file;
    std::free(real);
  }
  std::string dir = "/tmp/nuv-sim-" + std::to_string(::geteuid());
  if (!ownerOnlyDirectory(dir, error)) return false;
  *path = dir + "/takeover-" + shortHash(desktop);
  return true;
}

}  // namespace

bool sessionRecordSwap(const std::string* expected, const std::string* desired, std::string* current,
                       bool* swapped, std::string* error) {
  std::string path;
  if (!recordPath(&path, error)) return false;
  return recordFileSwap(path, expected, desired, current, swapped, error);
}

}  // namespace plat::simdesk
