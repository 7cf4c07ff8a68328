// Simulated still capture: a real picture of the desktop for one display and source rectangle,
// at the requested pixel size, as the screen-capture service would deliver it: stretched or
// fitted as preservesAspectRatio asks, with the detail captureResolution allows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "../lib/lib.h"
#include "../capture.h"
#include "screen_draw.h"
#include "sim.h"

namespace plat::simdesk {
namespace {

// Larger frames are refused, as the real service refuses sizes it cannot allocate.
constexpr size_t MAX_SIDE = 16384;
constexpr size_t MAX_PIXELS = size_t(7680) * 4320;

sim::Scene sceneOf(const sim::Desktop& d, const std::set<int32_t>& excluded, bool cursor) {
  sim::Scene s;
  s.background = d.background;
  s.cursor = cursor;
  s.pointer = d.pointer;
  // The description lists windows front to back; painting goes back to front.
  for (auto it = d.windows.rbegin(); it != d.windows.rend(); ++it) {
    const sim::Window& w = *it;
    if (!w.onScreen || !w.bounds || excluded.count(w.pid)) continue;
    sim::SceneWindow sw;
    sw.bounds = *w.bounds;
    sw.color = w.color;
    if (auto a = w.entry.find("kCGWindowAlpha"); a != w.entry.end() && a->is_number()) sw.alpha = a->get<double>();
    sw.text = w.text;
    sw.textColor = w.textColor;
    sw.textSize = w.textSize;
    s.windows.push_back(std::move(sw));
  }
  return s;
}

// Stretches `from` onto `to` by picking the nearest source pixel.
void scaleNearest(const Image& from, Image* to) {
  std::vector<int> cols(size_t(to->width));
  for (int x = 0; x < to->width; ++x) cols[size_t(x)] = int(int64_t(x) * from.width / to->width);
  for (int y = 0; y < to->height; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(from.bgra.data()) +
                          size_t(int64_t(y) * from.height / to->height) * size_t(from.width);
    uint32_t* dst = reinterpret_cast<uint32_t*>(to->bgra.data()) + size_t(y) * size_t(to->width);
    for (int x = 0; x < to->width; ++x) dst[x] = src[cols[size_t(x)]];
  }
}

Image blank(size_t width, size_t height) {
  Image img;
  img.width = int(width);
  img.height = int(height);
  img.bgra.assign(width * height * 4, 0);
  return img;
}

}  // namespace

void captureImage(const SCContentFilter& filter, const SCStreamConfiguration& config, CaptureImageHandler handler) {
  std::optional<SCError> error;
  bool silent = false;
  sim::Scene scene;
  Rect source;
  double scale = 1;
  sim::withDesktop([&](sim::Desktop& d) {
    if ((silent = d.noAnswer("capture"))) return;
    if (auto why = d.faultText("capture")) {
      error = SCError{*why};
      return;
    }
    if (!d.screenCaptureAccess) {
      error = SCError{"The user declined TCCs for application, window, display capture", SC_STREAM_ERROR_DOMAIN,
                      SC_STREAM_ERROR_USER_DECLINED};
      return;
    }
    const sim::Display* display = nullptr;
    for (auto& disp : d.displays)
      if (disp.id == filter.display.displayID) display = &disp;
    if (!display) {
      error = SCError{"The display is no longer available."};
      return;
    }
    scale = display->hasMode && display->scale > 0 ? display->scale : 1;
    source = config.sourceRect;
    if (!(source.width > 0 && source.height > 0)) source = Rect{0, 0, display->frame.width, display->frame.height};
    source.x += display->frame.x;
    source.y += display->frame.y;
    std::set<int32_t> excluded;
    for (auto& app : filter.excludingApplications) excluded.insert(app.processID);
    scene = sceneOf(d, excluded, config.showsCursor);
  });
  if (silent) return sim::neverAnswer([handler = std::move(handler)] {});
  if (!error && (config.width < 1 || config.height < 1 || config.width > MAX_SIDE || config.height > MAX_SIDE ||
                 config.width * config.height > MAX_PIXELS))
    error = SCError{"The stream configuration's output size is not supported."};
  if (error) {
    runDetached([handler = std::move(handler), error] { handler(nullptr, error); }, "sck.capture");
    return;
  }
  // Best resolution draws with the display's pixels; nominal (and automatic) with its points.
  const double detail = config.captureResolution == 1 ? scale : 1;
  // The service answers on a thread of its own, where the drawing happens too.
  runDetached([handler = std::move(handler), scene = std::move(scene), source, detail, w = config.width,
               h = config.height, keepAspect = config.preservesAspectRatio] {
    // Keeping the aspect ratio fits the source into the output and centres it; the margins stay black.
    size_t cw = w, ch = h;
    if (keepAspect) {
      double fit = std::min(double(w) / source.width, double(h) / source.height);
      cw = std::clamp<size_t>(size_t(std::lround(source.width * fit)), 1, w);
      ch = std::clamp<size_t>(size_t(std::lround(source.height * fit)), 1, h);
    }
    // The picture has at most the chosen detail: larger outputs are scaled up from it.
    size_t nativeW = size_t(std::max(1.0, std::ceil(source.width * detail)));
    size_t nativeH = size_t(std::max(1.0, std::ceil(source.height * detail)));
    auto content = std::make_shared<Image>(blank(cw, ch));
    if (cw <= nativeW && ch <= nativeH) {
      sim::drawScene(scene, source, content.get());
    } else {
      Image native = blank(std::min(cw, nativeW), std::min(ch, nativeH));
      sim::drawScene(scene, source, &native);
      scaleNearest(native, content.get());
    }
    if (cw == w && ch == h) return handler(content, std::nullopt);
    auto image = std::make_shared<Image>(blank(w, h));
    const size_t ox = (w - cw) / 2, oy = (h - ch) / 2;
    for (size_t y = 0; y < ch; ++y)
      std::memcpy(&image->bgra[((oy + y) * w + ox) * 4], &content->bgra[y * cw * 4], cw * 4);
    handler(image, std::nullopt);
  }, "sck.capture");
}

}  // namespace plat::simdesk
