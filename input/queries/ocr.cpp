// Text recognition boxes mapped from the recogniser's normalised bottom-left space into the
// captured rectangle's top-left, y-down points.
#include "platform/text_recognition.h"
#include "queries.h"

json ocrBoxes(const plat::Image& image, const plat::Rect& rect, bool accurate) {
  json boxes = json::array();
  std::vector<plat::TextObservation> observations;
  auto level = accurate ? plat::RecognitionLevel::Accurate : plat::RecognitionLevel::Fast;
  if (!plat::recognizeText(image, level, accurate, &observations)) return boxes;
  for (auto& o : observations) {
    if (!o.topCandidate) continue;
    const plat::Rect& bb = o.boundingBox;
    boxes.push_back(json{{"text", o.topCandidate->string},
                         {"confidence", double(o.topCandidate->confidence)},
                         {"x", rect.minX() + bb.minX() * rect.width},
                         {"y", rect.minY() + (1 - bb.maxY()) * rect.height},
                         {"w", bb.width * rect.width},
                         {"h", bb.height * rect.height}});
  }
  return boxes;
}
