// What nuv-audio-tap costs while it streams in real time on the default simulated desktop: the
// helper process's CPU time and peak resident memory over a run (30 s unless the first argument
// or NUV_BENCH_SECONDS says otherwise). Targets: under 1 % of one core, under 8 MiB.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// CPU seconds of the process's threads so far, split into the simulated capture service's own
// threads ("sck.*"; on a Mac that work happens outside the helper) and the helper's.
struct ThreadTimes {
  double helper = 0, service = 0;
  bool read = false;
};

ThreadTimes threadTimes(pid_t pid) {
  ThreadTimes t;
  std::error_code ec;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name;
    double ns = 0;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (!(std::ifstream(task.path() / "schedstat") >> ns)) continue;
    (name.rfind("sck.", 0) == 0 ? t.service : t.helper) += ns / 1e9;
    t.read = true;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* env = std::getenv("NUV_BENCH_SECONDS"))
    seconds = std::atof(env);
  if (!(seconds > 0)) seconds = 30;

  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return 2;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("NUV_SIM_DESKTOP=", 0) != 0) envStrings.push_back(*e);  // the default desktop
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = std::string(NUV_BIN_DIR) + "/nuv-audio-tap";
  char* args[] = {program.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // status lines are not measured
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, args, envp.data()) != 0) {
    std::perror(program.c_str());
    return 2;
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);

  // Read as the host does, for the whole run.
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  size_t received = 0;
  std::vector<char> buf(1 << 16);
  while (clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count()) + 1;
    if (::poll(&p, 1, wait) <= 0) continue;
    ssize_t n = ::read(out[0], buf.data(), buf.size());
    if (n <= 0) break;
    received += size_t(n);
  }
  double elapsed = std::chrono::duration<double>(clock::now() - start).count();
  ThreadTimes threads = threadTimes(pid);
  ::close(in[1]);  // the host's stop request
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::close(out[0]);

  double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  double rssMiB = double(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB on Linux
  double audioSeconds = double(received) / (48000.0 * 2 * 4);
  double share = 100 * cpu / elapsed;
  std::printf("nuv-audio-tap, real time on the default simulated desktop, %.1f s\n", elapsed);
  std::printf("  audio received       %.2f s (%zu bytes), %.3f x real time\n", audioSeconds, received, audioSeconds / elapsed);
  std::printf("  CPU, whole process   %.3f s = %.2f %% of one core\n", cpu, share);
  if (threads.read) {
    // The target is for the helper: the simulated service's threads stand in for the system's own.
    double own = 100 * threads.helper / elapsed;
    std::printf("    helper's threads   %.3f s = %.2f %% of one core   (target < 1 %%: %s)\n", threads.helper, own,
                own < 1 ? "ok" : "ABOVE TARGET");
    std::printf("    simulated service  %.3f s = %.2f %% of one core (threads sck.*)\n", threads.service,
                100 * threads.service / elapsed);
  }
  std::printf("  max resident         %.2f MiB                 (target < 8 MiB: %s)\n", rssMiB,
              rssMiB < 8 ? "ok" : "ABOVE TARGET");
  std::printf("  exit status          %d after standard input closed\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
