// The macOS backend's conversions of captured media into the seam's types: CoreAudio buffer lists
// of every layout the capture service delivers (pointers only, nothing copied), and the pixel
// layouts of images drawn into and read from CoreGraphics.
// portable: plain conversions, no backend
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/mac/portable/audio_layout.h"
#include "platform/mac/portable/image_layout.h"

using plat::macport::RawAudioBuffer;

namespace {

// Room for a seam AudioBufferList of n entries.
struct ListSpace {
  explicit ListSpace(uint32_t n) : bytes(plat::audioBufferListSize(n)), space(bytes / sizeof(void*) + 1) {}
  plat::AudioBufferList* list() { return reinterpret_cast<plat::AudioBufferList*>(space.data()); }
  size_t bytes;
  std::vector<void*> space;
};

}  // namespace

TEST(MacAudioLayout, EveryLayoutReachesTheSeamListUncopied) {
  std::vector<float> left(480, 0.25f), right(480, -0.5f), interleaved(960), mono(480), six(480 * 6);
  struct Case {
    const char* name;
    std::vector<RawAudioBuffer> buffers;
  };
  std::vector<Case> cases = {
      {"interleaved stereo", {{2, 960 * 4, interleaved.data()}}},
      {"planar stereo", {{1, 480 * 4, left.data()}, {1, 480 * 4, right.data()}}},
      {"mono", {{1, 480 * 4, mono.data()}}},
      {"planar with a short second plane", {{1, 480 * 4, left.data()}, {1, 100 * 4, right.data()}}},
      {"planar with a plane without data", {{1, 480 * 4, left.data()}, {1, 0, nullptr}}},
      {"six interleaved channels", {{6, 480 * 6 * 4, six.data()}}},
      {"no buffers", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t n = uint32_t(c.buffers.size());
    ListSpace room(n);
    size_t needed = 0;
    ASSERT_EQ(plat::macport::fillSeamBufferList(c.buffers.data(), n, room.list(), room.bytes, &needed), 0);
    EXPECT_EQ(needed, plat::audioBufferListSize(n));
    ASSERT_EQ(room.list()->mNumberBuffers, n);
    for (uint32_t i = 0; i < n; ++i) {
      const plat::AudioBuffer& b = room.list()->mBuffers[i];
      EXPECT_EQ(b.mNumberChannels, c.buffers[i].channels);
      EXPECT_EQ(b.mDataByteSize, c.buffers[i].bytes);
      EXPECT_EQ(b.mData, c.buffers[i].data);  // the capture's memory itself
    }
  }
}

TEST(MacAudioLayout, SizesFirstAndRefusesAListTooSmall) {
  std::vector<float> a(4), b(4);
  RawAudioBuffer planes[2] = {{1, 16, a.data()}, {1, 16, b.data()}};
  size_t needed = 0;
  EXPECT_EQ(plat::macport::fillSeamBufferList(planes, 2, nullptr, 0, &needed), 0);
  EXPECT_EQ(needed, plat::audioBufferListSize(2));
  ListSpace one(1);
  one.list()->mNumberBuffers = 77;
  EXPECT_EQ(plat::macport::fillSeamBufferList(planes, 2, one.list(), one.bytes, &needed),
            plat::macport::kSampleBufferErrorArrayTooSmall);
  EXPECT_EQ(one.list()->mNumberBuffers, 77u);  // untouched
}

TEST(MacAudioLayout, BufferCountsFromCoreMediaSizes) {
  // CoreAudio's list on a 64-bit system: an 8-byte header (the count and padding), 16-byte entries.
  struct Case {
    size_t bytes, header, entry;
    uint32_t count;
  };
  for (auto c : std::vector<Case>{{24, 8, 16, 1}, {40, 8, 16, 2}, {8 + 16 * 16, 8, 16, 16}, {8, 8, 16, 0},
                                  {4, 8, 16, 0}, {39, 8, 16, 1}, {40, 8, 0, 0}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(plat::macport::bufferCountForListSize(c.bytes, c.header, c.entry), c.count);
  }
}

TEST(MacImageLayout, TheSeamImageIsPackedPremultipliedBGRA) {
  auto l = plat::macport::seamImageLayout(1921, 1081);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->bytesPerRow, 1921u * 4);  // no row padding: the seam's rows are packed
  EXPECT_EQ(l->byteCount, 1921u * 4 * 1081);
  EXPECT_EQ(l->bitsPerComponent, 8u);
  EXPECT_EQ(l->bitsPerPixel, 32u);
  // Read the bitmap info as CoreGraphics does: alpha first in a 32-bit word (A R G B from the most
  // significant byte), the word stored little-endian. In memory that is B, G, R, A.
  uint32_t alpha = l->bitmapInfo & plat::macport::kAlphaInfoMask;
  uint32_t order = l->bitmapInfo & plat::macport::kByteOrderMask;
  EXPECT_EQ(alpha, plat::macport::kAlphaPremultipliedFirst);
  ASSERT_EQ(order, plat::macport::kByteOrder32Little);
  uint32_t argb = 0x80402010;  // A 0x80, R 0x40, G 0x20, B 0x10
  uint8_t bytes[4] = {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
  const uint8_t bgra[4] = {0x10, 0x20, 0x40, 0x80};
  EXPECT_EQ(std::memcmp(bytes, bgra, 4), 0);
}

TEST(MacImageLayout, RefusesSizesCoreGraphicsOrTheSeamCannotHold) {
  struct Case {
    const char* name;
    long width, height;
    std::optional<size_t> available;
    bool ok;
  };
  for (auto& c : std::vector<Case>{{"one pixel", 1, 1, std::nullopt, true},
                                   {"zero width", 0, 10, std::nullopt, false},
                                   {"negative height", 10, -1, std::nullopt, false},
                                   {"wider than an int", 1L << 31, 1, std::nullopt, false},
                                   {"bytes for every row", 3, 2, 24, true},
                                   {"one byte short", 3, 2, 23, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::macport::seamImageLayout(c.width, c.height, c.available).has_value(), c.ok);
  }
}

TEST(MacImageLayout, TheThumbnailIsEightBitGreyWithTheCallersStride) {
  auto l = plat::macport::grayLayout(32, 18, 32);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->byteCount, 576u);
  EXPECT_EQ(l->bitsPerPixel, 8u);
  EXPECT_EQ(l->bitmapInfo, plat::macport::kAlphaNone);
  auto wide = plat::macport::grayLayout(32, 18, 64);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->byteCount, 64u * 18);
  EXPECT_FALSE(plat::macport::grayLayout(32, 18, 31));
  EXPECT_FALSE(plat::macport::grayLayout(0, 18, 32));
}
