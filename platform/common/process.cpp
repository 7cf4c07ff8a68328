// POSIX process facilities.
#include <pthread.h>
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
sigset_t heldSignals;  // written once, before any thread starts
}  // namespace

void holdEndingSignals() {
  sigemptyset(&heldSignals);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction was {};
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaddset(&heldSignals, sig);
  }
  ::pthread_sigmask(SIG_BLOCK, &heldSignals, nullptr);
  // A program that a library forks (and executes) gets these signals back, as a fresh process has them.
  static const bool unblockInChildren = ::pthread_atfork(nullptr, nullptr, [] {
    ::pthread_sigmask(SIG_UNBLOCK, &heldSignals, nullptr);
  }) == 0;
  (void)unblockInChildren;
}

int waitForEndingSignal() {
  bool any = false;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) any = any || sigismember(&heldSignals, sig) == 1;
  if (!any) return 0;
  for (;;) {
    int sig = 0;
    if (::sigwait(&heldSignals, &sig) == 0) return sig;
  }
}

void exitBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of each of them ends the process
}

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
