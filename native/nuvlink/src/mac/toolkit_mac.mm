// The AppKit backend of the toolkit seam (../toolkit.h). Objective-C++ with ARC (-fobjc-arc).
// Not built yet: CMakeLists.txt stops on Apple until this file has been brought up on a Mac.
// Everything here runs on the main thread, which is the host's JavaScript thread.
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

#include "../toolkit.h"

// Never key or main: clicking a hit panel must not take focus from what the user is typing in.
@interface NuvHitPanel : NSPanel
@end

@implementation NuvHitPanel
- (BOOL)canBecomeKeyWindow { return NO; }
- (BOOL)canBecomeMainWindow { return NO; }
@end

// Forwards its mouse events to the core's gesture state machine.
@interface NuvHitView : NSView
@property(nonatomic, assign) nuv::HitView* state;
@end

@implementation NuvHitView
- (BOOL)acceptsFirstMouse:(NSEvent*)event { return YES; }  // act on the first press even when inactive
- (BOOL)mouseDownCanMoveWindow { return NO; }
- (BOOL)acceptsFirstResponder { return NO; }
- (void)mouseDown:(NSEvent*)event { @autoreleasepool { nuv::hitMouseDown(*_state, event.clickCount); } }
- (void)mouseDragged:(NSEvent*)event { @autoreleasepool { nuv::hitMouseDragged(*_state); } }
- (void)mouseUp:(NSEvent*)event { @autoreleasepool { nuv::hitMouseUp(*_state); } }
- (void)rightMouseDown:(NSEvent*)event { @autoreleasepool { nuv::hitRightMouseDown(*_state); } }
- (void)drawRect:(NSRect)dirtyRect {
  // Almost, but not entirely, transparent: the panel is meant to be all but unseen.
  [[NSColor colorWithCalibratedWhite:0 alpha:0.012] set];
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
  @autoreleasepool { nuv::occlusionChanged(*_observer, (__bridge void*)note.object); }
}
@end

namespace {

// The core keeps bare pointers to panels and observers; these keep them alive for good.
NSMutableArray* g_panelsHeld = nil;
NSMutableArray* g_observersHeld = nil;

NSWindow* asWindow(tk::Window w) { return (__bridge NSWindow*)w; }

}  // namespace

namespace tk::mac {

Window windowForHandle(std::uint64_t address) {
  @autoreleasepool {
    // Compare addresses only: the handle may hold anything, and is never dereferenced.
    for (NSWindow* w in NSApp.windows) {
      if (reinterpret_cast<std::uintptr_t>((__bridge void*)w.contentView) == address) return (__bridge void*)w;
    }
    return nullptr;
  }
}

std::int64_t windowLevel(Window w) { return asWindow(w).level; }
void setWindowLevel(Window w, std::int64_t level) { asWindow(w).level = static_cast<NSWindowLevel>(level); }

void setCollectionBehavior(Window w, std::uint64_t behavior) {
  asWindow(w).collectionBehavior = static_cast<NSWindowCollectionBehavior>(behavior);
}

void setIgnoresMouseEvents(Window w, bool ignores) { asWindow(w).ignoresMouseEvents = ignores; }
bool isVisible(Window w) { return (asWindow(w).occlusionState & NSWindowOcclusionStateVisible) != 0; }

void setFrame(Window w, Rect frame) {
  [asWindow(w) setFrame:NSMakeRect(frame.x, frame.y, frame.w, frame.h) display:YES];
}

void orderFrontRegardless(Window w) { [asWindow(w) orderFrontRegardless]; }
void orderOut(Window w) { [asWindow(w) orderOut:nil]; }

// Asked at every call: the system owns these numbers.
std::int64_t desktopWindowLevel() { return CGWindowLevelForKey(kCGDesktopIconWindowLevelKey) - 1; }
std::int64_t hitPanelLevel() { return CGWindowLevelForKey(kCGDesktopIconWindowLevelKey) + 1; }

bool primaryScreenFrame(Rect* out) {
  @autoreleasepool {
    NSArray<NSScreen*>* screens = NSScreen.screens;
    if (screens.count == 0) return false;
    NSRect f = screens[0].frame;
    *out = {f.origin.x, f.origin.y, f.size.width, f.size.height};
    return true;
  }
}

Point mouseLocation() {
  NSPoint p = NSEvent.mouseLocation;
  return {p.x, p.y};
}

double now() { return NSDate.timeIntervalSinceReferenceDate; }
double doubleClickInterval() { return NSEvent.doubleClickInterval; }

OsVersion osVersion() {
  @autoreleasepool {
    NSProcessInfo* info = NSProcessInfo.processInfo;
    if (info == nil) return {0, 0};
    NSOperatingSystemVersion v = info.operatingSystemVersion;
    return {static_cast<long>(v.majorVersion), static_cast<long>(v.minorVersion)};
  }
}

Window createHitPanel(Rect frame, nuv::HitView* view) {
  @autoreleasepool {
    NuvHitPanel* panel = [[NuvHitPanel alloc] initWithContentRect:NSMakeRect(frame.x, frame.y, frame.w, frame.h)
                                                        styleMask:NSWindowStyleMaskNonactivatingPanel
                                                          backing:NSBackingStoreBuffered
                                                            defer:NO];
    if (panel == nil) return nullptr;
    panel.opaque = NO;
    panel.backgroundColor = NSColor.clearColor;
    panel.hasShadow = NO;
    panel.hidesOnDeactivate = NO;
    panel.becomesKeyOnlyIfNeeded = YES;
    panel.floatingPanel = NO;
    panel.movable = NO;
    panel.releasedWhenClosed = NO;
    panel.ignoresMouseEvents = NO;
    panel.acceptsMouseMovedEvents = NO;
    NuvHitView* content = [[NuvHitView alloc] initWithFrame:NSMakeRect(0, 0, frame.w, frame.h)];
    content.state = view;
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
    [g_observersHeld addObject:glue];  // the notification centre does not retain its observers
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
