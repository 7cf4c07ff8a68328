// Quartz event services: CGEventSourceCreate/SetUserData, CGEventCreate*, CGEventSet*/Get*, CGEventKeyboardSetUnicodeString, CGEventPost, CGEventTapCreate/Enable, CFMachPortCreateRunLoopSource, CFRunLoopAddSource, CFRunLoopRun.
#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry.h"

namespace plat {

struct EventSource;  // CGEventSourceRef
struct Event;        // CGEventRef
struct EventTap;     // CFMachPortRef of an event tap

// CGEventSourceStateID values.
constexpr int32_t kEventSourceStatePrivate = -1;
constexpr int32_t kEventSourceStateHIDSystemState = 1;

// CGEventType raw values the helpers use.
enum : uint32_t {
  kEventNull = 0,
  kEventLeftMouseDown = 1,
  kEventLeftMouseUp = 2,
  kEventRightMouseDown = 3,
  kEventRightMouseUp = 4,
  kEventMouseMoved = 5,
  kEventLeftMouseDragged = 6,
  kEventRightMouseDragged = 7,
  kEventKeyDown = 10,
  kEventKeyUp = 11,
  kEventFlagsChanged = 12,
  kEventScrollWheel = 22,
  kEventOtherMouseDown = 25,
  kEventOtherMouseUp = 26,
  kEventOtherMouseDragged = 27,
  kEventTapDisabledByTimeout = 0xFFFFFFFE,
  kEventTapDisabledByUserInput = 0xFFFFFFFF,
};

// CGEventField numbers.
enum : uint32_t {
  kFieldMouseEventClickState = 1,
  kFieldMouseEventButtonNumber = 3,
  kFieldKeyboardEventAutorepeat = 8,
  kFieldKeyboardEventKeycode = 9,
  kFieldScrollWheelEventDeltaAxis1 = 11,
  kFieldScrollWheelEventDeltaAxis2 = 12,
  kFieldEventSourceUserData = 42,
};

// CGEventTapLocation / placement / options.
constexpr uint32_t kHIDEventTap = 0;
constexpr uint32_t kSessionEventTap = 1;
constexpr uint32_t kHeadInsertEventTap = 0;
constexpr uint32_t kEventTapOptionDefault = 0;

// CGScrollEventUnit.
constexpr uint32_t kScrollEventUnitLine = 1;

// Event sources. Events created from a source carry its user data in field 42.
EventSource* eventSourceCreate(int32_t stateId);  // null on failure
void eventSourceSetUserData(EventSource* source, int64_t userData);
void eventSourceRelease(EventSource* source);

// Event creation; each returns null when the event cannot be created. `source` may be null.
Event* eventCreate(EventSource* source);  // an empty event at the pointer's location
Event* eventCreateKeyboard(EventSource* source, uint16_t virtualKey, bool keyDown);
Event* eventCreateMouse(EventSource* source, uint32_t type, Point location, uint32_t button);
Event* eventCreateScrollWheel2(EventSource* source, uint32_t units, uint32_t wheelCount, int32_t wheel1,
                               int32_t wheel2, int32_t wheel3);
void eventRelease(Event* event);

uint32_t eventGetType(const Event* event);
void eventSetType(Event* event, uint32_t type);
uint64_t eventGetFlags(const Event* event);
void eventSetFlags(Event* event, uint64_t flags);
int64_t eventGetIntegerValueField(const Event* event, uint32_t field);
void eventSetIntegerValueField(Event* event, uint32_t field, int64_t value);
Point eventGetLocation(const Event* event);
void eventSetLocation(Event* event, Point location);
// UTF-16 units of the text a key event types. An event keeps at most kEventUnicodeMaxUnits of
// them; longer text needs several events.
constexpr size_t kEventUnicodeMaxUnits = 20;
void eventKeyboardSetUnicodeString(Event* event, size_t length, const char16_t* units);

// Posts at the given tap location; the helpers always use kHIDEventTap.
void eventPost(uint32_t tapLocation, Event* event);
// The text that the source's next key events will type, one character at a time: a backend
// that needs keys made ready for characters (X11) readies them for the whole text at once.
void eventSourceExpectText(EventSource* source, size_t length, const char16_t* units);
// The modifier flags that someone other than this process holds now, and that would apply to
// the source's events (X11 merges every client's modifiers); 0 where events carry their own.
uint64_t eventSourceForeignFlags(EventSource* source);
// For the process's last moments: lets go of whatever the source's posted events still hold down
// and puts back what the backend changed on their behalf (X11: scratch keys and auto-repeat), and
// returns once the desktop has all of it. The source posts nothing after it. Where posting keeps
// nothing of the sort (macOS, the simulation), there is nothing to do.
void eventSourceReleaseHeld(EventSource* source);

// Event taps. The callback runs on the thread whose run loop holds the tap's source; it
// also receives kEventTapDisabledByTimeout / ByUserInput when the system disabled the tap.
using EventTapCallback = Event* (*)(void* proxy, uint32_t type, Event* event, void* userInfo);
EventTap* eventTapCreate(uint32_t location, uint32_t placement, uint32_t options, uint64_t eventsOfInterest,
                         EventTapCallback callback, void* userInfo);  // null on failure
void eventTapEnable(EventTap* tap, bool enable);
bool eventTapIsEnabled(EventTap* tap);
// CFMachPortCreateRunLoopSource + CFRunLoopAddSource(CFRunLoopGetCurrent(), source, common modes).
void runLoopAddEventTap(EventTap* tap);
// CFRunLoopRun on the calling thread; returns only if the loop has nothing to serve.
void runLoopRunCurrent();

}  // namespace plat
