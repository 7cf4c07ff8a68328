// Simulated still capture: not drawn yet.
#include "../capture.h"
#include "../text_recognition.h"
#include "sim.h"

namespace plat {

void captureImage(const SCContentFilter&, const SCStreamConfiguration&, CaptureImageHandler handler) {
  handler(nullptr, SCError{"capture is not available in this build"});
}

std::optional<std::string> imageDestinationJPEG(const Image&, double) { return std::nullopt; }

bool drawImageIntoGrayBitmap(const Image&, uint8_t*, int, int, int) { return false; }

bool recognizeText(const Image&, RecognitionLevel, bool, std::vector<TextObservation>*) { return false; }

}  // namespace plat
