// Recording the default output. The output's monitor is always recorded: it is the timeline, one
// frame for each frame the output renders, the output's own sample clock, against which silence is
// counted while nothing plays. What is heard is what the applications play, each stream after its
// own volume and mute and never after the output's, whether or not anything is left out: the
// monitor's own samples with the output's software volume divided out while nothing is left out
// and that volume is known and high enough (pulse_volume.cpp), else each stream that is not left
// out through a record of its own, mixed on the monitor's timeline (pulse_inputs.cpp). A switch
// between the two happens at one position of the timeline: frames stay whole and in place.
// Everything here runs on the loop thread or under its lock, and the stream callbacks only copy.
#include <algorithm>
#include <cmath>

#include "pulse_capture.h"

namespace plat::pulse {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that falls this far behind the monitor no longer holds the mix back.
constexpr uint32_t MAX_LAG_MS = 200;
// Silence put in for a gap in the monitor is cut at this length: past it the gap is no longer
// time the host can use, only memory.
constexpr double MAX_GAP_SECONDS = 10;

std::vector<Capture*>& g_captures = *new std::vector<Capture*>;  // live for the process

void follow(Capture* c);

void stop(Capture* c, const std::string& why) {
  if (c->stopped) return;
  if (c->starting) {
    c->startError = why;
    pa_threaded_mainloop_signal(loop(), 0);
    return;
  }
  if (c->mixer) c->mixer->flush(emitTo(c));  // what was recorded is still handed on
  c->stopped = true;
  c->settings.stopped(why);
}

// ---- Which path is heard.

// Only with nothing to leave out by name or process can the monitor, which carries every stream,
// be heard at all; the process's own streams are left out too, so the monitor is given up while
// one plays on the output.
bool monitorAllowed(const Capture* c) {
  return c->settings.excludedIds.empty() && c->settings.excludedPids.empty() && c->leftOut.empty();
}

void feedMonitor(Capture* c, const float* data, size_t frames) {
  static std::vector<float>& scratch = *new std::vector<float>;  // loop thread only
  scratch.clear();
  divideInto(scratch, data, frames, c->divisors);
  c->mixer->inputData(c->monitorId, scratch.data(), frames);
}

// Hears the monitor divided by `divisors` (or the streams' records, when empty) from timeline
// position `from` on; what the monitor brought from there on waits in `held`.
void hearFrom(Capture* c, std::vector<float> divisors, uint64_t from) {
  bool wasMonitor = c->monitorId != 0, isMonitor = !divisors.empty();
  if (wasMonitor && !isMonitor) {
    // The monitor's data ends at `from`; the streams are recorded from now on, and the time until
    // each is placed is silence.
    c->mixer->inputEnd(c->monitorId);
    c->monitorId = 0;
    // Records still finishing an earlier part of the timeline end with what they brought.
    while (!c->inputs.empty()) dropInput(c, c->inputs.begin()->first);
    pa_operation_unref(pa_context_get_sink_input_info_list(c->context, sinkInputInfo, c));
  } else if (!wasMonitor && isMonitor) {
    // The records are heard up to `from` and let go once they got there.
    for (auto& [sinkInput, in] : c->inputs) c->mixer->inputEndAt(in->mixerId, from);
    c->monitorId = c->mixer->inputAdd();
    c->mixer->inputAlign(c->monitorId, from);
  }
  c->divisors = std::move(divisors);
  if (isMonitor && !c->held.empty()) feedMonitor(c, c->held.data(), c->held.size() / c->spec.channels);
  c->held.clear();
  c->mixer->pump(emitTo(c));
  sweepInputs(c);
}

struct SinkQuery {
  Capture* capture;
  uint64_t output;  // the output it was asked about
  std::optional<std::vector<float>> divisors;
};

void sinkChanged(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<SinkQuery*>(userdata);
  Capture* c = q->capture;
  if (!eol && info) q->divisors = monitorDivisors(*info, c->channelMap);
  if (!eol) return;
  std::unique_ptr<SinkQuery> done(q);
  if (c->stopped || q->output != c->outputs || --c->pendingSink > 0) return;
  // The last answer decides; without one (the output is going away) the records are safe.
  if (!q->divisors || !monitorAllowed(c)) q->divisors.emplace();
  hearFrom(c, std::move(*q->divisors), c->heldFrom);
}

}  // namespace

void reconsider(Capture* c) {
  if (c->stopped || !c->clock || !c->mixer) return;
  // Until the answer comes, the monitor's samples wait: the new state applies to them.
  if (c->pendingSink == 0) {
    c->heldFrom = c->mixer->clock();
    c->held.clear();
  }
  auto* q = new SinkQuery{c, c->outputs, std::nullopt};
  pa_operation* op = pa_context_get_sink_info_by_index(c->context, c->sinkIndex, sinkChanged, q);
  if (!op) {
    delete q;
    if (c->pendingSink == 0) hearFrom(c, {}, c->heldFrom);
    return;
  }
  ++c->pendingSink;
  pa_operation_unref(op);
}

void deliverFrames(Capture* c, const float* data, size_t frames) {
  // Long silences go out in buffers of a usual size.
  constexpr size_t MOST = 4800;
  while (frames > 0 && !c->stopped) {
    size_t n = data ? frames : std::min(frames, MOST);
    c->settings.deliver(data, n);
    frames -= n;
  }
}

Mixer::Emit emitTo(Capture* c) {
  return [c](const float* data, size_t frames) { deliverFrames(c, data, frames); };
}

namespace {

// ---- The monitor.

void clockRead(pa_stream* s, size_t readable, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  const void* data;
  size_t bytes;
  // Only what is readable now is taken: a last peek that finds nothing would cost a system call
  // (libpulse checks the process id on every call), and later data calls again.
  while (readable > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    readable -= std::min(readable, bytes);
    size_t frames = bytes / c->frameBytes;
    Clock::time_point now = Clock::now();
    if (c->resuming && c->lastData) {
      double passed = std::chrono::duration<double>(now - *c->lastData).count();
      size_t gap = size_t(std::llround(std::min(passed, MAX_GAP_SECONDS) * c->spec.rate));
      if (gap > frames) deliverFrames(c, nullptr, gap - frames);
    }
    c->resuming = false;
    c->lastData = now;
    auto* samples = static_cast<const float*>(data);  // null: a hole, silence
    if (c->pendingSink > 0) {
      // The output's new state is being asked for, and applies to these.
      size_t at = c->held.size();
      c->held.resize(at + frames * c->spec.channels);
      if (samples) std::copy(samples, samples + frames * c->spec.channels, c->held.begin() + ptrdiff_t(at));
    } else if (c->monitorId) {
      feedMonitor(c, samples, frames);
    }
    c->mixer->clockAdvance(frames);
    c->mixer->pump(emitTo(c));
    pa_stream_drop(s);
  }
  sweepInputs(c);
}

void clockSuspended(pa_stream* s, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  if (!pa_stream_is_suspended(s))
    c->resuming = true;
  else if (c->settings.paused)
    c->settings.paused();
}

void clockState(pa_stream* s, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  if (s != c->clock) return;
  pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) {
    c->clockReady = true;
    pa_threaded_mainloop_signal(loop(), 0);
  } else if (state == PA_STREAM_FAILED) {
    if (c->starting) return stop(c, pa_strerror(pa_context_errno(c->context)));
    // The output went away while the server stays: record the default that replaces it.
    if (pa_context_get_state(c->context) == PA_CONTEXT_READY) {
      c->wantedSink.clear();
      follow(c);
    }
  }
}

void closeOutput(Capture* c) {
  if (c->mixer) c->mixer->flush(emitTo(c));
  if (c->settings.paused && !c->stopped) c->settings.paused();
  while (!c->inputs.empty()) {
    Input* in = c->inputs.begin()->second;
    c->inputs.erase(c->inputs.begin());
    releaseInput(in);
  }
  ++c->outputs;  // answers still coming about this output are ignored
  c->pendingSink = 0;
  c->held.clear();
  c->leftOut.clear();
  c->divisors.clear();
  c->monitorId = 0;
  if (c->clock) {
    pa_stream_set_state_callback(c->clock, nullptr, nullptr);
    pa_stream_set_read_callback(c->clock, nullptr, nullptr);
    pa_stream_set_suspended_callback(c->clock, nullptr, nullptr);
    if (pa_stream_get_state(c->clock) == PA_STREAM_READY) pa_stream_disconnect(c->clock);
    pa_stream_unref(c->clock);
    c->clock = nullptr;
    c->resuming = true;  // the next monitor's data comes after a gap
  }
}

void openOutput(Capture* c, const pa_sink_info* sink) {
  closeOutput(c);
  c->sinkName = sink->name;
  c->sinkIndex = sink->index;
  c->monitorName = sink->monitor_source_name ? sink->monitor_source_name : "";
  c->mixer = std::make_unique<Mixer>(c->spec.channels, c->spec.rate / 1000 * MAX_LAG_MS);
  if (monitorAllowed(c)) c->divisors = monitorDivisors(*sink, c->channelMap);
  if (!c->divisors.empty()) {
    c->monitorId = c->mixer->inputAdd();
    c->mixer->inputAlign(c->monitorId, 0);
  }
  c->clock = pa_stream_new(c->context, "nuv timeline", &c->spec, &c->channelMap);
  if (!c->clock) return stop(c, pa_strerror(pa_context_errno(c->context)));
  pa_stream_set_state_callback(c->clock, clockState, c);
  pa_stream_set_read_callback(c->clock, clockRead, c);
  pa_stream_set_suspended_callback(c->clock, clockSuspended, c);
  if (!connectRecord(c, c->clock)) return stop(c, pa_strerror(pa_context_errno(c->context)));
  // Listed either way: while the monitor is heard, to learn of streams it must not carry.
  pa_operation_unref(pa_context_get_sink_input_info_list(c->context, sinkInputInfo, c));
}

void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  if (eol < 0) return stop(c, "the sound server's default output is gone");
  if (!eol && info && !c->stopped) openOutput(c, info);
}

void serverInfo(pa_context* ctx, const pa_server_info* info, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  if (c->stopped) return;
  if (!info || !info->default_sink_name || !*info->default_sink_name)
    return stop(c, "the sound server has no output to record");
  // The output is followed once per change, however many events announce it.
  if (info->default_sink_name == c->wantedSink) return;
  c->wantedSink = info->default_sink_name;
  pa_operation_unref(pa_context_get_sink_info_by_name(ctx, info->default_sink_name, sinkInfo, c));
}

void follow(Capture* c) { pa_operation_unref(pa_context_get_server_info(c->context, serverInfo, c)); }

void subscribed(pa_context* ctx, pa_subscription_event_type_t event, uint32_t index, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  if (c->stopped) return;
  auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) follow(c);
  if (!c->clock) return;
  // The output's volume or mute may have changed.
  if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_CHANGE && index == c->sinkIndex)
    reconsider(c);
  if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
    if (c->leftOut.erase(index)) reconsider(c);
    return;
  }
  // A new stream is recorded at once, undecided until its properties come: the output renders its
  // first frames as soon as its application has written enough, which may be before they would.
  if (type == PA_SUBSCRIPTION_EVENT_NEW && c->monitorId == 0 && !c->inputs.count(index))
    attach(c, index, 0, false, false);
  pa_operation_unref(pa_context_get_sink_input_info(ctx, index, sinkInputInfo, c));
  // While the monitor is heard, a new stream may be one of this process's, which must not be: the
  // monitor waits from here until its properties (asked first, so answered first) are known.
  if (type == PA_SUBSCRIPTION_EVENT_NEW && c->monitorId && c->settings.ownPid > 0) reconsider(c);
}

void contextLost(const std::string& why) {
  for (Capture* c : g_captures) stop(c, why);
}

}  // namespace

Capture* captureStart(CaptureSettings settings, std::string* why) {
  auto* c = new Capture;
  c->settings = std::move(settings);
  c->spec.format = PA_SAMPLE_FLOAT32LE;
  c->spec.rate = c->settings.rate;
  c->spec.channels = c->settings.channels;
  c->frameBytes = pa_frame_size(&c->spec);
  pa_channel_map_init_auto(&c->channelMap, c->spec.channels, PA_CHANNEL_MAP_DEFAULT);
  onContextLost(contextLost);

  LoopLock lock;
  std::string error;
  c->context = context(&error);
  if (c->context) {
    pa_context_set_subscribe_callback(c->context, subscribed, c);
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT);
    pa_operation_unref(pa_context_subscribe(c->context, mask, nullptr, nullptr));
    follow(c);
    while (!c->clockReady && c->startError.empty()) pa_threaded_mainloop_wait(loop());
    error = c->startError;
  }
  if (!error.empty()) {
    if (why) *why = error;
    c->stopped = true;
    closeOutput(c);
    return nullptr;  // the record stays with the loop's callbacks, which see it stopped
  }
  c->starting = false;
  g_captures.push_back(c);
  return c;
}

uint64_t captureLateFrames(Capture* c) {
  LoopLock lock;
  return c && c->mixer ? c->mixer->lateFrames() : 0;
}

}  // namespace plat::pulse
