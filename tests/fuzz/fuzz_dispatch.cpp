// Feeds arbitrary request lines through the dispatcher on the simulated desktop.
//
// Waits are skipped by the simulated clock, so actions run at full speed through their real
// code paths; each input ends once the action queue has drained, so work never piles up.
// The desktop reports an OS without screenshots, which keeps heavy capture tasks out of the
// loop while the command's argument handling is still exercised.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "input/core/channel.h"
#include "input/core/dispatch.h"
#include "input/core/helper.h"
#include "input/core/state.h"
#include "input/core/watcher.h"
#include "platform/mainthread.h"
#include "platform/sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const nlohmann::json desk = [] {
    nlohmann::json d = sim::defaultDescription();
    d["os"] = {{"major", 13}, {"minor", 6}};
    return d;
  }();
  static bool ready = [] {
    ::setenv("NUV_MAC_INPUT_TEST", "1", 1);
    // A takeover record of its own: fuzzed records never reach the simulated desktop's shared one.
    char dir[] = "/tmp/nuv-fuzz-XXXXXX";
    if (::mkdtemp(dir)) ::setenv("NUV_SIM_TAKEOVER_RECORD", (std::string(dir) + "/record").c_str(), 1);
    sim::loadDescription(desk, nullptr);
    sim::setSkipWaits(true);
    initHelper();
    // The fuzzer owns the real main thread; another thread serves the main queue's work.
    std::thread([] { plat::mainRunLoopRun(); }).detach();
    outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return true;
  }();
  (void)ready;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // One request per line, as the reader thread splits them.
  size_t start = 0;
  while (start <= input.size()) {
    size_t nl = input.find('\n', start);
    std::string_view line = input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty()) handle(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Most actions finish at once with waits skipped; one asked to scroll for ever is cancelled,
  // as a host would, so every input ends.
  std::promise<void> drained;
  auto done = drained.get_future();
  actionQueue.async([&] { drained.set_value(); });
  while (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) cancelActions("cancelled");
  // Each input starts from an armed-nothing, unlocked, unsecured helper.
  watcher.disarm();
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.lockedOut = false;
  }
  // The desktop starts over too: secure entry switched on by an input, the text typed into
  // the focused field and the event log would otherwise carry over and grow without bound.
  sim::loadDescription(desk, nullptr);
  return 0;
}
