// CoreMedia: times, and sample buffers with their format descriptions and block buffers.
#pragma once
#include "../CoreAudioTypes/CoreAudioTypes.h"
#include "../CoreFoundation/CoreFoundation.h"

CF_ASSUME_NONNULL_BEGIN
extern "C" {

typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef uint32_t CMTimeFlags;
typedef int64_t CMTimeEpoch;
typedef long CMItemCount;
struct CMTime {
  CMTimeValue value;
  CMTimeScale timescale;
  CMTimeFlags flags;
  CMTimeEpoch epoch;
};
typedef struct CMTime CMTime;
CMTime CMTimeMake(int64_t value, int32_t timescale);

typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;
typedef const struct opaqueCMFormatDescription* CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMAudioFormatDescriptionRef;
typedef struct OpaqueCMBlockBuffer* CMBlockBufferRef;

Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf);
// Not retained: lives as long as the sample buffer.
CMFormatDescriptionRef _Nullable CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);
CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef sbuf);
// With a null list only the size is reported; otherwise the list points into the block buffer,
// which is returned retained.
OSStatus CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
    CMSampleBufferRef sbuf, size_t* _Nullable bufferListSizeNeededOut, AudioBufferList* _Nullable bufferListOut,
    size_t bufferListSize, CFAllocatorRef _Nullable blockBufferStructureAllocator,
    CFAllocatorRef _Nullable blockBufferBlockAllocator, uint32_t flags,
    CF_RETURNS_RETAINED CMBlockBufferRef _Nullable* _Nullable blockBufferOut);
const AudioStreamBasicDescription* _Nullable CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc);

}  // extern "C"
CF_ASSUME_NONNULL_END
