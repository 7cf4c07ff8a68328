// The rows of a backend's table that the Linux backends share.
#include <nlohmann/json.hpp>

#include "lib.h"

namespace plat::lib {

bool rectMakeWithDictionaryRepresentation(const nlohmann::json& dict, Rect* rect) {
  if (!dict.is_object()) return false;
  const char* keys[] = {"X", "Y", "Width", "Height"};
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto it = dict.find(keys[i]);
    if (it == dict.end() || !it->is_number()) return false;
    v[i] = it->get<double>();
  }
  *rect = Rect{v[0], v[1], v[2], v[3]};
  return true;
}

void fillSharedOps(Platform* p) {
  p->eventSourceSetUserData = eventSourceSetUserData;
  p->eventSourceRelease = eventSourceRelease;
  p->eventRelease = eventRelease;
  p->eventGetType = eventGetType;
  p->eventSetType = eventSetType;
  p->eventGetFlags = eventGetFlags;
  p->eventSetFlags = eventSetFlags;
  p->eventGetIntegerValueField = eventGetIntegerValueField;
  p->eventSetIntegerValueField = eventSetIntegerValueField;
  p->eventGetLocation = eventGetLocation;
  p->eventSetLocation = eventSetLocation;
  p->eventKeyboardSetUnicodeString = eventKeyboardSetUnicodeString;
  p->eventSourceExpectText = eventSourceExpectText;
  p->eventSourceForeignFlags = eventSourceForeignFlags;
  p->eventSourceReleaseHeld = eventSourceReleaseHeld;
  p->rectMakeWithDictionaryRepresentation = rectMakeWithDictionaryRepresentation;
  p->runOnMainSync = runOnMainSync;
  p->sampleBufferIsValid = sampleBufferIsValid;
  p->sampleBufferGetFormatDescription = sampleBufferGetFormatDescription;
  p->audioFormatDescriptionGetStreamBasicDescription = audioFormatDescriptionGetStreamBasicDescription;
  p->sampleBufferGetNumSamples = sampleBufferGetNumSamples;
  p->sampleBufferGetAudioBufferListWithRetainedBlockBuffer = sampleBufferGetAudioBufferListWithRetainedBlockBuffer;
  p->blockBufferRelease = blockBufferRelease;
  p->imageDestinationJPEG = imageDestinationJPEG;
  p->drawImageIntoGrayBitmap = drawImageIntoGrayBitmap;
  p->recognizeText = recognizeText;
  p->mainRunLoopRun = mainRunLoopRun;
}

}  // namespace plat::lib
