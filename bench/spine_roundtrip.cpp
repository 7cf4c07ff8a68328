// Median "ping" round trip to the real helper over pipes, beside a minimal echo program over
// the same kind of pipes, measured in one run. Prints the ratio; not a test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Starts the helper and a second copy of this executable in echo mode, each with its stdin and
// stdout on pipes, then times one request at a time: write a line, block until a whole line comes
// back. A Peer carries the process, both pipe ends and the bytes not yet consumed through start,
// readLine, the timing loop and stop.
extern char** environ;

namespace {

// Echo mode: every line back, unchanged, with one write.
int echoMain() {
  std::string buf;
  char tmp[4096];
  for (;;) {
    ssize_t n = ::read(0, tmp, sizeof tmp);
    if (n <= 0) return 0;
    buf.append(tmp, size_t(n));
    size_t nl;
    // One read may hold several lines or only part of one, so complete lines go back at once and a
    // tail without a newline stays in buf for the next read.
    while ((nl = buf.find('\n')) != std::string::npos) {
      if (::write(1, buf.data(), nl + 1) < 0) return 0;
      buf.erase(0, nl + 1);
    }
  }
}

struct Peer {
  pid_t pid;
  int in, out;
  std::string pending;
};

Peer start(std::vector<std::string> argv) {
  int a[2], b[2];
  // Close-on-exec keeps the helper's pipe ends out of the echo child, which is spawned later. An
  // inherited copy of the helper's stdin write end would stop it seeing end of file when stop
  // closes ours. The dup2 copies on 0 and 1 don't carry the flag.
  if (::pipe2(a, O_CLOEXEC) || ::pipe2(b, O_CLOEXEC)) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, a[0], 0);
  posix_spawn_file_actions_adddup2(&fa, b[1], 1);
  posix_spawn_file_actions_addclose(&fa, a[1]);
  posix_spawn_file_actions_addclose(&fa, b[0]);
  std::vector<char*> args;
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ)) std::abort();
  ::close(a[0]);
  ::close(b[1]);
  return {pid, a[1], b[0], {}};
}

// Returns one line without its newline and keeps the rest: pending "a\nb" gives "a" and leaves
// "b". End of file or a read error gives an empty string, just as a blank line does.
std::string readLine(Peer& p) {
  for (;;) {
    auto nl = p.pending.find('\n');
    if (nl != std::string::npos) {
      std::string l = p.pending.substr(0, nl);
      p.pending.erase(0, nl + 1);
      return l;
    }
    char tmp[4096];
    ssize_t n = ::read(p.out, tmp, sizeof tmp);
    if (n <= 0) return {};
    p.pending.append(tmp, size_t(n));
  }
}

double medianRoundTripUs(Peer& p, const std::string& request, int count) {
  std::vector<double> us;
  for (int i = 0; i < count; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // SIGPIPE is ignored in main, so writing to a dead peer fails here and ends the loop instead
    // of killing the benchmark.
    if (::write(p.in, request.data(), request.size()) < 0) break;
    readLine(p);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  // With an even count this takes the upper of the two middle samples: index 1500 of 3000.
  return us.empty() ? 0 : us[us.size() / 2];
}

// Closing the child's stdin comes before the wait, because end of file is what makes the echo loop
// return.
void stop(Peer& p) {
  ::close(p.in);
  int st;
  ::waitpid(p.pid, &st, 0);
  ::close(p.out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--echo") == 0) return echoMain();
  ::signal(SIGPIPE, SIG_IGN);
  const int N = 3000;
  const std::string ping = "{\"id\":1,\"cmd\":\"ping\"}\n";
  char self[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[len > 0 ? len : 0] = 0;

  Peer helper = start({std::string(NUV_BIN_DIR) + "/nuv-mac-input"});
  readLine(helper);  // ready
  Peer echo = start({self, "--echo"});
  // Interleave rounds so both see the same machine load.
  double h = 0, e = 0;
  for (int round = 0; round < 3; ++round) {
    medianRoundTripUs(helper, ping, 200);  // warm-up
    medianRoundTripUs(echo, ping, 200);
    h += medianRoundTripUs(helper, ping, N);
    e += medianRoundTripUs(echo, ping, N);
  }
  stop(helper);
  stop(echo);
  std::printf("ping round trip median: helper %.1f us, echo %.1f us, ratio %.2f (target <= 1.5)\n", h / 3, e / 3,
              e > 0 ? h / e : 0);
  return 0;
}
