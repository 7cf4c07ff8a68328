// JPEG files with libjpeg-turbo, in horizontal strips encoded at once.
#pragma once
#include <optional>
#include <string>

#include "../image.h"

namespace plat::lib {

// The JPEG file of `image` at the encoder's quality 1..100, 4:2:0, encoded as `strips` strips on
// as many threads. Each strip but the last is a whole number of 16-row MCU rows and all are one
// restart interval long, so the strips' scans joined with restart markers are the file one
// encoder writes with that interval: the same coefficients, the same pixels when decoded. Fewer
// strips are used when the picture has too few MCU rows or an interval would not fit its marker.
std::optional<std::string> jpegInStrips(const Image& image, int quality, int strips);

}  // namespace plat::lib
