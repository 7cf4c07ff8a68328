// Sample buffers with their audio in memory of their own, as CoreMedia's accessors read them.
#include "lib.h"

namespace plat::lib {

void unref(BlockBuffer* b) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference;
  // acquire-release makes other holders' writes visible before the delete.
  if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
}

// Drops just the buffer's own reference, so a block retained by a caller outlives it.
SampleBuffer::~SampleBuffer() { unref(block); }

namespace {
SampleBuffer* sample(CMSampleBuffer* b) { return static_cast<SampleBuffer*>(b); }
}  // namespace

bool sampleBufferIsValid(CMSampleBuffer* b) { return b && sample(b)->valid; }

CMFormatDescription* sampleBufferGetFormatDescription(CMSampleBuffer* sb) {
  SampleBuffer* b = sample(sb);
  // Points into the sample buffer and dies with it.
  return b && b->format ? &*b->format : nullptr;
}

const AudioStreamBasicDescription* audioFormatDescriptionGetStreamBasicDescription(CMFormatDescription* f) {
  return f ? &static_cast<FormatDescription*>(f)->asbd : nullptr;
}

long sampleBufferGetNumSamples(CMSampleBuffer* b) { return b ? sample(b)->numSamples : 0; }

int32_t sampleBufferGetAudioBufferListWithRetainedBlockBuffer(CMSampleBuffer* sb, size_t* sizeNeededOut,
                                                              AudioBufferList* list, size_t listSize, uint32_t,
                                                              CMBlockBuffer** blockBufferOut) {
  SampleBuffer* b = sample(sb);
  constexpr int32_t kRequiredParameterMissing = -12731;
  constexpr int32_t kArrayTooSmall = -12737;
  if (!b || !b->valid || !b->format || !b->block) return kRequiredParameterMissing;
  uint32_t n = uint32_t(b->block->planes.size());
  size_t needed = audioBufferListSize(n);
  // Set before the list is looked at: a null list asks for the size alone, and a list too small
  // still learns what it needs.
  if (sizeNeededOut) *sizeNeededOut = needed;
  if (!list) return 0;
  if (listSize < needed) return kArrayTooSmall;
  list->mNumberBuffers = n;
  for (uint32_t i = 0; i < n; ++i) {
    list->mBuffers[i].mNumberChannels = b->block->channelsPerPlane;
    list->mBuffers[i].mDataByteSize = b->block->sizes[i];
    // Borrowed, not copied: valid while a reference to the block is held.
    list->mBuffers[i].mData = b->block->planes[i].get();
  }
  if (blockBufferOut) {
    // Relaxed is enough, as the sample buffer's own reference keeps the count above zero;
    // blockBufferRelease gives this one back.
    b->block->refs.fetch_add(1, std::memory_order_relaxed);
    *blockBufferOut = b->block;
  }
  return 0;
}

void blockBufferRelease(CMBlockBuffer* block) { unref(static_cast<BlockBuffer*>(block)); }

}  // namespace plat::lib
