// The output's streams recorded one by one: each that is not left out through a record stream
// attached to it (pa_stream_set_monitor_stream), which carries it after its own volume and mute
// and before the output's, placed on the monitor's timeline by the server's write indexes. Used
// whenever the monitor itself cannot give back what the streams play. The stream callbacks only
// copy.
#include <algorithm>

#include "../queue.h"

#include "pulse_capture.h"

namespace plat::pulse {

namespace {

// Placements of a stream on the timeline asked of the server before the last one is taken.
constexpr int ALIGN_ROUNDS = 6;

}  // namespace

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

void sweepInputs(Capture* c) {
  std::vector<uint32_t> over;
  for (auto& [sinkInput, in] : c->inputs)
    if (!c->mixer->inputHeld(in->mixerId)) over.push_back(sinkInput);
  for (uint32_t sinkInput : over) {
    Input* in = c->inputs[sinkInput];
    c->inputs.erase(sinkInput);
    releaseInput(in);
  }
}

namespace {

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

void inputRead(pa_stream* s, size_t readable, void* userdata) {
  auto* in = static_cast<Input*>(userdata);
  Capture* c = in->capture;
  const void* data;
  size_t bytes;
  while (readable > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {  // as clockRead
    readable -= std::min(readable, bytes);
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
    std::optional<std::string> id = desktopApplicationIdOf()(pid);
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
    if (c->leftOut.erase(info->index)) reconsider(c);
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
    if (c->leftOut.insert(info->index).second) reconsider(c);  // the monitor would carry it
    return;
  }
  if (c->leftOut.erase(info->index)) reconsider(c);
  // While the monitor is heard it carries every stream: none is recorded on its own.
  if (c->monitorId) return;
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

}  // namespace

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
  in->stream = pa_stream_new(c->context, "nuv stream", &c->spec, &c->channelMap);
  if (!in->stream) {
    delete in;
    return;
  }
  pa_stream_set_monitor_stream(in->stream, sinkInput);
  pa_stream_set_state_callback(in->stream, inputState, in);
  pa_stream_set_read_callback(in->stream, inputRead, in);
  if (!connectRecord(c, in->stream)) {
    releaseInput(in);
    return;
  }
  in->mixerId = c->mixer->inputAdd();
  c->inputs[sinkInput] = in;
}
}  // namespace plat::pulse
