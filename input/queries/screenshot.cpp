// The "screenshot" command: display choice, clipping, exclusions, capture, JPEG, thumbnail and text.
#include <cmath>
#include <limits>
#include <set>

#include "input/core/args.h"
#include "input/core/channel.h"
#include "input/synthesis/keys.h"
#include "platform/capture.h"
#include "platform/deadline.h"
#include "queries.h"

namespace {

constexpr double DEFAULT_QUALITY = 0.8;

// A service failure, carrying the service's own description, domain and code.
struct ServiceError {
  std::string description;
  std::string domain{};
  int64_t code = 0;
};

std::optional<plat::Rect> rectField(const json& req) {
  auto it = req.find("rect");
  if (it == req.end() || !it->is_object()) return std::nullopt;
  double v[4];
  const char* keys[] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    auto m = it->find(keys[i]);
    if (m == it->end() || !m->is_number()) return std::nullopt;
    v[i] = m->get<double>();
  }
  return plat::Rect{v[0], v[1], v[2], v[3]};
}

std::set<int32_t> excludedPids(const json& req) {
  std::set<int32_t> pids;
  auto it = req.find("excludePids");
  if (it == req.end() || !it->is_array()) return pids;
  for (auto& v : *it)
    if (!v.is_number()) return {};
  for (auto& v : *it) {
    int64_t pid = integerOf(v);
    // A number outside the pid range names no process.
    if (pid >= std::numeric_limits<int32_t>::min() && pid <= std::numeric_limits<int32_t>::max()) pids.insert(int32_t(pid));
  }
  return pids;
}

// The output pixel size: the request's, else the rectangle's points, never below 1.
size_t outputSize(const json& req, const char* key, double points) {
  int64_t n = integerArg(req, key).value_or(truncToInt64(points));
  return size_t(std::max<int64_t>(n, 1));
}

int64_t millis(double from, double to) { return truncToInt64((to - from) * 1000); }

std::shared_ptr<const plat::SCShareableContent> shareableContent() {
  plat::Awaited<std::pair<std::shared_ptr<const plat::SCShareableContent>, std::optional<plat::SCError>>> answer;
  plat::getShareableContent(false, true, [done = answer.deliver()](auto content, auto error) { done({content, error}); });
  auto arrived = answer.wait();
  if (!arrived) throw ServiceError{plat::CAPTURE_NO_ANSWER};
  auto [content, error] = std::move(*arrived);
  if (error) throw ServiceError{error->localizedDescription, error->domain, error->code};
  if (!content) throw ServiceError{"The operation couldn't be completed."};
  return content;
}

plat::ImageRef captureStill(const plat::SCContentFilter& filter, const plat::SCStreamConfiguration& config) {
  plat::Awaited<std::pair<plat::ImageRef, std::optional<plat::SCError>>> answer;
  plat::captureImage(filter, config, [done = answer.deliver()](auto image, auto error) { done({image, error}); });
  auto arrived = answer.wait();
  if (!arrived) throw ServiceError{plat::CAPTURE_NO_ANSWER};
  auto [image, error] = std::move(*arrived);
  if (error) throw ServiceError{error->localizedDescription, error->domain, error->code};
  if (!image) throw ServiceError{"The operation couldn't be completed."};
  return image;
}

json takeScreenshot(const json& req, double t0, std::string* jpeg) {
  auto content = shareableContent();
  double t1 = now();

  const plat::SCDisplay* display = nullptr;
  if (auto wanted = integerArg(req, "displayId"))
    for (auto& d : content->displays)
      if (int64_t(d.displayID) == *wanted) {
        display = &d;
        break;
      }
  std::optional<plat::Rect> requested = rectField(req);
  if (requested && !display) {
    plat::Point centre{requested->midX(), requested->midY()};
    for (auto& d : content->displays)
      if (d.frame.contains(centre)) {
        display = &d;
        break;
      }
  }
  if (!display) {
    if (content->displays.empty()) throw ActionError{"no display"};
    display = &content->displays.front();
  }

  const plat::Rect frame = display->frame;
  plat::Rect r = plat::intersection(requested.value_or(frame), frame);
  if (r.isNull() || r.width < 1 || r.height < 1) throw ActionError{"rect is off-screen"};

  std::set<int32_t> pids = excludedPids(req);
  plat::SCContentFilter filter;
  filter.display = *display;
  for (auto& app : content->applications)
    if (pids.count(app.processID)) filter.excludingApplications.push_back(app);

  plat::SCStreamConfiguration config;
  config.sourceRect = plat::Rect{r.minX() - frame.minX(), r.minY() - frame.minY(), r.width, r.height};
  config.width = outputSize(req, "width", r.width);
  config.height = outputSize(req, "height", r.height);
  config.showsCursor = boolArg(req, "cursor", true);
  config.preservesAspectRatio = false;
  config.captureResolution = 1;
  plat::ImageRef image = captureStill(filter, config);
  double t3 = now();

  double quality = DEFAULT_QUALITY;
  if (auto it = req.find("quality"); it != req.end() && it->is_number()) quality = it->get<double>();
  auto data = jpegBase64(*image, quality);
  if (!data) throw ActionError{"jpeg encode failed"};
  double t4 = now();

  json out = json::object();
  *jpeg = std::move(*data);
  out["mime"] = "image/jpeg";
  out["width"] = image->width;
  out["height"] = image->height;
  out["rect"] = rectDict(r);
  out["displayId"] = display->displayID;
  json timing = {{"contentMs", millis(t0, t1)}, {"captureMs", millis(t1, t3)}, {"encodeMs", millis(t3, t4)}};
  if (boolArg(req, "thumb", false))
    if (auto hex = thumbHex(*image)) out["thumb"] = std::move(*hex);
  if (boolArg(req, "ocr", false)) {
    double t5 = now();
    out["ocr"] = ocrBoxes(*image, r, boolArg(req, "ocrAccurate", false));
    timing["ocrMs"] = millis(t5, now());
  }
  out["timing"] = std::move(timing);
  return out;
}

}  // namespace

void screenshot(int64_t id, const json& request) {
  double t0 = now();
  json out;
  std::string data;
  try {
    out = takeScreenshot(request, t0, &data);
  } catch (const ActionError& e) {
    replyError(id, e.message);
    return;
  } catch (const ServiceError& e) {
    // The text is localised; the domain and code say what happened in any language.
    if (!e.domain.empty()) log("screenshot failed: " + e.domain + " " + std::to_string(e.code));
    replyError(id, "screenshot failed: " + e.description);
    return;
  }
  // Base64 needs no escaping: it goes into the line as it is.
  replyWithText(id, out, "data", data);
}
