// The helper's one way out. When the host dies both of the helper's pipes close at once: the
// reader meets the end of input while another thread's write fails. Two shutdowns side by side
// would drop each other's releases, and one could exit while the other is still letting go: so
// there is one, run by whichever thread comes first, and the others wait for the process to end.
#include "shutdown.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "channel.h"
#include "helper.h"
#include "input/synthesis/post.h"
#include "platform/process.h"
#include "platform/queue.h"
#include "state.h"
#include "watcher.h"

namespace {

enum class Ending { None, Shutdown, DesktopLost };

std::mutex& endingLock = *new std::mutex;
Ending ending = Ending::None;
std::function<void(EndingStep)>& observer = *new std::function<void(EndingStep)>;

// The ending under way before this call, or None when the calling thread has just taken it.
Ending claim(Ending kind) {
  std::lock_guard<std::mutex> l(endingLock);
  const Ending before = ending;
  if (before == Ending::None) ending = kind;
  return before;
}

void observe(EndingStep step) {
  std::function<void(EndingStep)> o;
  {
    std::lock_guard<std::mutex> l(endingLock);
    o = observer;
  }
  if (o) o(step);
}

[[noreturn]] void waitForTheEnd() {
  observe(EndingStep::Joined);
  std::mutex m;
  std::condition_variable never;
  std::unique_lock<std::mutex> l(m);
  for (;;) never.wait(l);
}

}  // namespace

void shutDown(int status, int signal) {
  switch (claim(Ending::Shutdown)) {
    case Ending::None: break;
    case Ending::Shutdown: waitForTheEnd();
    // The desktop has gone and its ending is writing what it owes the host: there is nothing left
    // to release, and waiting here (perhaps holding the output lock it needs) could hang it.
    case Ending::DesktopLost: plat::exitNow(1);
  }
  observe(EndingStep::Started);
  watcher.disarm();
  state.bump();  // the running action stops at its next check, and posts nothing more
  stopOtherPosting();
  observe(EndingStep::Releasing);
  releaseAllNow();
  // What the backend holds for us (X11: scratch keys, auto-repeat), and the desktop has it all.
  plat::eventSourceReleaseHeld(eventSource);
  observe(EndingStep::Exiting);
  if (signal) plat::exitBySignal(signal);
  plat::exitNow(status);
}

void shutdownAtEndOfInput() { shutDown(0); }

void endWithTheDesktop(const std::string& what) {
  // A shutdown under way finishes on its own: the backend now answers as an empty desktop would.
  if (claim(Ending::DesktopLost) != Ending::None) return;
  log(what);
  std::set<int64_t> pending;
  {
    std::lock_guard<std::mutex> l(state.lock);
    pending = state.pendingActions;
  }
  for (int64_t id : pending) replyError(id, what, json{{"at", now()}});
  plat::exitNow(1);
}

void watchEndingSignals() {
  std::thread([] {
    plat::setCurrentThreadName("nuv.mac-input.signals");
    const int signal = plat::waitForEndingSignal();
    if (!signal) return;  // every one of them was ignored when the process started
    shutDown(0, signal);
  }).detach();
}

void setEndingObserver(std::function<void(EndingStep)> o) {
  std::lock_guard<std::mutex> l(endingLock);
  observer = std::move(o);
}
