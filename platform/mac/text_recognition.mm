// Vision text recognition: VNRecognizeTextRequest, VNImageRequestHandler performRequests:error:,
// VNRecognizedTextObservation topCandidates:.
#import <Vision/Vision.h>

#include "mac.h"

namespace plat::mac {

bool recognizeText(const Image& image, RecognitionLevel level, bool usesLanguageCorrection,
                   std::vector<TextObservation>* results) {
  @autoreleasepool {
    if (!results) return false;
    results->clear();
    CGImageRef cgImage = createImage(image);
    if (!cgImage) return false;
    VNRecognizeTextRequest* request = [[VNRecognizeTextRequest alloc] init];
    request.recognitionLevel = level == RecognitionLevel::Accurate ? VNRequestTextRecognitionLevelAccurate
                                                                    : VNRequestTextRecognitionLevelFast;
    request.usesLanguageCorrection = usesLanguageCorrection;
    VNImageRequestHandler* handler = [[VNImageRequestHandler alloc] initWithCGImage:cgImage options:@{}];
    NSError* error = nil;
    BOOL performed = [handler performRequests:@[ request ] error:&error];
    // What Vision still holds of the image is released with this pool, while the caller's bytes live.
    handler = nil;
    CFRelease(cgImage);
    if (!performed) return false;
    for (VNRecognizedTextObservation* observation in request.results) {
      TextObservation o;
      CGRect box = observation.boundingBox;
      o.boundingBox = Rect{box.origin.x, box.origin.y, box.size.width, box.size.height};
      if (VNRecognizedText* top = [observation topCandidates:1].firstObject)
        o.topCandidate = RecognizedText{utf8Of(top.string), top.confidence};
      results->push_back(std::move(o));
    }
    return true;
  }
}

}  // namespace plat::mac
