// Feeds arbitrary request lines through the dispatcher on the simulated desktop.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/core/channel.h"
#include "input/core/dispatch.h"
#include "input/core/helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    initHelper();
    // Replies are checked for shape by the dispatcher itself; here they only need a sink.
    outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devnull, 2);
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
  return 0;
}
