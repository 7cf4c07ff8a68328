// nuv-audio-tap hears what the applications play: each stream after its own volume and mute, the
// output's volume and mute never, with or without an application left out, with the server's flat
// volumes off and on; and a stream that starts while the capture runs from (almost) its start on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audio_support.h"

namespace {

using namespace audio_test;

constexpr double LEVEL = 0.25;  // both tones' amplitude as the applications write them
constexpr double KEPT_HZ = 440, OTHER_HZ = 1000;

// The index of the sink input whose application.id is `id`, once the server lists it.
std::optional<int> sinkInputOf(PrivateServer& server, const std::string& id) {
  std::optional<int> index;
  waitFor([&] {
    Child pactl("/usr/bin/pactl", {"-f", "json", "list", "sink-inputs"}, server.env());
    std::string text;
    for (std::string more; !(more = pactl.readBytes(1 << 16, 2s)).empty();) text += more;
    pactl.wait(5s);
    auto list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_array()) return false;
    for (auto& s : list)
      if (s.value("properties", nlohmann::json::object()).value("application.id", "") == id)
        index = s.value("index", -1);
    return index.has_value();
  }, 10s);
  return index;
}

struct Condition {
  const char* name;
  // pactl commands that set it and undo it; "KEPT" stands for the kept stream's index.
  std::vector<std::string> set, undo;
  double keptGain;  // the kept stream's amplitude as its application set it, over LEVEL
};

std::vector<std::string> withIndex(std::vector<std::string> args, int index) {
  for (auto& a : args)
    if (a == "KEPT") a = std::to_string(index);
  return args;
}

TEST(AudioTapLevels, TheApplicationsLevelsWhateverTheOutputDoes) {
  const Condition conditions[] = {
      {"output muted", {"set-sink-mute", "first", "1"}, {"set-sink-mute", "first", "0"}, 1},
      {"output at 50 %", {"set-sink-volume", "first", "50%"}, {"set-sink-volume", "first", "100%"}, 1},
      {"stream muted by its application", {"set-sink-input-mute", "KEPT", "1"}, {"set-sink-input-mute", "KEPT", "0"}, 0},
      // A linear factor: half the amplitude.
      {"stream at half by its application", {"set-sink-input-volume", "KEPT", "0.5"},
       {"set-sink-input-volume", "KEPT", "1.0"}, 0.5},
  };
  std::string kept = writeFloats("nuv-kept", tone(12, KEPT_HZ, LEVEL));
  std::string other = writeFloats("nuv-other", tone(12, OTHER_HZ, LEVEL));
  for (const char* settings : {"flat-volumes = no", "flat-volumes = yes"}) {
    PrivateServer server(settings);
    ASSERT_EQ(server.pactl({"set-default-sink", "first"}), 0) << server.log();
    for (bool excluding : {false, true}) {
      SCOPED_TRACE(std::string(settings) + (excluding ? ", the other application left out" : ", nothing left out"));
      std::vector<std::string> keptArgs = rawArgs(kept), otherArgs = rawArgs(other);
      keptArgs.insert(keptArgs.begin(), "--property=application.id=nuv.test.kept");
      otherArgs.insert(otherArgs.begin(), "--property=application.id=nuv.test.other");
      Child playKept("/usr/bin/paplay", keptArgs, server.env()), playOther("/usr/bin/paplay", otherArgs, server.env());
      std::optional<int> index = sinkInputOf(server, "nuv.test.kept");
      ASSERT_TRUE(index && sinkInputOf(server, "nuv.test.other"));

      std::vector<std::string> args;
      if (excluding) args = {"--exclude", "nuv.test.other"};
      Child tap(TAP, args, server.env());
      Drain fromTap(tap);
      ASSERT_TRUE(waitFor([&] { return ready(tap); }, 10s)) << tap.stderrText();
      // Each condition gets a second of its own, from well after it is set (what is read now was
      // rendered up to the output's latency ago).
      const size_t frameBytes = 2 * sizeof(float), settle = RATE / 4;
      std::vector<size_t> windows;
      for (auto& c : conditions) {
        ASSERT_EQ(server.pactl(withIndex(c.set, *index)), 0) << c.name;
        size_t from = fromTap.size() / frameBytes + settle;
        ASSERT_TRUE(waitFor([&] { return fromTap.size() / frameBytes >= from + RATE; }, 10s)) << c.name;
        windows.push_back(from);
        ASSERT_EQ(server.pactl(withIndex(c.undo, *index)), 0) << c.name;
      }
      fromTap.finish();
      tap.closeStdin();
      EXPECT_EQ(tap.wait(5s), 0);

      std::vector<float> got = fromTap.samples();
      for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(conditions[i].name);
        double want = LEVEL * conditions[i].keptGain, floor = noiseFloor(got, windows[i]);
        double keptAmp = amplitudeAt(got, windows[i], KEPT_HZ), otherAmp = amplitudeAt(got, windows[i], OTHER_HZ);
        if (want > 0)
          EXPECT_NEAR(keptAmp, want, want * 0.1) << "the kept application is not at its own level";
        else
          EXPECT_LE(keptAmp, floor * 4 + 1e-6) << "the application's mute is not heard";
        if (excluding)
          EXPECT_LE(otherAmp, floor * 4 + 1e-6) << "the left-out application is heard";
        else
          EXPECT_NEAR(otherAmp, LEVEL, LEVEL * 0.1) << "the other application is not at its own level";
      }
    }
  }
}

TEST(AudioTapLevels, AStreamThatStartsDuringTheCaptureIsHeardFromItsStart) {
  PrivateServer server;
  ASSERT_EQ(server.pactl({"set-default-sink", "first"}), 0) << server.log();
  std::vector<float> sig = noise(RATE / 2, 21);
  std::string file = writeFloats("nuv-late", sig);
  std::string other = writeFloats("nuv-other", tone(6, OTHER_HZ, LEVEL));
  for (bool excluding : {false, true}) {
    SCOPED_TRACE(excluding ? "another application playing and left out" : "nothing left out");
    // The left-out application plays throughout; what the capture hears is the late stream alone.
    std::unique_ptr<Child> playOther;
    std::vector<std::string> args;
    if (excluding) {
      std::vector<std::string> otherArgs = rawArgs(other);
      otherArgs.insert(otherArgs.begin(), "--property=application.id=nuv.test.other");
      playOther = std::make_unique<Child>("/usr/bin/paplay", otherArgs, server.env());
      ASSERT_TRUE(sinkInputOf(server, "nuv.test.other"));
      args = {"--exclude", "nuv.test.other"};
    }
    Child tap(TAP, args, server.env());
    Drain fromTap(tap);
    ASSERT_TRUE(waitFor([&] { return ready(tap); }, 10s)) << tap.stderrText();
    ASSERT_EQ(Child("/usr/bin/paplay", rawArgs(file), server.env()).wait(10s), 0);
    size_t need = fromTap.size() + RATE / 2 * 2 * sizeof(float);
    ASSERT_TRUE(waitFor([&] { return fromTap.size() >= need; }, 10s));
    fromTap.finish();
    tap.closeStdin();
    EXPECT_EQ(tap.wait(5s), 0);

    // The server may render a new stream's first frames before the record attached to it starts:
    // by up to one fragment of the output (25 ms). From there on every frame is there, unchanged.
    std::vector<float> got = fromTap.samples();
    const size_t first = RATE / 40;
    long at = place(got, sig, RATE / 4);
    ASSERT_GE(at, 0) << "the stream is missing";
    ASSERT_LE(at + long(sig.size()), long(got.size()));
    EXPECT_EQ(0, std::memcmp(&got[size_t(at) + 2 * first], &sig[2 * first], (sig.size() - 2 * first) * sizeof(float)));
  }
}

}  // namespace
