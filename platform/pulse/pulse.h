// The sound-server service of the Linux desktops: the sound server (PulseAudio, or PipeWire's pulse
// server) through libpulse, on one threaded main loop whose lock guards every object here that
// touches libpulse. Any desktop backend uses it the same way: the seam's stream operations, and
// the sound server's clients added to the shareable content.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../backend.h"

struct pa_context;
struct pa_proplist;
struct pa_threaded_mainloop;

namespace plat::pulse {

using ApplicationIdOf = std::function<std::optional<std::string>(int32_t pid)>;

// What the desktop backend answers for the service. Set once when the backend connects, before
// anything else here is called.
struct DesktopHooks {
  // The application id of a process as the desktop names it (its windows, its desktop entry);
  // nothing when it is not known.
  std::optional<std::string> (*applicationIdOf)(int32_t pid) = nullptr;
};
void setDesktopHooks(const DesktopHooks& hooks);
// The hook as the exclusion rules take it (an unset hook knows no ids).
ApplicationIdOf desktopApplicationIdOf();

// ---- The seam's capture stream (capture.h), for a backend's table.
SCStream* streamCreate(const SCContentFilter& filter, const SCStreamConfiguration& config, SCStreamDelegate* delegate);
bool streamAddStreamOutput(SCStream* stream, SCStreamOutput* output, SCStreamOutputType type, WorkQueue* sampleHandlerQueue,
                           SCError* error);
void streamStartCapture(SCStream* stream, std::function<void(std::optional<SCError>)> completion);

// The table's shareable content: the desktop's applications (`windows`, the backend's own query),
// and with every window asked for (as the audio capture asks) also the sound server's clients,
// which may have no window at all.
using ShareableContentQuery = void (*)(bool excludingDesktopWindows, bool onScreenWindowsOnly, ShareableContentHandler handler);
void getShareableContentWithSoundClients(ShareableContentQuery windows, bool excludingDesktopWindows,
                                         bool onScreenWindowsOnly, ShareableContentHandler handler);

// ---- The connection. One main loop for the process, started on first use and never stopped.
pa_threaded_mainloop* loop();
// Holds the main loop's lock for a scope; libpulse objects are touched only under it.
class LoopLock {
 public:
  LoopLock();
  ~LoopLock();
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;
};
// The connected context, made on first use and again after it failed; call under LoopLock. Null
// with `why` set to the server's own message ("Connection refused") when there is no server.
pa_context* context(std::string* why);
// Called (on the loop thread) once the connected context fails or the server goes away.
void onContextLost(std::function<void(const std::string& why)> handler);

// ---- Which streams are left out.
// What a stream (or client) of the sound server says about its application.
struct StreamFacts {
  std::optional<std::string> applicationId;  // application.id
  std::optional<int32_t> processId;          // application.process.id
  std::optional<std::string> processBinary;  // application.process.binary
};
StreamFacts factsOf(const pa_proplist* properties);
// The ids a stream answers to: its application.id, the shared application id of its process and
// its process's binary (each once, in that order).
std::vector<std::string> idsOf(const StreamFacts& facts, const ApplicationIdOf& applicationIdOf);
// A stream is left out when it comes from `ownPid` (0: none) or an excluded process, or one of
// its ids is excluded. The rule without the process's application id, which may need the display
// and /proc: true or false, or nothing when only that id can tell.
std::optional<bool> excludedByProperties(const StreamFacts& facts, const std::set<std::string>& excludedIds,
                                         const std::set<int32_t>& excludedPids, int32_t ownPid);
bool isExcluded(const StreamFacts& facts, const std::set<std::string>& excludedIds,
                const std::set<int32_t>& excludedPids, int32_t ownPid, const ApplicationIdOf& applicationIdOf);

// The sound server's clients as running applications, one entry per id each answers to, so
// that applications without a window can be named in a content filter. Empty without a server.
std::vector<SCRunningApplication> soundClientApplications();

// ---- Recording the default output.
struct CaptureSettings {
  uint32_t rate = 48000;
  uint8_t channels = 2;
  // The output's streams that are not excluded are recorded one by one and mixed.
  std::set<std::string> excludedIds;
  std::set<int32_t> excludedPids;
  int32_t ownPid = 0;  // this process's streams are left out (0: none)
  // All run on the loop thread. `deliver` gets interleaved float frames in time order with no
  // gap (null data: that many frames of silence); `paused` says no more come for now (the output
  // is suspended or replaced), so what `deliver` holds back should go on; `stopped` comes once,
  // when the server is gone.
  std::function<void(const float* data, size_t frames)> deliver;
  std::function<void()> paused;
  std::function<void(const std::string& why)> stopped;
};
struct Capture;
// Starts recording the default output and follows it when the default changes. Null with `why`
// (the server's own message) when it cannot start. Lives until the process ends.
Capture* captureStart(CaptureSettings settings, std::string* why);
// Frames of streams that came too late to be mixed, for benchmarks and tests.
uint64_t captureLateFrames(Capture* capture);

// ---- Mixing streams on one timeline. Positions count frames of the clock: the output's own
// monitor, which the server fills in the same pass as each stream's record stream, so the streams
// keep step with it exactly once their first frame is placed.
class Mixer {
 public:
  // Interleaved frames of `channels` samples; `data` null means silence.
  using Emit = std::function<void(const float* data, size_t frames)>;
  Mixer(int channels, size_t maxLagFrames);

  uint64_t clock() const { return clock_; }
  uint64_t emitted() const { return emitted_; }
  void clockAdvance(size_t frames) { clock_ += frames; }

  // A stream attached now: its first frame lies at or after the clock's present position, where
  // it is placed by inputAlign. Its data is kept until then.
  int inputAdd();
  void inputAlign(int id, uint64_t firstFrame);
  bool inputAligned(int id) const;
  void inputData(int id, const float* data, size_t frames);
  // No more data will come; what came is still mixed.
  void inputEnd(int id);
  // The stream is heard up to `position` and not from there on, where something else takes over;
  // it holds the timeline back until its data reaches that far (by the largest lag at most).
  void inputEndAt(int id, uint64_t position);
  // Whether the mixer still holds the stream: false once it ended and all it had was emitted.
  bool inputHeld(int id) const;
  size_t inputs() const { return inputs_.size(); }
  // Frames of streams that arrived after their place on the timeline had been emitted.
  uint64_t lateFrames() const { return late_; }

  // Emits the timeline up to where every live stream has data, the clock's position at most,
  // and never less than the clock's position less the largest lag.
  void pump(const Emit& emit);
  // Emits everything up to the clock's position; streams that have not kept up are cut short.
  void flush(const Emit& emit);

 private:
  struct Input {
    int id;
    bool aligned = false, ended = false;
    uint64_t notBefore = 0;  // the clock's position when attached
    uint64_t until = UINT64_MAX;  // heard before this timeline position only
    uint64_t start = 0;      // timeline position of data[0] (once aligned)
    std::vector<float> data;
    size_t head = 0;  // samples of `data` already consumed
  };
  Input* find(int id);
  bool done(const Input& in) const;
  uint64_t dataEnd(const Input& in) const;
  void emitUpTo(uint64_t end, const Emit& emit);

  int channels_;
  size_t maxLag_;
  uint64_t clock_ = 0, emitted_ = 0, late_ = 0;
  int nextId_ = 1;
  std::vector<Input> inputs_;
  std::vector<float> scratch_;
};

}  // namespace plat::pulse
