// CoreMedia sample buffers and CoreAudio stream descriptions: CMSampleBufferIsValid/GetFormatDescription/GetNumSamples/GetAudioBufferListWithRetainedBlockBuffer, CMAudioFormatDescriptionGetStreamBasicDescription, CFRelease of the block buffer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

struct CMSampleBuffer;
struct CMFormatDescription;
struct CMBlockBuffer;

struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioBuffer {
  uint32_t mNumberChannels = 0;
  uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};

// Variable-length: mBuffers has mNumberBuffers entries; allocate with audioBufferListSize().
struct AudioBufferList {
  uint32_t mNumberBuffers = 0;
  AudioBuffer mBuffers[1];
};

inline size_t audioBufferListSize(uint32_t buffers) {
  return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers ? buffers : 1);
}

bool sampleBufferIsValid(CMSampleBuffer* sampleBuffer);
CMFormatDescription* sampleBufferGetFormatDescription(CMSampleBuffer* sampleBuffer);  // not retained
const AudioStreamBasicDescription* audioFormatDescriptionGetStreamBasicDescription(CMFormatDescription* format);
long sampleBufferGetNumSamples(CMSampleBuffer* sampleBuffer);
// Fills `list` (of `listSize` bytes) with the buffer's audio; 0 on success, an OSStatus otherwise.
// On success `*blockBufferOut` is retained and must be released with blockBufferRelease.
int32_t sampleBufferGetAudioBufferListWithRetainedBlockBuffer(CMSampleBuffer* sampleBuffer, size_t* sizeNeededOut,
                                                              AudioBufferList* list, size_t listSize, uint32_t flags,
                                                              CMBlockBuffer** blockBufferOut);
void blockBufferRelease(CMBlockBuffer* blockBuffer);

}  // namespace plat
