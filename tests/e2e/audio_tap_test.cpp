// nuv-audio-tap driven over pipes on the simulated desktop: PCM bytes, status lines, exits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string TAP = binPath("nuv-audio-tap");
const std::string READY = "{\"event\":\"ready\"}\n";

// A desktop with two displays (the first listed is not the lowest id) and a few applications.
json desktop(const json& audio = json::object()) {
  return {{"displays", {{{"id", 7}, {"frame", {0, 0, 1440, 900}}}, {{"id", 3}, {"frame", {1440, 0, 1920, 1080}}}}},
          {"apps",
           {{{"pid", 11}, {"bundleId", "com.example.music"}},
            {{"pid", 12}, {"bundleId", "--exclude"}},
            {{"pid", 13}, {"bundleId", "x"}},
            {{"pid", 14}, {"bundleId", "com.example.video"}},
            {{"pid", 15}, {"name", "No Bundle"}}}},
          {"audio", audio}};
}

std::unique_ptr<Child> start(const json& description, const std::vector<std::string>& args = {}) {
  return std::make_unique<Child>(TAP, args, std::map<std::string, std::optional<std::string>>{
                                                {"NUV_SIM_DESKTOP", desktopFile(description)}});
}

// Standard error split into lines; each must be one compact JSON object of strings.
std::vector<json> statusLines(const std::string& text) {
  std::vector<json> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    json j = json::parse(line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << line;
    EXPECT_EQ(j.dump(), line) << "not compact";
    for (auto& [k, v] : j.items()) EXPECT_TRUE(v.is_string()) << line;
    out.push_back(j);
  }
  EXPECT_EQ(start, text.size()) << "unterminated line: " << text.substr(start);
  return out;
}

std::vector<float> floats(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(AudioTap, ReadyOnceBeforeExactSamples) {
  // Buffers that do not convert come first; the counter signal shows any lost or shifted frame.
  json audio = {{"signal", "counter"},
                {"pacing", "fast"},
                {"sequence",
                 {{{"noFormat", true}}, {{"frames", 0}}, {{"format", "int16"}}, {{"format", "float64"}},
                  {{"invalid", true}}, {{"channels", 1}, {"nullPlane", 0}}}}};
  auto tap = start(desktop(audio));
  std::string first = tap->readBytes(8);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(tap->stderrText(), READY) << "ready must be on standard error before the first sample";
  const size_t frames = 48000 * 2;  // two seconds
  std::string pcm = first + tap->readBytes(frames * 8 - 8);
  ASSERT_EQ(pcm.size(), frames * 8);
  auto samples = floats(pcm);
  const uint64_t start = 5 * 480;  // frames carried by the five buffers that did not convert
  for (size_t i = 0; i < frames; ++i) {
    float left = float((start + i) % 65536);
    ASSERT_EQ(samples[2 * i], left) << "frame " << i;
    ASSERT_EQ(samples[2 * i + 1], left + 0.125f) << "frame " << i;
  }
  tap->closeStdin();
  EXPECT_EQ(tap->wait(), 0);
  EXPECT_EQ(tap->stderrText(), READY) << "ready is sent once";
}

// Buffers whose data is shorter than their sample count still take their whole time: what they
// lack is silence, and every frame after them is where it belongs.
TEST(AudioTap, ShortBuffersShiftNothing) {
  json audio = {{"signal", "counter"},
                {"pacing", "fast"},
                {"sequence",
                 {{{"shortBytes", {0, 8}}},                        // right plane two frames short
                  {{"interleaved", true}, {"shortBytes", 12}},     // a frame and a half short
                  {{"shortBytes", 480 * 4}}}}};                    // no data in either plane
  auto tap = start(desktop(audio));
  const size_t frames = 480 * 10;
  auto samples = floats(tap->readBytes(frames * 8));
  ASSERT_EQ(samples.size(), frames * 2);
  auto expected = [](size_t n, int channel) {
    size_t buffer = n / 480, i = n % 480;
    bool silent = (buffer == 0 && channel == 1 && i >= 478) || (buffer == 1 && (i == 479 || (i == 478 && channel == 1))) ||
                  buffer == 2;
    return silent ? 0.0f : float(n % 65536) + float(channel) / 8;
  };
  for (size_t n = 0; n < frames; ++n) {
    ASSERT_EQ(samples[2 * n], expected(n, 0)) << "frame " << n;
    ASSERT_EQ(samples[2 * n + 1], expected(n, 1)) << "frame " << n;
  }
  tap->closeStdin();
  EXPECT_EQ(tap->wait(), 0);
  EXPECT_EQ(tap->stderrText(), READY);
}

TEST(AudioTap, DefaultSourceIsTwoTonesInRealTime) {
  Child tap(TAP, {}, {{"NUV_SIM_DESKTOP", std::nullopt}});
  auto t0 = std::chrono::steady_clock::now();
  auto samples = floats(tap.readBytes(4800 * 8));
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(samples.size(), 4800u * 2);
  EXPECT_GE(took, 80ms) << "100 ms of audio should take about 100 ms";
  for (size_t i = 0; i < 4800; ++i) {
    ASSERT_NEAR(samples[2 * i], 0.25 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000), 1e-6) << i;
    ASSERT_NEAR(samples[2 * i + 1], 0.25 * std::sin(2 * std::numbers::pi * 660 * double(i) / 48000), 1e-6) << i;
  }
  tap.closeStdin();
  EXPECT_EQ(tap.wait(), 0);
  EXPECT_EQ(tap.stderrText(), READY);
}

TEST(AudioTap, SourcesThatNeverConvertSendNothing) {
  const json cases[] = {{{"format", "int16"}},  {{"format", "int16"}, {"interleaved", true}},
                        {{"format", "float64"}}, {{"noFormat", true}},
                        {{"frames", 0}},         {{"channels", 1}, {"nullPlane", 0}}};
  for (auto& audio : cases) {
    SCOPED_TRACE(audio.dump());
    json fast = audio;
    fast["pacing"] = "fast";
    auto tap = start(desktop(fast));
    EXPECT_EQ(tap->readBytes(1, 300ms), "");
    tap->closeStdin();
    EXPECT_EQ(tap->wait(), 0);
    EXPECT_EQ(tap->stderrText(), "");
  }
}

struct Failure {
  const char* what;
  json description;
  std::string message;
  size_t pcmBytes;  // written before the error
  json cause = nullptr;  // the service's error domain and code, when it gave them
};

TEST(AudioTap, FatalErrorsEndWithOneErrorLineAndStatusOne) {
  json noDisplays = desktop();
  noDisplays["displays"] = json::array();
  json refused = desktop();
  refused["permissions"] = {{"screenCapture", false}};
  auto withFault = [](const char* name, const char* text) {
    json d = desktop();
    d["faults"] = {{name, text}};
    return d;
  };
  const Failure cases[] = {
      {"shareable content fails", withFault("shareableContent", "The operation couldn’t be completed. (-3801)"),
       "shareable content unavailable (screen recording permission?): The operation couldn’t be completed. (-3801)", 0},
      {"no screen recording permission", refused,
       "shareable content unavailable (screen recording permission?): The user declined TCCs for application, window, "
       "display capture",
       0, {{"domain", "com.apple.ScreenCaptureKit.SCStreamErrorDomain"}, {"code", "-3801"}}},
      {"no display", noDisplays, "no display found", 0},
      {"adding the output fails", withFault("addStreamOutput", "Failed to add \"audio\" output"),
       "could not start audio capture: Failed to add \"audio\" output", 0},
      {"starting fails", withFault("startCapture", "Start refused"), "could not start audio capture: Start refused", 0},
      {"stream stops", desktop({{"pacing", "fast"}, {"stopAfter", 3}, {"stopError", "Écran débranché"}}),
       "stream stopped: Écran débranché", 3 * 480 * 8},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tap = start(c.description);
    std::string pcm = tap->readBytes(c.pcmBytes + 1, 3s);
    EXPECT_EQ(pcm.size(), c.pcmBytes);
    EXPECT_EQ(tap->wait(), 1);
    auto lines = statusLines(tap->stderrText());
    json error = {{"event", "error"}, {"message", c.message}};
    if (c.cause.is_object()) error.update(c.cause);
    if (c.pcmBytes) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], json({{"event", "ready"}}));
      EXPECT_EQ(lines[1], error);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], error);
    }
  }
}

// Start-up failures keep the program's one convention: a JSON error line, status 1, no samples.
TEST(AudioTap, StartUpFailuresAreErrorLinesWithStatusOne) {
  auto malformed = tempPath("bad.json");
  writeFile(malformed, "{\"displays\": [ {\"id\": 1}");
  auto wrongType = tempPath("wrong.json");
  writeFile(wrongType, "{\"displays\": 5}");
  const std::pair<const char*, std::map<std::string, std::optional<std::string>>> cases[] = {
      {"malformed desktop file", {{"NUV_SIM_DESKTOP", malformed}}},
      {"desktop file of the wrong shape", {{"NUV_SIM_DESKTOP", wrongType}}},
      {"missing desktop file", {{"NUV_SIM_DESKTOP", tempPath("absent.json")}}},
      {"unknown platform", {{"NUV_PLATFORM", "amiga"}}},
  };
  for (auto& [what, env] : cases) {
    SCOPED_TRACE(what);
    Child tap(TAP, {}, env);
    EXPECT_EQ(tap.wait(), 1);
    EXPECT_EQ(tap.readBytes(1, 100ms), "");
    auto lines = statusLines(tap.stderrText());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "error");
    EXPECT_FALSE(lines[0]["message"].get<std::string>().empty());
  }
}

struct Arguments {
  std::vector<std::string> args;
  std::vector<std::string> excluded;  // bundle ids of the filter's applications, in the content's order
};

TEST(AudioTap, CommandLineChoosesTheExcludedApplications) {
  const Arguments cases[] = {
      {{}, {}},
      {{"--exclude"}, {}},
      {{"--exclude", "--exclude", "x"}, {"--exclude"}},
      {{"--exclude", "com.example.video", "--exclude", "com.example.video", "--exclude", "com.example.music"},
       {"com.example.music", "com.example.video"}},
      {{"--exclude", "com.example.stopped"}, {}},
      {{"-v", "com.example.music", "--exclude=com.example.video", "x"}, {}},
      {{"--exclude", "com.example.music com.example.video"}, {}},
      {{"--exclude", "COM.EXAMPLE.MUSIC", "--exclude", "x", "--exclude"}, {"x"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(json(c.args).dump());
    std::string record = tempPath("stream.json");
    auto tap = start(desktop({{"recordTo", record}}), c.args);
    ASSERT_EQ(tap->readBytes(8).size(), 8u);  // capturing, so the stream was set up
    json stream = json::parse(readFile(record));
    std::vector<std::string> got;
    for (auto& app : stream["filter"]["excludingApplications"]) got.push_back(app["bundleId"]);
    EXPECT_EQ(got, c.excluded);
    EXPECT_EQ(stream["filter"]["display"], 7);
    EXPECT_EQ(stream["filter"]["exceptingWindows"], json::array());
    EXPECT_EQ(stream["configuration"],
              json({{"capturesAudio", true}, {"excludesCurrentProcessAudio", true}, {"sampleRate", 48000},
                    {"channelCount", 2}, {"width", 2}, {"height", 2}, {"minimumFrameInterval", {1, 1}}}));
    EXPECT_EQ(stream["output"], json({{"type", 1}, {"queue", "nuv.audio.tap"}}));
    tap->closeStdin();
    EXPECT_EQ(tap->wait(), 0);
    EXPECT_EQ(tap->stderrText(), READY);
  }
}

// The mix of what the applications play, without the excluded ones and the helper's own sound.
float mix(const std::vector<std::pair<double, double>>& tones, size_t frame) {
  double v = 0;
  for (auto [hz, amplitude] : tones) v += amplitude * std::sin(2 * std::numbers::pi * hz * double(frame) / 48000);
  return float(v);
}

TEST(AudioTap, ExcludedApplicationsAndItsOwnSoundLeaveTheMix) {
  json audio = {{"pacing", "fast"},
                {"sources",
                 {{{"pid", 11}, {"frequencies", {300, 500}}, {"amplitude", 0.25}},  // com.example.music
                  {{"pid", 14}, {"frequencies", {700}}, {"amplitude", 0.125}},      // com.example.video
                  {{"pid", 99}, {"frequencies", {900}}, {"amplitude", 0.0625}},     // not in the shareable content
                  {{"pid", "self"}, {"frequencies", {1100}}, {"amplitude", 0.5}}}}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<double, double>> left, right;
  };
  const Case cases[] = {
      {{}, {{300, 0.25}, {700, 0.125}, {900, 0.0625}}, {{500, 0.25}, {700, 0.125}, {900, 0.0625}}},
      {{"--exclude", "com.example.music"}, {{700, 0.125}, {900, 0.0625}}, {{700, 0.125}, {900, 0.0625}}},
      {{"--exclude", "com.example.video", "--exclude", "com.example.music"}, {{900, 0.0625}}, {{900, 0.0625}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(json(c.args).dump());
    auto tap = start(desktop(audio), c.args);
    auto samples = floats(tap->readBytes(4800 * 8));
    ASSERT_EQ(samples.size(), 4800u * 2);
    for (size_t i = 0; i < 4800; ++i) {
      ASSERT_NEAR(samples[2 * i], mix(c.left, i), 1e-6) << "frame " << i;
      ASSERT_NEAR(samples[2 * i + 1], mix(c.right, i), 1e-6) << "frame " << i;
    }
    tap->closeStdin();
    EXPECT_EQ(tap->wait(), 0);
  }
}

TEST(AudioTap, ClosingStandardInputEndsWithStatusZero) {
  {
    SCOPED_TRACE("right after start");
    auto tap = start(desktop());
    tap->closeStdin();
    EXPECT_EQ(tap->wait(), 0);
    for (auto& line : statusLines(tap->stderrText())) EXPECT_EQ(line, json({{"event", "ready"}}));
  }
  {
    SCOPED_TRACE("while capturing");
    auto tap = start(desktop());
    ASSERT_EQ(tap->readBytes(480 * 8 * 3).size(), 480u * 8 * 3);
    tap->write("anything the host writes is ignored\n");
    std::this_thread::sleep_for(50ms);
    tap->closeStdin();
    EXPECT_EQ(tap->wait(), 0);
    EXPECT_EQ(tap->stderrText(), READY);
  }
}

TEST(AudioTap, ClosingStandardOutputEndsQuietlyWithStatusZero) {
  for (const char* pacing : {"realtime", "fast"}) {
    SCOPED_TRACE(pacing);
    auto tap = start(desktop({{"pacing", pacing}, {"frames", 4800}}));
    ASSERT_EQ(tap->readBytes(4800 * 8).size(), 4800u * 8);
    tap->closeStdout();
    EXPECT_EQ(tap->wait(), 0);
    EXPECT_EQ(tap->stderrText(), READY) << "no message for a closed output";
  }
}

}  // namespace
