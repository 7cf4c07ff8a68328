// Stand-in for the shared application-id rule until it lands with the X11 ground: a process's
// executable name, the last step of the rule.
#include <unistd.h>

#include <climits>

#include "x11.h"

namespace plat::x11 {

std::optional<std::string> applicationIdOfPid(int32_t pid) {
  char path[PATH_MAX];
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
  if (n <= 0) return std::nullopt;
  std::string exe(path, size_t(n));
  return exe.substr(exe.rfind('/') + 1);
}

}  // namespace plat::x11
