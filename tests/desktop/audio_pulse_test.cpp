// nuv-audio-tap on a real sound server: what is played comes out exactly as parec records it from
// the output's monitor (at full output volume), an excluded application is not heard while the
// others are, the default output is followed, and a server that goes away stops the capture with
// its message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio_support.h"

namespace {

using namespace audio_test;

// ---- Tests

struct ExactCase {
  const char* name;
  bool excluding;  // an idle application is left out
};

TEST(AudioTapDesktop, PlayedSignalsComeOutSampleExact) {
  const ExactCase cases[] = {{"nothing left out", false}, {"an idle application left out", true}};
  // Two overlapping seconds of noise: A alone, then A and B mixed by the server, then B alone.
  std::vector<float> a = noise(RATE, 7), b = noise(RATE, 8);
  std::string fileA = writeFloats("nuv-noise-a", a), fileB = writeFloats("nuv-noise-b", b);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Child> idle;
    std::vector<std::string> args;
    if (c.excluding) {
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
    long startWindow = 2 * RATE / 20;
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
