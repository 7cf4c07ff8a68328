// What the capture of the default output keeps, shared by the files that record it: the monitor
// (pulse_capture.cpp), the per-stream records (pulse_inputs.cpp) and the output's volume
// (pulse_volume.cpp). Everything here is touched on the loop thread or under its lock.
#pragma once
#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pulse.h"

namespace plat::pulse {

// 25 ms fragments, the server's usual: the monitor runs at that latency unless a client asks for
// less, and the server hands data on as each pass renders it, so mixing waits on no more.
constexpr uint32_t FRAGMENT_MS = 25;

// One stream of the output recorded through its own record stream.
struct Input {
  Capture* capture = nullptr;
  uint32_t sinkInput = PA_INVALID_INDEX;
  pa_stream* stream = nullptr;
  int mixerId = 0;
  int32_t pid = 0;        // application.process.id, 0 when not given
  uint64_t received = 0;  // frames
  // Mixed only once it is placed on the timeline and known not to be excluded; until then its
  // data waits and holds the mix back (by the largest lag at most). A stream is attached as soon
  // as the server announces it, before its properties are read (`listed`), so that its record
  // starts before the output renders its first frame.
  std::optional<int64_t> placedAt;
  bool listed = true, decided = true;
  bool aligning = false, gone = false, timingFailed = false;
  int pendingTiming = 0, rounds = 0;
  std::optional<int64_t> lastOffset;
};

struct Capture {
  CaptureSettings settings;
  pa_sample_spec spec{};
  pa_channel_map channelMap{};  // of what is recorded
  size_t frameBytes = 0;
  pa_context* context = nullptr;

  // The output followed: the default sink and its monitor.
  std::string sinkName, monitorName;
  std::string wantedSink;  // asked for, maybe not yet open
  uint32_t sinkIndex = PA_INVALID_INDEX;
  pa_stream* clock = nullptr;  // the monitor: the timeline of the mix
  std::unique_ptr<Mixer> mixer;
  std::map<uint32_t, Input*> inputs;  // by sink input
  std::map<int32_t, std::optional<std::string>> applicationIds;  // by process, asked once
  std::set<int32_t> asking;  // processes whose application id is being looked up

  // The monitor path: while nothing is excluded, the output's software volume is known and high
  // enough, the monitor's own samples are heard, divided by that volume, in place of the streams'
  // records. `divisors` per recorded channel; empty while the streams are recorded one by one.
  std::vector<float> divisors;
  int monitorId = 0;  // the monitor's input to the mixer while it is heard
  // Streams of the output that are left out: while there is one, the streams are recorded.
  std::set<uint32_t> leftOut;
  // While the output's new state is asked for, the monitor's samples from `heldFrom` on wait in
  // `held`, undivided, and the new state applies from there.
  int pendingSink = 0;
  uint64_t outputs = 0;  // counts the outputs opened, so that answers about an earlier one are ignored
  uint64_t heldFrom = 0;
  std::vector<float> held;

  // Time never shifts: after a gap in the monitor (a change of output, a suspended output) the
  // time that passed is filled with silence.
  bool resuming = false;
  std::optional<std::chrono::steady_clock::time_point> lastData;

  bool starting = true, clockReady = false, stopped = false;
  std::string startError;
};

// Connects `s` (a record stream of this capture) to the output's monitor at the capture's
// fragment size, staying on that output; false when the server refuses.
inline bool connectRecord(const Capture* c, pa_stream* s) {
  pa_buffer_attr a;
  a.maxlength = uint32_t(-1);
  a.tlength = a.prebuf = a.minreq = uint32_t(-1);
  a.fragsize = uint32_t(c->spec.rate / 1000 * FRAGMENT_MS * c->frameBytes);
  return pa_stream_connect_record(s, c->monitorName.c_str(), &a,
                                  pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) == 0;
}

// pulse_capture.cpp
void deliverFrames(Capture* c, const float* data, size_t frames);
Mixer::Emit emitTo(Capture* c);
// The output's state or its streams changed in a way that may change which path is heard.
void reconsider(Capture* c);

// pulse_inputs.cpp
void attach(Capture* c, uint32_t sinkInput, int32_t pid, bool decided, bool listed = true);
void dropInput(Capture* c, uint32_t sinkInput);
void releaseInput(Input* in);
// Lets go of the records the mixer no longer needs (their part of the timeline is over).
void sweepInputs(Capture* c);
void sinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata);

// pulse_volume.cpp
// What undoes the output's software volume in its monitor, per recorded channel; empty when the
// monitor cannot give back what the streams play (muted, volume in hardware, too low).
std::vector<float> monitorDivisors(const pa_sink_info& sink, const pa_channel_map& recorded);
// Appends `frames` of `data` divided by `divisors` (one per channel) to `out`.
void divideInto(std::vector<float>& out, const float* data, size_t frames, const std::vector<float>& divisors);

}  // namespace plat::pulse
