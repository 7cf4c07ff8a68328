// Stands for: NSApp windows/contentView, NSWindow level/collectionBehavior/ignoresMouseEvents/occlusionState/setFrame:display:/orderFrontRegardless/orderOut:, NSPanel, CGWindowLevelForKey, NSScreen screens, NSEvent mouseLocation/clickCount/doubleClickInterval, NSDate timeIntervalSinceReferenceDate, NSProcessInfo operatingSystemVersion, NSWindowDidChangeOcclusionStateNotification.
#pragma once

// The toolkit seam of the addon. The core (exports, channel, hit panels, occlusion) is
// written against these plain calls; a backend defines them (src/sim for Linux and the
// tests, src/mac for AppKit). Nothing here touches JavaScript values.
// All calls happen on the host's JavaScript thread, which on macOS is the AppKit main thread.

#include <cstdint>

namespace nuv {
struct HitView;      // gesture state of one hit panel's view (hit_panels.h)
struct OccObserver;  // one occlusion observer (occlusion.h)
}  // namespace nuv

namespace tk {

// An NSWindow* in the AppKit backend; opaque to the core, which never dereferences it.
using Window = void*;

struct Point {
  double x = 0, y = 0;
};

// AppKit screen coordinates: origin at the bottom-left of the primary screen, y upwards.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// How a hit panel is made. The core chooses every value; a backend applies them all when it
// makes the panel (AppKit: the NSPanel's style mask and properties, the panel class's
// canBecomeKeyWindow/canBecomeMainWindow, the content view's drawRect: fill).
struct PanelStyle {
  std::uint64_t styleMask = 0;
  bool opaque = true;
  bool hasShadow = true;
  bool hidesOnDeactivate = false;
  bool becomesKeyOnlyIfNeeded = false;
  bool floatingPanel = false;
  bool movable = true;
  bool releasedWhenClosed = true;
  bool ignoresMouseEvents = false;
  bool acceptsMouseMovedEvents = false;
  bool canBecomeKey = true;
  bool canBecomeMain = true;
  double fillAlpha = 1;  // of the black the content view fills itself with
};

struct OsVersion {
  long major = 0, minor = 0;
};

// The window among this process's own open windows whose content view is at `address`,
// else nullptr. Only compares addresses: a forged address is never dereferenced.
Window windowForContentView(std::uintptr_t address);

std::int64_t windowLevel(Window w);
void setWindowLevel(Window w, std::int64_t level);
void setCollectionBehavior(Window w, std::uint64_t behavior);
void setIgnoresMouseEvents(Window w, bool ignores);
// occlusionState contains NSWindowOcclusionStateVisible.
bool isVisible(Window w);
// setFrame:display:YES
void setFrame(Window w, Rect frame);
void orderFrontRegardless(Window w);
void orderOut(Window w);

// CGWindowLevelForKey(kCGDesktopIconWindowLevelKey), asked at every call.
std::int64_t desktopIconLevel();
// Frame of the first screen in NSScreen's list; false when there is no screen.
bool primaryScreenFrame(Rect* out);
// NSEvent mouseLocation, AppKit screen coordinates.
Point mouseLocation();
// NSDate timeIntervalSinceReferenceDate.
double now();
// NSEvent doubleClickInterval, seconds.
double doubleClickInterval();
OsVersion osVersion();

// A hit panel made as `style` says, with `frame` as content rectangle, not yet ordered in.
// Its content view sends its mouse events to the hit* handlers below with `view`, which must
// outlive the panel. nullptr when the toolkit cannot make one.
Window createHitPanel(Rect frame, const PanelStyle& style, nuv::HitView* view);

// Posts occlusion changes of `w` to nuv::occlusionChanged(*observer, w) from now on.
// `observer` must live as long as the process.
void addOcclusionObserver(Window w, nuv::OccObserver* observer);

}  // namespace tk

// What a backend calls back into the core.
namespace nuv {
// mouseDown:, with the event's click count. Each handler reads tk::mouseLocation().
void hitMouseDown(HitView& view, std::int64_t clickCount);
void hitMouseDragged(HitView& view);
void hitMouseUp(HitView& view);
void hitRightMouseDown(HitView& view);
// The occlusion-change notification of `w` reached `observer`.
void occlusionChanged(const OccObserver& observer, tk::Window w);
}  // namespace nuv
