// Recording the default output: each of its streams that is not left out through a record stream
// attached to it (pa_stream_set_monitor_stream), mixed on the timeline of the output's monitor.
// A stream's own record carries it after its own volume and mute and before the output's, so the
// output's volume and mute never reach what is recorded, whether or not anything is left out.
// The monitor itself is recorded only as the clock: one frame for each frame the output renders,
// the output's own sample clock, against which silence is counted while no stream plays, a stream
// is corked or paused, or a new one has not yet been placed. Everything here runs on the loop
// thread or under its lock, and the stream callbacks only copy.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "../queue.h"

#include "pulse.h"

namespace plat::x11::pulse {

namespace {

using Clock = std::chrono::steady_clock;

// 25 ms fragments, the server's usual: the monitor runs at that latency unless a client asks for
// less, and the server hands data on as each pass renders it, so mixing waits on no more.
constexpr uint32_t FRAGMENT_MS = 25;
// A stream that falls this far behind the monitor no longer holds the mix back.
constexpr uint32_t MAX_LAG_MS = 200;
// Silence put in for a gap in the monitor is cut at this length: past it the gap is no longer
// time the host can use, only memory.
constexpr double MAX_GAP_SECONDS = 10;
// Placements of a stream on the timeline asked of the server before the last one is taken.
constexpr int ALIGN_ROUNDS = 6;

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

}  // namespace

struct Capture {
  CaptureSettings settings;
  pa_sample_spec spec{};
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

  // Time never shifts: after a gap in the monitor (a change of output, a suspended output) the
  // time that passed is filled with silence.
  bool resuming = false;
  std::optional<Clock::time_point> lastData;

  bool starting = true, clockReady = false, stopped = false;
  std::string startError;
};

namespace {

std::vector<Capture*>& g_captures = *new std::vector<Capture*>;  // live for the process

void follow(Capture* c);
void attach(Capture* c, uint32_t sinkInput, int32_t pid, bool decided, bool listed = true);

pa_buffer_attr recordAttributes(const Capture* c) {
  pa_buffer_attr a;
  a.maxlength = uint32_t(-1);
  a.tlength = a.prebuf = a.minreq = uint32_t(-1);
  a.fragsize = uint32_t(c->spec.rate / 1000 * FRAGMENT_MS * c->frameBytes);
  return a;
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

// ---- Streams of the output, each recorded on its own.

void releaseInput(Input* in) {
  if (in->stream) {
    pa_stream_set_state_callback(in->stream, nullptr, nullptr);
    pa_stream_set_read_callback(in->stream, nullptr, nullptr);
    if (pa_stream_get_state(in->stream) == PA_STREAM_READY) pa_stream_disconnect(in->stream);
    pa_stream_unref(in->stream);
    in->stream = nullptr;
  }
  in->gone = true;
  if (in->pendingTiming == 0) delete in;  // else the last timing answer deletes it
}

void dropInput(Capture* c, uint32_t sinkInput) {
  auto it = c->inputs.find(sinkInput);
  if (it == c->inputs.end()) return;
  Input* in = it->second;
  c->inputs.erase(it);
  if (c->mixer) {
    c->mixer->inputEnd(in->mixerId);
    c->mixer->pump(emitTo(c));
  }
  releaseInput(in);
}

void settle(Input* in) {
  Capture* c = in->capture;
  if (!in->decided || !in->placedAt || c->mixer->inputAligned(in->mixerId)) return;
  c->mixer->inputAlign(in->mixerId, uint64_t(std::max<int64_t>(*in->placedAt, 0)));
  c->mixer->pump(emitTo(c));
}

void alignAt(Input* in, int64_t firstFrame) {
  in->aligning = false;
  in->placedAt = firstFrame;
  settle(in);
}

void requestTiming(Input* in);

// Both streams get their data in the same pass of the server, so the difference of their write
// indexes is where the stream's first frame lies on the monitor's timeline. The two answers are
// read one after the other, so a pass may fall between them: the same difference twice in a row
// is taken as the placement.
void timingDone(pa_stream*, int success, void* userdata) {
  auto* in = static_cast<Input*>(userdata);
  if (!success) in->timingFailed = true;
  if (--in->pendingTiming > 0) return;
  if (in->gone) {
    delete in;
    return;
  }
  Capture* c = in->capture;
  const pa_timing_info* ct = c->clock ? pa_stream_get_timing_info(c->clock) : nullptr;
  const pa_timing_info* st = pa_stream_get_timing_info(in->stream);
  if (in->timingFailed || !ct || !st || ct->write_index_corrupt || st->write_index_corrupt) {
    // Without the server's indexes the stream is placed by arrival: it ends where the monitor is.
    uint64_t clock = c->mixer->clock();
    return alignAt(in, int64_t(clock) - int64_t(in->received));
  }
  int64_t offset = (ct->write_index - st->write_index) / int64_t(c->frameBytes);
  if ((in->lastOffset && *in->lastOffset == offset) || ++in->rounds >= ALIGN_ROUNDS) return alignAt(in, offset);
  in->lastOffset = offset;
  requestTiming(in);
}

void requestTiming(Input* in) {
  Capture* c = in->capture;
  pa_operation* a = pa_stream_update_timing_info(c->clock, timingDone, in);
  pa_operation* b = a ? pa_stream_update_timing_info(in->stream, timingDone, in) : nullptr;
  for (pa_operation* op : {a, b})
    if (op) {
      ++in->pendingTiming;
      pa_operation_unref(op);
    }
  if (!a || !b) in->timingFailed = true;
  if (in->pendingTiming == 0) alignAt(in, int64_t(c->mixer->clock()) - int64_t(in->received));
}

void inputRead(pa_stream* s, size_t, void* userdata) {
  auto* in = static_cast<Input*>(userdata);
  Capture* c = in->capture;
  const void* data;
  size_t bytes;
  while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    size_t frames = bytes / c->frameBytes;
    c->mixer->inputData(in->mixerId, static_cast<const float*>(data), frames);  // a hole is silence
    in->received += frames;
    pa_stream_drop(s);
  }
  if (!in->aligning && !c->mixer->inputAligned(in->mixerId) && in->received > 0) {
    in->aligning = true;
    requestTiming(in);
  }
  // Mixed when the monitor's next piece comes, once per pass of the output rather than once per
  // stream; a piece that comes after the monitor's of the same pass waits for the next pass.
}

void inputState(pa_stream* s, void* userdata) {
  auto* in = static_cast<Input*>(userdata);
  pa_stream_state_t state = pa_stream_get_state(s);
  // The stream ended or was moved to another output (which kills what records it).
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) dropInput(in->capture, in->sinkInput);
}

// The application id of a process may need the X server and /proc, so it is looked up off the
// loop thread, once per process; the streams of that process wait unmixed meanwhile.
WorkQueue& lookups() {
  static WorkQueue* queue = new WorkQueue("nuv.pulse.ids", WorkQueue::Serial);
  return *queue;
}

void decided(Capture* c, int32_t pid) {
  const std::optional<std::string>& id = c->applicationIds[pid];
  bool excluded = id && c->settings.excludedIds.count(*id);
  std::vector<uint32_t> dropped;
  for (auto& [sinkInput, in] : c->inputs) {
    if (!in->listed || in->decided || in->pid != pid) continue;
    if (excluded) {
      dropped.push_back(sinkInput);
    } else {
      in->decided = true;
      settle(in);
    }
  }
  for (uint32_t sinkInput : dropped) dropInput(c, sinkInput);  // its data was never mixed
}

void lookUp(Capture* c, int32_t pid) {
  if (!c->asking.insert(pid).second) return;
  lookups().async([c, pid] {
    std::optional<std::string> id = applicationIdOfPid(pid);
    LoopLock lock;
    c->asking.erase(pid);
    c->applicationIds[pid] = id;
    if (!c->stopped) decided(c, pid);
  });
}

void consider(Capture* c, const pa_sink_input_info* info) {
  if (c->stopped) return;
  auto known = c->inputs.find(info->index);
  Input* in = known == c->inputs.end() ? nullptr : known->second;
  if (info->sink != c->sinkIndex) {
    if (in) dropInput(c, info->index);  // announced on another output, or moved away
    return;
  }
  StreamFacts facts = factsOf(info->proplist);
  std::optional<bool> excluded =
      excludedByProperties(facts, c->settings.excludedIds, c->settings.excludedPids, c->settings.ownPid);
  if (!excluded) {
    auto cached = c->applicationIds.find(*facts.processId);
    if (cached != c->applicationIds.end()) excluded = cached->second && c->settings.excludedIds.count(*cached->second);
  }
  if (excluded == true) {
    if (in) dropInput(c, info->index);  // its data was never mixed, or its properties changed
    return;
  }
  if (!in) {
    attach(c, info->index, facts.processId.value_or(0), excluded.has_value());
  } else if (!in->listed) {
    in->listed = true;
    in->pid = facts.processId.value_or(0);
    in->decided = excluded.has_value();
    settle(in);
  }
  if (!excluded) lookUp(c, *facts.processId);
}

void sinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  if (!eol && info) consider(static_cast<Capture*>(userdata), info);
}

void attach(Capture* c, uint32_t sinkInput, int32_t pid, bool decided, bool listed) {
  auto* in = new Input;
  in->capture = c;
  in->sinkInput = sinkInput;
  in->pid = pid;
  in->listed = listed;
  in->decided = decided;
  in->stream = pa_stream_new(c->context, "nuv stream", &c->spec, nullptr);
  if (!in->stream) {
    delete in;
    return;
  }
  pa_stream_set_monitor_stream(in->stream, sinkInput);
  pa_stream_set_state_callback(in->stream, inputState, in);
  pa_stream_set_read_callback(in->stream, inputRead, in);
  pa_buffer_attr attr = recordAttributes(c);
  auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(in->stream, c->monitorName.c_str(), &attr, flags) < 0) {
    releaseInput(in);
    return;
  }
  in->mixerId = c->mixer->inputAdd();
  c->inputs[sinkInput] = in;
}

// ---- The monitor.

void clockRead(pa_stream* s, size_t, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  const void* data;
  size_t bytes;
  while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    size_t frames = bytes / c->frameBytes;
    Clock::time_point now = Clock::now();
    if (c->resuming && c->lastData) {
      double passed = std::chrono::duration<double>(now - *c->lastData).count();
      size_t gap = size_t(std::llround(std::min(passed, MAX_GAP_SECONDS) * c->spec.rate));
      if (gap > frames) deliverFrames(c, nullptr, gap - frames);
    }
    c->resuming = false;
    c->lastData = now;
    c->mixer->clockAdvance(frames);  // the monitor's samples themselves are not used
    c->mixer->pump(emitTo(c));
    pa_stream_drop(s);
  }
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
  c->clock = pa_stream_new(c->context, "nuv timeline", &c->spec, nullptr);
  if (!c->clock) return stop(c, pa_strerror(pa_context_errno(c->context)));
  pa_stream_set_state_callback(c->clock, clockState, c);
  pa_stream_set_read_callback(c->clock, clockRead, c);
  pa_stream_set_suspended_callback(c->clock, clockSuspended, c);
  pa_buffer_attr attr = recordAttributes(c);
  auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(c->clock, c->monitorName.c_str(), &attr, flags) < 0)
    return stop(c, pa_strerror(pa_context_errno(c->context)));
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
  if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT || type == PA_SUBSCRIPTION_EVENT_REMOVE || !c->clock) return;
  // A new stream is recorded at once, undecided until its properties come: the output renders its
  // first frames as soon as its application has written enough, which may be before they would.
  if (type == PA_SUBSCRIPTION_EVENT_NEW && !c->inputs.count(index)) attach(c, index, 0, false, false);
  pa_operation_unref(pa_context_get_sink_input_info(ctx, index, sinkInputInfo, c));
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
  onContextLost(contextLost);

  LoopLock lock;
  std::string error;
  c->context = context(&error);
  if (c->context) {
    pa_context_set_subscribe_callback(c->context, subscribed, c);
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT);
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

}  // namespace plat::x11::pulse
