// nuv-audio-tap on the sound server against parec, side by side: all record the same output for
// the same time while a player feeds it noise with numbered clicks. Prints each recorder's CPU
// time and the time from a click handed to the player to the click read from the recorder's
// output (p50, p90), and the ratios against parec. Runs in a desktop session of its own unless it
// is inside one. Seconds: the first argument or NUV_BENCH_SECONDS (default 20). Target: CPU no
// more than parec's.
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RATE = 48000;
constexpr int CLICK_EVERY = RATE / 10;  // frames between clicks
constexpr int CHUNK = RATE / 100;       // the player writes 10 ms at a time

struct Proc {
  pid_t pid = -1;
  int in = -1, out = -1;
};

Proc spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) std::exit(2);
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!env.count(kv.substr(0, kv.find('=')))) vars.push_back(kv);
  }
  for (auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = argv;
  for (auto& s : a) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Proc p;
  if (posix_spawnp(&p.pid, a[0].c_str(), &fa, nullptr, args.data(), envp.data()) != 0) {
    std::perror(a[0].c_str());
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  p.in = in[1];
  p.out = out[0];
  return p;
}

// CPU seconds the process's threads have run so far, to the nanosecond (the scheduler's count).
double cpuSeconds(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    double t = 0;
    if (std::ifstream(task.path() / "schedstat") >> t) ns += t;
  }
  return ns / 1e9;
}

// Reads a recorder's output as it comes and notes when each numbered click arrived.
struct Recorder {
  std::string name;
  Proc proc;
  std::thread reader;
  std::atomic<uint64_t> bytes{0};
  std::mutex lock;
  std::map<int, Clock::time_point> clicks;

  void start() {
    reader = std::thread([this] {
      std::vector<char> buf(1 << 16);
      size_t carry = 0;
      for (;;) {
        ssize_t n = ::read(proc.out, buf.data() + carry, buf.size() - carry);
        if (n <= 0) return;
        Clock::time_point now = Clock::now();
        bytes += uint64_t(n);
        size_t have = carry + size_t(n), whole = have / 4 * 4;
        for (size_t i = 0; i < whole; i += 4) {
          float v;
          std::memcpy(&v, &buf[i], 4);
          if (v > 0.45f) {  // a click: 0.5 + its number / 1000
            int k = int(std::lround((v - 0.5f) * 1000));
            std::lock_guard<std::mutex> l(lock);
            clicks.emplace(k, now);
          }
        }
        carry = have - whole;
        std::memmove(buf.data(), buf.data() + whole, carry);
      }
    });
  }
};

struct Figures {
  double cpu = 0, p50 = NAN, p90 = NAN, audioSeconds = 0;
  size_t clicks = 0;
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Runs the recorders side by side while the player plays for `seconds`; their figures in order.
std::vector<Figures> round(const std::vector<std::pair<std::string, std::vector<std::string>>>& who, double seconds,
                           const std::map<std::string, std::string>& env) {
  std::vector<std::unique_ptr<Recorder>> recorders;
  auto add = [&](std::string name, std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
    auto r = std::make_unique<Recorder>();
    r->name = std::move(name);
    r->proc = spawn(argv, env);
    r->start();
    recorders.push_back(std::move(r));
  };
  for (auto& [name, argv] : who) add(name, argv, argv[0] == "parec" ? std::map<std::string, std::string>{} : env);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // all recording

  // The player: noise with a numbered click every 100 ms, handed to the server in real time with
  // 10 ms of buffer there.
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, RATE, 2};
  pa_buffer_attr attr{uint32_t(-1), uint32_t(CHUNK * 8), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  int error = 0;
  pa_simple* player = pa_simple_new(nullptr, "nuv-bench", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec, nullptr,
                                    &attr, &error);
  if (!player) {
    std::fprintf(stderr, "cannot play: %s\n", pa_strerror(error));
    std::exit(2);
  }
  std::vector<double> cpu0;
  for (auto& r : recorders) cpu0.push_back(cpuSeconds(r->proc.pid));
  std::map<int, Clock::time_point> written;
  uint32_t seed = 1;
  std::vector<float> chunk(CHUNK * 2);
  Clock::time_point start = Clock::now();
  long frames = 0;
  int click = 0;
  for (long total = long(seconds * RATE); frames < total; frames += CHUNK) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(frames * 1000000L / RATE));
    bool marked = false;
    for (int i = 0; i < CHUNK; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24) * 0.2f;  // within +-0.1
      if ((frames + i) % CLICK_EVERY == 0 && click < 400) {
        v = 0.5f + float(click) / 1000;
        marked = true;
      }
      chunk[2 * size_t(i)] = chunk[2 * size_t(i) + 1] = v;
    }
    if (marked) written[click++] = Clock::now();  // handed to the server now
    if (pa_simple_write(player, chunk.data(), chunk.size() * 4, &error) < 0) break;
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<Figures> figures;
  for (size_t i = 0; i < recorders.size(); ++i) figures.push_back({cpuSeconds(recorders[i]->proc.pid) - cpu0[i]});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last clicks arrive

  for (auto& r : recorders) {
    ::close(r->proc.in);
    ::kill(r->proc.pid, SIGTERM);  // parec ignores its standard input
  }
  for (auto& r : recorders) {
    r->reader.join();
    ::waitpid(r->proc.pid, nullptr, 0);
  }
  pa_simple_free(player);
  for (size_t i = 0; i < recorders.size(); ++i) {
    std::vector<double> ms;
    for (auto& [k, at] : recorders[i]->clicks)
      if (written.count(k)) ms.push_back(std::chrono::duration<double, std::milli>(at - written[k]).count());
    figures[i].p50 = percentile(ms, 0.5);
    figures[i].p90 = percentile(ms, 0.9);
    figures[i].clicks = ms.size();
    std::printf("  %-32s %9.3f %9.2f %9.1f %9.1f %4zu/%zu\n", recorders[i]->name.c_str(), figures[i].cpu,
                100 * figures[i].cpu / elapsed, figures[i].p50, figures[i].p90, figures[i].clicks, written.size());
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* env = std::getenv("NUV_BENCH_SECONDS"))
    seconds = std::atof(env);
  if (!(seconds > 0)) seconds = 20;
  if (!std::getenv("NUV_DESKTOP_SESSION")) {
    // The sound server and X display of a throw-away desktop.
    std::string script = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";
    std::string secs = std::to_string(seconds);
    execl(script.c_str(), script.c_str(), "--", argv[0], secs.c_str(), nullptr);
    std::perror(script.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string tap = std::string(NUV_BIN_DIR) + "/nuv-audio-tap";
  const std::map<std::string, std::string> x11{{"NUV_PLATFORM", "x11"}};

  const std::vector<std::string> parec = {"parec", "--format=float32le", "--rate=48000", "--channels=2",
                                          "-d", "@DEFAULT_MONITOR@"};
  // An application that is connected but silent makes the left-out variant mix stream by stream.
  Proc idle = spawn({"pactl", "subscribe"}, {{"PULSE_PROP", "application.id=nuv.bench.idle"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::printf("each round records the same output for %.0f s: noise with a numbered click every 100 ms\n", seconds);
  std::printf("  %-32s %9s %9s %9s %9s %7s\n", "", "CPU s", "% core", "p50 ms", "p90 ms", "clicks");
  for (bool mixed : {false, true}) {
    std::vector<std::pair<std::string, std::vector<std::string>>> who = {
        {mixed ? "nuv-audio-tap (streams mixed)" : "nuv-audio-tap (monitor)",
         mixed ? std::vector<std::string>{tap, "--exclude", "nuv.bench.idle"} : std::vector<std::string>{tap}},
        {"parec", parec}};
    std::vector<Figures> f = round(who, seconds, x11);
    double ratio = f[1].cpu > 0 ? f[0].cpu / f[1].cpu : NAN;
    std::printf("    ratio to parec: CPU %.2f (target <= 1: %s), latency p50 %+.1f ms\n", ratio,
                ratio <= 1 ? "ok" : "ABOVE TARGET", f[0].p50 - f[1].p50);
  }
  ::kill(idle.pid, SIGTERM);
  ::waitpid(idle.pid, nullptr, 0);
  return 0;
}
