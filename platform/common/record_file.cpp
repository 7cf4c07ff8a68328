// The session record as an owner-only file under flock (open, fstat, flock, pread, pwrite).
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "../session_record.h"

namespace plat {
namespace {

std::string why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Owned by this user, no access for group or others.
bool privateTo(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

bool writeAllAt(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

}  // namespace

bool ownerOnlyDirectory(const std::string& dir, std::string* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = why("cannot create", dir);
    return false;
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = why("cannot read", dir);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || !privateTo(st)) {
    *error = dir + " is not a directory of this user's alone";
    return false;
  }
  return true;
}

bool recordFileSwap(const std::string& path, const std::string* expected, const std::string* desired,
                    std::string* current, bool* swapped, std::string* error) {
  *swapped = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = why("cannot open", path);
    return false;
  }
  bool ok = false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = why("cannot read", path);
  } else if (!S_ISREG(st.st_mode) || !privateTo(st)) {
    *error = path + " is not a file of this user's alone";
  } else if (::flock(fd, LOCK_EX) != 0) {
    *error = why("cannot lock", path);
  } else {
    std::string text(SESSION_RECORD_MAX + 1, '\0');
    ssize_t n;
    do n = ::pread(fd, text.data(), text.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      *error = why("cannot read", path);
    } else if (static_cast<size_t>(n) > SESSION_RECORD_MAX) {
      *error = path + " holds more than a record";
    } else {
      text.resize(static_cast<size_t>(n));
      ok = true;
      if (desired && expected && text == *expected) {
        if (writeAllAt(fd, *desired)) {
          text = *desired;
          *swapped = true;
        } else {
          *error = why("cannot write", path);
          ok = false;
        }
      }
      *current = std::move(text);
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return ok;
}

}  // namespace plat
