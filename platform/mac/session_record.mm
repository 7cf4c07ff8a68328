// The session record on macOS: an owner-only file in the user's own home folder (from the user
// database, not $HOME), one per boot, opened without following symbolic links and locked with
// flock.
#include <pwd.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <unistd.h>

#include "mac.h"

namespace plat::mac {
namespace {

// The boot the record belongs to (kern.boottime): a lock-out ends with the system, as on X11 it
// ends with the X server; the user's later login sessions of the same boot still find it.
bool bootKey(std::string* key) {
  struct timeval boot = {};
  size_t size = sizeof boot;
  if (::sysctlbyname("kern.boottime", &boot, &size, nullptr, 0) != 0 || boot.tv_sec <= 0) return false;
  *key = std::to_string(static_cast<long long>(boot.tv_sec));
  return true;
}

}  // namespace

bool sessionRecordSwap(const std::string* expected, const std::string* desired, std::string* current,
                       bool* swapped, std::string* error) {
  @autoreleasepool {
    *swapped = false;
    const struct passwd* user = ::getpwuid(::geteuid());
    if (!user || !user->pw_dir || !*user->pw_dir) {
      *error = "this user has no home folder";
      return false;
    }
    std::string boot;
    if (!bootKey(&boot)) {
      *error = "the system's boot time cannot be read";
      return false;
    }
    std::string dir = std::string(user->pw_dir) + "/Library/Application Support/nuv";
    if (!ownerOnlyDirectory(dir, error)) return false;
    return recordFileSwap(dir + "/takeover-record-" + boot, expected, desired, current, swapped, error);
  }
}

}  // namespace plat::mac
