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
  tap::Samples out;
  bool converted = tap::interleavedFloat32(buffer.get(), out);
  EXPECT_EQ(sim::blockBufferRetainCount(buffer.get()), 0) << "block buffer not released for " << keys.dump();
  if (!converted) return std::nullopt;
  return std::vector<float>(out.data(), out.data() + out.count());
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

TEST(AudioConvert, InterleavedStereoIsCopiedBitForBit) {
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
  EXPECT_EQ(sim::blockBufferRetainCount(buffer.get()), 1);  // ours
  plat::blockBufferRelease(block);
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
      {"interleaved, less than one frame of data", {{"interleaved", true}, {"shortBytes", 480 * 8 - 7}}},
      {"planar, one plane empty", {{"shortBytes", json::array({0, 480 * 4})}}},
  };
  for (auto& [what, keys] : cases) EXPECT_FALSE(convert(keys, 0)) << what;
}

// A buffer whose data is shorter than its sample count claims: only the whole frames every buffer
// read from holds are converted, and they are the right ones.
TEST(AudioConvert, ShortBuffersConvertOnlyTheFramesTheyHold) {
  const Layout cases[] = {
      {"interleaved stereo, one frame short", {{"interleaved", true}, {"shortBytes", 8}}, 0, 1, 479},
      {"interleaved stereo, one byte short", {{"interleaved", true}, {"shortBytes", 1}}, 0, 1, 479},
      {"interleaved mono, three bytes short", {{"interleaved", true}, {"channels", 1}, {"shortBytes", 3}}, 0, 0, 479},
      {"interleaved 6, one sample short", {{"interleaved", true}, {"channels", 6}, {"shortBytes", 4}}, 0, 1, 479},
      {"interleaved 6, one frame and a half short", {{"interleaved", true}, {"channels", 6}, {"shortBytes", 36}}, 0, 1, 478},
      {"planar, right plane shorter", {{"shortBytes", json::array({0, 6})}}, 0, 1, 478},
      {"planar, left plane shorter", {{"shortBytes", json::array({40, 0})}}, 0, 1, 470},
      {"planar mono, short", {{"channels", 1}, {"shortBytes", 5}}, 0, 0, 478},
      {"planar, a null plane's size does not count", {{"nullPlane", 0}, {"shortBytes", json::array({1000, 4})}}, 1, 1, 479},
      {"planar 6, short third plane is not read", {{"channels", 6}, {"shortBytes", json::array({0, 0, 400, 0})}}, 0, 1, 480},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json keys = c.keys;
    keys["signal"] = "counter";
    auto out = convert(keys, 100);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), c.frames * 2);
    for (size_t i = 0; i < c.frames; ++i) {
      ASSERT_EQ((*out)[2 * i], counter(c.left, 100 + i)) << "frame " << i;
      ASSERT_EQ((*out)[2 * i + 1], counter(c.right, 100 + i)) << "frame " << i;
    }
  }
}

}  // namespace
