// Implementations that the Linux backends share: event records and their fields, sample buffers,
// JPEG with libjpeg-turbo, the grey thumbnail draw, Tesseract text recognition, and a main loop.
// The simulated desktop and the X11 backend point their tables at these where they agree.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../backend.h"
#include "../handles.h"

namespace plat::lib {

NUV_DECLARE_BACKEND_OPS()

// Points the table's rows for event records, sample buffers, JPEG, the thumbnail draw, text
// recognition, rectangles from their dictionaries and the main loop at these; a backend fills its
// own rows first.
void fillSharedOps(Platform* p);

// A CGEventSourceRef: its state id and the user data its events carry in field 42.
struct EventSourceRecord : EventSource {
  int32_t state = 0;
  int64_t userData = 0;
};

// A CGEventRef as a plain record of what the event says.
struct EventRecord : Event {
  uint32_t type = kEventNull;
  uint64_t flags = 0;
  Point location;
  std::map<uint32_t, int64_t> fields;
  std::optional<std::u16string> unicode;
};

inline EventRecord* record(Event* e) { return static_cast<EventRecord*>(e); }
inline const EventRecord* record(const Event* e) { return static_cast<const EventRecord*>(e); }
inline EventSourceRecord* record(EventSource* s) { return static_cast<EventSourceRecord*>(s); }

// A new event of `type` carrying the source's user data; `source` may be null.
EventRecord* newEventRecord(EventSource* source, uint32_t type);

// Sample buffers with audio in memory of their own.
struct FormatDescription : CMFormatDescription {
  AudioStreamBasicDescription asbd;
};

// The sample memory. The sample buffer holds one reference; each retained block buffer another.
struct BlockBuffer : CMBlockBuffer {
  std::atomic<int> refs{1};
  std::vector<std::unique_ptr<uint8_t[]>> planes;  // null where the plane has no data
  std::vector<uint32_t> sizes;
  uint32_t channelsPerPlane = 1;
};

struct SampleBuffer : CMSampleBuffer {
  bool valid = true;
  std::optional<FormatDescription> format;
  long numSamples = 0;
  BlockBuffer* block = nullptr;
  ~SampleBuffer() override;
};

void unref(BlockBuffer* block);

}  // namespace plat::lib
