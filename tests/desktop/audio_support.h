// What the desktop tests of nuv-audio-tap share: the program and the sound server's own tools
// over pipes, test signals, and measures of what a recording holds.
#pragma once
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "support/child.h"

namespace audio_test {

using namespace testing_support;
using namespace std::chrono_literals;

inline const std::string TAP = binPath("nuv-audio-tap");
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

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline bool ready(Child& tap) { return tap.stderrText().find("{\"event\":\"ready\"}\n") != std::string::npos; }

inline std::string writeFloats(const std::string& stem, const std::vector<float>& samples) {
  std::string path = tempPath(stem);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                               std::streamsize(samples.size() * 4));
  return path;
}

// Stereo white noise: every frame differs, so a lost, doubled or shifted frame shows.
inline std::vector<float> noise(size_t frames, uint32_t seed) {
  std::vector<float> out(frames * 2);
  for (auto& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24) * 0.8f;
  }
  return out;
}

inline std::vector<float> tone(double seconds, double hz, double amplitude) {
  std::vector<float> out(size_t(seconds * RATE) * 2);
  for (size_t i = 0; i < out.size() / 2; ++i)
    out[2 * i] = out[2 * i + 1] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / RATE));
  return out;
}

inline std::vector<std::string> rawArgs(const std::string& file) {
  return {"--raw", "--format=float32le", "--rate=48000", "--channels=2", file};
}

inline std::unique_ptr<Child> parecOnMonitor(const std::map<std::string, std::optional<std::string>>& env = {}) {
  return std::make_unique<Child>("/usr/bin/parec",
                                 std::vector<std::string>{"--format=float32le", "--rate=48000", "--channels=2",
                                                          "--latency-msec=10", "-d", "@DEFAULT_MONITOR@"},
                                 env);
}

// Where the 16 samples at `needle` occur in `hay`, in samples; -1 when they do not.
inline long find(const std::vector<float>& hay, const float* needle) {
  for (size_t i = 0; i + 16 <= hay.size(); ++i)
    if (std::memcmp(&hay[i], needle, 16 * sizeof(float)) == 0) return long(i);
  return -1;
}

// Where a played signal's frame 0 lies in a recording, in samples, found by the 8 frames at
// `probeFrame`, where it plays alone; -1 when they are not there.
inline long place(const std::vector<float>& rec, const std::vector<float>& sig, size_t probeFrame) {
  long at = find(rec, &sig[2 * probeFrame]);
  return at < 0 ? -1 : at - long(2 * probeFrame);
}

// |X(hz)| / (N/2) over one second of the left channel from `from`: a sine's amplitude. Whole
// periods of integer frequencies fit one second, so nothing leaks between them.
inline double amplitudeAt(const std::vector<float>& rec, size_t from, double hz) {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < size_t(RATE); ++i)
    sum += double(rec[2 * (from + i)]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / RATE);
  return std::abs(sum) / (RATE / 2.0);
}

inline double noiseFloor(const std::vector<float>& rec, size_t from) {
  std::vector<double> mags;
  for (int hz = 1503; hz < 9000; hz += 251) mags.push_back(amplitudeAt(rec, from, hz));
  std::sort(mags.begin(), mags.end());
  return mags[mags.size() / 2];
}

// A server of the test's own, which it can change and stop without touching the session's.
class PrivateServer {
 public:
  // `settings`: lines of the server's daemon.conf ("flat-volumes = yes").
  explicit PrivateServer(const std::string& settings = "") : dir_(tempPath("nuv-pulse")) {
    std::filesystem::create_directories(dir_ + "/config/pulse");
    std::ofstream(dir_ + "/config/pulse/daemon.conf") << settings << "\n";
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
    e["XDG_CONFIG_HOME"] = dir_ + "/config";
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

}  // namespace audio_test
