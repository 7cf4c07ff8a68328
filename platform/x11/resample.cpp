// Scaling a capture to the requested output size: a separable triangle filter whose support
// widens with the reduction, so a smaller picture averages what it leaves out (text stays legible
// to the recogniser) and a larger one is interpolated.
#include <algorithm>
#include <cmath>

#include "eyes.h"

namespace plat::x11 {
namespace {

struct Taps {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Taps> tapsFor(int from, int to) {
  std::vector<Taps> out(static_cast<size_t>(to));
  double scale = double(from) / to;
  double support = std::max(scale, 1.0);
  for (int i = 0; i < to; ++i) {
    double centre = (i + 0.5) * scale;
    int lo = std::max(0, int(std::floor(centre - support))), hi = std::min(from - 1, int(std::ceil(centre + support)));
    Taps& t = out[size_t(i)];
    t.first = lo;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      double w = std::max(0.0, 1 - std::abs(j + 0.5 - centre) / support);
      t.weights.push_back(float(w));
      sum += w;
    }
    if (sum <= 0) {  // a source narrower than one tap: the nearest pixel
      t.first = std::clamp(int(centre), 0, from - 1);
      t.weights.assign(1, 1.0f);
      continue;
    }
    for (float& w : t.weights) w = float(w / sum);
  }
  return out;
}

uint8_t clampByte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

std::shared_ptr<Image> resample(const Image& src, int width, int height, bool preserveAspectRatio) {
  auto out = std::make_shared<Image>();
  out->width = width;
  out->height = height;
  out->bgra.assign(size_t(width) * size_t(height) * 4, 0);
  // The picture's place in the output: all of it, or the largest centred part of the source's shape.
  int dw = width, dh = height, dx = 0, dy = 0;
  if (preserveAspectRatio) {
    double fit = std::min(double(width) / src.width, double(height) / src.height);
    dw = std::clamp(int(std::lround(src.width * fit)), 1, width);
    dh = std::clamp(int(std::lround(src.height * fit)), 1, height);
    dx = (width - dw) / 2, dy = (height - dh) / 2;
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 0xFF;  // the bars are opaque black
  }
  std::vector<Taps> across = tapsFor(src.width, dw), down = tapsFor(src.height, dh);
  // Rows first into a float buffer, then columns.
  std::vector<float> rows(size_t(src.height) * size_t(dw) * 4);
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* s = src.bgra.data() + size_t(y) * size_t(src.width) * 4;
    float* r = rows.data() + size_t(y) * size_t(dw) * 4;
    for (int x = 0; x < dw; ++x) {
      const Taps& t = across[size_t(x)];
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = s + size_t(t.first + int(k)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      for (int c = 0; c < 4; ++c) r[size_t(x) * 4 + size_t(c)] = acc[c];
    }
  }
  std::vector<float> acc(size_t(dw) * 4);
  for (int y = 0; y < dh; ++y) {
    const Taps& t = down[size_t(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float* r = rows.data() + size_t(t.first + int(k)) * acc.size();
      const float w = t.weights[k];
      for (size_t x = 0; x < acc.size(); ++x) acc[x] += r[x] * w;
    }
    uint8_t* d = out->bgra.data() + (size_t(y + dy) * size_t(width) + size_t(dx)) * 4;
    for (size_t x = 0; x < acc.size(); ++x) d[x] = clampByte(acc[x]);
  }
  return out;
}

}  // namespace plat::x11
