// CoreGraphics layouts of the seam's images.
#include "image_layout.h"

#include <climits>

namespace plat::macport {
namespace {

// CoreGraphics takes sizes as size_t; the seam's Image holds them as int.
bool usableSide(long side) { return side > 0 && side <= INT_MAX; }

}  // namespace

std::optional<BitmapLayout> seamImageLayout(long width, long height, std::optional<size_t> available) {
  if (!usableSide(width) || !usableSide(height)) return std::nullopt;
  BitmapLayout l;
  l.width = size_t(width);
  l.height = size_t(height);
  if (l.width > SIZE_MAX / 4) return std::nullopt;
  l.bytesPerRow = l.width * 4;
  if (l.height > SIZE_MAX / l.bytesPerRow) return std::nullopt;
  l.byteCount = l.bytesPerRow * l.height;
  if (available && *available < l.byteCount) return std::nullopt;
  l.bitsPerComponent = 8;
  l.bitsPerPixel = 32;
  // Little-endian 32-bit words with alpha in the top byte: B, G, R, A in memory.
  l.bitmapInfo = kAlphaPremultipliedFirst | kByteOrder32Little;
  return l;
}

std::optional<BitmapLayout> grayLayout(long width, long height, long bytesPerRow) {
  if (!usableSide(width) || !usableSide(height) || bytesPerRow < width) return std::nullopt;
  BitmapLayout l;
  l.width = size_t(width);
  l.height = size_t(height);
  l.bytesPerRow = size_t(bytesPerRow);
  if (l.height > SIZE_MAX / l.bytesPerRow) return std::nullopt;
  l.byteCount = l.bytesPerRow * l.height;
  l.bitsPerComponent = 8;
  l.bitsPerPixel = 8;
  l.bitmapInfo = kAlphaNone;
  return l;
}

}  // namespace plat::macport
