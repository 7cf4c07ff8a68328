// JPEG as Base64, the Base64 encoder itself and the grey thumbnail fingerprint.
#include <array>
#include <cstring>

#include "queries.h"

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one table read instead of two shifts and masks each.
struct PairTable {
  std::array<uint16_t, 4096> pairs;
  constexpr PairTable() : pairs() {
    for (int i = 0; i < 4096; ++i)
      pairs[i] = uint16_t(uint8_t(ALPHABET[i >> 6]) | (uint16_t(uint8_t(ALPHABET[i & 63])) << 8));
  }
};
constexpr PairTable PAIRS;

constexpr int THUMB_W = 32, THUMB_H = 18;

}  // namespace

std::string base64Encode(const uint8_t* data, size_t size) {
  std::string out((size + 2) / 3 * 4, '\0');
  char* o = out.data();
  size_t i = 0;
  // Four 3-byte groups per step through two 8-byte loads; the last 4 bytes loaded are the next step's.
  for (; i + 16 <= size; i += 12, o += 16) {
    uint64_t a, b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, data + i + 8, 8);
    a = __builtin_bswap64(a);  // big-endian view: first byte in the top bits
    b = __builtin_bswap64(b);
    uint32_t g0 = uint32_t(a >> 40), g1 = uint32_t(a >> 16) & 0xFFFFFF;
    uint32_t g2 = uint32_t((a << 8) | (b >> 56)) & 0xFFFFFF, g3 = uint32_t(b >> 32) & 0xFFFFFF;
    uint16_t p[8] = {PAIRS.pairs[g0 >> 12], PAIRS.pairs[g0 & 4095], PAIRS.pairs[g1 >> 12], PAIRS.pairs[g1 & 4095],
                     PAIRS.pairs[g2 >> 12], PAIRS.pairs[g2 & 4095], PAIRS.pairs[g3 >> 12], PAIRS.pairs[g3 & 4095]};
    std::memcpy(o, p, 16);
  }
  for (; i + 3 <= size; i += 3, o += 4) {
    uint32_t g = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    uint16_t p[2] = {PAIRS.pairs[g >> 12], PAIRS.pairs[g & 4095]};
    std::memcpy(o, p, 4);
  }
  if (size - i == 1) {
    uint32_t g = uint32_t(data[i]) << 16;
    o[0] = ALPHABET[g >> 18];
    o[1] = ALPHABET[(g >> 12) & 63];
    o[2] = o[3] = '=';
  } else if (size - i == 2) {
    uint32_t g = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    o[0] = ALPHABET[g >> 18];
    o[1] = ALPHABET[(g >> 12) & 63];
    o[2] = ALPHABET[(g >> 6) & 63];
    o[3] = '=';
  }
  return out;
}

std::optional<std::string> jpegBase64(const plat::Image& image, double quality) {
  auto jpeg = plat::imageDestinationJPEG(image, quality);
  if (!jpeg) return std::nullopt;
  return base64Encode(reinterpret_cast<const uint8_t*>(jpeg->data()), jpeg->size());
}

std::optional<std::string> thumbHex(const plat::Image& image) {
  uint8_t bitmap[THUMB_W * THUMB_H] = {};
  if (!plat::drawImageIntoGrayBitmap(image, bitmap, THUMB_W, THUMB_H, THUMB_W)) return std::nullopt;
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(sizeof bitmap * 2, '0');
  for (size_t i = 0; i < sizeof bitmap; ++i) {
    out[2 * i] = HEX[bitmap[i] >> 4];
    out[2 * i + 1] = HEX[bitmap[i] & 15];
  }
  return out;
}
