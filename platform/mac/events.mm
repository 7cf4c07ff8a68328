// Quartz event services: CGEventSourceCreate/SetUserData, CGEventCreate*, CGEventSet*/Get*, CGEventKeyboardSetUnicodeString,
// CGEventPost, CGEventTapCreate/Enable/IsEnabled, CFMachPortCreateRunLoopSource, CFRunLoopAddSource, CFRunLoopRun.
#include "mac.h"

namespace plat::mac {
namespace {

CGEventRef cg(const Event* event) { return static_cast<const MacEvent*>(event)->ref; }
CGEventSourceRef cg(EventSource* source) { return source ? static_cast<MacEventSource*>(source)->ref : nullptr; }

Event* adopt(CGEventRef CF_CONSUMED created) { return created ? new MacEvent(created, true) : nullptr; }

// Runs on the thread whose run loop holds the tap's source. Kept small: a slow callback gets
// the tap disabled by the system, and the seam's callback re-enables it on either notice.
CGEventRef tapCallback(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* info) {
  @autoreleasepool {
    auto* tap = static_cast<MacEventTap*>(info);
    MacEvent seen(event, false);
    Event* back = tap->callback(proxy, uint32_t(type), event ? &seen : nullptr, tap->userInfo);
    if (back == nullptr) return nullptr;
    if (back == &seen) return event;
    // A replacement event: the event system releases it, so the record lets go of it.
    auto* replacement = static_cast<MacEvent*>(back);
    CGEventRef out = replacement->ref;
    replacement->owned = false;
    delete replacement;
    return out;
  }
}

}  // namespace

EventSource* eventSourceCreate(int32_t stateId) {
  @autoreleasepool {
    CGEventSourceRef source = CGEventSourceCreate(CGEventSourceStateID(stateId));
    if (!source) return nullptr;
    return new MacEventSource(source);
  }
}

void eventSourceSetUserData(EventSource* source, int64_t userData) {
  @autoreleasepool {
    if (source) CGEventSourceSetUserData(cg(source), userData);
  }
}

void eventSourceRelease(EventSource* source) {
  @autoreleasepool {
    delete source;
  }
}

Event* eventCreate(EventSource* source) {
  @autoreleasepool {
    return adopt(CGEventCreate(cg(source)));
  }
}

Event* eventCreateKeyboard(EventSource* source, uint16_t virtualKey, bool keyDown) {
  @autoreleasepool {
    return adopt(CGEventCreateKeyboardEvent(cg(source), CGKeyCode(virtualKey), keyDown));
  }
}

Event* eventCreateMouse(EventSource* source, uint32_t type, Point location, uint32_t button) {
  @autoreleasepool {
    return adopt(CGEventCreateMouseEvent(cg(source), CGEventType(type), CGPointMake(location.x, location.y),
                                         CGMouseButton(button)));
  }
}

Event* eventCreateScrollWheel2(EventSource* source, uint32_t units, uint32_t wheelCount, int32_t wheel1, int32_t wheel2,
                               int32_t wheel3) {
  @autoreleasepool {
    return adopt(CGEventCreateScrollWheelEvent2(cg(source), CGScrollEventUnit(units), wheelCount, wheel1, wheel2, wheel3));
  }
}

void eventRelease(Event* event) {
  @autoreleasepool {
    delete event;
  }
}

uint32_t eventGetType(const Event* event) {
  @autoreleasepool {
    return uint32_t(CGEventGetType(cg(event)));
  }
}

void eventSetType(Event* event, uint32_t type) {
  @autoreleasepool {
    CGEventSetType(cg(event), CGEventType(type));
  }
}

uint64_t eventGetFlags(const Event* event) {
  @autoreleasepool {
    return uint64_t(CGEventGetFlags(cg(event)));
  }
}

void eventSetFlags(Event* event, uint64_t flags) {
  @autoreleasepool {
    CGEventSetFlags(cg(event), CGEventFlags(flags));
  }
}

int64_t eventGetIntegerValueField(const Event* event, uint32_t field) {
  @autoreleasepool {
    return CGEventGetIntegerValueField(cg(event), CGEventField(field));
  }
}

void eventSetIntegerValueField(Event* event, uint32_t field, int64_t value) {
  @autoreleasepool {
    CGEventSetIntegerValueField(cg(event), CGEventField(field), value);
  }
}

Point eventGetLocation(const Event* event) {
  @autoreleasepool {
    CGPoint p = CGEventGetLocation(cg(event));
    return Point{p.x, p.y};
  }
}

void eventSetLocation(Event* event, Point location) {
  @autoreleasepool {
    CGEventSetLocation(cg(event), CGPointMake(location.x, location.y));
  }
}

void eventKeyboardSetUnicodeString(Event* event, size_t length, const char16_t* units) {
  static_assert(sizeof(UniChar) == sizeof(char16_t), "UniChar is a UTF-16 unit");
  @autoreleasepool {
    CGEventKeyboardSetUnicodeString(cg(event), UniCharCount(length), reinterpret_cast<const UniChar*>(units));
  }
}

// Unicode events carry their text and flags of their own: nothing to prepare, nothing merged.
void eventSourceExpectText(EventSource*, size_t, const char16_t*) {}
uint64_t eventSourceForeignFlags(EventSource*) { return 0; }
// CGEventPost hands each event over before it returns, and the system keeps nothing for us.
void eventSourceReleaseHeld(EventSource*) {}

void eventPost(uint32_t tapLocation, Event* event) {
  @autoreleasepool {
    CGEventPost(CGEventTapLocation(tapLocation), cg(event));
  }
}

EventTap* eventTapCreate(uint32_t location, uint32_t placement, uint32_t options, uint64_t eventsOfInterest,
                         EventTapCallback callback, void* userInfo) {
  @autoreleasepool {
    if (!callback) return nullptr;
    auto* tap = new MacEventTap;
    tap->callback = callback;
    tap->userInfo = userInfo;
    CFMachPortRef port = CGEventTapCreate(CGEventTapLocation(location), CGEventTapPlacement(placement),
                                          CGEventTapOptions(options), CGEventMask(eventsOfInterest), tapCallback, tap);
    if (!port) {
      delete tap;
      return nullptr;
    }
    tap->port = port;  // the tap lives for the process, as its thread does
    return tap;
  }
}

void eventTapEnable(EventTap* tap, bool enable) {
  @autoreleasepool {
    if (tap) CGEventTapEnable(static_cast<MacEventTap*>(tap)->port, enable);
  }
}

bool eventTapIsEnabled(EventTap* tap) {
  @autoreleasepool {
    return tap && CGEventTapIsEnabled(static_cast<MacEventTap*>(tap)->port);
  }
}

void runLoopAddEventTap(EventTap* tap) {
  @autoreleasepool {
    if (!tap) return;
    CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, static_cast<MacEventTap*>(tap)->port, 0);
    if (!source) return;
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
    CFRelease(source);  // the run loop holds it now
  }
}

void runLoopRunCurrent() {
  @autoreleasepool {
    CFRunLoopRun();
  }
}

}  // namespace plat::mac
