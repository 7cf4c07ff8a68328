// The grey bitmap draw: an area-averaging stretch of a BGRA image into an 8-bit grey bitmap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lib.h"

namespace plat::lib {
namespace {

// Two 64-bit lanes, one SSE2/NEON register (GCC and Clang vector extension).
typedef uint64_t Lanes __attribute__((vector_size(16)));
constexpr size_t STRIP_BLOCKS = 512;  // 2048 pixels: 16 KB of lanes

// Source span [first, end) of output cell i of n over a source of size s; never empty.
void span(int i, int n, int s, int* first, int* end) {
  *first = int(int64_t(i) * s / n);
  *end = std::max(*first + 1, int(int64_t(i + 1) * s / n));
}

}  // namespace

bool drawImageIntoGrayBitmap(const Image& image, uint8_t* data, int width, int height, int bytesPerRow) {
  if (!data || width < 1 || height < 1 || bytesPerRow < width) return false;
  const int W = image.width, H = image.height;
  if (W < 1 || H < 1 || image.bgra.size() < size_t(W) * size_t(H) * 4) return false;
  const size_t rowBytes = size_t(W) * 4, blocks = size_t(W) / 4;
  // Rows of a cell are summed per column first (a per-pixel loop costs about as much as the
  // JPEG encode): each 16-byte block (four pixels) splits into its even and odd bytes held in
  // 16-bit lanes, so one vector add sums eight channels. Lanes are folded into 32-bit column
  // sums every 256 rows, before they could overflow, and then each cell sums its columns.
  const Lanes EVEN = {0x00FF00FF00FF00FFull, 0x00FF00FF00FF00FFull};
  std::vector<Lanes> even(blocks), odd(blocks);
  std::vector<uint32_t> sums(size_t(W) * 3);  // blue, green, red per column
  for (int by = 0; by < height; ++by) {
    int y0, y1;
    span(by, height, H, &y0, &y1);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1;) {
      const int chunkEnd = std::min(y1, y + 256);
      std::fill(even.begin(), even.end(), Lanes{0, 0});
      std::fill(odd.begin(), odd.end(), Lanes{0, 0});
      // Column strips keep the lanes in the L1 cache even for 4K rows; two rows per pass halve
      // the traffic on them.
      for (size_t k0 = 0; k0 < blocks; k0 += STRIP_BLOCKS) {
        const size_t k1 = std::min(blocks, k0 + STRIP_BLOCKS);
        for (int r = y; r < chunkEnd; r += 2) {
          const uint8_t* row = image.bgra.data() + size_t(r) * rowBytes;
          const uint8_t* next = r + 1 < chunkEnd ? row + rowBytes : nullptr;
          for (size_t k = k0; k < k1; ++k) {
            Lanes w, v = {0, 0};
            std::memcpy(&w, row + k * 16, 16);
            if (next) std::memcpy(&v, next + k * 16, 16);
            even[k] += (w & EVEN) + (v & EVEN);               // b r b r b r b r
            odd[k] += ((w >> 8) & EVEN) + ((v >> 8) & EVEN);  // g a g a g a g a
          }
        }
      }
      for (; y < chunkEnd; ++y) {  // the last pixels of a width not a multiple of 4
        const uint8_t* row = image.bgra.data() + size_t(y) * rowBytes;
        for (int x = int(blocks * 4); x < W; ++x) {
          const uint8_t* p = row + size_t(x) * 4;
          uint32_t* s = &sums[size_t(x) * 3];
          s[0] += p[0], s[1] += p[1], s[2] += p[2];
        }
      }
      for (size_t k = 0; k < blocks; ++k) {
        uint16_t e[8], o[8];
        std::memcpy(e, &even[k], 16);
        std::memcpy(o, &odd[k], 16);
        for (int i = 0; i < 4; ++i) {  // pixel 4k + i: blue e[2i], red e[2i+1], green o[2i]
          uint32_t* s = &sums[(k * 4 + size_t(i)) * 3];
          s[0] += e[2 * i], s[1] += o[2 * i], s[2] += e[2 * i + 1];
        }
      }
    }
    for (int bx = 0; bx < width; ++bx) {
      int x0, x1;
      span(bx, width, W, &x0, &x1);
      uint64_t b = 0, g = 0, r = 0;
      for (int x = x0; x < x1; ++x) {
        b += sums[size_t(x) * 3];
        g += sums[size_t(x) * 3 + 1];
        r += sums[size_t(x) * 3 + 2];
      }
      uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
      data[size_t(by) * size_t(bytesPerRow) + size_t(bx)] = uint8_t((77 * r + 150 * g + 29 * b + 128 * n) / (256 * n));
    }
  }
  return true;
}

}  // namespace plat::lib
