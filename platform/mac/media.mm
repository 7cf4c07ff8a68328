// CoreMedia sample buffers and CoreAudio stream descriptions: CMSampleBufferIsValid/GetFormatDescription/GetNumSamples/
// GetAudioBufferListWithRetainedBlockBuffer, CMAudioFormatDescriptionGetStreamBasicDescription, CFRelease of the block buffer.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "mac.h"
#include "portable/audio_layout.h"

namespace plat::mac {
namespace {

MacSampleBuffer* record(CMSampleBuffer* b) { return static_cast<MacSampleBuffer*>(b); }

}  // namespace

bool sampleBufferIsValid(CMSampleBuffer* sampleBuffer) {
  @autoreleasepool {
    return sampleBuffer && CMSampleBufferIsValid(record(sampleBuffer)->ref);
  }
}

CMFormatDescription* sampleBufferGetFormatDescription(CMSampleBuffer* sampleBuffer) {
  @autoreleasepool {
    if (!sampleBuffer) return nullptr;
    MacSampleBuffer* b = record(sampleBuffer);
    CMFormatDescriptionRef format = CMSampleBufferGetFormatDescription(b->ref);  // not retained
    if (!format) return nullptr;
    b->format.ref = format;
    return &b->format;
  }
}

const AudioStreamBasicDescription* audioFormatDescriptionGetStreamBasicDescription(CMFormatDescription* format) {
  @autoreleasepool {
    if (!format) return nullptr;
    auto* f = static_cast<MacFormatDescription*>(format);
    const ::AudioStreamBasicDescription* d = CMAudioFormatDescriptionGetStreamBasicDescription(f->ref);
    if (!d) return nullptr;
    f->asbd = AudioStreamBasicDescription{d->mSampleRate,     d->mFormatID,       d->mFormatFlags,
                                          d->mBytesPerPacket, d->mFramesPerPacket, d->mBytesPerFrame,
                                          d->mChannelsPerFrame, d->mBitsPerChannel, d->mReserved};
    return &f->asbd;
  }
}

long sampleBufferGetNumSamples(CMSampleBuffer* sampleBuffer) {
  @autoreleasepool {
    return sampleBuffer ? long(CMSampleBufferGetNumSamples(record(sampleBuffer)->ref)) : 0;
  }
}

int32_t sampleBufferGetAudioBufferListWithRetainedBlockBuffer(CMSampleBuffer* sampleBuffer, size_t* sizeNeededOut,
                                                              AudioBufferList* list, size_t listSize, uint32_t flags,
                                                              CMBlockBuffer** blockBufferOut) {
  @autoreleasepool {
    if (!sampleBuffer) return macport::kSampleBufferErrorRequiredParameterMissing;
    CMSampleBufferRef ref = record(sampleBuffer)->ref;
    // CoreMedia sizes the list first; its entries are then read into the seam's list, pointers only.
    size_t bytes = 0;
    OSStatus status =
        CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(ref, &bytes, nullptr, 0, nullptr, nullptr, flags, nullptr);
    if (status != noErr) return status;
    const size_t header = offsetof(::AudioBufferList, mBuffers);
    uint32_t count = macport::bufferCountForListSize(bytes, header, sizeof(::AudioBuffer));
    if (!list) return macport::fillSeamBufferList(nullptr, count, nullptr, 0, sizeNeededOut);
    // The list points into the block buffer, which only a caller that takes it keeps alive.
    if (!blockBufferOut) return macport::kSampleBufferErrorRequiredParameterMissing;
    std::vector<std::max_align_t> space((std::max(bytes, sizeof(::AudioBufferList)) + sizeof(std::max_align_t) - 1) /
                                        sizeof(std::max_align_t));
    auto* system = reinterpret_cast<::AudioBufferList*>(space.data());
    CMBlockBufferRef block = nullptr;
    status = CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(ref, nullptr, system, bytes, nullptr, nullptr, flags,
                                                                     &block);
    if (status != noErr) {
      if (block) CFRelease(block);
      return status;
    }
    std::vector<macport::RawAudioBuffer> buffers(std::min(count, system->mNumberBuffers));
    for (size_t i = 0; i < buffers.size(); ++i)
      buffers[i] = {system->mBuffers[i].mNumberChannels, system->mBuffers[i].mDataByteSize, system->mBuffers[i].mData};
    int32_t filled = macport::fillSeamBufferList(buffers.data(), uint32_t(buffers.size()), list, listSize, sizeNeededOut);
    if (filled != 0) {
      if (block) CFRelease(block);
      return filled;
    }
    *blockBufferOut = block ? new MacBlockBuffer(block) : nullptr;
    return 0;
  }
}

void blockBufferRelease(CMBlockBuffer* blockBuffer) {
  @autoreleasepool {
    delete blockBuffer;
  }
}

}  // namespace plat::mac
