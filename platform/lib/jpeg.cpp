// JPEG files with libjpeg-turbo, as ImageIO's JPEG destination makes them. A large picture is
// encoded in strips on every core: the encoder alone takes most of a screenshot's time, and
// pictures of four times the pixels take about four times as long.
#include "jpeg.h"

#include <turbojpeg.h>

#include <cmath>
#include <vector>

#include "bands.h"
#include "lib.h"

namespace plat::lib {
namespace {

constexpr int MCU = 16;  // rows and columns of a 4:2:0 MCU

std::optional<std::string> encode(const uint8_t* bgra, int width, int height, int quality) {
  tjhandle tj = tjInitCompress();
  if (!tj) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, bgra, width, width * 4, height, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
  std::optional<std::string> file;
  if (rc == 0 && out) file.emplace(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return file;
}

// Where things are in a file the encoder wrote: the frame's height, the start of the scan header
// and the first byte of the scan's data (which runs to the end-of-image marker).
struct Layout {
  size_t frameHeight = 0, scanHeader = 0, scanData = 0;
};

std::optional<Layout> layoutOf(const std::string& f) {
  auto byte = [&](size_t i) { return uint8_t(f[i]); };
  if (f.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(f.size() - 2) != 0xFF || byte(f.size() - 1) != 0xD9)
    return std::nullopt;
  Layout at;
  for (size_t i = 2; i + 4 <= f.size();) {
    if (byte(i) != 0xFF) return std::nullopt;
    const uint8_t marker = byte(i + 1);
    const size_t length = size_t(byte(i + 2)) << 8 | byte(i + 3);
    if (length < 2 || i + 2 + length > f.size()) return std::nullopt;
    if (marker == 0xC0 && length >= 8) at.frameHeight = i + 5;
    if (marker == 0xDD) return std::nullopt;  // intervals of its own: not joinable
    if (marker == 0xDA) {
      if (!at.frameHeight) return std::nullopt;
      at.scanHeader = i;
      at.scanData = i + 2 + length;
      return at;
    }
    i += 2 + length;
  }
  return std::nullopt;
}

// Whether two files' headers agree but for the frame's height.
bool sameTables(const std::string& a, const Layout& la, const std::string& b, const Layout& lb) {
  if (la.scanData != lb.scanData || la.frameHeight != lb.frameHeight) return false;
  return a.compare(0, la.frameHeight, b, 0, la.frameHeight) == 0 &&
         a.compare(la.frameHeight + 2, la.scanData - la.frameHeight - 2, b, la.frameHeight + 2,
                   la.scanData - la.frameHeight - 2) == 0;
}

}  // namespace

std::optional<std::string> jpegInStrips(const Image& image, int quality, int strips) {
  const int w = image.width, h = image.height;
  if (w < 1 || h < 1 || image.bgra.size() < size_t(w) * size_t(h) * 4) return std::nullopt;
  const int mcuRows = (h + MCU - 1) / MCU, mcuColumns = (w + MCU - 1) / MCU;
  const int per = (mcuRows + std::max(strips, 1) - 1) / std::max(strips, 1);  // MCU rows a strip
  const int n = (mcuRows + per - 1) / per;
  const int64_t interval = int64_t(per) * mcuColumns;
  if (n < 2 || interval > 0xFFFF || h > 0xFFFF) return encode(image.bgra.data(), w, h, quality);

  std::vector<std::optional<std::string>> parts(static_cast<size_t>(n));
  inParallel(n, [&](int i) {
    const int first = i * per * MCU, end = std::min(h, (i + 1) * per * MCU);
    parts[size_t(i)] = encode(image.bgra.data() + size_t(first) * size_t(w) * 4, w, end - first, quality);
  });
  // Every strip must carry the first one's tables: the joined scans are decoded with those.
  std::vector<Layout> layouts;
  for (auto& part : parts) {
    auto at = part ? layoutOf(*part) : std::nullopt;
    if (!at || (!layouts.empty() && !sameTables(*parts[0], layouts[0], *part, *at)))
      return encode(image.bgra.data(), w, h, quality);
    layouts.push_back(*at);
  }
  // The first strip's headers, with the whole height and the restart interval, then each strip's
  // scan with the next restart marker (RST0 .. RST7 in turn) before it.
  const std::string& head = *parts[0];
  std::string file;
  size_t total = head.size() + 6;
  for (size_t i = 1; i < parts.size(); ++i) total += parts[i]->size() - layouts[i].scanData;
  file.reserve(total);
  file.append(head, 0, layouts[0].scanHeader);
  file[layouts[0].frameHeight] = char(h >> 8);
  file[layouts[0].frameHeight + 1] = char(h & 0xFF);
  const char restart[] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
  file.append(restart, sizeof restart);
  file.append(head, layouts[0].scanHeader, head.size() - 2 - layouts[0].scanHeader);
  for (size_t i = 1; i < parts.size(); ++i) {
    file.push_back(char(0xFF));
    file.push_back(char(0xD0 + (i - 1) % 8));
    file.append(*parts[i], layouts[i].scanData, parts[i]->size() - 2 - layouts[i].scanData);
  }
  file.append("\xFF\xD9", 2);
  return file;
}

std::optional<std::string> imageDestinationJPEG(const Image& image, double quality) {
  // ImageIO's lossy quality 0..1 onto the encoder's 1..100.
  double unit = quality > 1 ? 1 : quality >= 0 ? quality : 0;  // NaN too
  const int q = int(std::lround(1 + unit * 99));
  const size_t pixels = size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0));
  return jpegInStrips(image, q, bandCount((image.height + MCU - 1) / MCU, pixels));
}

}  // namespace plat::lib
