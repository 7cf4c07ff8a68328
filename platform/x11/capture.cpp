// SCShareableContent and SCScreenshotManager on X11: the RandR monitors and the processes with
// windows; a still of one monitor's source rectangle from the root (or composed without the
// excluded applications' windows), with the pointer when asked, scaled to the output size.
// Both answer on the caller's thread: the work is the caller's wait.
#include <cmath>
#include <set>

#include "../capture.h"
#include "eyes.h"

#include <X11/Xlib.h>

namespace plat::x11 {
namespace {

// Larger frames are refused, as the service refuses sizes it cannot allocate.
constexpr size_t MAX_SIDE = 16384;
constexpr size_t MAX_PIXELS = size_t(7680) * 4320;

// Root pixels wholly or partly inside `r`, cut to `limit`.
struct PixelBox {
  int x0, y0, x1, y1;
};
PixelBox pixelsOf(const Rect& r, const PixelBox& limit) {
  // A hair of tolerance so that a rectangle on pixel edges (after scaling) takes no extra pixel.
  constexpr double EPS = 1e-6;
  PixelBox b{int(std::floor(r.minX() + EPS)), int(std::floor(r.minY() + EPS)), int(std::ceil(r.maxX() - EPS)),
             int(std::ceil(r.maxY() - EPS))};
  b.x0 = std::max(b.x0, limit.x0), b.y0 = std::max(b.y0, limit.y0);
  b.x1 = std::min(b.x1, limit.x1), b.y1 = std::min(b.y1, limit.y1);
  return b;
}

// The top-level windows of the excluded processes.
std::set<uint32_t> excludedTopLevels(const std::set<int32_t>& pids) {
  std::set<uint32_t> out;
  if (pids.empty()) return out;
  for (const StackWindow& w : windowStack(0, true))
    if (w.pid && pids.count(*w.pid) && w.topLevel) out.insert(w.topLevel);
  return out;
}

}  // namespace

void getShareableContent(bool, bool, ShareableContentHandler handler) {
  auto content = std::make_shared<SCShareableContent>();
  Layout now = layout();
  for (const DisplayInfo& d : now.displays)
    content->displays.push_back(SCDisplay{d.id, rectToGlobal(now.space, d.x, d.y, d.width, d.height)});
  for (Owner& o : ownersOf(windowStack()))
    content->applications.push_back(SCRunningApplication{o.pid, o.id.value_or(""), o.name.value_or("")});
  handler(content, std::nullopt);
}

namespace {

// Where a capture reads: the root pixels of its source rectangle, or the error when there are none.
struct Target {
  PixelBox box{};
  std::string error;
};

Target targetOf(const Layout& now, const SCContentFilter& filter, const SCStreamConfiguration& config) {
  Target t;
  const DisplayInfo* monitor = nullptr;
  for (const DisplayInfo& d : now.displays)
    if (d.id == filter.display.displayID) monitor = &d;
  if (!monitor) {
    t.error = "The display is no longer available.";
    return t;
  }
  Rect frame = rectToGlobal(now.space, monitor->x, monitor->y, monitor->width, monitor->height);
  Rect source = config.sourceRect;
  if (!(source.width > 0 && source.height > 0)) source = Rect{0, 0, frame.width, frame.height};
  source.x += frame.x;
  source.y += frame.y;
  t.box = pixelsOf(rectToRoot(now.space, source),
                   PixelBox{monitor->x, monitor->y, monitor->x + monitor->width, monitor->y + monitor->height});
  if (t.box.x1 - t.box.x0 < 1 || t.box.y1 - t.box.y0 < 1) t.error = "The source rectangle lies outside the display.";
  return t;
}

bool operator==(const PixelBox& a, const PixelBox& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The layout the previous capture found; under displayLock().
std::optional<Layout>& lastLayout() {
  static auto* last = new std::optional<Layout>;
  return *last;
}

}  // namespace

void captureImage(const SCContentFilter& filter, const SCStreamConfiguration& config, CaptureImageHandler handler) {
  if (config.width < 1 || config.height < 1 || config.width > MAX_SIDE || config.height > MAX_SIDE ||
      config.width * config.height > MAX_PIXELS) {
    handler(nullptr, SCError{"The stream configuration's output size is not supported."});
    return;
  }
  std::set<int32_t> pids;
  for (auto& app : filter.excludingApplications) pids.insert(app.processID);
  std::optional<PointerImage> cursor;
  std::optional<PointerImage>* wantCursor = config.showsCursor ? &cursor : nullptr;

  // The layout decides which pixels to read, and asking for it costs a round trip. The pixels
  // the previous layout would give are asked for in that same round trip, and kept when the
  // layout has not moved them; so a capture costs one round trip, as a bare read does.
  std::shared_ptr<Image> image;
  Layout now;
  Target target;
  {
    std::lock_guard<std::mutex> l(displayLock());
    std::optional<PendingGrab> early;
    PixelBox guessed{};
    now = layoutAlong([&] {
      if (!pids.empty() || !lastLayout()) return;
      Target before = targetOf(*lastLayout(), filter, config);
      if (!before.error.empty()) return;
      guessed = before.box;
      early = askPixels(DefaultRootWindow(display()), guessed.x0, guessed.y0, guessed.x1 - guessed.x0,
                        guessed.y1 - guessed.y0, wantCursor != nullptr);
    });
    lastLayout() = now;
    target = targetOf(now, filter, config);
    if (early) {
      if (target.error.empty() && target.box == guessed)
        image = collectPixels(*early, wantCursor);
      else
        dropPixels(*early);
    }
  }
  if (!target.error.empty()) {
    handler(nullptr, SCError{target.error});
    return;
  }
  const PixelBox& box = target.box;
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (!image) {
    Composed composed = composeWithout(pids, excludedTopLevels(pids), box.x0, box.y0, w, h, wantCursor);
    image = composed.image;
    if (composed.needed && !image) {
      // Painting over the windows would still give away where they are: no picture rather than that.
      handler(nullptr, SCError{"The excluded applications cannot be left out of the picture: that needs the X server's Composite, Render and XFixes extensions."});
      return;
    }
    if (!composed.needed) {
      std::lock_guard<std::mutex> l(displayLock());
      image = grabPixels(DefaultRootWindow(display()), box.x0, box.y0, w, h, wantCursor);
    }
  }
  if (!image) {
    handler(nullptr, SCError{"The X server did not give the screen's pixels."});
    return;
  }
  if (cursor) drawCursor(image.get(), box.x0, box.y0, *cursor);
  // Nominal resolution has a pixel per point; the best has every pixel the monitor shows.
  const CoordinateSpace& cs = now.space;
  if (config.captureResolution == 2 && cs.scale != 1)
    image = resample(*image, std::max(1, int(std::lround(w / cs.scale))), std::max(1, int(std::lround(h / cs.scale))), false);
  if (size_t(image->width) != config.width || size_t(image->height) != config.height)
    image = resample(*image, int(config.width), int(config.height), config.preservesAspectRatio);
  handler(image, std::nullopt);
}

}  // namespace plat::x11
