// Start-up and the reader thread.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "channel.h"
#include "dispatch.h"
#include "helper.h"
#include "platform/mainthread.h"
#include "platform/process.h"
#include "shutdown.h"
#include "state.h"
#include "watcher.h"

const std::string HELPER_VERSION = "0.3.0";
const std::string LOCKED_OUT_ERROR = "cancelled: user input (actions refused until the watcher is re-armed)";
const std::string SECURE_INPUT_ERROR = "refused: secure input";

bool TEST_COMMANDS = false;
plat::EventSource* eventSource = nullptr;

// Created on first use and never destroyed: other threads may still run when the process ends.
HelperState& state = *new HelperState;
Watcher& watcher = *new Watcher;
plat::WorkQueue& actionQueue = *new plat::WorkQueue("nuv.mac-input.actions", plat::WorkQueue::Serial);
plat::WorkQueue& queryQueue = *new plat::WorkQueue("nuv.mac-input.queries", plat::WorkQueue::Concurrent);

void initHelper() {
  static bool done = false;
  if (done) return;
  done = true;
  plat::ignoreBrokenPipe();
  plat::onDesktopLost(endWithTheDesktop);
  eventSource = plat::eventSourceCreate(plat::kEventSourceStatePrivate);
  if (eventSource) plat::eventSourceSetUserData(eventSource, NUV_EVENT_TAG);
  auto test = plat::environmentValue("NUV_MAC_INPUT_TEST");
  TEST_COMMANDS = test && *test == "1";
}

namespace {

void readerLoop() {
  plat::setCurrentThreadName("nuv.mac-input.reader");
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking pipe from the host with nothing in it yet: wait for a line or the end.
      pollfd r{0, POLLIN, 0};
      ::poll(&r, 1, -1);
      continue;
    }
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (nl > start) handle(std::string_view(pending).substr(start, nl - start));
    }
    pending.erase(0, start);
  }
  // A last line without a line feed is still a request.
  if (!pending.empty()) handle(pending);
  shutdownAtEndOfInput();
}

}  // namespace

void runHelper() {
  initHelper();
  watchEndingSignals();
  std::thread(readerLoop).detach();
  json ready = permissions(false);
  ready["event"] = "ready";
  ready["version"] = HELPER_VERSION;
  ready["pid"] = plat::processIdentifier();
  send(ready);
  plat::mainRunLoopRun();
}
