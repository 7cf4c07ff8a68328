// Screenshot scaling, in process: every kernel against a plain reference computed in doubles, on
// noise, on hard black-and-white edges and on one flat colour, through row strides wider than the
// pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "platform/lib/scale.h"

namespace {

using plat::lib::ScaleKernel;

struct Picture {
  int w, h;
  std::vector<uint8_t> px;  // w * h * 4
  uint8_t at(int x, int y, int c) const { return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)]; }
};

// A whole-factor reduction: the rounded mean of each block.
Picture boxReference(const Picture& s, int w, int h) {
  const int kx = s.w / w, ky = s.h / h;
  Picture out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int j = 0; j < ky; ++j)
          for (int i = 0; i < kx; ++i) sum += s.at(x * kx + i, y * ky + j, c);
        out.px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t(std::lround(sum / (kx * ky)));
      }
  return out;
}

// The general filter along one axis: weight of source pixel j in output pixel i. Reducing, the
// part of the output pixel's span [i, i + 1) * from / to that pixel j covers; enlarging, linear
// between the two source pixel centres around the output pixel's centre, held at the edges.
double weight(int from, int to, int i, int j) {
  const double s = double(from) / to;
  if (to <= from) {
    double lo = i * s, hi = (i + 1) * s;
    return std::max(0.0, std::min(hi, j + 1.0) - std::max(lo, double(j))) / s;
  }
  double c = std::clamp((i + 0.5) * s - 0.5, 0.0, from - 1.0);
  return std::max(0.0, 1 - std::abs(c - j));
}

// The source pixels that can have a weight in output pixel i (a superset; the rest weigh 0).
std::pair<int, int> reach(int from, int to, int i) {
  const double s = double(from) / to;
  double lo = to <= from ? i * s : (i + 0.5) * s - 0.5, hi = to <= from ? (i + 1) * s : lo + 1;
  return {std::max(0, int(std::floor(lo)) - 1), std::min(from, int(std::ceil(hi)) + 1)};
}

Picture filterReference(const Picture& s, int w, int h) {
  Picture out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        const auto [j0, j1] = reach(s.h, h, y);
        const auto [i0, i1] = reach(s.w, w, x);
        for (int j = j0; j < j1; ++j)
          for (int i = i0; i < i1; ++i) sum += weight(s.h, h, y, j) * weight(s.w, w, x, i) * s.at(i, j, c);
        out.px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t(std::clamp(std::lround(sum), 0L, 255L));
      }
  return out;
}

Picture noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (auto& b : p.px) b = uint8_t(rng());
  return p;
}

// Black and white squares of 1 to 3 pixels: the largest steps a filter has to carry.
Picture edges(int w, int h) {
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        p.px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = ((x / (1 + c % 3) + y / (1 + (c + 1) % 3)) % 2) ? 255 : 0;
  return p;
}

// One colour everywhere: whatever a kernel rounds the same way at every tap adds up here.
Picture flat(int w, int h) {
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (size_t i = 0; i < p.px.size(); i += 4) p.px[i] = 201, p.px[i + 1] = 3, p.px[i + 2] = 254, p.px[i + 3] = 127;
  return p;
}

// Scaled through strides two pixels wider than the pictures: the source's spare bytes are
// garbage that must not leak in, the destination's must stay as they were.
Picture scaled(const Picture& s, int w, int h, std::string* overrun) {
  constexpr size_t PAD = 8;
  const size_t ss = size_t(s.w) * 4 + PAD, ds = size_t(w) * 4 + PAD;
  std::vector<uint8_t> src(ss * size_t(s.h), 0x5A), dst(ds * size_t(h), 0xA5);
  for (int y = 0; y < s.h; ++y) std::copy_n(s.px.data() + size_t(y) * size_t(s.w) * 4, size_t(s.w) * 4, src.data() + size_t(y) * ss);
  plat::lib::scalePixels(src.data(), s.w, s.h, ss, dst.data(), w, h, ds);
  Picture out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y) {
    std::copy_n(dst.data() + size_t(y) * ds, size_t(w) * 4, out.px.data() + size_t(y) * size_t(w) * 4);
    for (size_t i = size_t(w) * 4; i < ds; ++i)
      if (dst[size_t(y) * ds + i] != 0xA5) *overrun = "row " + std::to_string(y) + " written past its end";
  }
  return out;
}

// The largest difference of any channel, and where.
std::string worst(const Picture& got, const Picture& want, int* diff) {
  *diff = 0;
  std::string where;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x)
      for (int c = 0; c < 4; ++c) {
        int d = std::abs(got.at(x, y, c) - want.at(x, y, c));
        if (d > *diff)
          *diff = d, where = "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) + ": " +
                             std::to_string(got.at(x, y, c)) + " instead of " + std::to_string(want.at(x, y, c));
      }
  return where;
}

struct Case {
  int sw, sh, w, h;
  ScaleKernel kernel;
};

TEST(Scale, EveryKernelMatchesItsReferenceWithinOneLevel) {
  const Case cases[] = {
      {13, 7, 13, 7, ScaleKernel::Copy},
      // Whole factors per axis, with widths past a vector step and odd tails.
      {150, 90, 75, 45, ScaleKernel::Box},
      {123, 9, 41, 3, ScaleKernel::Box},
      {64, 48, 16, 12, ScaleKernel::Box},
      {66, 20, 22, 5, ScaleKernel::Box},
      {45, 8, 45, 2, ScaleKernel::Box},
      {84, 11, 21, 11, ScaleKernel::Box},
      {3, 4, 1, 1, ScaleKernel::Box},
      {1, 2, 1, 1, ScaleKernel::Box},
      // Doubling.
      {1, 1, 2, 2, ScaleKernel::Double},
      {5, 3, 10, 6, ScaleKernel::Double},
      {37, 11, 74, 22, ScaleKernel::Double},
      // Everything else: reductions by fractions, large factors, enlargements, mixed axes.
      {100, 60, 60, 36, ScaleKernel::Filter},
      {10, 10, 6, 6, ScaleKernel::Filter},
      {97, 53, 1, 1, ScaleKernel::Filter},
      {64, 48, 1, 48, ScaleKernel::Filter},
      {50, 40, 50, 13, ScaleKernel::Filter},
      {1000, 3, 7, 1, ScaleKernel::Filter},
      {2000, 2, 5, 1, ScaleKernel::Filter},
      {300, 10, 20, 10, ScaleKernel::Filter},
      {250, 10, 16, 10, ScaleKernel::Filter},
      {75, 41, 15, 20, ScaleKernel::Filter},
      {40, 30, 35, 15, ScaleKernel::Filter},
      {1, 1, 7, 5, ScaleKernel::Filter},
      {31, 17, 77, 40, ScaleKernel::Filter},
      {40, 30, 100, 10, ScaleKernel::Filter},
      {6, 4, 12, 4, ScaleKernel::Filter},
      {5, 5, 10, 9, ScaleKernel::Filter},
      // Large enough to be worked on in bands of rows by several threads: the seams must not show.
      {742, 362, 371, 181, ScaleKernel::Box},
      {371, 361, 742, 722, ScaleKernel::Double},
      {770, 401, 693, 359, ScaleKernel::Filter},
  };
  for (const Case& t : cases) {
    std::string name = std::to_string(t.sw) + "x" + std::to_string(t.sh) + " to " + std::to_string(t.w) + "x" + std::to_string(t.h);
    ASSERT_EQ(plat::lib::scaleKernelFor(t.sw, t.sh, t.w, t.h), t.kernel) << name;
    for (const Picture& src : {noise(t.sw, t.sh, unsigned(t.sw * 131 + t.h)), edges(t.sw, t.sh), flat(t.sw, t.sh)}) {
      std::string overrun;
      Picture got = scaled(src, t.w, t.h, &overrun);
      EXPECT_EQ(overrun, "") << name;
      Picture want = t.kernel == ScaleKernel::Box ? boxReference(src, t.w, t.h)
                     : t.kernel == ScaleKernel::Copy ? src
                                                     : filterReference(src, t.w, t.h);
      int diff = 0;
      std::string where = worst(got, want, &diff);
      EXPECT_LE(diff, t.kernel == ScaleKernel::Copy ? 0 : 1) << name << " at " << where;
    }
  }
}

}  // namespace
