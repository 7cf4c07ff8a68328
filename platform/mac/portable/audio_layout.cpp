// CoreAudio buffer lists into the seam's, pointers only.
#include "audio_layout.h"

namespace plat::macport {

uint32_t bufferCountForListSize(size_t bytes, size_t headerBytes, size_t entryBytes) {
  if (entryBytes == 0 || bytes <= headerBytes) return 0;
  size_t n = (bytes - headerBytes) / entryBytes;
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

int32_t fillSeamBufferList(const RawAudioBuffer* buffers, uint32_t count, AudioBufferList* list, size_t listSize,
                           size_t* sizeNeeded) {
  size_t needed = audioBufferListSize(count);
  if (sizeNeeded) *sizeNeeded = needed;
  if (!list) return 0;
  if (listSize < needed) return kSampleBufferErrorArrayTooSmall;
  if (count > 0 && !buffers) return kSampleBufferErrorRequiredParameterMissing;
  list->mNumberBuffers = count;
  for (uint32_t i = 0; i < count; ++i) {
    list->mBuffers[i].mNumberChannels = buffers[i].channels;
    list->mBuffers[i].mDataByteSize = buffers[i].bytes;
    list->mBuffers[i].mData = buffers[i].data;
  }
  return 0;
}

}  // namespace plat::macport
