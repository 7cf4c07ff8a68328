// The grey bitmap draw: an area-averaging stretch of a BGRA image into an 8-bit grey bitmap.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib.h"

namespace plat::lib {
namespace {

// Grey = (77 red + 150 green + 29 blue) / 256. Summing the weighted pixels of a cell gives the
// same total as weighting its channel sums, and needs one sum per cell instead of three.
constexpr uint32_t WB = 29, WG = 150, WR = 77;

// Source span [first, end) of output cell i of n over a source of size s; never empty.
void span(int i, int n, int s, int* first, int* end) {
  *first = int(int64_t(i) * s / n);
  *end = std::max(*first + 1, int(int64_t(i + 1) * s / n));
}

uint64_t weighted(const uint8_t* p, int count) {
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i, p += 4) sum += WB * p[0] + WG * p[1] + WR * p[2];
  return sum;
}

// The weighted sum of `count` pixels of one row.
uint64_t rowSum(const uint8_t* p, int count) {
#if defined(__SSE2__)
  // Four pixels per step: widen to 16 bits and multiply-add with the weights, which leaves two
  // 32-bit partial sums per pixel. Each lane of the two accumulators together gains at most
  // 2 x 45645 per step, so they are folded into 64 bits every 32768 steps, before 2^32.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_setr_epi16(WB, WG, WR, 0, WB, WG, WR, 0);
  uint64_t sum = 0;
  int i = 0;
  while (i + 4 <= count) {
    const int end = i + std::min((count - i) & ~3, 4 * 32768);
    // Two accumulators, so the two halves of a step do not wait on each other.
    __m128i low = zero, high = zero;
    for (; i < end; i += 4, p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(low, high));
    sum += uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  }
  return sum + weighted(p, count - i);
#else
  return weighted(p, count);
#endif
}

}  // namespace

bool drawImageIntoGrayBitmap(const Image& image, uint8_t* data, int width, int height, int bytesPerRow) {
  if (!data || width < 1 || height < 1 || bytesPerRow < width) return false;
  const int W = image.width, H = image.height;
  if (W < 1 || H < 1 || image.bgra.size() < size_t(W) * size_t(H) * 4) return false;
  const size_t rowBytes = size_t(W) * 4;
  std::vector<int> x0(static_cast<size_t>(width)), x1(static_cast<size_t>(width));
  for (int bx = 0; bx < width; ++bx) span(bx, width, W, &x0[size_t(bx)], &x1[size_t(bx)]);
  // One pass over the frame, row by row in memory order: each row adds to its cells' sums.
  std::vector<uint64_t> sums(static_cast<size_t>(width));
  for (int by = 0; by < height; ++by) {
    int y0, y1;
    span(by, height, H, &y0, &y1);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = image.bgra.data() + size_t(y) * rowBytes;
      for (size_t bx = 0; bx < size_t(width); ++bx) sums[bx] += rowSum(row + size_t(x0[bx]) * 4, x1[bx] - x0[bx]);
    }
    for (int bx = 0; bx < width; ++bx) {
      uint64_t n = uint64_t(x1[size_t(bx)] - x0[size_t(bx)]) * uint64_t(y1 - y0);
      data[size_t(by) * size_t(bytesPerRow) + size_t(bx)] = uint8_t((sums[size_t(bx)] + 128 * n) / (256 * n));
    }
  }
  return true;
}

}  // namespace plat::lib
