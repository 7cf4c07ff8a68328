// The AppKit toolkit of the toolkit table (../toolkit.h): NSApp windows/contentView, NSWindow level/collectionBehavior/ignoresMouseEvents/
// occlusionState/setFrame:display:/orderFrontRegardless/orderOut:, NSPanel, CGWindowLevelForKey, NSScreen screens, NSEvent
// mouseLocation/clickCount/doubleClickInterval, NSDate, NSProcessInfo operatingSystemVersion, and
// NSWindowDidChangeOcclusionStateNotification. Objective-C++ with ARC. Everything runs on the main thread, which
// is the host's JavaScript thread; each entry has its own autorelease pool, since the host's loop drains none.
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

#include <string>

#include "../toolkit.h"

// Whether it may become key or main is the core's choice (tk::PanelStyle).
@interface NuvHitPanel : NSPanel
@property(nonatomic, assign) BOOL mayBecomeKey;
@property(nonatomic, assign) BOOL mayBecomeMain;
@end

@implementation NuvHitPanel
- (BOOL)canBecomeKeyWindow {
  return _mayBecomeKey;
}
- (BOOL)canBecomeMainWindow {
  return _mayBecomeMain;
}
@end

// Forwards its mouse events to the core's gesture state machine.
@interface NuvHitView : NSView
@property(nonatomic, assign) nuv::HitView* state;
@property(nonatomic, assign) CGFloat fillAlpha;
@end

@implementation NuvHitView
- (BOOL)acceptsFirstMouse:(NSEvent*)event {
  return YES;  // act on the first press even while the host is not active
}
- (BOOL)mouseDownCanMoveWindow {
  return NO;
}
- (BOOL)acceptsFirstResponder {
  return NO;
}
- (void)mouseDown:(NSEvent*)event {
  @autoreleasepool {
    if (_state) nuv::hitMouseDown(*_state, std::int64_t(event.clickCount));
  }
}
- (void)mouseDragged:(NSEvent*)event {
  @autoreleasepool {
    if (_state) nuv::hitMouseDragged(*_state);
  }
}
- (void)mouseUp:(NSEvent*)event {
  @autoreleasepool {
    if (_state) nuv::hitMouseUp(*_state);
  }
}
- (void)rightMouseDown:(NSEvent*)event {
  @autoreleasepool {
    if (_state) nuv::hitRightMouseDown(*_state);
  }
}
- (void)drawRect:(NSRect)dirtyRect {
  // Almost, but not entirely, transparent (the core's fill): a fully clear window would let clicks through.
  [[NSColor colorWithCalibratedWhite:0 alpha:_fillAlpha] set];
  NSRectFill(dirtyRect);
}
@end

// Receives one window's occlusion notifications for one core observer.
@interface NuvOccObserver : NSObject
@property(nonatomic, assign) const nuv::OccObserver* observer;
- (void)changed:(NSNotification*)note;
@end

@implementation NuvOccObserver
- (void)changed:(NSNotification*)note {
  @autoreleasepool {
    id window = note.object;
    if (_observer && window) nuv::occlusionChanged(*_observer, (__bridge void*)window);
  }
}
@end

namespace {

// The core keeps bare pointers to panels and observers; these keep them alive for good (the
// notification centre does not retain its observers).
NSMutableArray* g_panelsHeld = nil;
NSMutableArray* g_observersHeld = nil;

NSWindow* asWindow(tk::Window w) { return (__bridge NSWindow*)w; }

}  // namespace

namespace tk::mac {

// A handle holds the address of one of our windows' content views.
Window windowForHandle(std::uint64_t address) {
  @autoreleasepool {
    // Compares addresses only: the handle may hold anything, and is never dereferenced.
    for (NSWindow* w in NSApp.windows) {
      if (std::uint64_t(reinterpret_cast<std::uintptr_t>((__bridge void*)w.contentView)) == address)
        return (__bridge void*)w;
    }
    return nullptr;
  }
}

std::int64_t windowLevel(Window w) {
  @autoreleasepool {
    return std::int64_t(asWindow(w).level);
  }
}

void setWindowLevel(Window w, std::int64_t level) {
  @autoreleasepool {
    asWindow(w).level = NSWindowLevel(level);
  }
}

void setCollectionBehavior(Window w, std::uint64_t behavior) {
  @autoreleasepool {
    asWindow(w).collectionBehavior = NSWindowCollectionBehavior(behavior);
  }
}

void setIgnoresMouseEvents(Window w, bool ignores) {
  @autoreleasepool {
    asWindow(w).ignoresMouseEvents = ignores;
  }
}

bool isVisible(Window w) {
  @autoreleasepool {
    return (asWindow(w).occlusionState & NSWindowOcclusionStateVisible) != 0;
  }
}

void setFrame(Window w, Rect frame) {
  @autoreleasepool {
    [asWindow(w) setFrame:NSMakeRect(frame.x, frame.y, frame.w, frame.h) display:YES];
  }
}

void orderFrontRegardless(Window w) {
  @autoreleasepool {
    [asWindow(w) orderFrontRegardless];
  }
}

void orderOut(Window w) {
  @autoreleasepool {
    [asWindow(w) orderOut:nil];
  }
}

// The host's window sits just below the desktop icons, the hit panels just above them; both are
// asked of the window server at every call.
std::int64_t desktopWindowLevel() {
  @autoreleasepool {
    return std::int64_t(CGWindowLevelForKey(kCGDesktopIconWindowLevelKey)) - 1;
  }
}

std::int64_t hitPanelLevel() {
  @autoreleasepool {
    return std::int64_t(CGWindowLevelForKey(kCGDesktopIconWindowLevelKey)) + 1;
  }
}

bool primaryScreenFrame(Rect* out) {
  @autoreleasepool {
    NSArray<NSScreen*>* screens = NSScreen.screens;
    if (!out || screens.count == 0) return false;
    NSRect f = screens[0].frame;
    *out = Rect{f.origin.x, f.origin.y, f.size.width, f.size.height};
    return true;
  }
}

Point mouseLocation() {
  @autoreleasepool {
    NSPoint p = NSEvent.mouseLocation;
    return Point{p.x, p.y};
  }
}

double now() {
  @autoreleasepool {
    return NSDate.timeIntervalSinceReferenceDate;
  }
}

double doubleClickInterval() {
  @autoreleasepool {
    return NSEvent.doubleClickInterval;
  }
}

OsVersion osVersion() {
  @autoreleasepool {
    NSProcessInfo* info = NSProcessInfo.processInfo;
    if (info == nil) return OsVersion{0, 0};
    NSOperatingSystemVersion v = info.operatingSystemVersion;
    return OsVersion{long(v.majorVersion), long(v.minorVersion)};
  }
}

Window createHitPanel(Rect frame, const PanelStyle& style, nuv::HitView* view) {
  @autoreleasepool {
    NuvHitPanel* panel = [[NuvHitPanel alloc] initWithContentRect:NSMakeRect(frame.x, frame.y, frame.w, frame.h)
                                                        styleMask:static_cast<NSWindowStyleMask>(style.styleMask)
                                                          backing:NSBackingStoreBuffered
                                                            defer:NO];
    if (panel == nil) return nullptr;
    panel.opaque = style.opaque;
    panel.backgroundColor = NSColor.clearColor;
    panel.hasShadow = style.hasShadow;
    panel.hidesOnDeactivate = style.hidesOnDeactivate;
    panel.becomesKeyOnlyIfNeeded = style.becomesKeyOnlyIfNeeded;
    panel.floatingPanel = style.floatingPanel;
    panel.movable = style.movable;
    panel.releasedWhenClosed = style.releasedWhenClosed;
    panel.ignoresMouseEvents = style.ignoresMouseEvents;
    panel.acceptsMouseMovedEvents = style.acceptsMouseMovedEvents;
    panel.mayBecomeKey = style.canBecomeKey;
    panel.mayBecomeMain = style.canBecomeMain;
    NuvHitView* content = [[NuvHitView alloc] initWithFrame:NSMakeRect(0, 0, frame.w, frame.h)];
    content.state = view;
    content.fillAlpha = style.fillAlpha;
    panel.contentView = content;
    if (g_panelsHeld == nil) g_panelsHeld = [NSMutableArray array];
    [g_panelsHeld addObject:panel];
    return (__bridge void*)panel;
  }
}

void addOcclusionObserver(Window w, nuv::OccObserver* observer) {
  @autoreleasepool {
    NuvOccObserver* glue = [[NuvOccObserver alloc] init];
    glue.observer = observer;
    if (g_observersHeld == nil) g_observersHeld = [NSMutableArray array];
    [g_observersHeld addObject:glue];
    [NSNotificationCenter.defaultCenter addObserver:glue
                                           selector:@selector(changed:)
                                               name:NSWindowDidChangeOcclusionStateNotification
                                             object:asWindow(w)];
  }
}

}  // namespace tk::mac

namespace tk {

bool connectMac(Toolkit* out, napi_env, std::string*) {
  *out = Toolkit{
      .name = "mac",
      .system = "darwin",
#define NUV_TOOLKIT_MAC(ret, name, params, args) .name = mac::name,
      NUV_TOOLKIT_OPS(NUV_TOOLKIT_MAC)
#undef NUV_TOOLKIT_MAC
  };
  return true;
}

}  // namespace tk
