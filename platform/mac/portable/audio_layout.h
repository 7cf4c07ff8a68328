// CoreMedia's audio buffer lists and stream descriptions as the seam's media types. The .mm
// reads the CoreAudio structures field by field into these plain records; the audio itself is
// never copied: the seam's buffers point into the sample buffer's retained block buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "../../media.h"

namespace plat::macport {

// CMSampleBuffer status codes the seam passes on.
constexpr int32_t kSampleBufferErrorArrayTooSmall = -12737;
constexpr int32_t kSampleBufferErrorRequiredParameterMissing = -12731;

// One AudioBuffer of CoreAudio's list, as read from it.
struct RawAudioBuffer {
  uint32_t channels = 0;
  uint32_t bytes = 0;
  void* data = nullptr;
};

// How many AudioBuffer entries an AudioBufferList of `bytes` bytes holds, given the size of its
// header and of one entry on the system at hand (CoreMedia reports sizes, not counts).
uint32_t bufferCountForListSize(size_t bytes, size_t headerBytes, size_t entryBytes);

// Fills the seam's `list` (of `listSize` bytes) with `count` buffers, pointers and sizes as they
// are: interleaved audio is one buffer of every channel, planar audio one buffer per channel, a
// plane may be shorter than the sample count or have no data, and the caller's conversion decides
// what to make of it. `*sizeNeeded` (when given) is the seam's list size for `count` buffers.
// 0, or kSampleBufferErrorArrayTooSmall when `list` has no room; a null `list` only sizes.
int32_t fillSeamBufferList(const RawAudioBuffer* buffers, uint32_t count, AudioBufferList* list, size_t listSize,
                           size_t* sizeNeeded);

}  // namespace plat::macport
