// Text recognition with Tesseract (Debian's libtesseract and its English model), shaped like
// the platform recogniser: line observations, confidence 0..1, normalised bottom-left boxes.
#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "lib.h"

namespace plat::lib {
namespace {

// One engine per level, loaded on first use and kept for the process: loading the model
// costs far more than a small recognition. An engine serves one image at a time.
struct Engine {
  std::mutex lock;
  std::unique_ptr<tesseract::TessBaseAPI> api;
  bool tried = false;
};
Engine g_fast, g_accurate;

// Debian's Tesseract parallelises with OpenMP and asks for several threads explicitly, which
// on two cores makes recognition several times slower. Limiting the active parallel levels to
// none makes every region run on the calling thread; OMP_THREAD_LIMIT would be read only when
// libgomp loads, before any code of ours runs.
void limitToOneThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    using SetInt = void (*)(int);
    if (auto levels = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) levels(0);
    if (auto threads = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) threads(1);
  });
}

tesseract::TessBaseAPI* engine(Engine& e, bool dictionaries) {
  if (!e.tried) {
    e.tried = true;
    limitToOneThread();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values(2, dictionaries ? "1" : "0");
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0) {
      api->SetVariable("debug_file", "/dev/null");  // keep warnings off the helper's standard error
      api->SetPageSegMode(tesseract::PSM_AUTO);
      e.api = std::move(api);
    }
  }
  return e.api.get();
}

std::vector<uint8_t> grey(const Image& image) {
  std::vector<uint8_t> out(size_t(image.width) * size_t(image.height));
  const uint8_t* p = image.bgra.data();
  for (size_t i = 0; i < out.size(); ++i, p += 4) out[i] = uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
  return out;
}

}  // namespace

bool recognizeText(const Image& image, RecognitionLevel level, bool usesLanguageCorrection,
                   std::vector<TextObservation>* results) {
  if (!results || image.width < 1 || image.height < 1 ||
      image.bgra.size() < size_t(image.width) * size_t(image.height) * 4)
    return false;
  results->clear();
  // The accurate level with language correction is the dictionary-backed engine.
  Engine& e = level == RecognitionLevel::Accurate && usesLanguageCorrection ? g_accurate : g_fast;
  std::vector<uint8_t> pixels = grey(image);
  std::lock_guard<std::mutex> l(e.lock);
  tesseract::TessBaseAPI* api = engine(e, &e == &g_accurate);
  if (!api) return false;
  api->SetImage(pixels.data(), image.width, image.height, 1, image.width);
  api->SetSourceResolution(144);
  if (api->Recognize(nullptr) != 0) {
    api->Clear();
    return false;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  const double W = image.width, H = image.height;
  if (it) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      int left, top, right, bottom;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      TextObservation o;
      o.boundingBox = Rect{left / W, 1 - bottom / H, (right - left) / W, (bottom - top) / H};
      std::string s = text ? text.get() : "";
      while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
      if (!s.empty())
        o.topCandidate = RecognizedText{s, std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f)};
      results->push_back(std::move(o));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api->Clear();
  return true;
}

}  // namespace plat::lib
