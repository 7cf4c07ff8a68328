// JPEG files with libjpeg-turbo, as ImageIO's JPEG destination makes them.
#include <turbojpeg.h>

#include <cmath>

#include "lib.h"

namespace plat::lib {

std::optional<std::string> imageDestinationJPEG(const Image& image, double quality) {
  if (image.width < 1 || image.height < 1 || image.bgra.size() < size_t(image.width) * size_t(image.height) * 4)
    return std::nullopt;
  tjhandle tj = tjInitCompress();
  if (!tj) return std::nullopt;
  // ImageIO's lossy quality 0..1 onto the encoder's 1..100.
  double unit = quality > 1 ? 1 : quality >= 0 ? quality : 0;  // NaN too
  int q = int(std::lround(1 + unit * 99));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, image.bgra.data(), image.width, image.width * 4, image.height, TJPF_BGRX, &out, &size,
                       TJSAMP_420, q, 0);
  std::optional<std::string> file;
  if (rc == 0 && out) file.emplace(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return file;
}

}  // namespace plat::lib
