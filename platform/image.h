// CGImage, ImageIO JPEG encoding (CGImageDestination*) and the grey CGBitmapContext draw with medium interpolation.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// A CGImage: 8-bit BGRA pixels, premultiplied, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // width * height * 4
};
using ImageRef = std::shared_ptr<const Image>;

// The JPEG file bytes for `image` at lossy quality 0..1; nothing when encoding fails.
std::optional<std::string> imageDestinationJPEG(const Image& image, double quality);

// Draws `image` stretched into an 8-bit device-grey bitmap of width x height with the given
// row stride, medium interpolation, onto the caller's (zero-filled) buffer. False when the
// context cannot be created.
bool drawImageIntoGrayBitmap(const Image& image, uint8_t* data, int width, int height, int bytesPerRow);

}  // namespace plat
