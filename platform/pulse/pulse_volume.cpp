// The output's monitor carries the mix of its streams, each after its own volume and mute, times
// the output's software volume (and silence while the output is muted). Dividing that volume out
// gives back what the per-stream records would mix, at the cost of one record stream however many
// streams play. Only where the division is exact enough is it used.
#include <algorithm>

#include "pulse_capture.h"

namespace plat::pulse {

namespace {

// The lowest software volume (linear) that is divided out. Below it the monitor's own rounding
// would come back amplified: a float output keeps 24 bits at any level, so only the far end is
// cut; a 16-bit output loses a bit for each halving, and at 1/8 its rounding comes back at about
// -72 dB of full scale. Outputs of 8 bits or companded samples are never divided.
double volumeFloor(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return 1e-3;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return 1.0 / 8;
    default:
      return 2;  // never
  }
}

}  // namespace

std::vector<float> monitorDivisors(const pa_sink_info& sink, const pa_channel_map& recorded) {
  // Muted (in software or hardware, the server silences the monitor either way): nothing to divide.
  if (sink.mute) return {};
  // With volume in hardware the monitor holds only the software part that the hardware could not
  // do, which the server does not tell its clients.
  if (sink.flags & PA_SINK_HW_VOLUME_CTRL) return {};
  const pa_cvolume& v = sink.volume;
  if (!pa_cvolume_valid(&v) || v.channels == 0) return {};
  const double floor = volumeFloor(sink.sample_spec.format);
  std::vector<float> linear;
  for (unsigned i = 0; i < v.channels; ++i) {
    // As the server computes the factor it multiplies float samples by.
    linear.push_back(float(pa_sw_volume_to_linear(v.values[i])));
    if (linear.back() < floor) return {};
  }
  // One factor for all channels survives any remixing to the recorded channels; different ones
  // only where each recorded channel is one of the output's.
  if (std::all_of(linear.begin(), linear.end(), [&](float f) { return f == linear[0]; }))
    return std::vector<float>(recorded.channels, linear[0]);
  if (!pa_channel_map_equal(&sink.channel_map, &recorded) || v.channels != recorded.channels) return {};
  return linear;
}

void divideInto(std::vector<float>& out, const float* data, size_t frames, const std::vector<float>& divisors) {
  const size_t channels = divisors.size(), at = out.size();
  out.resize(at + frames * channels);
  float* dst = out.data() + at;
  if (!data) return;  // a hole in the monitor: silence
  for (size_t f = 0; f < frames; ++f)
    for (size_t ch = 0; ch < channels; ++ch) dst[f * channels + ch] = data[f * channels + ch] / divisors[ch];
}

}  // namespace plat::pulse
