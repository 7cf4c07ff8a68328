// Simulated CoreMedia sample buffers: audio in a chosen layout, each plane its own allocation of
// exactly its byte size so that a read past a plane's end is a real overrun.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "../lib/lib.h"
#include "audio_sim.h"

namespace sim {
namespace {

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

template <class T>
bool readNumber(const json& j, const char* key, T lo, T hi, T* out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_number()) return fail(error, std::string(key) + " must be a number");
  double v = it->get<double>();
  if (!(v >= double(lo) && v <= double(hi)))
    return fail(error, std::string(key) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  *out = static_cast<T>(v);
  return true;
}

bool readBool(const json& j, const char* key, bool* out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) return fail(error, std::string(key) + " must be true or false");
  *out = it->get<bool>();
  return true;
}

size_t bytesPerSample(SampleFormat f) {
  switch (f) {
    case SampleFormat::Float32: return 4;
    case SampleFormat::Float64: return 8;
    case SampleFormat::Int16: return 2;
  }
  return 4;
}

void store(uint8_t* at, SampleFormat f, bool counter, double v) {
  switch (f) {
    case SampleFormat::Float32: {
      float s = static_cast<float>(v);
      std::memcpy(at, &s, 4);
      break;
    }
    case SampleFormat::Float64: std::memcpy(at, &v, 8); break;
    case SampleFormat::Int16: {
      int16_t s = counter ? int16_t(v) : int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
      std::memcpy(at, &s, 2);
      break;
    }
  }
}

bool parseFrequencies(const json& j, std::vector<double>* out, std::string* error) {
  auto it = j.find("frequencies");
  if (it == j.end()) return true;
  if (!it->is_array() || it->empty()) return fail(error, "frequencies must be a list of numbers");
  out->clear();
  for (auto& v : *it) {
    if (!v.is_number()) return fail(error, "frequencies must be a list of numbers");
    out->push_back(v.get<double>());
  }
  return true;
}

bool parseSources(const json& list, std::vector<SoundSource>* out, std::string* error) {
  const char* shape = "sources must be a list of {\"pid\": <number> or \"self\", \"frequencies\", \"amplitude\"}";
  if (!list.is_array()) return fail(error, shape);
  out->clear();
  for (auto& j : list) {
    if (!j.is_object()) return fail(error, shape);
    SoundSource s;
    auto pid = j.find("pid");
    if (pid != j.end() && pid->is_string() && *pid == "self")
      s.self = true;
    else if (pid != j.end() && pid->is_number_integer() && pid->get<int64_t>() >= INT32_MIN && pid->get<int64_t>() <= INT32_MAX)
      s.pid = pid->get<int32_t>();
    else
      return fail(error, shape);
    if (!parseFrequencies(j, &s.frequencies, error) || !readNumber(j, "amplitude", 0.0, 1.0, &s.amplitude, error))
      return false;
    out->push_back(std::move(s));
  }
  return true;
}

// One sine from `firstFrame` on, added into `out`. A rotating phasor, started exactly at each
// buffer, costs one sin/cos pair per buffer instead of one per sample: the simulated service
// should not weigh on the helper's CPU figures.
void addSine(std::vector<double>& out, double frequency, double amplitude, double sampleRate, uint64_t firstFrame) {
  double start = 2 * std::numbers::pi * std::fmod(frequency * double(firstFrame) / sampleRate, 1.0);
  double step = 2 * std::numbers::pi * frequency / sampleRate;
  double re = std::cos(start), im = std::sin(start), stepRe = std::cos(step), stepIm = std::sin(step);
  for (double& v : out) {
    v += amplitude * im;
    double next = re * stepRe - im * stepIm;
    im = re * stepIm + im * stepRe;
    re = next;
  }
}

}  // namespace

bool parseAudioBuffer(const json& j, const AudioBufferSpec& base, AudioBufferSpec* out, std::string* error) {
  if (!j.is_object()) return fail(error, "a buffer description must be an object");
  AudioBufferSpec s = base;
  if (auto it = j.find("format"); it != j.end()) {
    std::string f = it->is_string() ? it->get<std::string>() : "";
    if (f == "float32")
      s.format = SampleFormat::Float32;
    else if (f == "float64")
      s.format = SampleFormat::Float64;
    else if (f == "int16")
      s.format = SampleFormat::Int16;
    else
      return fail(error, "format must be \"float32\", \"float64\" or \"int16\"");
  }
  if (!readBool(j, "interleaved", &s.interleaved, error) || !readNumber(j, "channels", 1, 16, &s.channels, error) ||
      !readNumber(j, "sampleRate", 1.0, 384000.0, &s.sampleRate, error) ||
      !readNumber(j, "frames", 0L, 1L << 20, &s.frames, error) || !readBool(j, "noFormat", &s.noFormat, error) ||
      !readBool(j, "invalid", &s.invalid, error) || !readNumber(j, "amplitude", 0.0, 1.0, &s.amplitude, error))
    return false;
  if (auto it = j.find("nullPlane"); it != j.end()) {
    if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 15)
      return fail(error, "nullPlane must be a buffer index from 0 to 15");
    s.nullPlane = it->get<int>();
  }
  if (auto it = j.find("shortBytes"); it != j.end()) {
    json list = it->is_array() ? *it : json::array({*it});
    s.shortBytes.clear();
    for (auto& v : list) {
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > UINT32_MAX)
        return fail(error, "shortBytes must be a byte count or a list of them");
      s.shortBytes.push_back(v.get<uint32_t>());
    }
  }
  if (auto it = j.find("signal"); it != j.end()) {
    if (!it->is_string() || (*it != "sine" && *it != "counter")) return fail(error, "signal must be \"sine\" or \"counter\"");
    s.signal = it->get<std::string>();
  }
  if (!parseFrequencies(j, &s.frequencies, error)) return false;
  if (auto it = j.find("sources"); it != j.end()) {
    s.sources.emplace();
    if (!parseSources(*it, &*s.sources, error)) return false;
  }
  *out = std::move(s);
  return true;
}

bool parseAudioSource(const json& j, const plat::SCStreamConfiguration& config, AudioSourceSpec* out,
                      std::string* error) {
  if (!j.is_object()) return fail(error, "audio must be an object");
  AudioSourceSpec s;
  // The service delivers what the stream was configured for unless the description says otherwise.
  s.base.sampleRate = config.sampleRate > 0 ? config.sampleRate : 48000;
  s.base.channels = std::clamp(config.channelCount, 1, 16);
  if (!parseAudioBuffer(j, s.base, &s.base, error)) return false;
  if (auto it = j.find("pacing"); it != j.end()) {
    if (!it->is_string() || (*it != "realtime" && *it != "fast")) return fail(error, "pacing must be \"realtime\" or \"fast\"");
    s.realtime = *it == "realtime";
  }
  uint64_t n = 0;
  if (j.contains("count")) {
    if (!readNumber(j, "count", uint64_t(0), uint64_t(1) << 40, &n, error)) return false;
    s.count = n;
  }
  if (j.contains("stopAfter")) {
    if (!readNumber(j, "stopAfter", uint64_t(0), uint64_t(1) << 40, &n, error)) return false;
    s.stopAfter = n;
  }
  if (auto it = j.find("stopError"); it != j.end()) {
    if (!it->is_string()) return fail(error, "stopError must be a string");
    s.stopError = it->get<std::string>();
  }
  if (auto it = j.find("recordTo"); it != j.end()) {
    if (!it->is_string()) return fail(error, "recordTo must be a path");
    s.recordTo = it->get<std::string>();
  }
  if (auto it = j.find("sequence"); it != j.end()) {
    if (!it->is_array()) return fail(error, "sequence must be a list of buffer descriptions");
    for (auto& entry : *it) {
      AudioBufferSpec b;
      if (!parseAudioBuffer(entry, s.base, &b, error)) return false;
      s.sequence.push_back(std::move(b));
    }
  }
  *out = std::move(s);
  return true;
}

std::vector<double> signalValues(const AudioBufferSpec& spec, int channel, uint64_t firstFrame, size_t frames) {
  std::vector<double> out(frames);
  if (spec.signal == "counter") {
    // Exact in every format, so tests can check each sample and spot a lost or shifted frame.
    for (size_t i = 0; i < frames; ++i) {
      uint64_t n = firstFrame + i;
      out[i] = spec.format == SampleFormat::Int16 ? double((n % 4096) * 8 + uint64_t(channel))
                                                  : double(n % 65536) + channel / 8.0;
    }
    return out;
  }
  if (!spec.sources) {
    addSine(out, spec.frequencies[size_t(channel) % spec.frequencies.size()], spec.amplitude, spec.sampleRate,
            firstFrame);
    return out;
  }
  for (const SoundSource& s : *spec.sources)
    addSine(out, s.frequencies[size_t(channel) % s.frequencies.size()], s.amplitude, spec.sampleRate, firstFrame);
  return out;
}

void applyAudioFilter(AudioSourceSpec* spec, const plat::SCContentFilter& filter,
                      const plat::SCStreamConfiguration& config) {
  auto audible = [&](const SoundSource& s) {
    if (s.self) return !config.excludesCurrentProcessAudio;
    for (const auto& app : filter.excludingApplications)
      if (app.processID == s.pid) return false;
    return true;
  };
  auto keep = [&](AudioBufferSpec& b) {
    if (b.sources) std::erase_if(*b.sources, [&](const SoundSource& s) { return !audible(s); });
  };
  keep(spec->base);
  for (auto& b : spec->sequence) keep(b);
}

std::shared_ptr<plat::CMSampleBuffer> makeSampleBuffer(const AudioBufferSpec& spec, uint64_t firstFrame) {
  auto buf = std::make_shared<plat::lib::SampleBuffer>();
  buf->valid = !spec.invalid;
  buf->numSamples = spec.frames;
  size_t bytes = bytesPerSample(spec.format);
  if (!spec.noFormat) {
    plat::AudioStreamBasicDescription a;
    a.mSampleRate = spec.sampleRate;
    a.mFormatID = plat::kAudioFormatLinearPCM;
    a.mFormatFlags = (spec.format == SampleFormat::Int16 ? plat::kAudioFormatFlagIsSignedInteger
                                                         : plat::kAudioFormatFlagIsFloat) |
                     plat::kAudioFormatFlagIsPacked | (spec.interleaved ? 0 : plat::kAudioFormatFlagIsNonInterleaved);
    a.mBytesPerFrame = uint32_t(bytes * (spec.interleaved ? spec.channels : 1));
    a.mBytesPerPacket = a.mBytesPerFrame;
    a.mFramesPerPacket = 1;
    a.mChannelsPerFrame = uint32_t(spec.channels);
    a.mBitsPerChannel = uint32_t(bytes * 8);
    buf->format.emplace();
    buf->format->asbd = a;
  }
  auto* block = new plat::lib::BlockBuffer;
  int planes = spec.interleaved ? 1 : spec.channels;
  block->channelsPerPlane = spec.interleaved ? uint32_t(spec.channels) : 1;
  size_t frames = size_t(spec.frames);
  std::vector<std::vector<double>> values;
  for (int c = 0; c < spec.channels; ++c) values.push_back(signalValues(spec, c, firstFrame, frames));
  const bool counter = spec.signal == "counter";
  for (int p = 0; p < planes; ++p) {
    size_t full = frames * bytes * block->channelsPerPlane;
    uint32_t cut = spec.shortBytes.empty() ? 0 : spec.shortBytes[std::min(size_t(p), spec.shortBytes.size() - 1)];
    uint32_t size = uint32_t(full - std::min<size_t>(cut, full));
    block->sizes.push_back(size);
    if (spec.nullPlane && *spec.nullPlane == p) {
      block->planes.emplace_back();
      continue;
    }
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    for (size_t i = 0; i < frames; ++i)
      for (uint32_t c = 0; c < block->channelsPerPlane; ++c) {
        size_t at = (i * block->channelsPerPlane + c) * bytes;
        if (at + bytes > size) break;
        store(data.get() + at, spec.format, counter, values[spec.interleaved ? c : uint32_t(p)][i]);
      }
    block->planes.push_back(std::move(data));
  }
  buf->block = block;
  return buf;
}

std::shared_ptr<plat::CMSampleBuffer> makeSampleBuffer(const json& keys, uint64_t firstFrame) {
  AudioBufferSpec spec;
  std::string error;
  if (!parseAudioBuffer(keys, AudioBufferSpec{}, &spec, &error)) throw std::invalid_argument(error);
  return makeSampleBuffer(spec, firstFrame);
}

int blockBufferRetainCount(plat::CMSampleBuffer* sampleBuffer) {
  auto* buffer = static_cast<plat::lib::SampleBuffer*>(sampleBuffer);
  return buffer && buffer->block ? buffer->block->refs.load() - 1 : 0;
}

}  // namespace sim

