// nuv-audio-tap: the system's audio output as raw interleaved float PCM on standard output,
// status lines on standard error, stopped by closing standard input.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/capture.h"
#include "platform/media.h"

namespace tap {

constexpr int SAMPLE_RATE = 48000;
constexpr int CHANNELS = 2;

// Bundle identifiers of applications whose audio is left out; filled once from the command line.
extern std::set<std::string> excludedBundleIds;

// Every "--exclude" takes the next argument whole as a bundle identifier; anything else is dropped.
std::set<std::string> parseArguments(std::vector<std::string> args);

// Interleaved samples of one converted buffer, CHANNELS per frame: either in storage of their own,
// kept from buffer to buffer and only grown so that a steady stream converts without allocating,
// or, for a source that is already what we write, the source's own memory, whose block buffer is
// held until clear() or the next conversion.
class Samples {
 public:
  Samples() = default;
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;
  ~Samples() { clear(); }
  // Room for `count` samples in our own storage, left uninitialised; null when the memory cannot be had.
  float* prepare(size_t count);
  // `count` samples at `samples`, which `block` keeps alive; takes over one retain of `block`.
  void borrow(const float* samples, size_t count, plat::CMBlockBuffer* block);
  // Lets go of a borrowed block buffer; the samples are gone.
  void clear();
  const float* data() const { return data_; }
  size_t count() const { return count_; }
  size_t bytes() const { return count_ * sizeof(float); }

 private:
  std::unique_ptr<float[]> storage_;
  size_t capacity_ = 0;
  const float* data_ = nullptr;
  size_t count_ = 0;
  plat::CMBlockBuffer* held_ = nullptr;
};

// 32-bit float sources, interleaved or planar, of any channel count, become interleaved stereo in
// `out`, always exactly the buffer's frame count: what a buffer's data lacks against its sample
// count is silence, so nothing after it shifts. Any other buffer gives false. Never reads past a
// buffer's mDataByteSize.
bool interleavedFloat32(plat::CMSampleBuffer* sampleBuffer, Samples& out);

// The stream's audio output and delegate. Buffers arrive one at a time on the sample queue,
// which alone touches `announcedReady` and writes `out`.
class AudioSink : public plat::SCStreamOutput, public plat::SCStreamDelegate {
 public:
  explicit AudioSink(int out = 1) : out(out) {}
  void streamDidOutputSampleBuffer(plat::SCStream* stream, plat::CMSampleBuffer* sampleBuffer,
                                   plat::SCStreamOutputType type) override;
  void streamDidStopWithError(plat::SCStream* stream, const plat::SCError& error) override;

 private:
  int out;
  bool announcedReady = false;
  Samples pcm;  // reused for every buffer
};

// Writes all of `data`, however many calls it takes; false when the descriptor fails.
bool writeAll(int fd, const void* data, size_t size);

// One compact JSON line on standard error in one write; nothing when it cannot be serialised.
void emit(const nlohmann::json& object);
// Emits an error event and ends the process with status 1.
[[noreturn]] void fail(const std::string& message);
// The same for a failure of the capture service: the event also carries the service's error
// domain and code, which say what happened in any language.
[[noreturn]] void fail(const std::string& message, const plat::SCError& cause);

// Exits with status 0 when standard input ends; runs on a thread of its own.
void startInputWatcher();
// Sets the capture up and then keeps it alive; never returns.
[[noreturn]] void run();

}  // namespace tap
