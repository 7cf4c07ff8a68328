// What nuv-audio-tap costs while it streams in real time on the default simulated desktop, against
// a floor program run beside it for the same time (30 s unless the first argument or
// NUV_BENCH_SECONDS says otherwise). The floor is this program started with --floor: it sets up the
// same simulated stream, takes the same buffers on a serial queue and writes their bytes as
// delivered to the same kind of pipe, with one write per buffer and no conversion. It is what any
// reader of the service pays at least. Target: the helper's own threads at most 1.5 x the floor's.
// The simulated service's threads ("sck.*") stand in for work the system does outside the helper on
// a Mac, so both programs' figures leave them out. Figures are taken after a second of warm-up, so
// they show the steady state rather than loading libraries and setting the stream up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/media.h"
#include "platform/queue.h"

extern char** environ;

namespace {

constexpr double TARGET = 1.5;
constexpr double BYTES_PER_SECOND = 48000.0 * 2 * 4;
constexpr double BUFFER_SECONDS = 0.01;  // the default source's 480 frames

// ---- the floor program ----

class FloorOutput : public plat::SCStreamOutput {
 public:
  void streamDidOutputSampleBuffer(plat::SCStream*, plat::CMSampleBuffer* buffer, plat::SCStreamOutputType) override {
    alignas(plat::AudioBufferList) std::byte space[plat::audioBufferListSize(2)];
    auto* list = reinterpret_cast<plat::AudioBufferList*>(space);
    plat::CMBlockBuffer* block = nullptr;
    if (plat::sampleBufferGetAudioBufferListWithRetainedBlockBuffer(buffer, nullptr, list, sizeof space, 0, &block) == 0) {
      iovec parts[2];
      int n = 0;
      for (uint32_t i = 0; i < list->mNumberBuffers && i < 2; ++i)
        if (list->mBuffers[i].mData) parts[n++] = {list->mBuffers[i].mData, list->mBuffers[i].mDataByteSize};
      if (n > 0 && ::writev(1, parts, n) < 0) ::_exit(0);
    }
    plat::blockBufferRelease(block);
  }
};

[[noreturn]] void runFloor() {
  ::signal(SIGPIPE, SIG_IGN);
  std::promise<std::shared_ptr<const plat::SCShareableContent>> content;
  plat::getShareableContent(false, false, [&](auto c, auto) { content.set_value(std::move(c)); });
  auto shareable = content.get_future().get();
  if (!shareable || shareable->displays.empty()) ::_exit(1);
  plat::SCStreamConfiguration config;
  config.capturesAudio = true;
  config.excludesCurrentProcessAudio = true;
  config.width = config.height = 2;
  config.minimumFrameInterval = plat::CMTime{1, 1};
  auto* output = new FloorOutput;
  plat::SCStream* stream = plat::streamCreate(plat::SCContentFilter{shareable->displays.front(), {}, {}}, config, nullptr);
  auto* queue = new plat::WorkQueue("floor.queue", plat::WorkQueue::Serial);
  plat::SCError error;
  if (!plat::streamAddStreamOutput(stream, output, plat::kSCStreamOutputTypeAudio, queue, &error)) ::_exit(1);
  plat::streamStartCapture(stream, [](std::optional<plat::SCError> failed) {
    if (failed) ::_exit(1);
  });
  // The main thread waits for the end of standard input, as the helper's watcher does.
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  ::_exit(0);
}

// ---- measuring ----

// Counters of one program at one moment.
struct Sample {
  size_t received = 0;          // bytes read from its standard output so far
  double own = 0, service = 0;  // CPU seconds of the program's own threads and of the service's
  long wakeups = 0;             // voluntary context switches of its own threads
  long writes = 0;              // write system calls of the whole process
  Sample operator-(const Sample& o) const {
    return {received - o.received, own - o.own, service - o.service, wakeups - o.wakeups, writes - o.writes};
  }
};

struct Program {
  const char* name;
  pid_t pid = -1;
  int in = -1, out = -1;
  std::atomic<size_t> received{0};
  Sample warm{}, last{};
  double rssMiB = 0;
  int status = -1;
};

bool start(Program& p, const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return false;
  std::vector<std::string> envStrings{"NUV_PLATFORM=sim"};
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    if (s.rfind("NUV_SIM_DESKTOP=", 0) != 0 && s.rfind("NUV_PLATFORM=", 0) != 0) envStrings.push_back(s);  // the default desktop
  }
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // status lines are not measured
  int rc = posix_spawn(&p.pid, args[0].c_str(), &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), std::strerror(rc));
    return false;
  }
  p.in = in[1];
  p.out = out[0];
  return true;
}

Sample sample(const Program& p) {
  Sample s;
  s.received = p.received;
  std::string dir = "/proc/" + std::to_string(p.pid);
  std::error_code ec;
  for (auto& task : std::filesystem::directory_iterator(dir + "/task", ec)) {
    std::string name, line;
    double ns = 0;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (!(std::ifstream(task.path() / "schedstat") >> ns)) continue;
    bool service = name.rfind("sck.", 0) == 0;
    (service ? s.service : s.own) += ns / 1e9;
    std::ifstream status(task.path() / "status");
    while (!service && std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.wakeups += std::atol(line.c_str() + 24);
  }
  std::ifstream io(dir + "/io");
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscw:") s.writes = value;
  }
  return s;
}

// One round: both programs started afresh (so the phase between their streams is new each time),
// read side by side for `seconds` after the warm-up. Each has a reader thread of its own, as a
// host would, so each writer pays for waking its own reader.
bool runRound(Program (&programs)[2], const std::vector<std::string> (&argv)[2], double seconds, bool floorFirst) {
  for (int k = 0; k < 2; ++k) {
    int i = floorFirst ? 1 - k : k;
    if (!start(programs[i], argv[i])) return false;
  }
  using clock = std::chrono::steady_clock;
  auto warm = clock::now() + std::chrono::seconds(1);
  auto end = warm + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> readers;
  for (auto& p : programs)
    readers.emplace_back([&p, end] {
      std::vector<char> buf(1 << 16);
      while (clock::now() < end) {
        pollfd r{p.out, POLLIN, 0};
        int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count()) + 1;
        if (::poll(&r, 1, wait) <= 0) continue;
        ssize_t n = ::read(p.out, buf.data(), buf.size());
        if (n <= 0) break;
        p.received += size_t(n);
      }
    });
  std::this_thread::sleep_until(warm);
  for (auto& p : programs) p.warm = sample(p);
  for (auto& r : readers) r.join();
  for (auto& p : programs) p.last = sample(p) - p.warm;
  for (auto& p : programs) {
    ::close(p.in);  // the stop request
    rusage usage{};
    ::wait4(p.pid, &p.status, 0, &usage);
    p.rssMiB = double(usage.ru_maxrss) / 1024;  // KiB on Linux
    ::close(p.out);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) runFloor();
  double seconds = 30;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* env = std::getenv("NUV_BENCH_SECONDS"))
    seconds = std::atof(env);
  if (!(seconds > 0)) seconds = 30;
  const int rounds = seconds >= 10 ? 5 : 1;

  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> argvs[2] = {{std::string(NUV_BIN_DIR) + "/nuv-audio-tap"},
                                             {std::filesystem::read_symlink("/proc/self/exe").string(), "--floor"}};
  const char* names[2] = {"nuv-audio-tap", "floor"};
  Sample total[2]{};
  double rss[2] = {0, 0};
  int status[2] = {0, 0};
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    Program programs[2] = {{names[0]}, {names[1]}};
    if (!runRound(programs, argvs, seconds / rounds, round % 2 == 1)) return 2;
    for (int i = 0; i < 2; ++i) {
      total[i].received += programs[i].last.received;
      total[i].own += programs[i].last.own;
      total[i].service += programs[i].last.service;
      total[i].wakeups += programs[i].last.wakeups;
      total[i].writes += programs[i].last.writes;
      rss[i] = std::max(rss[i], programs[i].rssMiB);
      int code = WIFEXITED(programs[i].status) ? WEXITSTATUS(programs[i].status) : -1;
      if (code != 0) status[i] = code;
    }
    if (programs[1].last.own > 0) ratios.push_back(programs[0].last.own / programs[1].last.own);
  }

  std::printf("nuv-audio-tap beside the floor program, real time on the default simulated desktop:\n"
              "%d round%s of %.1f s, each after a second of warm-up\n", rounds, rounds > 1 ? "s" : "", seconds / rounds);
  std::printf("  %-30s %14s %14s\n", "", names[0], names[1]);
  auto row = [&](const char* what, const char* format, auto value) {
    std::printf("  %-30s", what);
    for (int i = 0; i < 2; ++i) {
      char cell[32];
      std::snprintf(cell, sizeof cell, format, value(i));
      std::printf(" %14s", cell);
    }
    std::printf("\n");
  };
  auto buffers = [&](int i) { return std::max(double(total[i].received) / BYTES_PER_SECOND / BUFFER_SECONDS, 1.0); };
  row("audio received, x real time", "%.3f", [&](int i) { return double(total[i].received) / BYTES_PER_SECOND / seconds; });
  row("own threads, % of a core", "%.3f", [&](int i) { return 100 * total[i].own / seconds; });
  row("service threads, % of a core", "%.3f", [&](int i) { return 100 * total[i].service / seconds; });
  row("own CPU per buffer, us", "%.2f", [&](int i) { return 1e6 * total[i].own / buffers(i); });
  row("wake-ups per buffer", "%.2f", [&](int i) { return double(total[i].wakeups) / buffers(i); });
  row("writes per buffer", "%.2f", [&](int i) { return double(total[i].writes) / buffers(i); });
  row("max resident, MiB", "%.2f", [&](int i) { return rss[i]; });
  row("exit status after stdin closed", "%d", [&](int i) { return status[i]; });
  std::printf("  helper's own threads / floor's, per round:");
  for (double r : ratios) std::printf(" %.2f", r);
  std::sort(ratios.begin(), ratios.end());
  double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  std::printf("\n  helper's own threads / floor's, median: %.2f x   (target <= %.1f x: %s)\n", median, TARGET,
              median > 0 && median <= TARGET ? "ok" : "ABOVE TARGET");
  return 0;
}
