// The simulated desktop behind every seam on Linux: its model, its description and the controls tests use.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../geometry.h"

namespace sim {

using nlohmann::json;

// One event as it reached the HID tap, for the event log.
struct LoggedEvent {
  double t = 0;
  uint32_t type = 0;
  int64_t tag = 0;  // field 42
  uint64_t flags = 0;
  uint16_t key = 0;
  std::optional<std::string> unicode;  // UTF-8, only when a string was set
  plat::Point location;
  uint32_t button = 0;
  int64_t clickState = 0;
  int32_t wheel1 = 0, wheel2 = 0;
  json toJson() const;  // the event log line
};

// What the desktop's input devices are doing now, as the posted events left them.
struct HeldState {
  std::set<uint16_t> keys;
  std::set<uint32_t> buttons;
  uint64_t modifiers = 0;  // flags of the last flags-changed event
  bool empty() const { return keys.empty() && buttons.empty() && modifiers == 0; }
};

struct Display {
  uint32_t id = 0;
  plat::Rect frame;
  double scale = 1;
  bool main = false;
  bool hasMode = true;
};

struct App {
  int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  double axDelay = 0;  // seconds the app takes to answer an accessibility request
  json ax = json::array();  // its windows' accessibility elements (see README)
  bool publishesAx = true;  // false ("ax": null): the application has no accessibility tree
};

// A window of the window server, front to back. `entry` holds the description's keys;
// drawing uses the parsed fields.
struct Window {
  json entry;
  uint32_t id = 0;
  int32_t pid = 0;
  std::optional<plat::Rect> bounds;
  bool onScreen = true;
  bool desktopElement = false;
  uint32_t color = 0xFFFFFF;
  std::string text;
  uint32_t textColor = 0x000000;
  double textSize = 16;  // points
};

struct Desktop {
  json description;  // as loaded
  int osMajor = 14, osMinor = 5, osPatch = 0;
  std::string osString = "Version 14.5 (Build 23F79)";
  bool axTrusted = true, postEventAccess = true, screenCaptureAccess = true;
  bool requestGrantsPostEvent = false;  // whether the post-event request grants access
  // Whether a focused password field turns secure keyboard entry on (macOS does). Without it
  // the guard has to find password fields through accessibility itself, as on X11, and another
  // application's secure entry stands for another program holding the keyboard.
  bool secureEntryFlag = true;
  std::vector<Display> displays;
  std::vector<App> apps;
  std::optional<int32_t> frontmost;
  std::vector<Window> windows;
  uint32_t background = 0x1E3A5F;
  json faults = json::object();  // named fault switches (see README)
  json audio = json::object();   // the audio source (see README)
  double tapTimeout = 1;         // seconds a tap's callback may take before the system disables it

  // Live state.
  plat::Point pointer;
  HeldState held;
  bool secureInput = false;    // another application keeps secure keyboard entry on
  int secureInputCount = 0;    // this process's enable calls not yet matched by a disable
  std::vector<LoggedEvent> log;

  bool fault(const char* name) const;                      // a boolean switch
  std::optional<std::string> faultText(const char* name) const;  // a switch carrying a description
  bool noAnswer(const char* operation) const;  // named in the "noAnswer" list: its completion never comes
  const App* app(int32_t pid) const;
  // The element with the keyboard focus: the first "AXFocused" one of the frontmost
  // application, breadth first; null when there is none.
  json* focusedElement();
  // Whether secure keyboard entry is on: for another application, for this process, or
  // because a secure text field has the focus.
  bool secureEntryOn();
};

// The first element of an accessibility list, breadth first, that has "AXFocused" true.
const json* findFocused(const json& list);
// A key press reaching the focused element: its text (the event's string, else the key's
// character on a US layout) is added to the value of a text element; a tab outside a text area
// moves the focus to the next element that can take it (shift-tab: the one before). Under the
// desktop lock.
void typeIntoFocused(Desktop& d, uint16_t key, uint64_t flags, const std::optional<std::string>& text);

// The built-in desktop used when NUV_SIM_DESKTOP is unset.
json defaultDescription();
// Replaces the whole desktop; false with `error` set when the description is malformed.
bool loadDescription(const json& description, std::string* error);
// At process start: the file NUV_SIM_DESKTOP names, or the default.
bool loadFromEnvironment(std::string* error);

// Everything in the model is read and changed under this lock.
void withDesktop(const std::function<void(Desktop&)>& work);

// A wedged service: keeps a completion (and all it holds) for ever without calling it.
void neverAnswer(std::function<void()> completion);

// Controls for tests.
std::vector<LoggedEvent> eventLog();
void clearEventLog();
HeldState held();
plat::Point pointer();
// Another application turns secure keyboard entry on or off.
void setSecureInput(bool on);
// Posts an event as the user's hardware would: untagged, at the HID tap.
void injectUserEvent(uint32_t type, plat::Point location = {}, uint16_t key = 0, bool autorepeat = false);
// The system disables every tap and tells each with the given notification type.
void disableTapsBy(uint32_t notificationType);
size_t tapCount();
// With skipping on, plat::sleepFor advances the clock instead of sleeping (for fuzzing).
void setSkipWaits(bool on);

}  // namespace sim
