// Conversion of one capture buffer into interleaved stereo float samples.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NUV_AUDIO_AVX 1
#endif

#include "tap.h"

namespace tap {
namespace {

constexpr size_t SAMPLE_BYTES = sizeof(float);
constexpr uint32_t INLINE_BUFFERS = 8;

// The per-frame loops run in blocks of 8 so that g++ -O2 vectorises them without a run-time
// alias check (__restrict) or a tail it would not pay for.
void interleaveTwoPortable(float* __restrict out, const float* __restrict left, const float* __restrict right,
                           size_t frames) {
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

#ifdef NUV_AUDIO_AVX
// Eight frames a step in 256-bit registers: twice what the baseline's 128-bit vectors do, and
// every Mac that runs the helper has AVX. Chosen at run time, so the build needs no -mavx.
__attribute__((target("avx"))) void interleaveTwoAvx(float* __restrict out, const float* __restrict left,
                                                     const float* __restrict right, size_t frames) {
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    __m256 l = _mm256_loadu_ps(left + i), r = _mm256_loadu_ps(right + i);
    __m256 lo = _mm256_unpacklo_ps(l, r);  // l0 r0 l1 r1 | l4 r4 l5 r5
    __m256 hi = _mm256_unpackhi_ps(l, r);  // l2 r2 l3 r3 | l6 r6 l7 r7
    _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  for (; i < frames; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

using InterleaveTwo = void (*)(float*, const float*, const float*, size_t);
const InterleaveTwo interleaveTwo = [] {
  __builtin_cpu_init();  // this runs among the static initialisers, perhaps before the library's own
  return __builtin_cpu_supports("avx") ? interleaveTwoAvx : interleaveTwoPortable;
}();
#else
constexpr auto interleaveTwo = interleaveTwoPortable;
#endif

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
  plat::CMBlockBuffer* take() { return std::exchange(block, nullptr); }
};

// Planar: `left` and `right` may be the same plane (mono). Frames a plane does not hold are silent.
bool fromPlanes(const plat::AudioBuffer& left, const plat::AudioBuffer& right, size_t frames, Samples& out) {
  float* to = out.prepare(frames * CHANNELS);
  if (!to) return false;
  const float* l = static_cast<const float*>(left.mData);
  const float* r = static_cast<const float*>(right.mData);
  const size_t haveLeft = std::min<size_t>(frames, left.mDataByteSize / SAMPLE_BYTES);
  const size_t haveRight = std::min<size_t>(frames, right.mDataByteSize / SAMPLE_BYTES);
  const size_t both = std::min(haveLeft, haveRight);
  interleaveTwo(to, l, r, both);
  for (size_t i = both; i < frames; ++i) {
    to[2 * i] = i < haveLeft ? l[i] : 0.0f;
    to[2 * i + 1] = i < haveRight ? r[i] : 0.0f;
  }
  return true;
}

// Interleaved with `channels` per frame, not stereo or not whole. Samples the data does not hold
// (a frame cut short included) are silent.
bool fromInterleaved(const plat::AudioBuffer& source, size_t channels, size_t frames, Samples& out) {
  float* to = out.prepare(frames * CHANNELS);
  if (!to) return false;
  const float* s = static_cast<const float*>(source.mData);
  const size_t have = source.mDataByteSize / SAMPLE_BYTES;
  const size_t whole = std::min(frames, have / channels);
  if (channels == 1)
    interleaveTwo(to, s, s, whole);
  else if (channels == 2)
    std::memcpy(to, s, whole * CHANNELS * SAMPLE_BYTES);
  else
    firstTwoOf(to, s, channels, whole);
  const size_t rightChannel = channels >= 2 ? 1 : 0;
  for (size_t i = whole; i < frames; ++i) {
    to[2 * i] = i * channels < have ? s[i * channels] : 0.0f;
    to[2 * i + 1] = i * channels + rightChannel < have ? s[i * channels + rightChannel] : 0.0f;
  }
  return true;
}

}  // namespace

float* Samples::prepare(size_t count) {
  clear();
  if (count > capacity_) {
    // Every sample is written by the conversion, so new storage is left uninitialised.
    storage_.reset(new (std::nothrow) float[count]);
    capacity_ = storage_ ? count : 0;
  }
  data_ = storage_.get();
  count_ = data_ ? count : 0;
  return storage_.get();
}

void Samples::borrow(const float* samples, size_t count, plat::CMBlockBuffer* block) {
  clear();
  data_ = samples;
  count_ = count;
  held_ = block;
}

void Samples::clear() {
  plat::blockBufferRelease(std::exchange(held_, nullptr));
  data_ = nullptr;
  count_ = 0;
}

bool interleavedFloat32(plat::CMSampleBuffer* sampleBuffer, Samples& out) {
  out.clear();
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

  if (flags & plat::kAudioFormatFlagIsNonInterleaved) {
    const plat::AudioBuffer* planes[2] = {nullptr, nullptr};
    uint32_t found = 0;
    for (uint32_t i = 0; i < buffers && found < 2; ++i)
      if (list->mBuffers[i].mData) planes[found++] = &list->mBuffers[i];
    if (found == 0) return false;
    return fromPlanes(*planes[0], *planes[found - 1], size_t(frames), out);
  }

  if (buffers == 0 || !list->mBuffers[0].mData || channels == 0) return false;
  const plat::AudioBuffer& source = list->mBuffers[0];
  const size_t samples = size_t(frames) * CHANNELS;
  if (channels == CHANNELS && source.mDataByteSize >= samples * SAMPLE_BYTES) {
    // Already what we write: pass the source's memory on instead of copying it.
    out.borrow(static_cast<const float*>(source.mData), samples, retained.take());
    return true;
  }
  return fromInterleaved(source, channels, size_t(frames), out);
}

}  // namespace tap
