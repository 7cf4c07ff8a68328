// SCStream on the sound server: audio sample buffers of interleaved float32 at the configured
// rate and channel count, handed to the output on the caller's queue one at a time, and the
// delegate told once when the server goes away. Screen output is not delivered by this stream.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "../lib/lib.h"
#include "pulse.h"

namespace plat::pulse {
namespace {

// Audio waiting on a queue that nobody drains is dropped past this much, rather than memory
// growing for as long as the host does not read.
constexpr double MAX_BACKLOG_SECONDS = 30;
// Audio is handed on in pieces of at least this length. The server sends the monitor in whatever
// pieces the output renders (a few ms when many streams play), and each hand-off wakes the
// queue's thread. A piece waits for the next ones by half this length on average, which is the
// latency it adds; the monitor is asked for pieces of 25 ms at most, and a piece goes on at once
// when the output pauses.
constexpr uint32_t HANDOFF_MS = 6;
// A stop is reported after the buffers already handed on, unless they take longer than this.
constexpr auto STOP_WAIT = std::chrono::seconds(1);

struct PulseStream : SCStream {
  SCContentFilter filter;
  SCStreamConfiguration config;
  SCStreamDelegate* delegate = nullptr;

  std::mutex lock;  // guards the fields below until the capture starts; read-only afterwards
  SCStreamOutput* output = nullptr;
  WorkQueue* queue = nullptr;
  bool started = false;

  std::vector<float> pending;  // on the loop thread: frames not yet handed on

  std::atomic<uint64_t> backlogFrames{0};
  std::atomic<uint64_t> droppedFrames{0};
  Capture* capture = nullptr;
};

std::shared_ptr<lib::SampleBuffer> sampleBuffer(const float* data, size_t frames, uint32_t rate, uint32_t channels) {
  auto buffer = std::make_shared<lib::SampleBuffer>();
  buffer->numSamples = long(frames);
  AudioStreamBasicDescription& a = buffer->format.emplace().asbd;
  a.mSampleRate = rate;
  a.mFormatID = kAudioFormatLinearPCM;
  a.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  a.mBytesPerFrame = a.mBytesPerPacket = uint32_t(sizeof(float) * channels);
  a.mFramesPerPacket = 1;
  a.mChannelsPerFrame = channels;
  a.mBitsPerChannel = 32;
  auto* block = new lib::BlockBuffer;
  block->channelsPerPlane = channels;
  size_t bytes = frames * a.mBytesPerFrame;
  std::unique_ptr<uint8_t[]> plane(new uint8_t[bytes]);
  if (data)
    std::memcpy(plane.get(), data, bytes);
  else
    std::memset(plane.get(), 0, bytes);
  block->planes.push_back(std::move(plane));
  block->sizes.push_back(uint32_t(bytes));
  buffer->block = block;
  return buffer;
}

// On the loop thread: copies and hands on, never waits on the output.
void handOff(PulseStream* s, const float* data, size_t frames) {
  uint64_t limit = uint64_t(MAX_BACKLOG_SECONDS * s->config.sampleRate);
  if (s->backlogFrames.load(std::memory_order_relaxed) + frames > limit) {
    s->droppedFrames += frames;
    return;
  }
  s->backlogFrames += frames;
  auto buffer = sampleBuffer(data, frames, uint32_t(s->config.sampleRate), uint32_t(s->config.channelCount));
  s->queue->async([s, buffer, frames] {
    s->output->streamDidOutputSampleBuffer(s, buffer.get(), kSCStreamOutputTypeAudio);
    s->backlogFrames -= frames;
  });
}

void handOffPending(PulseStream* s) {
  if (s->pending.empty()) return;
  handOff(s, s->pending.data(), s->pending.size() / size_t(s->config.channelCount));
  s->pending.clear();
}

void deliver(PulseStream* s, const float* data, size_t frames) {
  const size_t channels = size_t(s->config.channelCount);
  const size_t least = size_t(s->config.sampleRate) / 1000 * HANDOFF_MS;
  if (!data) {  // silence for a gap: already long, and after what came before it
    handOffPending(s);
    return handOff(s, nullptr, frames);
  }
  if (s->pending.empty() && frames >= least) return handOff(s, data, frames);
  s->pending.insert(s->pending.end(), data, data + frames * channels);
  if (s->pending.size() / channels >= least) handOffPending(s);
}

void reportStop(PulseStream* s, std::string why) {
  runDetached([s, why = std::move(why)] {
    // Behind the buffers already queued, so the host gets all that was recorded first.
    auto flushed = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    s->queue->async([flushed, done] {
      std::lock_guard<std::mutex> l(flushed->first);
      *done = true;
      flushed->second.notify_all();
    });
    {
      std::unique_lock<std::mutex> l(flushed->first);
      flushed->second.wait_for(l, STOP_WAIT, [&] { return *done; });
    }
    if (s->delegate) s->delegate->streamDidStopWithError(s, SCError{why});
  }, "nuv.pulse.stop");
}

}  // namespace

SCStream* streamCreate(const SCContentFilter& filter, const SCStreamConfiguration& config, SCStreamDelegate* delegate) {
  auto* s = new PulseStream;  // lives for the process, as the service keeps its streams
  s->filter = filter;
  s->config = config;
  s->delegate = delegate;
  return s;
}

bool streamAddStreamOutput(SCStream* handle, SCStreamOutput* output, SCStreamOutputType type,
                           WorkQueue* sampleHandlerQueue, SCError* error) {
  auto* s = static_cast<PulseStream*>(handle);
  auto refuse = [&](const char* why) {
    if (error) *error = SCError{why};
    return false;
  };
  if (!s || !output || !sampleHandlerQueue) return refuse("The stream output or its queue is missing.");
  if (type != kSCStreamOutputTypeAudio) return refuse("This stream delivers audio only.");
  std::lock_guard<std::mutex> l(s->lock);
  if (s->started) return refuse("The stream is already capturing.");
  s->output = output;
  s->queue = sampleHandlerQueue;
  return true;
}

void streamStartCapture(SCStream* handle, std::function<void(std::optional<SCError>)> completion) {
  auto* s = static_cast<PulseStream*>(handle);
  runDetached([s, completion = std::move(completion)] {
    if (!s) return completion(SCError{"The stream is missing."});
    {
      std::lock_guard<std::mutex> l(s->lock);
      if (s->started) return completion(SCError{"The stream is already capturing."});
      s->started = true;
    }
    if (!s->config.capturesAudio || !s->output) return completion(std::nullopt);  // nothing to record
    if (s->config.sampleRate < 8000 || s->config.sampleRate > 192000 || s->config.channelCount < 1 ||
        s->config.channelCount > 8)
      return completion(SCError{"The audio format is not supported."});
    CaptureSettings settings;
    settings.rate = uint32_t(s->config.sampleRate);
    settings.channels = uint8_t(s->config.channelCount);
    for (auto& app : s->filter.excludingApplications) {
      if (!app.bundleIdentifier.empty()) settings.excludedIds.insert(app.bundleIdentifier);
      if (app.processID > 0) settings.excludedPids.insert(app.processID);
    }
    if (s->config.excludesCurrentProcessAudio) settings.ownPid = int32_t(::getpid());
    settings.deliver = [s](const float* data, size_t frames) { deliver(s, data, frames); };
    settings.paused = [s] { handOffPending(s); };
    settings.stopped = [s](const std::string& why) {
      handOffPending(s);
      reportStop(s, why);
    };
    std::string why;
    s->capture = captureStart(std::move(settings), &why);
    if (!s->capture) return completion(SCError{why});
    completion(std::nullopt);
  }, "nuv.pulse.start");
}

}  // namespace plat::pulse
