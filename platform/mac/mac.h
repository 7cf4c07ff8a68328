// What the macOS backend's files share: the records behind the seam's opaque handles, the walk of
// CoreFoundation values into the portable tree, text and error conversions, and the passage
// between the seam's images and CGImages. Included only by the .mm files of this folder.
#pragma once
#import <ApplicationServices/ApplicationServices.h>
#import <CoreFoundation/CoreFoundation.h>
#import <CoreGraphics/CoreGraphics.h>
#import <CoreMedia/CoreMedia.h>
#import <Foundation/Foundation.h>

#include <string>

#include "../backend.h"
#include "../handles.h"
#include "portable/cf_tree.h"

namespace plat::mac {

NUV_DECLARE_BACKEND_OPS()

// A CGEventSourceRef, released with the record.
struct MacEventSource final : EventSource {
  explicit MacEventSource(CGEventSourceRef created) : ref(created) {}
  ~MacEventSource() override { CFRelease(ref); }
  CGEventSourceRef ref;
};

// A CGEventRef. Events we create own their reference; the event a tap hands its callback is
// only borrowed for the call.
struct MacEvent final : Event {
  MacEvent(CGEventRef event, bool owns) : ref(event), owned(owns) {}
  ~MacEvent() override {
    if (owned && ref) CFRelease(ref);
  }
  CGEventRef ref;
  bool owned;
};

// An event tap's mach port and the seam callback it serves. Taps live for the process.
struct MacEventTap final : EventTap {
  CFMachPortRef port = nullptr;
  EventTapCallback callback = nullptr;
  void* userInfo = nullptr;
};

// An AXUIElementRef, released when the last AXElement referring to it goes.
struct MacAXElement final : AXElementImpl {
  explicit MacAXElement(AXUIElementRef created) : ref(created) {}
  ~MacAXElement() override { CFRelease(ref); }
  AXUIElementRef ref;
};

// Takes over a +1 element reference; nothing for a null one.
AXElement adoptElement(AXUIElementRef CF_CONSUMED created);

// A sample buffer's format description, borrowed from it, with the seam's copy of its
// stream description.
struct MacFormatDescription final : CMFormatDescription {
  CMFormatDescriptionRef ref = nullptr;
  AudioStreamBasicDescription asbd;
};

// The sample buffer a stream output receives, borrowed for the one callback.
struct MacSampleBuffer final : CMSampleBuffer {
  explicit MacSampleBuffer(CMSampleBufferRef buffer) : ref(buffer) {}
  CMSampleBufferRef ref;
  MacFormatDescription format;
};

// A retained CMBlockBufferRef, released with the record.
struct MacBlockBuffer final : CMBlockBuffer {
  explicit MacBlockBuffer(CMBlockBufferRef retained) : ref(retained) {}
  ~MacBlockBuffer() override { CFRelease(ref); }
  CMBlockBufferRef ref;
};

// The CF value as the portable tree (elements retained into AXElements), at most `depth` deep.
macport::CFNode nodeOf(CFTypeRef value, int depth = macport::MAX_DEPTH);
// A JSON value as Foundation objects (NSNumber, NSString, NSArray, NSDictionary, NSNull).
id objectOf(const nlohmann::json& value);
std::string utf8Of(CFStringRef text);
std::string utf8Of(NSString* text);
// An NSError as the seam's error: its localised description.
SCError errorOf(NSError* error, const char* fallback);

// A CGImage over the seam image's bytes, which must outlive it (no copy); null when the image
// has no pixels. Tagged sRGB, as imageOf draws captures into sRGB.
CGImageRef createImage(const Image& image) CF_RETURNS_RETAINED;
// A captured CGImage as a seam image: drawn once into sRGB BGRA, the one copy of the pixels.
ImageRef imageOf(CGImageRef image);

// Runs `work` on the main thread and waits (at once when already there).
void onMainThread(void (^work)(void));

}  // namespace plat::mac

@class SCContentFilter;
@class SCStreamConfiguration;

namespace plat::mac {

// The service's filter for the seam's one: its display, excluded applications and excepted windows
// are looked up among the service's objects by identifier (in content still alive, else fetched
// afresh). `done` gets the filter, or nil and an error, once, on a service thread.
void resolveFilter(const SCContentFilter& filter, void (^done)(::SCContentFilter*, NSError*));
// The service's configuration with the seam's settings.
::SCStreamConfiguration* configurationOf(const SCStreamConfiguration& config);

}  // namespace plat::mac
