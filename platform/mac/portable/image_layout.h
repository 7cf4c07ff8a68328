// The seam's image as CoreGraphics describes pixels: row bytes, bits and the bitmap-info word.
// The .mm files make CGImages over the seam's bytes (no copy) and draw captured CGImages into a
// new seam image (the one copy) with these layouts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace plat::macport {

// CGImageAlphaInfo and CGBitmapInfo values.
constexpr uint32_t kAlphaNone = 0;
constexpr uint32_t kAlphaPremultipliedLast = 1;
constexpr uint32_t kAlphaPremultipliedFirst = 2;
constexpr uint32_t kAlphaNoneSkipLast = 5;
constexpr uint32_t kAlphaNoneSkipFirst = 6;
constexpr uint32_t kAlphaInfoMask = 0x1F;
constexpr uint32_t kByteOrderDefault = 0;
constexpr uint32_t kByteOrder32Little = 2u << 12;
constexpr uint32_t kByteOrder32Big = 4u << 12;
constexpr uint32_t kByteOrderMask = 0x7000;

struct BitmapLayout {
  size_t width = 0, height = 0;
  size_t bitsPerComponent = 8;
  size_t bitsPerPixel = 32;
  size_t bytesPerRow = 0;
  size_t byteCount = 0;  // bytesPerRow * height
  uint32_t bitmapInfo = 0;
};

// The seam's BGRA image (8 bits, premultiplied alpha first, 32-bit little-endian words, rows
// packed, top row first): its layout for width x height, when the sizes are positive, fit a
// CoreGraphics size and an int, and `available` bytes (when given) hold every row.
std::optional<BitmapLayout> seamImageLayout(long width, long height, std::optional<size_t> available = std::nullopt);

// The 8-bit device-grey bitmap without alpha of the thumbnail, with the caller's row stride.
std::optional<BitmapLayout> grayLayout(long width, long height, long bytesPerRow);

}  // namespace plat::macport
