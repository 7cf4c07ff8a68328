// What the simulated capture service lets through to a stream: the applications' sounds, less the
// ones its content filter excludes and, when its configuration says so, the capturing process's own.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numbers>

#include "audio/tap.h"
#include "platform/sim/audio_sim.h"
#include "platform/sim/sim.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Keeps the first buffer, converted to interleaved stereo.
struct FirstBuffer : plat::SCStreamOutput {
  std::promise<std::vector<float>> samples;
  bool taken = false;
  void streamDidOutputSampleBuffer(plat::SCStream*, plat::CMSampleBuffer* buffer, plat::SCStreamOutputType) override {
    tap::Samples out;
    if (taken || !tap::interleavedFloat32(buffer, out)) return;
    taken = true;
    samples.set_value(std::vector<float>(out.data(), out.data() + out.count()));
  }
};

struct Case {
  const char* what;
  std::vector<int32_t> excludedPids;
  bool excludesCurrentProcessAudio;
  std::vector<double> heard;  // frequencies of the sources expected in the left channel
};

TEST(AudioMix, FilterAndConfigurationChooseWhatIsHeard) {
  const json sources = {{{"pid", 101}, {"frequencies", {300}}, {"amplitude", 0.25}},
                        {{"pid", 102}, {"frequencies", {700}}, {"amplitude", 0.125}},
                        {{"pid", "self"}, {"frequencies", {1100}}, {"amplitude", 0.5}}};
  const Case cases[] = {
      {"nothing left out", {}, false, {300, 700, 1100}},
      {"the current process left out", {}, true, {300, 700}},
      {"one application left out", {102}, false, {300, 1100}},
      {"an unknown process excluded", {555}, true, {300, 700}},
      {"everything left out: silence", {101, 102}, true, {}},
  };
  const std::map<double, double> amplitude = {{300, 0.25}, {700, 0.125}, {1100, 0.5}};
  static auto* queue = new plat::WorkQueue("nuv.audio.tap", plat::WorkQueue::Serial);  // lives for the process
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json d = sim::defaultDescription();
    d["audio"] = {{"pacing", "fast"}, {"count", 1}, {"sources", sources}};
    std::string error;
    ASSERT_TRUE(sim::loadDescription(d, &error)) << error;
    plat::SCContentFilter filter{{1, {0, 0, 1440, 900}}, {}, {}};
    for (int32_t pid : c.excludedPids) filter.excludingApplications.push_back({pid, "com.example." + std::to_string(pid), ""});
    plat::SCStreamConfiguration config;
    config.capturesAudio = true;
    config.excludesCurrentProcessAudio = c.excludesCurrentProcessAudio;
    auto* output = new FirstBuffer;  // the stream keeps it for the process's life
    plat::SCStream* stream = plat::streamCreate(filter, config, nullptr);
    plat::SCError addError;
    ASSERT_TRUE(plat::streamAddStreamOutput(stream, output, plat::kSCStreamOutputTypeAudio, queue, &addError));
    plat::streamStartCapture(stream, [](std::optional<plat::SCError> e) { EXPECT_FALSE(e); });
    auto future = output->samples.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    auto samples = future.get();
    ASSERT_EQ(samples.size(), 480u * 2);
    for (size_t i = 0; i < 480; ++i) {
      double expected = 0;
      for (double hz : c.heard) expected += amplitude.at(hz) * std::sin(2 * std::numbers::pi * hz * double(i) / 48000);
      ASSERT_NEAR(samples[2 * i], expected, 1e-6) << "frame " << i;
    }
  }
}

}  // namespace
