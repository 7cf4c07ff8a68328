// The screenshot's encoding stages on simulated 1080p and 4K frames: the helper's JPEG +
// Base64 + reply line against libjpeg-turbo's encode alone, the thumbnail against one plain
// read of the frame, and Base64 against memcpy.
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <future>
#include <numeric>

#include "eyes_ratios.h"
#include "input/core/channel.h"
#include "input/queries/queries.h"
#include "platform/capture.h"
#include "platform/sim/sim.h"

namespace {

// A 1920 x 1080 display at scale 2, so the same desktop gives both a 1080p and a 4K frame.
const char* DESKTOP = R"({
  "background": "#1e3a5f", "pointer": [900, 500],
  "displays": [{"id": 1, "frame": [0, 0, 1920, 1080], "scale": 2, "main": true}],
  "apps": [{"pid": 1}, {"pid": 2}, {"pid": 3}],
  "windows": [
    {"id": 1, "pid": 1, "bounds": [100, 80, 900, 600], "color": "#fffbe6", "text": "Quarterly report\nRevenue grew 12 % over the last quarter", "textSize": 22},
    {"id": 2, "pid": 2, "bounds": [700, 300, 1000, 650], "color": "#e8eef7", "text": "Inbox (3)\nMeeting moved to Thursday\nInvoice 1042 is due", "textSize": 18},
    {"id": 3, "pid": 3, "bounds": [0, 0, 1920, 28], "color": "#dddddd", "text": "File  Edit  View  Window  Help", "textSize": 14}
  ]
})";

// Both sizes capture the same 1920 x 1080 area of the desktop; width and height set only how many
// pixels it is rendered into. The result is a private copy, so painting over it leaves the
// captured image as it was.
plat::ImageRef frame(size_t width, size_t height) {
  std::string error;
  sim::loadDescription(nlohmann::json::parse(DESKTOP), &error);
  plat::SCContentFilter filter;
  filter.display = plat::SCDisplay{1, plat::Rect{0, 0, 1920, 1080}};
  plat::SCStreamConfiguration config;
  config.sourceRect = plat::Rect{0, 0, 1920, 1080};
  config.width = width;
  config.height = height;
  std::promise<plat::ImageRef> done;
  plat::captureImage(filter, config, [&](plat::ImageRef image, auto) { done.set_value(image); });
  // Flat simulated windows compress far better than real screens: a photo-like block of
  // gradients and noise over a third of the frame brings the JPEG to a realistic size.
  auto img = std::make_shared<plat::Image>(*done.get_future().get());
  // A fixed seed gives the same noise in each run, so JPEG sizes and times can be compared between
  // runs.
  uint32_t seed = 12345;
  for (int y = img->height / 3; y < img->height; ++y)
    for (int x = img->width / 2; x < img->width; ++x) {
      // A linear congruential step that relies on unsigned wrap-around at 32 bits. The shifts
      // below take its high bits, as the low ones repeat after short periods.
      seed = seed * 1664525 + 1013904223;
      uint8_t* p = &img->bgra[(size_t(y) * size_t(img->width) + size_t(x)) * 4];
      // The shifts leave noise of 0-31 in blue, 0-63 in green and 0-15 in red on top of the
      // gradients. Sums above 255 wrap around through the mask, and alpha keeps its captured
      // value.
      p[0] = uint8_t((x * 255 / img->width + (seed >> 27)) & 0xFF);
      p[1] = uint8_t((y * 255 / img->height + (seed >> 26)) & 0xFF);
      p[2] = uint8_t(((x + y) / 4 + (seed >> 28)) & 0xFF);
    }
  return img;
}

// The first call builds both frames, whichever height is asked for. The benchmarks call this
// before their timed loops, so that cost is not measured. Any height but 1080 gives the 4K frame.
const plat::Image& frameOf(int height) {
  static plat::ImageRef hd = frame(1920, 1080), uhd = frame(3840, 2160);
  return height == 1080 ? *hd : *uhd;
}

// Maps 0-1 onto the library's 1-100: 0 gives 1, 1 gives 100, and 0.8 gives 80.2, rounded to 80.
int tjQuality(double q) { return int(std::lround(1 + q * 99)); }

// The compressor is created once, outside the timed loop, as its set-up is not part of encoding a
// frame.
void encoderAlone(benchmark::State& s, int height) {
  const plat::Image& img = frameOf(height);
  tjhandle tj = tjInitCompress();
  for (auto _ : s) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the output itself, so each iteration must free it
    // with tjFree. BGRX makes it ignore the fourth byte of each pixel.
    tjCompress2(tj, img.bgra.data(), img.width, img.width * 4, img.height, TJPF_BGRX, &out, &size, TJSAMP_420,
                tjQuality(0.8), 0);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(tj);
}

// The reply without its image data. The timings are fixed numbers, and the rectangle stays 1920 x
// 1080 for the 4K frame too, while width and height follow the pixels.
json replyFields(const plat::Image& img) {
  json out = json::object();
  out["mime"] = "image/jpeg";
  out["width"] = img.width;
  out["height"] = img.height;
  out["rect"] = rectDict(plat::Rect{0, 0, 1920, 1080});
  out["displayId"] = 1;
  out["timing"] = {{"contentMs", 1}, {"captureMs", 20}, {"encodeMs", 5}};
  return out;
}

// What the screenshot does after the capture: JPEG, Base64 and the reply line, with the
// Base64 spliced in as the helper sends it.
void helperPipeline(benchmark::State& s, int height) {
  const plat::Image& img = frameOf(height);
  std::string line;
  for (auto _ : s) {
    // Moved out of the result, so that no copy of the long text is added to the measured time.
    std::string data = std::move(*jpegBase64(img, 0.8));
    serializeReplyWithText(12345, replyFields(img), "data", data, &line);
    benchmark::DoNotOptimize(line.data());
  }
}

// The same reply through the general JSON string escape, for comparison.
void escapedPipeline(benchmark::State& s, int height) {
  const plat::Image& img = frameOf(height);
  std::string line;
  for (auto _ : s) {
    json out = replyFields(img);
    out["data"] = std::move(*jpegBase64(img, 0.8));
    out["id"] = 12345;
    out["ok"] = true;
    serializeMessage(out, &line);
    benchmark::DoNotOptimize(line.data());
  }
}

// The image is encoded once before the loop, leaving only the writing of the JSON line to be
// timed.
void serialiseOnly(benchmark::State& s, int height) {
  json out = {{"data", *jpegBase64(frameOf(height), 0.8)}, {"id", 1}, {"ok", true}};
  std::string line;
  for (auto _ : s) {
    serializeMessage(out, &line);
    benchmark::DoNotOptimize(line.data());
  }
}

void thumbnail(benchmark::State& s, int height) {
  const plat::Image& img = frameOf(height);
  for (auto _ : s) benchmark::DoNotOptimize(thumbHex(img));
}

// One plain pass reading every byte of the frame, eight at a time.
void plainRead(benchmark::State& s, int height) {
  const plat::Image& img = frameOf(height);
  for (auto _ : s) {
    uint64_t sum = 0;
    // Stops before a partial word. Both frames are a multiple of 8 bytes long (1920 x 1080 x 4 =
    // 8294400), so nothing is left over.
    for (size_t i = 0; i + 8 <= img.bgra.size(); i += 8) {
      uint64_t w;
      // memcpy reads the word without breaking alignment or aliasing rules, and compiles to a
      // plain load.
      std::memcpy(&w, img.bgra.data() + i, 8);
      sum += w;
    }
    // Without a use of the sum the compiler could remove the whole pass.
    benchmark::DoNotOptimize(sum);
  }
}

// Encodes afresh on each call, so callers fetch the JPEG before their timed loop.
std::string jpegOf(int height) { return *plat::imageDestinationJPEG(frameOf(height), 0.8); }

void base64Only(benchmark::State& s, int height) {
  std::string jpeg = jpegOf(height);
  for (auto _ : s)
    benchmark::DoNotOptimize(base64Encode(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
  // Counts the JPEG bytes read, not the longer Base64 text written. memcpyOnly counts the same
  // way, which keeps the two rates comparable.
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(jpeg.size()));
}

void memcpyOnly(benchmark::State& s, int height) {
  std::string jpeg = jpegOf(height);
  // Room for the Base64 text of the same input: 10 bytes give 3 x 4 + 4 = 16, just its padded
  // length. The copy itself fills only the first jpeg.size() bytes.
  std::string copy(jpeg.size() / 3 * 4 + 4, '\0');
  for (auto _ : s) {
    std::memcpy(copy.data(), jpeg.data(), jpeg.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the copy.
    benchmark::ClobberMemory();
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(jpeg.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // The loop after the run builds the same names again to look up the figures, so a name changed
  // here must change there too.
  for (int h : {1080, 2160}) {
    std::string p = std::to_string(h) + "p ";
    benchmark::RegisterBenchmark((p + "encoder alone").c_str(), encoderAlone, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p + "helper encode+base64+reply").c_str(), helperPipeline, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p + "encode+base64+escaped reply").c_str(), escapedPipeline, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p + "reply serialisation only").c_str(), serialiseOnly, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p + "thumbnail").c_str(), thumbnail, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p + "plain read pass").c_str(), plainRead, h)->Unit(benchmark::kMillisecond);
    // The two quick steps are shown in microseconds. The reporter turns all times into seconds, so
    // units may differ between benchmarks.
    benchmark::RegisterBenchmark((p + "base64 of the jpeg").c_str(), base64Only, h)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((p + "memcpy of the jpeg").c_str(), memcpyOnly, h)->Unit(benchmark::kMicrosecond);
  }
  auto r = eyes::run(argc, argv, true);
  for (int h : {1080, 2160}) {
    std::string p = std::to_string(h) + "p ";
    r.ratio(p + "helper pipeline / encoder alone", p + "helper encode+base64+reply", p + "encoder alone", "(target <= 1.25)");
    r.ratio(p + "same through the general escape / encoder alone", p + "encode+base64+escaped reply",
            p + "encoder alone");
    r.ratio(p + "thumbnail / plain read pass", p + "thumbnail", p + "plain read pass", "(target <= 1.5)");
    r.ratio(p + "base64 / memcpy", p + "base64 of the jpeg", p + "memcpy of the jpeg");
    std::printf("  %-58s %7zu KB\n", (p + "jpeg size at quality 0.8").c_str(), jpegOf(h).size() / 1024);
    // Seconds per iteration, or 0 if a filter left the benchmark out, which would otherwise divide
    // by zero. For example, 500000 bytes in 0.00025 s print as 2.00 GB/s.
    double b64 = r.at(p + "base64 of the jpeg");
    if (b64 > 0) std::printf("  %-58s %7.2f GB/s (target >= 1)\n", (p + "base64 throughput").c_str(), jpegOf(h).size() / b64 / 1e9);
  }
  return 0;
}
