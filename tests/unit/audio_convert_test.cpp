// interleavedFloat32 against sample buffers of the simulated service, in every layout it delivers.
// Each plane of a simulated buffer is its own allocation of exactly mDataByteSize bytes, so under
// AddressSanitizer a read past a buffer's data fails the test outright.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/tap.h"
#include "platform/sim/audio_sim.h"

using nlohmann::json;

namespace {

// The simulated "counter" signal: channel c at frame n holds n % 65536 + c / 8, exact in float.
float counter(int channel, uint64_t frame) { return float(frame % 65536) + float(channel) / 8; }

std::optional<std::vector<float>> convert(const json& keys, uint64_t firstFrame) {
  auto buffer = sim::makeSampleBuffer(keys, firstFrame);
  std::optional<std::vector<float>> result;
  {
    tap::Samples out;
    if (tap::interleavedFloat32(buffer.get(), out)) result.emplace(out.data(), out.data() + out.count());
  }
  EXPECT_EQ(sim::blockBufferRetainCount(buffer.get()), 0) << "block buffer still held for " << keys.dump();
  return result;
}

struct Layout {
  const char* what;
  json keys;
  int left, right;  // source channels expected in the output
  size_t frames;
};

TEST(AudioConvert, EveryFloatLayoutBecomesInterleavedStereo) {
  const Layout cases[] = {
      {"interleaved stereo", {{"interleaved", true}}, 0, 1, 480},
      {"planar stereo", {}, 0, 1, 480},
      {"interleaved mono", {{"interleaved", true}, {"channels", 1}}, 0, 0, 480},
      {"planar mono", {{"channels", 1}}, 0, 0, 480},
      {"interleaved 6 channels", {{"interleaved", true}, {"channels", 6}}, 0, 1, 480},
      {"planar 6 channels", {{"channels", 6}}, 0, 1, 480},
      {"planar, second plane without data", {{"nullPlane", 1}}, 0, 0, 480},
      {"planar, first plane without data", {{"nullPlane", 0}}, 1, 1, 480},
      {"planar 6, second plane without data", {{"channels", 6}, {"nullPlane", 1}}, 0, 2, 480},
      {"odd frame count, 100 ms", {{"frames", 4803}}, 0, 1, 4803},
      {"single frame", {{"frames", 1}, {"channels", 1}}, 0, 0, 1},
  };
  const uint64_t first = 65530;  // the counter wraps inside the buffer
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json keys = c.keys;
    keys["signal"] = "counter";
    auto out = convert(keys, first);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), c.frames * 2);
    for (size_t i = 0; i < c.frames; ++i) {
      ASSERT_EQ((*out)[2 * i], counter(c.left, first + i)) << "frame " << i;
      ASSERT_EQ((*out)[2 * i + 1], counter(c.right, first + i)) << "frame " << i;
    }
  }
}

// Interleaved stereo is passed on as it is, bit for bit; the samples hold the source's block buffer
// only until they are cleared or the next buffer is converted into them.
TEST(AudioConvert, InterleavedStereoIsPassedOnBitForBit) {
  auto buffer = sim::makeSampleBuffer(json{{"interleaved", true}, {"frames", 480}}, 12345);
  alignas(plat::AudioBufferList) std::byte space[plat::audioBufferListSize(1)];
  auto* list = reinterpret_cast<plat::AudioBufferList*>(space);
  plat::CMBlockBuffer* block = nullptr;
  ASSERT_EQ(plat::sampleBufferGetAudioBufferListWithRetainedBlockBuffer(buffer.get(), nullptr, list, sizeof space, 0,
                                                                         &block),
            0);
  tap::Samples out;
  ASSERT_TRUE(tap::interleavedFloat32(buffer.get(), out));
  ASSERT_EQ(out.bytes(), list->mBuffers[0].mDataByteSize);
  EXPECT_EQ(std::memcmp(out.data(), list->mBuffers[0].mData, out.bytes()), 0);
  plat::blockBufferRelease(block);
  EXPECT_LE(sim::blockBufferRetainCount(buffer.get()), 1);

  auto planar = sim::makeSampleBuffer(json{{"frames", 480}}, 0);
  ASSERT_TRUE(tap::interleavedFloat32(planar.get(), out));
  EXPECT_EQ(sim::blockBufferRetainCount(buffer.get()), 0) << "the next conversion lets the last source go";
  EXPECT_EQ(sim::blockBufferRetainCount(planar.get()), 0) << "converted samples are our own";

  ASSERT_TRUE(tap::interleavedFloat32(buffer.get(), out));
  out.clear();
  EXPECT_EQ(sim::blockBufferRetainCount(buffer.get()), 0);
  EXPECT_EQ(out.count(), 0u);
}

TEST(AudioConvert, BuffersThatCannotConvertGiveNoResult) {
  const std::pair<const char*, json> cases[] = {
      {"16-bit integer planar", {{"format", "int16"}}},
      {"16-bit integer interleaved", {{"format", "int16"}, {"interleaved", true}}},
      {"64-bit float", {{"format", "float64"}}},
      {"64-bit float interleaved", {{"format", "float64"}, {"interleaved", true}}},
      {"no format description", {{"noFormat", true}}},
      {"zero samples", {{"frames", 0}}},
      {"planar mono, its only plane without data", {{"channels", 1}, {"nullPlane", 0}}},
      {"interleaved, data pointer null", {{"interleaved", true}, {"nullPlane", 0}}},
  };
  for (auto& [what, keys] : cases) EXPECT_FALSE(convert(keys, 0)) << what;
}

// A buffer whose data is shorter than its sample count claims still gives all its frames, so that
// nothing after it comes early: the samples it holds are converted, the rest are silent.
struct Short {
  const char* what;
  json keys;
  int left, right;                   // source channels expected in the output
  size_t leftFrames, rightFrames;    // frames that carry samples; the rest of the 480 are 0
};

TEST(AudioConvert, ShortBuffersKeepEveryFrameAndFillWithSilence) {
  const Short cases[] = {
      {"interleaved stereo, one frame short", {{"interleaved", true}, {"shortBytes", 8}}, 0, 1, 479, 479},
      {"interleaved stereo, one byte short", {{"interleaved", true}, {"shortBytes", 1}}, 0, 1, 480, 479},
      {"interleaved stereo, less than one frame", {{"interleaved", true}, {"shortBytes", 480 * 8 - 7}}, 0, 1, 1, 0},
      {"interleaved stereo, no data at all", {{"interleaved", true}, {"shortBytes", 480 * 8}}, 0, 1, 0, 0},
      {"interleaved mono, three bytes short", {{"interleaved", true}, {"channels", 1}, {"shortBytes", 3}}, 0, 0, 479, 479},
      {"interleaved 6, one sample short", {{"interleaved", true}, {"channels", 6}, {"shortBytes", 4}}, 0, 1, 480, 480},
      {"interleaved 6, a frame and a half short", {{"interleaved", true}, {"channels", 6}, {"shortBytes", 36}}, 0, 1, 479, 479},
      {"interleaved 6, all but one sample short", {{"interleaved", true}, {"channels", 6}, {"shortBytes", 480 * 24 - 4}}, 0, 1, 1, 0},
      {"planar, right plane shorter", {{"shortBytes", json::array({0, 6})}}, 0, 1, 480, 478},
      {"planar, left plane shorter", {{"shortBytes", json::array({40, 0})}}, 0, 1, 470, 480},
      {"planar, right plane empty", {{"shortBytes", json::array({0, 480 * 4})}}, 0, 1, 480, 0},
      {"planar mono, short", {{"channels", 1}, {"shortBytes", 5}}, 0, 0, 478, 478},
      {"planar, a null plane's size does not count", {{"nullPlane", 0}, {"shortBytes", json::array({1000, 4})}}, 1, 1, 479, 479},
      {"planar 6, short third plane is not read", {{"channels", 6}, {"shortBytes", json::array({0, 0, 400, 0})}}, 0, 1, 480, 480},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json keys = c.keys;
    keys["signal"] = "counter";
    auto out = convert(keys, 100);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 480u * 2);
    for (size_t i = 0; i < 480; ++i) {
      ASSERT_EQ((*out)[2 * i], i < c.leftFrames ? counter(c.left, 100 + i) : 0.0f) << "frame " << i;
      ASSERT_EQ((*out)[2 * i + 1], i < c.rightFrames ? counter(c.right, 100 + i) : 0.0f) << "frame " << i;
    }
  }
}

}  // namespace
