// The grey bitmap draw: an area-averaging stretch of a BGRA image into an 8-bit grey bitmap.
#include <algorithm>
#include <vector>

#include "../image.h"

namespace plat {
namespace {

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
  const size_t rowBytes = size_t(W) * 4;
  // Rows of a cell are summed per column with 16-bit lanes (which vectorise well) and folded
  // into 32-bit sums every 256 rows, before they could overflow; then each cell sums its columns.
  std::vector<uint16_t> lanes(rowBytes);
  std::vector<uint32_t> sums(rowBytes);
  for (int by = 0; by < height; ++by) {
    int y0, y1;
    span(by, height, H, &y0, &y1);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1;) {
      int chunkEnd = std::min(y1, y + 256);
      std::fill(lanes.begin(), lanes.end(), 0);
      for (; y < chunkEnd; ++y) {
        const uint8_t* row = image.bgra.data() + size_t(y) * rowBytes;
        uint16_t* l = lanes.data();
        for (size_t i = 0; i < rowBytes; ++i) l[i] = uint16_t(l[i] + row[i]);
      }
      for (size_t i = 0; i < rowBytes; ++i) sums[i] += lanes[i];
    }
    for (int bx = 0; bx < width; ++bx) {
      int x0, x1;
      span(bx, width, W, &x0, &x1);
      uint64_t b = 0, g = 0, r = 0;
      for (int x = x0; x < x1; ++x) {
        b += sums[size_t(x) * 4];
        g += sums[size_t(x) * 4 + 1];
        r += sums[size_t(x) * 4 + 2];
      }
      uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
      data[size_t(by) * size_t(bytesPerRow) + size_t(bx)] = uint8_t((77 * r + 150 * g + 29 * b + 128 * n) / (256 * n));
    }
  }
  return true;
}

}  // namespace plat
