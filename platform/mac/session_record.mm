// The session record on macOS: an owner-only file in the user's own home folder (from the user
// database, not $HOME), opened without following symbolic links and locked with flock.
#include <pwd.h>
#include <unistd.h>

#include "mac.h"

namespace plat::mac {

bool sessionRecordSwap(const std::string* expected, const std::string* desired, std::string* current,
                       bool* swapped, std::string* error) {
  @autoreleasepool {
    *swapped = false;
    const struct passwd* user = ::getpwuid(::geteuid());
    if (!user || !user->pw_dir || !*user->pw_dir) {
      *error = "this user has no home folder";
      return false;
    }
    std::string dir = std::string(user->pw_dir) + "/Library/Application Support/nuv";
    if (!ownerOnlyDirectory(dir, error)) return false;
    return recordFileSwap(dir + "/takeover-record", expected, desired, current, swapped, error);
  }
}

}  // namespace plat::mac
