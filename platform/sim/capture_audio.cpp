// Simulated audio stream: not available yet.
#include "../capture.h"
#include "../media.h"
#include "sim.h"

namespace plat {

struct SCStream {};

SCStream* streamCreate(const SCContentFilter&, const SCStreamConfiguration&, SCStreamDelegate*) { return new SCStream; }

bool streamAddStreamOutput(SCStream*, SCStreamOutput*, SCStreamOutputType, WorkQueue*, SCError* error) {
  if (error) *error = SCError{"audio capture is not available in this build"};
  return false;
}

void streamStartCapture(SCStream*, std::function<void(std::optional<SCError>)> completion) {
  completion(SCError{"audio capture is not available in this build"});
}

bool sampleBufferIsValid(CMSampleBuffer*) { return false; }
CMFormatDescription* sampleBufferGetFormatDescription(CMSampleBuffer*) { return nullptr; }
const AudioStreamBasicDescription* audioFormatDescriptionGetStreamBasicDescription(CMFormatDescription*) { return nullptr; }
long sampleBufferGetNumSamples(CMSampleBuffer*) { return 0; }
int32_t sampleBufferGetAudioBufferListWithRetainedBlockBuffer(CMSampleBuffer*, size_t*, AudioBufferList*, size_t, uint32_t,
                                                              CMBlockBuffer**) {
  return -1;
}
void blockBufferRelease(CMBlockBuffer*) {}

}  // namespace plat
