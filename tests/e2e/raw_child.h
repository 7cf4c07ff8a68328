// A helper child whose standard pipes are set up the way a particular host would: non-blocking
// ends on the child's side, or a small standard-output pipe that fills at once.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct PipeSetup {
  bool nonBlockingStdin = false;
  bool nonBlockingStdout = false;
  int stdoutPipeSize = 0;  // bytes; 0 keeps the system's default
};

class RawChild {
 public:
  RawChild(const std::string& program, PipeSetup setup, const std::map<std::string, std::string>& env = {}) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return;
    if (setup.stdoutPipeSize > 0) ::fcntl(out[1], F_SETPIPE_SZ, setup.stdoutPipeSize);
    // The flags live on the child's ends, which the child inherits as they are.
    if (setup.nonBlockingStdin) ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    if (setup.nonBlockingStdout) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    std::vector<std::string> vars;
    for (auto& [k, v] : env) vars.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (auto& v : vars) ::putenv(v.data());
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~RawChild() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  RawChild(const RawChild&) = delete;
  RawChild& operator=(const RawChild&) = delete;

  void send(const nlohmann::json& request) {
    std::string line = request.dump() + "\n";
    (void)!::write(in_, line.data(), line.size());
  }
  void closeStdin() {
    ::close(in_);
    in_ = -1;
  }
  // The next whole line of standard output as JSON, or nothing at time-out or end of output.
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return nlohmann::json::parse(line, nullptr, false);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
      char tmp[65536];
      ssize_t n = ::read(out_, tmp, sizeof tmp);
      if (n <= 0) return std::nullopt;
      buf_.append(tmp, size_t(n));
    }
  }
  // The exit status once the child has ended, or nothing within the time-out.
  std::optional<int> exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      ::usleep(5000);
    }
    return status_;
  }
  // Bytes written to standard output that nobody has read yet.
  size_t unread() const {
    int n = 0;
    return ::ioctl(out_, FIONREAD, &n) == 0 ? size_t(n) : 0;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
  std::optional<int> status_;
};

}  // namespace testing_support
