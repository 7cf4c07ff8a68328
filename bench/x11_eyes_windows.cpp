// The window list on a real X server: the helper's "windows" request against `wmctrl -lpG` on
// the same desktop with the same windows, and the backend's window list alone. It runs itself
// inside a throw-away desktop session, never on the desktop it was started from.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "desktop_session.h"
#include "eyes_ratios.h"
#include "platform/backend.h"
#include "support/child.h"

// Fills a private desktop session with fixture windows, then times three ways of listing them and
// prints ratios of the results. The windows are child processes owned by main, so they must be up
// before the benchmarks run and stay owned until these finish. Each benchmark is registered under
// a name that the ratio lines look up again with "/real_time" appended, so the two must change
// together.
extern char** environ;

namespace {

using testing_support::Child;

constexpr int WINDOWS = 12;

// Runs a program found on PATH and waits for it, true only for a normal exit with status 0. Its
// stdout goes to /dev/null so the listing doesn't mix with the benchmark report; stderr is left
// alone.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void wmctrl(benchmark::State& s) {
  // An untimed first run turns a missing wmctrl into a skipped benchmark. The timed runs below
  // include starting the process and waiting for it.
  if (!run({"wmctrl", "-lpG"})) {
    s.SkipWithError("wmctrl did not run (scripts/install-deps.sh installs it)");
    return;
  }
  for (auto _ : s) run({"wmctrl", "-lpG"});
}

void helperWindows(benchmark::State& s) {
  // The helper is started once, outside the timed loop, so only the request, its reply and the
  // reading of it are measured.
  Child helper(testing_support::binPath("nuv-mac-input"), {}, {{"NUV_PLATFORM", "x11"}});
  if (!helper.eventNamed("ready")) {
    s.SkipWithError("the helper did not start");
    return;
  }
  int64_t id = 0;
  size_t listed = 0;
  for (auto _ : s) {
    helper.send({{"id", ++id}, {"cmd", "windows"}});
    auto reply = helper.replyFor(id);
    // A missing reply counts as 0 windows, and the counter reports the last iteration only.
    listed = reply ? (*reply)["windows"].size() : 0;
  }
  s.counters["windows"] = double(listed);
}

void backendList(benchmark::State& s) {
  for (auto _ : s)
    benchmark::DoNotOptimize(plat::windowListCopyWindowInfo(plat::kWindowListOptionOnScreenOnly | plat::kWindowListExcludeDesktopElements,
                                                            plat::kNullWindowID));
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = enterDesktopSession(argc, argv)) return status;
  // A desktop with a dozen application windows, as an ordinary one has.
  std::vector<std::unique_ptr<Child>> windows;
  for (int i = 0; i < WINDOWS; ++i) {
    // Each window is shifted so that they overlap without coinciding: the first is at 40,40 and
    // the last, i = 11, at 700,370.
    std::string geometry = "300x200+" + std::to_string(40 + 60 * i) + "+" + std::to_string(40 + 30 * i);
    windows.push_back(std::make_unique<Child>(testing_support::binPath("nuv-gtk-fixture"),
                                              std::vector<std::string>{"--title", "Window " + std::to_string(i), "--geometry", geometry}));
  }
  // All fixtures are launched first and awaited afterwards, so they start up in parallel; each
  // wait is for one JSON message, with a 15-second limit.
  for (auto& w : windows) w->readJson(std::chrono::seconds(15));

  benchmark::RegisterBenchmark("helper windows", helperWindows)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("wmctrl -lpG", wmctrl)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("backend window list", backendList)->Unit(benchmark::kMillisecond)->UseRealTime();
  auto r = eyes::run(argc, argv, false);
  r.ratio("wmctrl -lpG / helper windows", "wmctrl -lpG/real_time", "helper windows/real_time", "(above 1: the helper is faster)");
  r.ratio("helper windows / backend window list", "helper windows/real_time", "backend window list/real_time");
  return 0;
}
