// The scaling kernels. Rows are worked on one output row at a time, so that what a row needs
// stays in the cache; SSE2 where the compiler targets it, the same arithmetic in plain loops
// elsewhere (both give the same bytes). A large picture is cut into bands of output rows, worked
// on by as many threads as there are cores (up to four): every output row depends only on the
// source, so the bands give the same bytes as one pass.
#include "scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::lib {
namespace {

// ---- The separable filter. Weights are in 1/32768ths (a weight of one is kept just below, as
// the multiply-add takes signed 16 bits); the vertical pass leaves each channel in 1/128ths of a
// level, which the horizontal pass takes back to bytes.
constexpr int ONE = 1 << 15;

struct Axis {
  std::vector<int> first, count, offset;  // per output pixel: its first source pixel, taps, where its weights start
  std::vector<int16_t> weights;
};

// How much of each source pixel goes into each output pixel along one axis: the share of the
// span the output pixel covers when reducing, linear between the nearest centres when enlarging.
Axis filterAxis(int from, int to) {
  Axis a;
  std::vector<double> w;
  for (int i = 0; i < to; ++i) {
    w.clear();
    int first = 0;
    if (to <= from) {
      // The output pixel covers [i, i + 1) * from / to; in units of 1 / to of a source pixel.
      int64_t lo = int64_t(i) * from, hi = lo + from;
      first = int(lo / to);
      for (int64_t j = first; j * to < hi; ++j)
        w.push_back(double(std::min(hi, (j + 1) * to) - std::max(lo, j * to)) / double(from));
    } else {
      double c = (i + 0.5) * from / to - 0.5;
      int j = int(std::floor(c));
      if (j < 0 || j >= from - 1) {
        first = std::clamp(j, 0, from - 1);
        w.push_back(1);
      } else {
        first = j;
        w.push_back(1 - (c - j));
        w.push_back(c - j);
      }
    }
    a.first.push_back(first);
    a.count.push_back(int(w.size()));
    a.offset.push_back(int(a.weights.size()));
    // Rounded along the running sum, so that the weights of a pixel add up to one.
    double sum = 0;
    int given = 0;
    for (double x : w) {
      sum += x;
      int q = std::min(int(std::lround(sum * ONE)) - given, ONE - 1);
      a.weights.push_back(int16_t(q));
      given += q;
    }
  }
  return a;
}

// out[i] = sum of rows[k][i] * w[k], in 1/128ths of a level. The rows come in pairs (an odd
// last one paired with a row of zeros at weight 0); `P` pairs when not 0.
template <int P>
void filterRows(const uint8_t* const* rows, const int16_t* w, int n, size_t lanes, uint16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // Two rows per multiply-add: their bytes interleaved and widened give both taps of four channels.
  const int pairs = P ? P : (n + 1) / 2;
  std::vector<int32_t> wv(size_t(pairs), 0);
  for (int k = 0; k < n; ++k) wv[size_t(k / 2)] |= int32_t(uint32_t(uint16_t(w[k])) << (16 * (k % 2)));
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(128);
  for (; i + 16 <= lanes; i += 16) {
    __m128i acc0 = round, acc1 = round, acc2 = round, acc3 = round;
    for (int k = 0; k < pairs; ++k) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k] + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k + 1] + i));
      __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
      const __m128i weights = _mm_set1_epi32(wv[size_t(k)]);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights));
    }
    __m128i r0 = _mm_packs_epi32(_mm_srai_epi32(acc0, 8), _mm_srai_epi32(acc1, 8));
    __m128i r1 = _mm_packs_epi32(_mm_srai_epi32(acc2, 8), _mm_srai_epi32(acc3, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), r1);
  }
#endif
  for (; i < lanes; ++i) {
    int32_t acc = 128;
    for (int k = 0; k < n; ++k) acc += rows[k][i] * w[k];
    out[i] = uint16_t(acc >> 8);
  }
}

// Along a row every output pixel takes the same even number of taps, zero-weighted where it has
// fewer, so that the loop has one shape; its window is moved left at the row's end so that it
// never reads past it. Output pixels go in twos: per tap, the two pixels' weights (in 1/65536ths)
// four times each, one vector.
struct Across {
  int taps = 0;  // 0 when the row is shorter than that, or the window too wide: the axis's own taps are used
  std::vector<int> first;  // with a copy of the last for an odd count
  std::vector<uint16_t> weights;
};

// Each product is cut to 1/128ths, so the window is kept to 16 taps (a sixth of a level at most);
// wider ones (reductions by more than 15) go through the exact sums of the short rows.
constexpr int MOST_TAPS = 16;

Across acrossOf(const Axis& a, int from) {
  Across out;
  int most = *std::max_element(a.count.begin(), a.count.end());
  int taps = (most + 1) & ~1;
  if (taps > from || taps > MOST_TAPS) return out;
  out.taps = taps;
  const size_t width = a.first.size();
  out.weights.assign((width + 1) / 2 * size_t(taps) * 8, 0);
  for (size_t x = 0; x < width; ++x) {
    int start = std::min(a.first[x], from - taps);
    out.first.push_back(start);
    for (int k = 0; k < a.count[x]; ++k) {
      size_t at = ((x / 2) * size_t(taps) + size_t(a.first[x] - start + k)) * 8 + (x % 2) * 4;
      std::fill_n(out.weights.begin() + at, 4, uint16_t(2 * a.weights[size_t(a.offset[x] + k)]));
    }
  }
  if (width % 2) out.first.push_back(out.first.back());
  return out;
}

// One output row from a row in 1/128ths: the sum over its taps of channel times weight.
template <int T>
void filterAcross(const uint16_t* mid, const Across& ac, int width, uint8_t* out) {
  const int taps = T ? T : ac.taps;
  for (int x = 0; x < width; x += 2) {
    const uint16_t* p0 = mid + size_t(ac.first[size_t(x)]) * 4;
    const uint16_t* p1 = mid + size_t(ac.first[size_t(x) + 1]) * 4;
    const uint16_t* w = ac.weights.data() + size_t(x / 2) * size_t(taps) * 8;
#if defined(__SSE2__)
    // Two neighbouring taps of both pixels per load pair: one vector per tap.
    __m128i acc = _mm_set1_epi16(64);
    for (int k = 0; k < taps; k += 2) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k * 4));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k * 4));
      acc = _mm_add_epi16(acc, _mm_mulhi_epu16(_mm_unpacklo_epi64(a, b), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * 8))));
      acc = _mm_add_epi16(acc, _mm_mulhi_epu16(_mm_unpackhi_epi64(a, b), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * 8 + 8))));
    }
    __m128i px = _mm_packus_epi16(_mm_srli_epi16(acc, 7), _mm_setzero_si128());
    if (x + 1 < width) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(x) * 4), px);
    } else {
      int32_t bytes = _mm_cvtsi128_si32(px);
      std::memcpy(out + size_t(x) * 4, &bytes, 4);
    }
#else
    for (int m = 0; m < 2 && x + m < width; ++m)
      for (int c = 0; c < 4; ++c) {
        uint32_t acc = 64;
        for (int k = 0; k < taps; ++k) acc += ((m ? p1 : p0)[k * 4 + c] * uint32_t(w[k * 8 + m * 4 + c])) >> 16;
        out[size_t(x + m) * 4 + size_t(c)] = uint8_t(std::min<uint32_t>(acc >> 7, 255));
      }
#endif
  }
}

// The same, exactly, for rows too short for the padded window and for windows too wide for it:
// the axis's taps as they are.
void filterAcrossShort(const uint16_t* mid, const Axis& ax, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint16_t* p = mid + size_t(ax.first[size_t(x)]) * 4;
    const int16_t* w = ax.weights.data() + ax.offset[size_t(x)];
    for (int c = 0; c < 4; ++c) {
      int32_t acc = 1 << 21;
      for (int k = 0; k < ax.count[size_t(x)]; ++k) acc += p[k * 4 + c] * w[k];
      out[size_t(x) * 4 + size_t(c)] = uint8_t(std::clamp(acc >> 22, 0, 255));
    }
  }
}

// Bytes to 1/128ths and back, for an axis that keeps its size.
void widen(const uint8_t* s, size_t lanes, uint16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= lanes; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_slli_epi16(_mm_unpacklo_epi8(v, zero), 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_slli_epi16(_mm_unpackhi_epi8(v, zero), 7));
  }
#endif
  for (; i < lanes; ++i) out[i] = uint16_t(s[i] << 7);
}

void narrow(const uint16_t* m, size_t lanes, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i round = _mm_set1_epi16(64);
  for (; i + 16 <= lanes; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i + 8));
    a = _mm_srli_epi16(_mm_add_epi16(a, round), 7);
    b = _mm_srli_epi16(_mm_add_epi16(b, round), 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < lanes; ++i) out[i] = uint8_t((m[i] + 64) >> 7);
}

struct FilterPlan {
  Axis ax, ay;
  Across ac;
};

FilterPlan filterPlan(int sw, int sh, int w, int h) {
  FilterPlan p{filterAxis(sw, w), filterAxis(sh, h), {}};
  p.ac = acrossOf(p.ax, sw);
  return p;
}

// Output rows y0 .. y1 - 1.
void filterScale(const FilterPlan& plan, const uint8_t* src, int sw, int sh, size_t ss, uint8_t* dst, int w, int h,
                 size_t ds, int y0, int y1) {
  const Axis &ax = plan.ax, &ay = plan.ay;
  const Across& ac = plan.ac;
  const size_t lanes = size_t(sw) * 4;
  std::vector<uint16_t> mid(lanes);
  const std::vector<uint8_t> zeros(lanes);  // the partner of an odd last row
  std::vector<const uint8_t*> rows;
  for (int y = y0; y < y1; ++y) {
    uint8_t* out = dst + size_t(y) * ds;
    if (sh == h) {
      widen(src + size_t(y) * ss, lanes, mid.data());
    } else {
      const int n = ay.count[size_t(y)];
      const int16_t* wy = ay.weights.data() + ay.offset[size_t(y)];
      rows.clear();
      for (int k = 0; k < n; ++k) rows.push_back(src + size_t(ay.first[size_t(y)] + k) * ss);
      rows.push_back(zeros.data());
      if (n <= 2)
        filterRows<1>(rows.data(), wy, n, lanes, mid.data());
      else if (n <= 4)
        filterRows<2>(rows.data(), wy, n, lanes, mid.data());
      else
        filterRows<0>(rows.data(), wy, n, lanes, mid.data());
    }
    if (sw == w)
      narrow(mid.data(), lanes, out);
    else if (ac.taps == 2)
      filterAcross<2>(mid.data(), ac, w, out);
    else if (ac.taps == 4)
      filterAcross<4>(mid.data(), ac, w, out);
    else if (ac.taps)
      filterAcross<0>(mid.data(), ac, w, out);
    else
      filterAcrossShort(mid.data(), ax, w, out);
  }
}

// ---- Boxes of kx x ky pixels (at most 4 x 4): the rows' sums in 16 bits, then each box's sum
// divided with rounding by a multiply (exact for up to 16 pixels a box).
// Output rows y0 .. y1 - 1.
void boxScale(const uint8_t* src, size_t ss, uint8_t* dst, int w, size_t ds, int kx, int ky, int y0, int y1) {
  const int n = kx * ky;
  const uint16_t half = uint16_t(n / 2), magic = uint16_t((65536 + n - 1) / n);
  const size_t lanes = size_t(w) * size_t(kx) * 4;
  std::vector<uint16_t> sums(lanes);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* rows = src + size_t(y) * size_t(ky) * ss;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= lanes; i += 16) {
      __m128i lo = zero, hi = zero;
      for (int k = 0; k < ky; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + size_t(k) * ss + i));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + i), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + i + 8), hi);
    }
#endif
    for (; i < lanes; ++i) {
      uint16_t s = 0;
      for (int k = 0; k < ky; ++k) s = uint16_t(s + rows[size_t(k) * ss + i]);
      sums[i] = s;
    }
    uint8_t* out = dst + size_t(y) * ds;
    int x = 0;
#if defined(__SSE2__)
    // Two output pixels per step.
    const __m128i halves = _mm_set1_epi16(int16_t(half)), magics = _mm_set1_epi16(int16_t(magic));
    for (; x + 2 <= w; x += 2) {
      const uint16_t* p = sums.data() + size_t(x) * size_t(kx) * 4;
      __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + kx * 4));
      for (int k = 1; k < kx; ++k) {
        a = _mm_add_epi16(a, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4)));
        b = _mm_add_epi16(b, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (kx + k) * 4)));
      }
      __m128i s = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), halves), magics);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(x) * 4), _mm_packus_epi16(s, s));
    }
#endif
    for (; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        uint32_t s = half;
        for (int k = 0; k < kx; ++k) s += sums[(size_t(x) * size_t(kx) + size_t(k)) * 4 + size_t(c)];
        out[size_t(x) * 4 + size_t(c)] = uint8_t((s * magic) >> 16);
      }
  }
}

// ---- Doubling: the linear filter's weights at twice the size are 3/4 and 1/4 of the nearest two
// pixels. Across: each source row once into 16 bits (four times the value); down: two such rows.
void doubleAcross(const uint8_t* a, int sw, uint16_t* out) {
  auto one = [&](int i) {
    const uint8_t *p = a + size_t(std::max(i - 1, 0)) * 4, *c = a + size_t(i) * 4, *n = a + size_t(std::min(i + 1, sw - 1)) * 4;
    for (int k = 0; k < 4; ++k) {
      out[size_t(i) * 8 + size_t(k)] = uint16_t(3 * c[k] + p[k]);
      out[size_t(i) * 8 + 4 + size_t(k)] = uint16_t(3 * c[k] + n[k]);
    }
  };
  one(0);
  int i = 1;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 5 <= sw; i += 4) {  // pixels i - 1 .. i + 4 are read
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(i) * 4));
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(i - 1) * 4));
    __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(i + 1) * 4));
    __m128i* o = reinterpret_cast<__m128i*>(out + size_t(i) * 8);
    for (int half = 0; half < 2; ++half) {
      __m128i cw = half ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
      __m128i pw = half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero);
      __m128i nw = half ? _mm_unpackhi_epi8(n, zero) : _mm_unpacklo_epi8(n, zero);
      __m128i c3 = _mm_add_epi16(_mm_add_epi16(cw, cw), cw);
      __m128i e = _mm_add_epi16(c3, pw), f = _mm_add_epi16(c3, nw);
      _mm_storeu_si128(o + half * 2, _mm_unpacklo_epi64(e, f));
      _mm_storeu_si128(o + half * 2 + 1, _mm_unpackhi_epi64(e, f));
    }
  }
#endif
  for (; i < sw; ++i) one(i);
}

void doubleDown(const uint16_t* near, const uint16_t* far, size_t lanes, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i eight = _mm_set1_epi16(8);
  for (; i + 16 <= lanes; i += 16) {
    __m128i r[2];
    for (int k = 0; k < 2; ++k) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + i + size_t(k) * 8));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + i + size_t(k) * 8));
      r[k] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, a), _mm_add_epi16(a, b)), eight), 4);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r[0], r[1]));
  }
#endif
  for (; i < lanes; ++i) out[i] = uint8_t((3 * near[i] + far[i] + 8) >> 4);
}

// The output rows of source rows r0 .. r1 - 1.
void doubleScale(const uint8_t* src, int sw, int sh, size_t ss, uint8_t* dst, size_t ds, int r0, int r1) {
  const size_t lanes = size_t(sw) * 8;
  // The doubled rows of source rows r - 1, r and r + 1 (clamped at the edges), reused as r moves.
  std::vector<uint16_t> ring(lanes * 3);
  auto slot = [&](int r) { return ring.data() + size_t(r % 3) * lanes; };
  for (int r = std::max(r0 - 1, 0); r <= std::min(r0 + 1, sh - 1); ++r) doubleAcross(src + size_t(r) * ss, sw, slot(r));
  for (int r = r0; r < r1; ++r) {
    if (r + 1 < sh && r > r0) doubleAcross(src + size_t(r + 1) * ss, sw, slot(r + 1));
    const uint16_t* cur = slot(r);
    const uint16_t* above = r > 0 ? slot(r - 1) : cur;
    const uint16_t* below = r + 1 < sh ? slot(r + 1) : cur;
    doubleDown(cur, above, lanes, dst + size_t(2 * r) * ds);
    doubleDown(cur, below, lanes, dst + size_t(2 * r + 1) * ds);
  }
}

int wholeFactor(int from, int to) { return from % to == 0 && from / to <= 4 ? from / to : 0; }

}  // namespace

ScaleKernel scaleKernelFor(int sw, int sh, int w, int h) {
  if (sw == w && sh == h) return ScaleKernel::Copy;
  if (wholeFactor(sw, w) && wholeFactor(sh, h)) return ScaleKernel::Box;
  if (w == 2 * sw && h == 2 * sh) return ScaleKernel::Double;
  return ScaleKernel::Filter;
}

void scalePixels(const uint8_t* src, int sw, int sh, size_t ss, uint8_t* dst, int w, int h, size_t ds) {
  if (sw < 1 || sh < 1 || w < 1 || h < 1) return;
  const size_t pixels = std::max(size_t(sw) * size_t(sh), size_t(w) * size_t(h));
  switch (scaleKernelFor(sw, sh, w, h)) {
    case ScaleKernel::Copy:
      inBands(h, pixels, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) std::memcpy(dst + size_t(y) * ds, src + size_t(y) * ss, size_t(w) * 4);
      });
      break;
    case ScaleKernel::Box:
      inBands(h, pixels, [&](int y0, int y1) { boxScale(src, ss, dst, w, ds, sw / w, sh / h, y0, y1); });
      break;
    case ScaleKernel::Double:
      inBands(sh, pixels, [&](int r0, int r1) { doubleScale(src, sw, sh, ss, dst, ds, r0, r1); });
      break;
    case ScaleKernel::Filter: {
      const FilterPlan plan = filterPlan(sw, sh, w, h);
      inBands(h, pixels, [&](int y0, int y1) { filterScale(plan, src, sw, sh, ss, dst, w, h, ds, y0, y1); });
      break;
    }
  }
}

}  // namespace plat::lib
