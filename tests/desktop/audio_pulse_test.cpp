// nuv-audio-tap on a real sound server: what is played comes out exactly as parec records it from
// the same monitor, an excluded application is not heard while the others are, the default
// output is followed, and a server that goes away stops the capture with its message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "support/child.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string TAP = binPath("nuv-audio-tap");
constexpr int RATE = 48000;

// Everything a child writes on standard output, read on a thread of its own so that its pipe
// never fills while the test waits on something else.
class Drain {
 public:
  explicit Drain(Child& child) : child_(child), thread_([this] {
    while (!stop_) {
      std::string bytes = child_.readBytes(1 << 16, 20ms);
      std::lock_guard<std::mutex> l(lock_);
      data_ += bytes;
    }
  }) {}
  ~Drain() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t size() {
    std::lock_guard<std::mutex> l(lock_);
    return data_.size();
  }
  std::vector<float> samples() {
    std::lock_guard<std::mutex> l(lock_);
    std::vector<float> out(data_.size() / 4);
    std::memcpy(out.data(), data_.data(), out.size() * 4);
    return out;
  }

 private:
  Child& child_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string data_;
  std::thread thread_;
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool ready(Child& tap) { return tap.stderrText().find("{\"event\":\"ready\"}\n") != std::string::npos; }

std::string writeFloats(const std::string& stem, const std::vector<float>& samples) {
  std::string path = tempPath(stem);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                               std::streamsize(samples.size() * 4));
  return path;
}

// Stereo white noise: every frame differs, so a lost, doubled or shifted frame shows.
std::vector<float> noise(size_t frames, uint32_t seed) {
  std::vector<float> out(frames * 2);
  for (auto& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24) * 0.8f;
  }
  return out;
}

std::vector<float> tone(double seconds, double hz, double amplitude) {
  std::vector<float> out(size_t(seconds * RATE) * 2);
  for (size_t i = 0; i < out.size() / 2; ++i)
    out[2 * i] = out[2 * i + 1] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / RATE));
  return out;
}

std::vector<std::string> rawArgs(const std::string& file) {
  return {"--raw", "--format=float32le", "--rate=48000", "--channels=2", file};
}

std::unique_ptr<Child> parecOnMonitor(const std::map<std::string, std::optional<std::string>>& env = {}) {
  return std::make_unique<Child>("/usr/bin/parec",
                                 std::vector<std::string>{"--format=float32le", "--rate=48000", "--channels=2",
                                                          "--latency-msec=10", "-d", "@DEFAULT_MONITOR@"},
                                 env);
}

// Where the 16 samples at `needle` occur in `hay`, in samples; -1 when they do not.
long find(const std::vector<float>& hay, const float* needle) {
  for (size_t i = 0; i + 16 <= hay.size(); ++i)
    if (std::memcmp(&hay[i], needle, 16 * sizeof(float)) == 0) return long(i);
  return -1;
}

// Where a played signal's frame 0 lies in a recording, in samples, found by the 8 frames at
// `probeFrame`, where it plays alone; -1 when they are not there.
long place(const std::vector<float>& rec, const std::vector<float>& sig, size_t probeFrame) {
  long at = find(rec, &sig[2 * probeFrame]);
  return at < 0 ? -1 : at - long(2 * probeFrame);
}

// |X(hz)| / (N/2) over one second of the left channel from `from`: a sine's amplitude. Whole
// periods of integer frequencies fit one second, so nothing leaks between them.
double amplitudeAt(const std::vector<float>& rec, size_t from, double hz) {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < size_t(RATE); ++i)
    sum += double(rec[2 * (from + i)]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / RATE);
  return std::abs(sum) / (RATE / 2.0);
}

double noiseFloor(const std::vector<float>& rec, size_t from) {
  std::vector<double> mags;
  for (int hz = 1503; hz < 9000; hz += 251) mags.push_back(amplitudeAt(rec, from, hz));
  std::sort(mags.begin(), mags.end());
  return mags[mags.size() / 2];
}

// ---- Tests

struct ExactCase {
  const char* name;
  bool mixed;  // an application is left out, so the streams are recorded one by one and mixed
};

TEST(AudioTapDesktop, PlayedSignalsComeOutSampleExact) {
  const ExactCase cases[] = {{"the output's monitor", false}, {"the streams mixed", true}};
  // Two overlapping seconds of noise: A alone, then A and B mixed by the server, then B alone.
  std::vector<float> a = noise(RATE, 7), b = noise(RATE, 8);
  std::string fileA = writeFloats("nuv-noise-a", a), fileB = writeFloats("nuv-noise-b", b);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An excluded application that is connected but plays nothing switches the capture to mixing.
    std::unique_ptr<Child> idle;
    std::vector<std::string> args;
    if (c.mixed) {
      idle = std::make_unique<Child>("/usr/bin/pactl", std::vector<std::string>{"subscribe"},
                                     std::map<std::string, std::optional<std::string>>{
                                         {"PULSE_PROP", "application.id=nuv.test.idle"}});
      std::this_thread::sleep_for(200ms);
      args = {"--exclude", "nuv.test.idle"};
    }
    Child tap(TAP, args);
    auto parec = parecOnMonitor();
    Drain fromTap(tap), fromParec(*parec);
    ASSERT_TRUE(waitFor([&] { return ready(tap) && fromParec.size() > 0; }, 10s)) << tap.stderrText();
    std::this_thread::sleep_for(200ms);
    {
      Child playA("/usr/bin/paplay", rawArgs(fileA));
      std::this_thread::sleep_for(400ms);
      Child playB("/usr/bin/paplay", rawArgs(fileB));
      ASSERT_EQ(playA.wait(10s), 0);
      ASSERT_EQ(playB.wait(10s), 0);
    }
    std::this_thread::sleep_for(300ms);
    fromTap.finish();
    fromParec.finish();
    tap.closeStdin();
    EXPECT_EQ(tap.wait(5s), 0);

    std::vector<float> got = fromTap.samples(), want = fromParec.samples();
    long pa = place(want, a, RATE / 10), pb = place(want, b, RATE * 9 / 10);
    long ta = place(got, a, RATE / 10), tb = place(got, b, RATE * 9 / 10);
    ASSERT_TRUE(pa >= 0 && pb >= 0) << "parec did not record both signals";
    ASSERT_TRUE(ta >= 0 && tb >= 0) << "a signal is missing from nuv-audio-tap's output";
    EXPECT_EQ(ta % 2, 0) << "not on a frame boundary";
    EXPECT_EQ(tb - ta, pb - pa) << "the streams are not where the server mixed them";

    // Everything from a little before A to a little after B, exactly as parec has it: no frame
    // lost, doubled or changed.
    long margin = RATE / 10 * 2;
    long from = ta - margin, to = tb + long(b.size()) + margin, shift = pa - ta;
    ASSERT_GE(from, 0);
    ASSERT_GE(from + shift, 0);
    ASSERT_LE(to, long(got.size()));
    ASSERT_LE(to + shift, long(want.size()));
    // A stream is recorded one by one from when it is seen, which may be a pass of the server late.
    long startWindow = c.mixed ? 2 * RATE / 20 : 0;
    size_t mismatches = 0;
    for (long i = from; i < to; ++i) {
      if (got[size_t(i)] == want[size_t(i + shift)]) continue;
      bool atAStart = i >= ta && i < ta + startWindow, atBStart = i >= tb && i < tb + startWindow;
      if (!atAStart && !atBStart) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

struct ExcludeCase {
  const char* name;
  std::string exclude;
  // Plays the tone to leave out: its program and extra arguments, and whether it starts before
  // the capture (so its process is among the running applications) or only after.
  std::string program;
  std::string property;
  bool startsBefore;
  // Runs through the whole capture with the same id, so that the id is known at the start.
  std::string companion;  // "idle": a client with the id that plays nothing; "silence": the program playing silence
};

TEST(AudioTapDesktop, ExcludedApplicationIsNotHeard) {
  // pacat plays files when its name holds "play": a copy under another name is another binary.
  std::string dir = tempPath("nuv-bin");
  std::filesystem::create_directories(dir);
  std::string renamed = dir + "/nuvtoneplay";
  std::filesystem::copy_file("/usr/bin/pacat", renamed, std::filesystem::copy_options::overwrite_existing);
  ::chmod(renamed.c_str(), 0755);
  const std::string ID = "--property=application.id=nuv.test.left-out";

  const ExcludeCase cases[] = {
      {"a running application by application.id", "nuv.test.left-out", "/usr/bin/paplay", ID, true, ""},
      {"a later stream by application.id", "nuv.test.left-out", "/usr/bin/paplay", ID, false, "idle"},
      {"a later stream by the process's binary", "nuvtoneplay", renamed, "", false, "silence"},
  };
  std::string kept = writeFloats("nuv-440", tone(6, 440, 0.25));
  std::string leftOut = writeFloats("nuv-1000", tone(6, 1000, 0.25));
  std::string silence = writeFloats("nuv-silence", std::vector<float>(size_t(6 * RATE) * 2, 0.0f));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keptArgs = rawArgs(kept), outArgs = rawArgs(leftOut);
    keptArgs.insert(keptArgs.begin(), "--property=application.id=nuv.test.kept");
    if (!c.property.empty()) outArgs.insert(outArgs.begin(), c.property);
    std::unique_ptr<Child> companion, b;
    if (c.companion == "idle")
      companion = std::make_unique<Child>("/usr/bin/pactl", std::vector<std::string>{"subscribe"},
                                          std::map<std::string, std::optional<std::string>>{
                                              {"PULSE_PROP", "application.id=nuv.test.left-out"}});
    if (c.companion == "silence") companion = std::make_unique<Child>(c.program, rawArgs(silence));
    Child a("/usr/bin/paplay", keptArgs);
    if (c.startsBefore) b = std::make_unique<Child>(c.program, outArgs);
    std::this_thread::sleep_for(300ms);  // playing before the capture looks for them

    Child tap(TAP, {"--exclude", c.exclude});
    auto parec = parecOnMonitor();
    Drain fromTap(tap), fromParec(*parec);
    ASSERT_TRUE(waitFor([&] { return ready(tap); }, 10s)) << tap.stderrText();
    if (!b) b = std::make_unique<Child>(c.program, outArgs);
    size_t need = size_t(2 * RATE) * 2 * sizeof(float);
    ASSERT_TRUE(waitFor([&] { return fromTap.size() >= need && fromParec.size() >= need; }, 10s));
    fromTap.finish();
    fromParec.finish();
    tap.closeStdin();
    EXPECT_EQ(tap.wait(5s), 0);

    std::vector<float> got = fromTap.samples(), monitor = fromParec.samples();
    size_t from = size_t(0.8 * RATE);  // a second in which both tones play
    double floor = noiseFloor(got, from);
    // The control: the server did play both tones then.
    EXPECT_GT(amplitudeAt(monitor, from, 1000), 0.2);
    EXPECT_GT(amplitudeAt(monitor, from, 440), 0.2);
    EXPECT_LE(amplitudeAt(got, from, 1000), floor * 4 + 1e-6) << "the excluded tone is heard";
    EXPECT_NEAR(amplitudeAt(got, from, 440), 0.25, 0.25 * 0.01) << "the other tone is not at its level";
  }
}

// A server of the test's own, which it can change and stop without touching the session's.
class PrivateServer {
 public:
  PrivateServer() : dir_(tempPath("nuv-pulse")) {
    std::filesystem::create_directories(dir_);
    server_ = std::make_unique<Child>(
        "/usr/bin/pulseaudio",
        std::vector<std::string>{"-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                                 "-L", "module-null-sink sink_name=first format=float32le rate=48000 channels=2",
                                 "-L", "module-native-protocol-unix"},
        serverEnv());
    waitFor([&] { return std::filesystem::exists(dir_ + "/pulse/native"); }, 10s);
  }
  // Off the session's bus, where the session's own server holds the name every server claims.
  std::map<std::string, std::optional<std::string>> serverEnv() const {
    auto e = env();
    e["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    return e;
  }
  std::string log() { return server_->stderrText(); }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"XDG_RUNTIME_DIR", dir_}, {"PULSE_SERVER", "unix:" + dir_ + "/pulse/native"}};
  }
  int pactl(const std::vector<std::string>& args) { return Child("/usr/bin/pactl", args, env()).wait(10s).value_or(-1); }
  void stop() { ::kill(server_->pid(), SIGTERM); }

 private:
  std::string dir_;
  std::unique_ptr<Child> server_;
};

TEST(AudioTapDesktop, FollowsTheDefaultOutputAndStopsWhenTheServerGoes) {
  PrivateServer server;
  ASSERT_EQ(server.pactl({"set-default-sink", "first"}), 0) << server.log();
  Child tap(TAP, {}, server.env());
  Drain fromTap(tap);
  ASSERT_TRUE(waitFor([&] { return ready(tap); }, 10s)) << tap.stderrText();

  // A new default output: what plays there is recorded from then on.
  ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=second", "format=float32le", "rate=48000",
                          "channels=2"}),
            0);
  ASSERT_EQ(server.pactl({"set-default-sink", "second"}), 0);
  std::this_thread::sleep_for(300ms);
  std::vector<float> sig = noise(RATE / 2, 11);
  std::string file = writeFloats("nuv-noise-second", sig);
  std::vector<std::string> args = rawArgs(file);
  args.insert(args.begin(), "--device=second");
  ASSERT_EQ(Child("/usr/bin/paplay", args, server.env()).wait(10s), 0);
  std::this_thread::sleep_for(300ms);

  auto before = std::chrono::steady_clock::now();
  server.stop();
  auto status = tap.wait(5s);
  fromTap.finish();
  ASSERT_TRUE(status.has_value()) << "no exit after the server went away";
  EXPECT_EQ(*status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  std::string err = tap.stderrText();
  EXPECT_NE(err.find("{\"event\":\"error\",\"message\":\"stream stopped: "), std::string::npos) << err;
  EXPECT_EQ(err.find("\"message\":\"stream stopped: \""), std::string::npos) << "no description: " << err;

  std::vector<float> got = fromTap.samples();
  long at = place(got, sig, RATE / 4);
  ASSERT_GE(at, 0) << "nothing of the new default output was recorded";
  ASSERT_LE(at + long(sig.size()), long(got.size()));
  // All of it from the server's first pass on: a stream's first frames may be lost there (parec
  // loses them as well), by up to the output's latency.
  size_t first = RATE / 20;
  EXPECT_EQ(0, std::memcmp(&got[size_t(at) + 2 * first], &sig[2 * first], (sig.size() - 2 * first) * sizeof(float)));
}

TEST(AudioTapDesktop, NoServerIsAStartError) {
  Child tap(TAP, {}, {{"PULSE_SERVER", "unix:" + tempPath("nuv-no-server")}});
  EXPECT_EQ(tap.wait(10s), 1);
  std::string err = tap.stderrText();
  EXPECT_NE(err.find("{\"event\":\"error\",\"message\":\"could not start audio capture: "), std::string::npos) << err;
  EXPECT_EQ(err.find("ready"), std::string::npos);
}

}  // namespace
