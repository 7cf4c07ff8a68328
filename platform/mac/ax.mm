// Accessibility: AXUIElementCreateSystemWide/CreateApplication, AXUIElementSetMessagingTimeout, AXUIElementCopyAttributeValue(s),
// AXValueGetValue, AXUIElementGetPid.
#include "mac.h"

namespace plat::mac {
namespace {

AXUIElementRef cg(const AXElement& element) { return static_cast<MacAXElement*>(element.get())->ref; }

// The system's codes pass through as they are; the seam names the ones the helpers look at.
AXError seamError(::AXError error) { return static_cast<AXError>(error); }

}  // namespace

AXElement axCreateSystemWide() {
  @autoreleasepool {
    return adoptElement(AXUIElementCreateSystemWide());
  }
}

AXElement axCreateApplication(int32_t pid) {
  @autoreleasepool {
    return adoptElement(AXUIElementCreateApplication(pid_t(pid)));
  }
}

AXError axSetMessagingTimeout(const AXElement& element, float seconds) {
  @autoreleasepool {
    if (!element) return kAXErrorFailure;
    return seamError(AXUIElementSetMessagingTimeout(cg(element), seconds));
  }
}

AXError axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue* value) {
  @autoreleasepool {
    if (value) *value = AXValue{};
    if (!element || !value) return kAXErrorFailure;
    CFStringRef name = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(attribute.data()),
                                               CFIndex(attribute.size()), kCFStringEncodingUTF8, false);
    if (!name) return kAXErrorFailure;
    CFTypeRef raw = nullptr;
    ::AXError error = AXUIElementCopyAttributeValue(cg(element), name, &raw);
    CFRelease(name);
    if (error != ::kAXErrorSuccess) {
      if (raw) CFRelease(raw);
      return seamError(error);
    }
    if (raw) {
      *value = macport::toAXValue(nodeOf(raw));
      CFRelease(raw);
    }
    return kAXErrorSuccess;
  }
}

AXError axGetPid(const AXElement& element, int32_t* pid) {
  @autoreleasepool {
    if (!element || !pid) return kAXErrorFailure;
    pid_t p = 0;
    ::AXError error = AXUIElementGetPid(cg(element), &p);
    if (error == ::kAXErrorSuccess) *pid = int32_t(p);
    return seamError(error);
  }
}

AXError axCopyAttributeValues(const AXElement& element, const std::string& attribute, int64_t index, int64_t maxValues,
                              std::vector<AXElement>* values) {
  @autoreleasepool {
    if (values) values->clear();
    if (!element || !values || index < 0 || maxValues < 0) return kAXErrorFailure;
    CFStringRef name = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(attribute.data()),
                                               CFIndex(attribute.size()), kCFStringEncodingUTF8, false);
    if (!name) return kAXErrorFailure;
    CFArrayRef raw = nullptr;
    ::AXError error = AXUIElementCopyAttributeValues(cg(element), name, CFIndex(index), CFIndex(maxValues), &raw);
    CFRelease(name);
    if (error == ::kAXErrorSuccess && raw) {
      AXValue list = macport::toAXValue(nodeOf(raw));
      *values = std::move(list.elements);
    }
    if (raw) CFRelease(raw);
    return seamError(error);
  }
}

}  // namespace plat::mac
