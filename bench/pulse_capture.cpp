// nuv-audio-tap on the sound server against parec recording the output's monitor at the same
// fragment size (25 ms), with 1, 4 and 16 applications playing, and one more application that
// plays throughout and that only the last row leaves out. Rows: the tap with nothing left out
// (which records the monitor); asked to leave out an application that is not running (nothing is
// then left out, so it records the monitor too: what the request alone costs); asked to leave out
// the extra player (which records each of the other streams through a record of its own, besides
// the monitor as its timeline: the per-stream path). The number of record streams the server has
// while each recorder runs is printed beside it.
// Each recorder runs in rounds of its own, in turns that change their order, with a round without
// a recorder before and after each, so that what the sound server spends more while it records can
// be told on a machine whose load drifts: a round's CPU is the recorder's own plus the server's
// increase over the mean of the two rounds without one around it. Every turn gives each tap row a
// ratio against parec's round of the same turn; the median over the turns is printed with the
// lowest and highest. Latency is the time from a numbered click handed to the server to the click
// read from the recorder (p50, p90 of a round; medians over the turns). A last round records with
// parec and the two monitor rows side by side for 60 s and compares where the clicks lie in each,
// in frames: each tap's timeline against the output's. Runs in a desktop session of its own unless
// it is inside one. Seconds per round: the first argument or NUV_BENCH_SECONDS (default 4); turns:
// the second argument or NUV_BENCH_TURNS (default 5). Targets: CPU no more than parec's, latency
// p50 no more than parec's + 5 ms, no drift.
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
  int records = 0;  // record streams the server had while the recorder ran
  std::map<int, uint64_t> clickFrames;
};

// The record streams the sound server has now, as its own tool lists them.
int recordStreams() {
  FILE* f = ::popen("pactl list short source-outputs", "r");
  if (!f) return -1;
  int lines = 0;
  for (int ch; (ch = std::fgetc(f)) != EOF;) lines += ch == '\n';
  return ::pclose(f) == 0 ? lines : -1;
}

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

// The application the per-stream row leaves out.
constexpr const char* LEFT_OUT_ID = "nuv.bench.left-out";

// Applications that play besides the clicking player: pacat on endless silence (zero bytes are
// float zeros), which the server mixes like any other samples and which leaves the clicks' numbers
// readable, for as many rounds as run; the last one, when `leftOut`, named LEFT_OUT_ID.
std::vector<Proc> startPlayers(int count, bool leftOut = false) {
  std::vector<Proc> players;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> argv = {"pacat", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                                     "--latency-msec=10", "/dev/zero"};
    if (leftOut && i == count - 1) argv.push_back(std::string("--property=application.id=") + LEFT_OUT_ID);
    players.push_back(spawn(argv));
  }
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
  if (!recorders.empty()) std::this_thread::sleep_for(std::chrono::seconds(2));  // all recording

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
  if (!recorders.empty()) figures[0].records = recordStreams();  // the clicking player still plays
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
  double seconds = 4;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* env = std::getenv("NUV_BENCH_SECONDS"))
    seconds = std::atof(env);
  if (!(seconds > 0)) seconds = 4;
  int turns = 5;
  if (argc > 2)
    turns = std::atoi(argv[2]);
  else if (const char* env = std::getenv("NUV_BENCH_TURNS"))
    turns = std::atoi(env);
  if (turns < 1) turns = 5;
  if (!std::getenv("NUV_DESKTOP_SESSION")) {
    // The sound server and X display of a throw-away desktop.
    std::string script = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";
    std::string secs = std::to_string(seconds), count = std::to_string(turns);
    execl(script.c_str(), script.c_str(), "--", argv[0], secs.c_str(), count.c_str(), nullptr);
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
  const std::vector<std::string> tapLeavingOut = {tap, "--exclude", LEFT_OUT_ID};
  const std::vector<std::string> parec = {"parec", "--format=float32le", "--rate=48000", "--channels=2",
                                          "--latency-msec=25", "-d", "@DEFAULT_MONITOR@"};
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  struct Row {
    const char* name;
    const char* label;  // what it records, for the ratio line
    std::vector<std::string> argv;
  };
  const Row rows[] = {
      {"parec", "", parec},
      {"tap", "tap (the output's monitor)", {tap}},
      {"tap --exclude", "tap --exclude <not running> (the monitor too)", tapExcluding},
      {"tap per-stream", "tap --exclude <the extra player> (a record per stream)", tapLeavingOut},
  };
  constexpr int ROWS = 4;
  auto median = [](std::vector<double> v) { return percentile(std::move(v), 0.5); };
  auto spread = [](const std::vector<double>& v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return std::string(text);
  };

  std::printf("rounds of %.0f s, %d turns; each turn runs every recorder alone once (parec at 25 ms fragments, "
              "the taps), in an order that\nchanges, with a round without a recorder before and after each. CPU = "
              "the recorder's own + the server's increase over\nthe mean of the rounds without one around it, in "
              "s per round; medians over the turns. Streams: the clicking player and\nthe silent ones, plus one more "
              "silent player throughout, which only the per-stream row leaves out. records: record\nstreams on the "
              "server while the recorder ran (parec and the monitor rows 1; per-stream: one per stream + the "
              "monitor)\n",
              seconds, turns);
  std::printf("%7s  %-15s %9s %9s %9s %8s %8s %7s %7s\n", "streams", "recorder", "own CPU", "server +", "CPU",
              "p50 ms", "p90 ms", "clicks", "records");
  for (int streams : {1, 4, 16}) {
    // The clicking player is one of the streams; the extra one plays in every round.
    std::vector<Proc> players = startPlayers(streams, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<Figures> got[ROWS];
    std::vector<double> cost[ROWS], bases;
    bases.push_back(round({}, seconds, server)[0].server);
    for (int turn = 0; turn < turns; ++turn) {
      for (int k = 0; k < ROWS; ++k) {
        int i = (turn + k) % ROWS;  // each recorder takes each place in the order in turn
        const Row& row = rows[i];
        Figures f = round({{row.argv[0] == "parec" ? "parec" : "nuv-audio-tap", row.argv}}, seconds, server)[0];
        double before = bases.back();
        bases.push_back(round({}, seconds, server)[0].server);
        f.server -= (before + bases.back()) / 2;
        cost[i].push_back(f.cpu + f.server);
        got[i].push_back(std::move(f));
      }
    }
    stop(players);
    for (int i = 0; i < ROWS; ++i) {
      std::vector<double> own, inc, p50, p90;
      size_t clicks = 0;
      int records = 0;
      for (auto& f : got[i]) {
        own.push_back(f.cpu);
        inc.push_back(f.server);
        p50.push_back(f.p50);
        p90.push_back(f.p90);
        clicks += f.clicks;
        records = std::max(records, f.records);
      }
      std::printf("%7d  %-15s %9.3f %9.3f %9.3f %8.1f %8.1f %7zu %7d\n", streams, rows[i].name, median(own),
                  median(inc), median(cost[i]), median(p50), median(p90), clicks, records);
    }
    for (int i = 1; i < ROWS; ++i) {
      std::vector<double> ratio, later, ownRatio;
      for (int t = 0; t < turns; ++t) {
        ratio.push_back(cost[i][size_t(t)] / cost[0][size_t(t)]);
        later.push_back(got[i][size_t(t)].p50 - got[0][size_t(t)].p50);
        ownRatio.push_back(got[i][size_t(t)].cpu / got[0][size_t(t)].cpu);
      }
      double r = median(ratio), l = median(later);
      std::printf("         %s / parec: CPU %.2f (turns %s; target <= 1: %s), latency p50 %+.1f ms (target <= +5: "
                  "%s); own CPU alone %.2f (turns %s)\n",
                  rows[i].label, r, spread(ratio).c_str(), r <= 1 ? "ok" : "ABOVE TARGET", l,
                  l <= 5 ? "ok" : "ABOVE TARGET", median(ownRatio), spread(ownRatio).c_str());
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
