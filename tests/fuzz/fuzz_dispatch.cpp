// Feeds arbitrary request lines through the dispatcher on the simulated desktop.
//
// Waits are skipped by the simulated clock, so actions run at full speed through their real
// code paths; each input ends once the action queue has drained, so work never piles up.
// The desktop reports an OS without screenshots, which keeps heavy capture tasks out of the
// loop while the command's argument handling is still exercised.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <future>
#include <string_view>

#include "input/core/channel.h"
#include "input/core/dispatch.h"
#include "input/core/helper.h"
#include "platform/sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    ::setenv("NUV_MAC_INPUT_TEST", "1", 1);
    nlohmann::json desk = sim::defaultDescription();
    desk["os"] = {{"major", 13}, {"minor", 6}};
    sim::loadDescription(desk, nullptr);
    sim::setSkipWaits(true);
    initHelper();
    outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), 2);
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
  std::promise<void> drained;
  actionQueue.async([&] { drained.set_value(); });
  drained.get_future().wait();
  // Replies may be sent any time; the event log would grow without bound over a long run.
  sim::clearEventLog();
  return 0;
}
