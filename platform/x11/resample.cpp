// Scaling a capture to the requested output size with the shared kernels; the aspect ratio kept,
// when asked, by fitting the picture centred between opaque black bars.
#include <algorithm>
#include <cmath>

#include "../lib/scale.h"
#include "eyes.h"

namespace plat::x11 {

std::shared_ptr<Image> resample(const Image& src, int width, int height, bool preserveAspectRatio) {
  auto out = std::make_shared<Image>();
  out->width = width;
  out->height = height;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // The picture's place in the output: all of it, or the largest centred part of the source's shape.
  int dw = width, dh = height, dx = 0, dy = 0;
  if (preserveAspectRatio) {
    double fit = std::min(double(width) / src.width, double(height) / src.height);
    dw = std::clamp(int(std::lround(src.width * fit)), 1, width);
    dh = std::clamp(int(std::lround(src.height * fit)), 1, height);
    dx = (width - dw) / 2, dy = (height - dh) / 2;
    out->bgra.assign(bytes, 0);
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 0xFF;  // the bars are opaque black
  } else {
    out->bgra.PixelBuffer::Base::resize(bytes);  // every byte is written below: no zeroing first
  }
  const size_t stride = size_t(width) * 4;
  lib::scalePixels(src.bgra.data(), src.width, src.height, size_t(src.width) * 4,
                   out->bgra.data() + size_t(dy) * stride + size_t(dx) * 4, dw, dh, stride);
  return out;
}

}  // namespace plat::x11
