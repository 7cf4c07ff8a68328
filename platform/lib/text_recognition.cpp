// Text recognition with Tesseract (Debian's libtesseract and its English model), shaped like
// the platform recogniser: line observations, confidence 0..1, normalised bottom-left boxes.
// Tesseract is opened when text is first recognised, not linked: its fifty-odd libraries took
// most of every program's start-up (the audio tap's too), and most programs never read text.
#include <dlfcn.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "lib.h"

namespace plat::lib {
namespace {

// Tesseract's C interface, as the opened library gives it: X(member, function) once each.
#define NUV_TESS_FUNCTIONS(X)                                                                    \
  X(create, TessBaseAPICreate) X(destroy, TessBaseAPIDelete) X(init, TessBaseAPIInit4)           \
  X(setVariable, TessBaseAPISetVariable) X(setPageSegMode, TessBaseAPISetPageSegMode)            \
  X(setImage, TessBaseAPISetImage) X(setSourceResolution, TessBaseAPISetSourceResolution)        \
  X(recognize, TessBaseAPIRecognize) X(iterator, TessBaseAPIGetIterator) X(clear, TessBaseAPIClear) \
  X(text, TessResultIteratorGetUTF8Text) X(pageIterator, TessResultIteratorGetPageIteratorConst) \
  X(boundingBox, TessPageIteratorBoundingBox) X(confidence, TessResultIteratorConfidence)        \
  X(next, TessResultIteratorNext) X(deleteIterator, TessResultIteratorDelete)                    \
  X(deleteText, TessDeleteText)

struct Tess {
#define NUV_TESS_MEMBER(member, function) decltype(&function) member = nullptr;
  NUV_TESS_FUNCTIONS(NUV_TESS_MEMBER)
#undef NUV_TESS_MEMBER
};

// Debian's Tesseract parallelises with OpenMP and asks for several threads explicitly, which
// on two cores makes recognition several times slower. Limiting the active parallel levels to
// none makes every region run on the calling thread. The OpenMP runtime came with the library,
// so its functions are looked up there.
void limitToOneThread(void* library) {
  using SetInt = void (*)(int);
  if (auto levels = reinterpret_cast<SetInt>(dlsym(library, "omp_set_max_active_levels"))) levels(0);
  if (auto threads = reinterpret_cast<SetInt>(dlsym(library, "omp_set_num_threads"))) threads(1);
}

// The library, opened once and kept for the process; nothing when it cannot be opened.
const Tess* tess() {
  static const Tess* loaded = [] () -> const Tess* {
    void* library = dlopen(NUV_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto* t = new Tess;
    bool ok = true;
#define NUV_TESS_BIND(member, function) \
  ok = ok && (t->member = reinterpret_cast<decltype(t->member)>(dlsym(library, #function))) != nullptr;
    NUV_TESS_FUNCTIONS(NUV_TESS_BIND)
#undef NUV_TESS_BIND
    if (!ok) {
      delete t;
      return nullptr;
    }
    limitToOneThread(library);
    return t;
  }();
  return loaded;
}

// One engine per level, loaded on first use and kept for the process: loading the model
// costs far more than a small recognition. An engine serves one image at a time.
struct Engine {
  std::mutex lock;
  TessBaseAPI* api = nullptr;
  bool tried = false;
};
Engine g_fast, g_accurate;

TessBaseAPI* engine(const Tess& t, Engine& e, bool dictionaries) {
  if (!e.tried) {
    e.tried = true;
    TessBaseAPI* api = t.create();
    char load_system[] = "load_system_dawg", load_freq[] = "load_freq_dawg";
    char on[] = "1", off[] = "0";
    char* names[] = {load_system, load_freq};
    char* values[] = {dictionaries ? on : off, dictionaries ? on : off};
    if (api && t.init(api, nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values, 2, false) == 0) {
      t.setVariable(api, "debug_file", "/dev/null");  // keep warnings off the helper's standard error
      t.setPageSegMode(api, tesseract::PSM_AUTO);
      e.api = api;
    } else if (api) {
      t.destroy(api);
    }
  }
  return e.api;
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
  const Tess* t = tess();
  if (!t) return false;
  // The accurate level with language correction is the dictionary-backed engine.
  Engine& e = level == RecognitionLevel::Accurate && usesLanguageCorrection ? g_accurate : g_fast;
  std::vector<uint8_t> pixels = grey(image);
  std::lock_guard<std::mutex> l(e.lock);
  TessBaseAPI* api = engine(*t, e, &e == &g_accurate);
  if (!api) return false;
  t->setImage(api, pixels.data(), image.width, image.height, 1, image.width);
  t->setSourceResolution(api, 144);
  if (t->recognize(api, nullptr) != 0) {
    t->clear(api);
    return false;
  }
  std::unique_ptr<TessResultIterator, decltype(t->deleteIterator)> it(t->iterator(api), t->deleteIterator);
  const double W = image.width, H = image.height;
  if (it) {
    do {
      char* text = t->text(it.get(), tesseract::RIL_TEXTLINE);
      std::string s = text ? text : "";
      if (text) t->deleteText(text);
      int left, top, right, bottom;
      if (!t->boundingBox(t->pageIterator(it.get()), tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      TextObservation o;
      o.boundingBox = Rect{left / W, 1 - bottom / H, (right - left) / W, (bottom - top) / H};
      while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
      if (!s.empty())
        o.topCandidate = RecognizedText{s, std::clamp(t->confidence(it.get(), tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f)};
      results->push_back(std::move(o));
    } while (t->next(it.get(), tesseract::RIL_TEXTLINE));
  }
  t->clear(api);
  return true;
}

}  // namespace plat::lib
