// In-process helpers: the helper's globals on the simulated desktop, with replies read from a pipe.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "input/core/channel.h"
#include "input/core/helper.h"
#include "platform/sim/sim.h"

namespace testing_support {

// Points the helper's replies at a pipe for the life of the object.
class ReplyPipe {
 public:
  ReplyPipe() {
    initHelper();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      saved_ = outFd;
      outFd = fds[1];
    }
  }
  ~ReplyPipe() {
    ::close(outFd);
    outFd = saved_;
    ::close(read_);
  }
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return nlohmann::json::parse(line, nullptr, false);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{read_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
      char tmp[65536];
      ssize_t n = ::read(read_, tmp, sizeof tmp);
      if (n <= 0) return std::nullopt;
      buf_.append(tmp, size_t(n));
    }
  }
  int readFd() const { return read_; }

 private:
  int read_ = -1;
  int saved_ = 1;
  std::string buf_;
};

// Loads a desktop for one test and goes back to the built-in one afterwards.
struct DesktopScope {
  explicit DesktopScope(const nlohmann::json& patch = nlohmann::json::object()) {
    nlohmann::json d = sim::defaultDescription();
    d.merge_patch(patch);
    std::string error;
    sim::loadDescription(d, &error);
  }
  ~DesktopScope() { sim::loadDescription(sim::defaultDescription(), nullptr); }
};

}  // namespace testing_support
