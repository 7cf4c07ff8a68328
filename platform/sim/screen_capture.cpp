// Simulated still capture: a real picture of the desktop for one display and source rectangle,
// at the requested pixel size, as the screen-capture service would deliver it.
#include <algorithm>
#include <cmath>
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
  sim::Scene scene;
  Rect source;
  double scale = 1;
  sim::withDesktop([&](sim::Desktop& d) {
    if (auto why = d.faultText("capture")) {
      error = SCError{*why};
      return;
    }
    if (!d.screenCaptureAccess) {
      error = SCError{"The user declined TCCs for application, window, display capture"};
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
  if (!error && (config.width < 1 || config.height < 1 || config.width > MAX_SIDE || config.height > MAX_SIDE ||
                 config.width * config.height > MAX_PIXELS))
    error = SCError{"The stream configuration's output size is not supported."};
  if (error) {
    runDetached([handler = std::move(handler), error] { handler(nullptr, error); }, "sck.capture");
    return;
  }
  // The service answers on a thread of its own, where the drawing happens too.
  runDetached([handler = std::move(handler), scene = std::move(scene), source, scale, w = config.width,
               h = config.height] {
    // The picture has at most the display's native detail: larger outputs are scaled up from it.
    size_t nativeW = size_t(std::max(1.0, std::ceil(source.width * scale)));
    size_t nativeH = size_t(std::max(1.0, std::ceil(source.height * scale)));
    auto image = std::make_shared<Image>(blank(w, h));
    if (w <= nativeW && h <= nativeH) {
      sim::drawScene(scene, source, image.get());
    } else {
      Image native = blank(std::min(w, nativeW), std::min(h, nativeH));
      sim::drawScene(scene, source, &native);
      scaleNearest(native, image.get());
    }
    handler(image, std::nullopt);
  }, "sck.capture");
}

}  // namespace plat::simdesk
