#pragma once
// Controls of the simulated toolkit: a model of host windows, hit panels, screens, the
// mouse, the clock and the system settings, for Linux builds and the tests. Changing the
// model recomputes every window's occlusion and posts the notification where it changed,
// as AppKit does.

#include "../toolkit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// CGWindowLevelForKey(kCGDesktopIconWindowLevelKey) on the real system.
constexpr std::int64_t DESKTOP_ICON_LEVEL = -2147483603;

struct WindowInfo {
  int id = 0;
  bool panel = false;
  tk::Rect frame;
  std::int64_t level = 0;
  std::uint64_t collectionBehavior = 0;
  bool ignoresMouseEvents = false;
  bool shown = false;  // ordered in
  bool visible = false;  // occlusion state
  bool opaque = true;
  bool closed = false;
  std::size_t observers = 0;
  std::uintptr_t contentView = 0;
  std::uint64_t styleMask = 0;
  // Panels only: everything the core asked for when it made the panel.
  std::optional<tk::PanelStyle> panelStyle;
};

// A host window, ordered in when `shown`; its content view's address is its handle.
int createWindow(tk::Rect frame, bool shown, bool opaque);
bool closeWindow(int id);
bool setFrame(int id, tk::Rect frame);
bool orderFront(int id);
bool orderOut(int id);
std::optional<WindowInfo> window(int id);
// Every window and panel, topmost first.
std::vector<WindowInfo> windows();

// Screens, the primary first.
void setScreens(std::vector<tk::Rect> screens);
std::vector<tk::Rect> screens();

// Mouse gestures at an AppKit screen location. A press goes to the topmost window under
// the mouse that does not ignore mouse events; drags and the release go where the press
// went. Answers who received it: "panel:<id>", "window:<id>" or "desktop".
std::string mouseDown(tk::Point at, std::int64_t clickCount);
std::string mouseDragged(tk::Point at);
std::string mouseUp(tk::Point at);
std::string rightMouseDown(tk::Point at);

void setTime(double secondsSinceReferenceDate);
double time();
void setDoubleClickInterval(double seconds);
void setOsVersion(long major, long minor);

}  // namespace sim
