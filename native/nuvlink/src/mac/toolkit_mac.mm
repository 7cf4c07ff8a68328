// The AppKit backend of the toolkit seam (../toolkit.h). Objective-C++ with ARC (-fobjc-arc).
// Not built yet: CMakeLists.txt stops on Apple until this file has been brought up on a Mac.
// Everything here runs on the main thread, which is the host's JavaScript thread.
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

#include "../toolkit.h"

// Whether it may become key or main is the core's choice (tk::PanelStyle).
@interface NuvHitPanel : NSPanel
@property(nonatomic, assign) BOOL mayBecomeKey;
@property(nonatomic, assign) BOOL mayBecomeMain;
@end

@implementation NuvHitPanel
- (BOOL)canBecomeKeyWindow { return _mayBecomeKey; }
- (BOOL)canBecomeMainWindow { return _mayBecomeMain; }
@end

// Forwards its mouse events to the core's gesture state machine.
@interface NuvHitView : NSView
@property(nonatomic, assign) nuv::HitView* state;
@property(nonatomic, assign) CGFloat fillAlpha;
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
  @autoreleasepool { nuv::occlusionChanged(*_observer, (__bridge void*)note.object); }
}
@end

namespace {

// The core keeps bare pointers to panels and observers; these keep them alive for good.
NSMutableArray* g_panelsHeld = nil;
NSMutableArray* g_observersHeld = nil;

NSWindow* asWindow(tk::Window w) { return (__bridge NSWindow*)w; }

}  // namespace

namespace tk {

Window windowForContentView(std::uintptr_t address) {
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

std::int64_t desktopIconLevel() { return CGWindowLevelForKey(kCGDesktopIconWindowLevelKey); }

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
    [g_observersHeld addObject:glue];  // the notification centre does not retain its observers
    [NSNotificationCenter.defaultCenter addObserver:glue
                                           selector:@selector(changed:)
                                               name:NSWindowDidChangeOcclusionStateNotification
                                             object:asWindow(w)];
  }
}

}  // namespace tk
