// The simulated audio source behind the stream seam: how a description's "audio" object becomes
// sample buffers, and the controls tests use to build buffers and look at streams.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../capture.h"
#include "../media.h"

namespace sim {

using nlohmann::json;

enum class SampleFormat { Float32, Float64, Int16 };

// What one application plays into the system's output: channel c carries frequencies[c] Hz (the
// list repeating) at `amplitude`. `self` stands for the capturing process's own audio.
struct SoundSource {
  int32_t pid = 0;
  bool self = false;
  std::vector<double> frequencies{440};
  double amplitude = 0.25;
};

// What one delivered buffer looks like (the per-buffer keys of the "audio" object).
struct AudioBufferSpec {
  SampleFormat format = SampleFormat::Float32;
  bool interleaved = false;
  int channels = 2;
  double sampleRate = 48000;
  long frames = 480;
  std::optional<int> nullPlane;        // buffer-list entry whose data pointer is null
  std::vector<uint32_t> shortBytes;    // bytes cut from the end of each entry's data (last value repeats)
  bool noFormat = false;               // no format description
  bool invalid = false;                // CMSampleBufferIsValid is false
  std::string signal = "sine";         // "sine" or "counter"
  std::vector<double> frequencies{440, 660, 880, 1100, 1320, 1540};
  double amplitude = 0.25;
  // With "sources": the sine signal is the mix of these applications' sounds instead of the one
  // unattributed tone above; an empty mix is silence.
  std::optional<std::vector<SoundSource>> sources;
};

// The whole source: a base buffer shape, the first buffers' overrides, pacing and stopping.
struct AudioSourceSpec {
  AudioBufferSpec base;
  std::vector<AudioBufferSpec> sequence;  // the first buffers, then `base` for ever
  bool realtime = true;
  std::optional<uint64_t> count;      // buffers delivered in all, then silence
  std::optional<uint64_t> stopAfter;  // buffers handled before the stream stops with `stopError`
  std::string stopError = "The stream was interrupted.";
  std::string recordTo;  // file the stream's filter, configuration and output are written to
};

// Reads the "audio" object; the stream's configured rate and channel count are the defaults.
// False with `error` set when a key has the wrong type or range.
bool parseAudioSource(const json& audio, const plat::SCStreamConfiguration& config, AudioSourceSpec* out,
                      std::string* error);
bool parseAudioBuffer(const json& entry, const AudioBufferSpec& base, AudioBufferSpec* out, std::string* error);

// What the stream lets through: the sources of excluded applications (matched by process id) and,
// when the configuration says so, the capturing process's own leave the mix, as on the real service.
void applyAudioFilter(AudioSourceSpec* spec, const plat::SCContentFilter& filter, const plat::SCStreamConfiguration& config);

// The values of `channel` for `frames` frames from `firstFrame` (counted from the stream's start),
// before they are stored in the buffer's format.
std::vector<double> signalValues(const AudioBufferSpec& spec, int channel, uint64_t firstFrame, size_t frames);

// One sample buffer as the service delivers it, its first frame at `firstFrame`.
std::shared_ptr<plat::CMSampleBuffer> makeSampleBuffer(const AudioBufferSpec& spec, uint64_t firstFrame);
// The same from JSON keys over the default shape, for tests. Throws std::invalid_argument on bad keys.
std::shared_ptr<plat::CMSampleBuffer> makeSampleBuffer(const json& keys, uint64_t firstFrame = 0);

// How many block buffers retained from this sample buffer's audio are not yet released.
int blockBufferRetainCount(plat::CMSampleBuffer* sampleBuffer);

// What the last stream created in this process was given, as also written to "recordTo".
struct StreamRecord {
  plat::SCContentFilter filter;
  plat::SCStreamConfiguration config;
  bool outputAdded = false;
  int outputType = -1;
  std::string queueLabel;
  bool started = false;
  uint64_t delivered = 0;  // buffers handed to the sample handler queue
  uint64_t dropped = 0;    // real-time buffers dropped because the queue was full
  bool stopped = false;
  json toJson() const;
};
std::optional<StreamRecord> lastStream();

}  // namespace sim
