// Conversion of one capture buffer into interleaved stereo float samples.
#include <algorithm>
#include <cstring>
#include <new>

#include "tap.h"

namespace tap {
namespace {

constexpr size_t SAMPLE_BYTES = sizeof(float);
constexpr uint32_t INLINE_BUFFERS = 8;

// The per-frame loops run in blocks of 8 so that g++ -O2 vectorises them without a run-time
// alias check (__restrict) or a tail it would not pay for.
void interleaveTwo(float* __restrict out, const float* __restrict left, const float* __restrict right, size_t frames) {
  size_t i = 0;
  for (; i + 8 <= frames; i += 8)
    for (size_t k = 0; k < 8; ++k) {
      out[2 * (i + k)] = left[i + k];
      out[2 * (i + k) + 1] = right[i + k];
    }
  for (; i < frames; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

void duplicateMono(float* __restrict out, const float* __restrict mono, size_t frames) {
  size_t i = 0;
  for (; i + 8 <= frames; i += 8)
    for (size_t k = 0; k < 8; ++k) {
      out[2 * (i + k)] = mono[i + k];
      out[2 * (i + k) + 1] = mono[i + k];
    }
  for (; i < frames; ++i) out[2 * i] = out[2 * i + 1] = mono[i];
}

// The first two of `channels` interleaved channels (channels >= 3).
void firstTwoOf(float* __restrict out, const float* __restrict source, size_t channels, size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = source[i * channels];
    out[2 * i + 1] = source[i * channels + 1];
  }
}

// Room for an AudioBufferList of `buffers` entries: inline for the usual few, else on the heap.
class BufferListSpace {
 public:
  explicit BufferListSpace(uint32_t buffers) : capacity_(std::max(buffers, 1u)), size_(plat::audioBufferListSize(buffers)) {
    if (buffers > INLINE_BUFFERS) heap_.reset(new (std::nothrow) std::byte[size_]);
  }
  plat::AudioBufferList* get() {
    if (capacity_ > INLINE_BUFFERS) return reinterpret_cast<plat::AudioBufferList*>(heap_.get());
    return reinterpret_cast<plat::AudioBufferList*>(inline_);
  }
  size_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }

 private:
  uint32_t capacity_;
  size_t size_;
  alignas(plat::AudioBufferList) std::byte inline_[offsetof(plat::AudioBufferList, mBuffers) +
                                                   sizeof(plat::AudioBuffer) * INLINE_BUFFERS];
  std::unique_ptr<std::byte[]> heap_;
};

struct RetainedBlock {
  plat::CMBlockBuffer* block = nullptr;
  ~RetainedBlock() { plat::blockBufferRelease(block); }
};

}  // namespace

float* Samples::prepare(size_t count) {
  if (count > capacity_) {
    // Every sample is written by the conversion, so new storage is left uninitialised.
    data_.reset(new (std::nothrow) float[count]);
    capacity_ = data_ ? count : 0;
  }
  count_ = data_ ? count : 0;
  return data_.get();
}

bool interleavedFloat32(plat::CMSampleBuffer* sampleBuffer, Samples& out) {
  plat::CMFormatDescription* format = plat::sampleBufferGetFormatDescription(sampleBuffer);
  if (!format) return false;
  const plat::AudioStreamBasicDescription* asbd = plat::audioFormatDescriptionGetStreamBasicDescription(format);
  if (!asbd) return false;
  const uint32_t flags = asbd->mFormatFlags;
  const uint32_t channels = asbd->mChannelsPerFrame;
  const uint32_t bits = asbd->mBitsPerChannel;
  long frames = plat::sampleBufferGetNumSamples(sampleBuffer);
  if (frames <= 0) return false;

  BufferListSpace space(channels);
  plat::AudioBufferList* list = space.get();
  if (!list) return false;
  RetainedBlock retained;
  if (plat::sampleBufferGetAudioBufferListWithRetainedBlockBuffer(sampleBuffer, nullptr, list, space.size(), 0,
                                                                  &retained.block) != 0)
    return false;
  if (!(flags & plat::kAudioFormatFlagIsFloat) || bits != 32) return false;
  const uint32_t buffers = std::min(list->mNumberBuffers, space.capacity());

  // A buffer's data may be shorter than the sample count claims: only the whole frames that every
  // buffer read from actually holds are converted.
  size_t usable = size_t(frames);
  if (flags & plat::kAudioFormatFlagIsNonInterleaved) {
    const plat::AudioBuffer* planes[2] = {nullptr, nullptr};
    uint32_t found = 0;
    for (uint32_t i = 0; i < buffers && found < 2; ++i)
      if (list->mBuffers[i].mData) planes[found++] = &list->mBuffers[i];
    if (found == 0) return false;
    for (uint32_t p = 0; p < found; ++p) usable = std::min<size_t>(usable, planes[p]->mDataByteSize / SAMPLE_BYTES);
    if (usable == 0) return false;
    float* to = out.prepare(usable * CHANNELS);
    if (!to) return false;
    const float* left = static_cast<const float*>(planes[0]->mData);
    if (found == 2)
      interleaveTwo(to, left, static_cast<const float*>(planes[1]->mData), usable);
    else
      duplicateMono(to, left, usable);
    return true;
  }

  if (buffers == 0 || !list->mBuffers[0].mData || channels == 0) return false;
  const plat::AudioBuffer& source = list->mBuffers[0];
  usable = std::min<size_t>(usable, source.mDataByteSize / (SAMPLE_BYTES * channels));
  if (usable == 0) return false;
  float* to = out.prepare(usable * CHANNELS);
  if (!to) return false;
  const float* samples = static_cast<const float*>(source.mData);
  if (channels == CHANNELS)
    std::memcpy(to, samples, out.bytes());
  else if (channels == 1)
    duplicateMono(to, samples, usable);
  else
    firstTwoOf(to, samples, channels, usable);
  return true;
}

}  // namespace tap
