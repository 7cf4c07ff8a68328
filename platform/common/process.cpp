// POSIX process facilities.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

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

namespace {
std::mutex& lostLock = *new std::mutex;
std::function<void(const std::string&)>& lostHandler = *new std::function<void(const std::string&)>;
bool lost = false;
}  // namespace

void onDesktopLost(std::function<void(const std::string& what)> handler) {
  std::lock_guard<std::mutex> l(lostLock);
  lostHandler = std::move(handler);
}

void desktopLost(const std::string& what) {
  std::lock_guard<std::mutex> l(lostLock);
  if (lost) return;
  lost = true;
  if (lostHandler) lostHandler(what);
}

}  // namespace plat
