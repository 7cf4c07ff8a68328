// Vision text recognition: VNRecognizeTextRequest, VNImageRequestHandler performRequests:, VNRecognizedTextObservation topCandidates:.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "image.h"

namespace plat {

enum class RecognitionLevel { Accurate = 0, Fast = 1 };

struct RecognizedText {
  std::string string;
  float confidence = 0;  // 0..1
};

struct TextObservation {
  std::optional<RecognizedText> topCandidate;  // nothing when the observation has no candidate
  Rect boundingBox;  // normalised to the image, origin bottom-left, y upwards
};

// Performs one request synchronously; false when performing fails.
bool recognizeText(const Image& image, RecognitionLevel level, bool usesLanguageCorrection,
                   std::vector<TextObservation>* results);

}  // namespace plat
