// POSIX process facilities.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "../process.h"

namespace plat {

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

int processIdentifier() { return static_cast<int>(::getpid()); }

std::optional<std::string> environmentValue(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void exitNow(int status) { ::_exit(status); }

}  // namespace plat
