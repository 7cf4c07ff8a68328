// The seam's opaque handles (CGEventSourceRef, CGEventRef, the tap's CFMachPortRef, AXUIElementRef,
// SCStream, CMSampleBufferRef, CMFormatDescriptionRef, CMBlockBufferRef) as bases that each backend
// derives its own records from. Callers only ever hold pointers; only backends include this.
#pragma once

namespace plat {

struct EventSource {
  virtual ~EventSource() = default;
};
struct Event {
  virtual ~Event() = default;
};
struct EventTap {
  virtual ~EventTap() = default;
};
struct AXElementImpl {
  virtual ~AXElementImpl() = default;
};
struct SCStream {
  virtual ~SCStream() = default;
};
struct CMSampleBuffer {
  virtual ~CMSampleBuffer() = default;
};
struct CMFormatDescription {
  virtual ~CMFormatDescription() = default;
};
struct CMBlockBuffer {
  virtual ~CMBlockBuffer() = default;
};

}  // namespace plat
