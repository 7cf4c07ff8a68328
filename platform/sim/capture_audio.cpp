// Simulated stream of the screen-capture service: audio sample buffers on the caller's queue.
//
// The desktop description's "audio" object chooses the source. Every key is optional:
//   format       "float32" (default), "float64" or "int16"
//   interleaved  false (default: one buffer per channel, as the real service delivers) or true
//   channels     1 to 16; default the stream's configured channel count
//   sampleRate   Hz written into the format; default the configured sample rate
//   frames       frames per buffer, default 480 (10 ms at 48000 Hz); 0 gives zero-sample buffers
//   signal       "sine" (default: channel c carries frequencies[c] Hz at `amplitude`) or "counter"
//                (channel c at frame n holds n % 65536 + c / 8; in int16 (n % 4096) * 8 + c), exact values
//                that show a lost or shifted frame; n counts frames from the start of the stream
//   frequencies  Hz per channel, default [440, 660, 880, 1100, 1320, 1540]; amplitude, default 0.25
//   sources      what applications play: a list of {"pid": <number> or "self", "frequencies", "amplitude"}
//                (one sine per channel, the frequencies repeating; default [440] at 0.25). The sine signal
//                is then their mix instead of the one tone above. A source whose pid the content filter
//                excludes is left out, and so is "self" (the capturing process) when the configuration
//                excludes the current process's audio; with every source left out the stream is silent
//   nullPlane    index of the buffer-list entry whose data pointer is null
//   shortBytes   bytes missing from the end of each entry's data, so its mDataByteSize is shorter than the
//                sample count claims: a number for every entry, or a list (one per entry, the last repeating)
//   noFormat     true: the buffers carry no format description
//   invalid      true: the buffers are not valid (CMSampleBufferIsValid is false)
//   sequence     a list of objects with the keys above that override them for the first buffers, in turn
//   pacing       "realtime" (default: each buffer when its duration has passed; buffers are dropped while
//                64 wait on the queue) or "fast" (as soon as the queue has taken the previous ones)
//   count        buffers delivered in all; afterwards the stream stays running and silent
//   stopAfter    once this many buffers have been handled, the stream stops and tells its delegate
//   stopError    the stop's description, default "The stream was interrupted."
//   recordTo     a file that receives the stream's filter, configuration and output as JSON at each change
// Faults: "addStreamOutput" and "startCapture" with a description make those calls fail with it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "../lib/lib.h"
#include "audio_sim.h"
#include "sim.h"

namespace plat::simdesk {

struct SimStream : SCStream {
  SCContentFilter filter;
  SCStreamConfiguration config;
  SCStreamDelegate* delegate = nullptr;

  std::mutex lock;
  std::condition_variable changed;
  SCStreamOutput* output = nullptr;
  SCStreamOutputType outputType = kSCStreamOutputTypeScreen;
  WorkQueue* queue = nullptr;
  bool started = false, stopped = false;
  uint64_t queued = 0, handled = 0, dropped = 0;
  std::string recordTo;
};

}  // namespace plat::simdesk

namespace sim {
namespace {

constexpr uint64_t REALTIME_BACKLOG = 64;  // buffers waiting on the queue before real-time ones are dropped
constexpr uint64_t FAST_BACKLOG = 4;
const char* const PERMISSION_ERROR = "The user declined TCCs for application, window, display capture";

// Streams live for the process, as the real service keeps them; the list is never destroyed, so
// threads still delivering at exit find it intact.
std::mutex g_streamsLock;
std::vector<plat::simdesk::SimStream*>& g_streams = *new std::vector<plat::simdesk::SimStream*>;

StreamRecord recordOf(plat::simdesk::SimStream* s) {
  std::lock_guard<std::mutex> l(s->lock);
  StreamRecord r;
  r.filter = s->filter;
  r.config = s->config;
  r.outputAdded = s->output != nullptr;
  r.outputType = s->output ? int(s->outputType) : -1;
  r.queueLabel = s->queue ? s->queue->label() : "";
  r.started = s->started;
  r.delivered = s->queued;
  r.dropped = s->dropped;
  r.stopped = s->stopped;
  return r;
}

void writeRecord(plat::simdesk::SimStream* s) {
  std::string path;
  {
    std::lock_guard<std::mutex> l(s->lock);
    path = s->recordTo;
  }
  if (path.empty()) return;
  // Written whole and renamed into place so a reader never sees half a file.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << recordOf(s).toJson().dump() << "\n";
  }
  std::rename(tmp.c_str(), path.c_str());
}

std::optional<std::string> desktopFault(const char* name) {
  std::optional<std::string> why;
  withDesktop([&](Desktop& d) { why = d.faultText(name); });
  return why;
}

void deliver(plat::simdesk::SimStream* s, const std::shared_ptr<plat::CMSampleBuffer>& buffer, bool realtime) {
  plat::SCStreamOutput* output;
  plat::SCStreamOutputType type;
  plat::WorkQueue* queue;
  {
    std::unique_lock<std::mutex> l(s->lock);
    if (realtime) {
      if (s->queued - s->handled >= REALTIME_BACKLOG) {
        ++s->dropped;
        return;
      }
    } else {
      s->changed.wait(l, [&] { return s->queued - s->handled < FAST_BACKLOG; });
    }
    ++s->queued;
    output = s->output;
    type = s->outputType;
    queue = s->queue;
  }
  queue->async([s, buffer, output, type] {
    output->streamDidOutputSampleBuffer(s, buffer.get(), type);
    std::lock_guard<std::mutex> l(s->lock);
    ++s->handled;
    s->changed.notify_all();
  });
}

// The capture itself, on the service's own thread.
void produce(plat::simdesk::SimStream* s, const AudioSourceSpec& spec) {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  double elapsed = 0;  // seconds of audio delivered so far
  uint64_t frame = 0;
  for (uint64_t n = 0;; ++n) {
    if (spec.stopAfter && n >= *spec.stopAfter) {
      {
        std::unique_lock<std::mutex> l(s->lock);
        s->changed.wait(l, [&] { return s->handled >= s->queued; });
        s->stopped = true;
      }
      writeRecord(s);
      if (s->delegate)
        plat::runDetached([s, why = spec.stopError] { s->delegate->streamDidStopWithError(s, plat::SCError{why}); },
                          "sck.delegate");
      return;
    }
    if (spec.count && n >= *spec.count) return;
    const AudioBufferSpec& b = n < spec.sequence.size() ? spec.sequence[n] : spec.base;
    // A zero-sample buffer still takes a base buffer's time, so an empty source does not spin.
    long paced = b.frames > 0 ? b.frames : spec.base.frames > 0 ? spec.base.frames : 480;
    elapsed += double(paced) / b.sampleRate;
    if (spec.realtime) std::this_thread::sleep_until(start + std::chrono::duration<double>(elapsed));
    deliver(s, makeSampleBuffer(b, frame), spec.realtime);
    frame += uint64_t(b.frames);
  }
}

}  // namespace

json StreamRecord::toJson() const {
  json apps = json::array();
  for (auto& a : filter.excludingApplications) apps.push_back({{"pid", a.processID}, {"bundleId", a.bundleIdentifier}});
  return {{"filter",
           {{"display", filter.display.displayID}, {"excludingApplications", apps},
            {"exceptingWindows", filter.exceptingWindows}}},
          {"configuration",
           {{"capturesAudio", config.capturesAudio},
            {"excludesCurrentProcessAudio", config.excludesCurrentProcessAudio},
            {"sampleRate", config.sampleRate},
            {"channelCount", config.channelCount},
            {"width", config.width},
            {"height", config.height},
            {"minimumFrameInterval", {config.minimumFrameInterval.value, config.minimumFrameInterval.timescale}}}},
          {"output", outputAdded ? json{{"type", outputType}, {"queue", queueLabel}} : json(nullptr)},
          {"started", started},
          {"delivered", delivered},
          {"dropped", dropped},
          {"stopped", stopped}};
}

std::optional<StreamRecord> lastStream() {
  plat::simdesk::SimStream* s;
  {
    std::lock_guard<std::mutex> l(g_streamsLock);
    if (g_streams.empty()) return std::nullopt;
    s = g_streams.back();
  }
  return recordOf(s);
}

}  // namespace sim

namespace plat::simdesk {

SCStream* streamCreate(const SCContentFilter& filter, const SCStreamConfiguration& config, SCStreamDelegate* delegate) {
  auto* s = new SimStream;
  s->filter = filter;
  s->config = config;
  s->delegate = delegate;
  sim::withDesktop([&](sim::Desktop& d) {
    auto it = d.audio.find("recordTo");
    if (it != d.audio.end() && it->is_string()) s->recordTo = it->get<std::string>();
  });
  {
    std::lock_guard<std::mutex> l(sim::g_streamsLock);
    sim::g_streams.push_back(s);
  }
  sim::writeRecord(s);
  return s;
}

bool streamAddStreamOutput(SCStream* handle, SCStreamOutput* output, SCStreamOutputType type,
                           WorkQueue* sampleHandlerQueue, SCError* error) {
  auto* stream = static_cast<SimStream*>(handle);
  auto refuse = [&](std::string why) {
    if (error) *error = SCError{std::move(why)};
    return false;
  };
  if (auto why = sim::desktopFault("addStreamOutput")) return refuse(*why);
  if (!stream || !output || !sampleHandlerQueue) return refuse("The stream output or its queue is missing.");
  {
    std::lock_guard<std::mutex> l(stream->lock);
    stream->output = output;
    stream->outputType = type;
    stream->queue = sampleHandlerQueue;
  }
  sim::writeRecord(stream);
  return true;
}

void streamStartCapture(SCStream* handle, std::function<void(std::optional<SCError>)> completion) {
  auto* stream = static_cast<SimStream*>(handle);
  bool silent = false;
  sim::withDesktop([&](sim::Desktop& d) { silent = d.noAnswer("startCapture"); });
  if (silent) return sim::neverAnswer([completion = std::move(completion)] {});
  runDetached([stream, completion = std::move(completion)] {
    if (auto why = sim::desktopFault("startCapture")) return completion(SCError{*why});
    bool permitted = true;
    sim::json audio;
    sim::withDesktop([&](sim::Desktop& d) {
      permitted = d.screenCaptureAccess;
      audio = d.audio;
    });
    if (!permitted)
      return completion(SCError{sim::PERMISSION_ERROR, plat::SC_STREAM_ERROR_DOMAIN, plat::SC_STREAM_ERROR_USER_DECLINED});
    sim::AudioSourceSpec spec;
    std::string why;
    if (!sim::parseAudioSource(audio, stream->config, &spec, &why))
      return completion(SCError{"simulated audio: " + why});
    sim::applyAudioFilter(&spec, stream->filter, stream->config);
    bool audible;
    {
      std::lock_guard<std::mutex> l(stream->lock);
      if (stream->started) return completion(SCError{"The stream is already capturing."});
      stream->started = true;
      audible = stream->config.capturesAudio && stream->output && stream->outputType == kSCStreamOutputTypeAudio;
    }
    sim::writeRecord(stream);
    completion(std::nullopt);
    if (audible) sim::produce(stream, spec);
  }, "sck.stream");
}

}  // namespace plat::simdesk
