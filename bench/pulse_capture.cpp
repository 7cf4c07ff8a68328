// nuv-audio-tap on the sound server against parec recording the output's monitor at the same
// fragment size (25 ms), with 1, 4 and 16 applications playing: the tap with nothing left out
// (which records the monitor) and asked to leave out an application that is not running (nothing
// is then left out, so it records the monitor too: what the request alone costs).
// Each recorder runs in rounds of its own, in turns that change their order, with rounds without
// a recorder between the turns, so that what the sound server spends more while it records can be
// told on a machine whose load drifts: CPU is the recorder's own plus the server's increase over
// the mean of the rounds without one. Latency is the time from a numbered click handed to the
// server to the click read from the recorder (p50, p90). A last round records with all three side
// by side for 60 s and compares where the clicks lie in each, in frames: each tap's timeline
// against the output's. Runs in a desktop session of its own unless it is inside one. Seconds per
// round: the first argument or NUV_BENCH_SECONDS (default 6). Targets: CPU no more than parec's,
// latency p50 no more than parec's + 5 ms, no drift.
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
constexpr int TURNS = 3;                // rounds of each recorder per stream count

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
  std::map<int, uint64_t> clickFrames;  // where each click lies in the recording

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
        uint64_t before = (bytes - uint64_t(n) - carry) / 4;  // samples before buf[0]
        for (size_t i = 0; i < whole; i += 4) {
          float v;
          std::memcpy(&v, &buf[i], 4);
          if (v > 0.45f) {  // a click: 0.5 + its number / 1000
            int k = int(std::lround((v - 0.5f) * 1000));
            std::lock_guard<std::mutex> l(lock);
            clicks.emplace(k, now);
            clickFrames.emplace(k, (before + i / 4) / 2);
          }
        }
        carry = have - whole;
        std::memmove(buf.data(), buf.data() + whole, carry);
      }
    });
  }
};

struct Figures {
  double cpu = 0, server = 0, p50 = NAN, p90 = NAN;
  size_t clicks = 0;
  std::map<int, uint64_t> clickFrames;
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The sound server of this session: the pulseaudio process with our runtime folder.
pid_t soundServer() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string want = std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : "");
  std::error_code ec;
  for (auto& d : std::filesystem::directory_iterator("/proc", ec)) {
    std::string comm;
    std::ifstream(d.path() / "comm") >> comm;
    if (comm != "pulseaudio") continue;
    std::ifstream env(d.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(env, var, '\0');)
      if (var == want) return pid_t(std::atoi(d.path().filename().c_str()));
  }
  return -1;
}

// Applications that play besides the clicking player: pacat on endless silence (zero bytes are
// float zeros), which the server mixes like any other samples and which leaves the clicks' numbers
// readable, for as many rounds as run.
std::vector<Proc> startPlayers(int count) {
  std::vector<Proc> players;
  for (int i = 0; i < count; ++i)
    players.push_back(spawn({"pacat", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                             "--latency-msec=10", "/dev/zero"}));
  return players;
}

void stop(std::vector<Proc>& procs) {
  for (auto& p : procs) {
    ::close(p.in);
    ::kill(p.pid, SIGTERM);
  }
  for (auto& p : procs) {
    ::waitpid(p.pid, nullptr, 0);
    ::close(p.out);
  }
  procs.clear();
}

// Runs the recorders side by side while the clicking player plays for `seconds`; their figures in
// order, with the server's CPU time over the round in `server` of each.
std::vector<Figures> round(const std::vector<std::pair<std::string, std::vector<std::string>>>& who, double seconds,
                           pid_t server) {
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (auto& [name, argv] : who) {
    auto r = std::make_unique<Recorder>();
    r->name = name;
    r->proc = spawn(argv, argv[0] == "parec" ? std::map<std::string, std::string>{}
                                             : std::map<std::string, std::string>{{"NUV_PLATFORM", "x11"}});
    r->start();
    recorders.push_back(std::move(r));
  }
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
  double server0 = cpuSeconds(server);
  std::map<int, Clock::time_point> written;
  uint32_t seed = 1;
  std::vector<float> chunk(CHUNK * 2);
  Clock::time_point start = Clock::now();
  long frames = 0;
  int click = 0;
  const long total = long(seconds * RATE);
  const long every = std::max<long>(CLICK_EVERY, total / 490);  // numbers up to 490 fit below 1.0
  for (; frames < total; frames += CHUNK) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(frames * 1000000L / RATE));
    bool marked = false;
    for (int i = 0; i < CHUNK; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24) * 0.2f;  // within +-0.1
      if ((frames + i) % every == 0 && click < 490) {
        v = 0.5f + float(click) / 1000;
        marked = true;
      }
      chunk[2 * size_t(i)] = chunk[2 * size_t(i) + 1] = v;
    }
    if (marked) written[click++] = Clock::now();  // handed to the server now
    if (pa_simple_write(player, chunk.data(), chunk.size() * 4, &error) < 0) break;
  }
  std::vector<Figures> figures(std::max<size_t>(recorders.size(), 1));
  for (size_t i = 0; i < recorders.size(); ++i) figures[i].cpu = cpuSeconds(recorders[i]->proc.pid) - cpu0[i];
  for (auto& f : figures) f.server = cpuSeconds(server) - server0;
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
    figures[i].clickFrames = recorders[i]->clickFrames;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 6;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* env = std::getenv("NUV_BENCH_SECONDS"))
    seconds = std::atof(env);
  if (!(seconds > 0)) seconds = 6;
  if (!std::getenv("NUV_DESKTOP_SESSION")) {
    // The sound server and X display of a throw-away desktop.
    std::string script = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";
    std::string secs = std::to_string(seconds);
    execl(script.c_str(), script.c_str(), "--", argv[0], secs.c_str(), nullptr);
    std::perror(script.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  pid_t server = soundServer();
  if (server <= 0) {
    std::fprintf(stderr, "no sound server of this session found\n");
    return 2;
  }
  const std::string tap = std::string(NUV_BIN_DIR) + "/nuv-audio-tap";
  // An application that is not running: the request is taken, nothing matches it.
  const std::vector<std::string> tapExcluding = {tap, "--exclude", "nuv.bench.absent"};
  const std::vector<std::string> parec = {"parec", "--format=float32le", "--rate=48000", "--channels=2",
                                          "--latency-msec=25", "-d", "@DEFAULT_MONITOR@"};
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::printf("rounds of %.0f s, %d of each recorder alone (parec at 25 ms fragments, the tap, the tap with an "
              "exclusion) in turn,\nwith a round without a recorder before each turn and at the end; CPU s = the "
              "recorder's + the server's increase\nover the mean of the rounds without one, summed over the turns; "
              "p50 and p90: means over the turns\n",
              seconds, TURNS);
  std::printf("%7s  %-14s %9s %9s %9s %9s %9s %7s\n", "streams", "recorder", "own CPU s", "server +s", "CPU s",
              "p50 ms", "p90 ms", "clicks");
  for (int streams : {1, 4, 16}) {
    std::vector<Proc> players = startPlayers(streams - 1);  // the clicking player is one
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::pair<const char*, std::vector<std::string>> who[] = {
        {"parec", parec}, {"tap", {tap}}, {"tap --exclude", tapExcluding}};
    Figures sum[3];
    std::vector<double> bases;
    for (int turn = 0; turn < TURNS; ++turn) {
      bases.push_back(round({}, seconds, server)[0].server);
      for (int k = 0; k < 3; ++k) {
        int i = (turn + k) % 3;  // each recorder takes each place in the order once
        Figures f = round({{who[i].second[0] == "parec" ? "parec" : "nuv-audio-tap", who[i].second}}, seconds, server)[0];
        sum[i].cpu += f.cpu;
        sum[i].server += f.server;
        sum[i].p50 = (turn ? sum[i].p50 : 0) + f.p50 / TURNS;
        sum[i].p90 = (turn ? sum[i].p90 : 0) + f.p90 / TURNS;
        sum[i].clicks += f.clicks;
      }
    }
    bases.push_back(round({}, seconds, server)[0].server);
    stop(players);
    double base = 0;
    for (double b : bases) base += b / double(bases.size());
    double cost[3];
    for (int i = 0; i < 3; ++i) {
      cost[i] = sum[i].cpu + sum[i].server - base * TURNS;
      std::printf("%7d  %-14s %9.3f %9.3f %9.3f %9.1f %9.1f %7zu\n", streams, who[i].first, sum[i].cpu,
                  sum[i].server - base * TURNS, cost[i], sum[i].p50, sum[i].p90, sum[i].clicks);
    }
    for (int i : {1, 2}) {
      double ratio = cost[i] / cost[0], later = sum[i].p50 - sum[0].p50;
      std::printf("         %s / parec: CPU %.2f (target <= 1: %s), latency p50 %+.1f ms (target <= +5: %s); "
                  "own CPU alone %.2f\n",
                  i == 1 ? "tap (the output's monitor)" : "tap --exclude <not running> (the monitor too)", ratio,
                  ratio <= 1 ? "ok" : "ABOVE TARGET", later, later <= 5 ? "ok" : "ABOVE TARGET", sum[i].cpu / sum[0].cpu);
    }
    std::printf("         rounds without a recorder: server");
    for (double b : bases) std::printf(" %.3f", b);
    std::printf(" s\n");
  }

  // Side by side for 60 s: each click's frame in each tap's output less its frame in parec's.
  std::vector<Proc> players = startPlayers(3);
  std::vector<Figures> all =
      round({{"parec", parec}, {"nuv-audio-tap", {tap}}, {"nuv-audio-tap", tapExcluding}}, 60, server);
  stop(players);
  for (size_t i : {1, 2}) {
    const char* name = i == 1 ? "tap" : "tap --exclude";
    std::optional<int64_t> first, last;
    int firstClick = -1, lastClick = -1;
    for (auto& [k, at] : all[i].clickFrames) {
      auto other = all[0].clickFrames.find(k);
      if (other == all[0].clickFrames.end()) continue;
      int64_t d = int64_t(at) - int64_t(other->second);
      if (!first) first = d, firstClick = k;
      last = d, lastClick = k;
    }
    if (first && lastClick > firstClick) {
      std::printf("60 s side by side, 4 streams, %s: clicks %d to %d, less parec %lld then %lld frames: drift %lld "
                  "frames (target 0: %s)\n",
                  name, firstClick, lastClick, (long long)*first, (long long)*last, (long long)(*last - *first),
                  *last == *first ? "ok" : "DRIFT");
    } else {
      std::printf("60 s side by side, %s: too few clicks in both recordings to compare\n", name);
    }
  }
  return 0;
}
