// AppKit: the application and its windows, panels, views, events, screens and colours, window
// notifications, and the workspace with its running applications.
#pragma once
#include "../CoreGraphics/CoreGraphics.h"
#include "../Foundation/Foundation.h"

NS_ASSUME_NONNULL_BEGIN

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
static inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRectMake(x, y, w, h); }

typedef NSInteger NSWindowLevel;
typedef NS_OPTIONS(NSUInteger, NSWindowStyleMask){
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskNonactivatingPanel = 1 << 7,
};
typedef NS_OPTIONS(NSUInteger, NSWindowCollectionBehavior){
    NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
    NSWindowCollectionBehaviorStationary = 1 << 4,
    NSWindowCollectionBehaviorIgnoresCycle = 1 << 6,
};
typedef NS_OPTIONS(NSUInteger, NSWindowOcclusionState){NSWindowOcclusionStateVisible = 1UL << 1};
typedef NS_ENUM(NSUInteger, NSBackingStoreType){NSBackingStoreBuffered = 2};

@interface NSResponder : NSObject
@end

@interface NSColor : NSObject
@property(class, strong, readonly) NSColor* clearColor;
+ (NSColor*)colorWithCalibratedWhite:(CGFloat)white alpha:(CGFloat)alpha;
- (void)set;
@end

@interface NSEvent : NSObject
@property(readonly) NSInteger clickCount;
@property(class, readonly) NSPoint mouseLocation;
@property(class, readonly) NSTimeInterval doubleClickInterval;
@end

@class NSWindow;

@interface NSView : NSResponder
- (instancetype)initWithFrame:(NSRect)frameRect;
@property(nullable, readonly, assign) NSWindow* window;
@property(readonly) BOOL mouseDownCanMoveWindow;
@property(readonly) BOOL acceptsFirstResponder;
- (BOOL)acceptsFirstMouse:(nullable NSEvent*)event;
- (void)mouseDown:(NSEvent*)event;
- (void)mouseDragged:(NSEvent*)event;
- (void)mouseUp:(NSEvent*)event;
- (void)rightMouseDown:(NSEvent*)event;
- (void)drawRect:(NSRect)dirtyRect;
@end

@interface NSWindow : NSResponder
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag;
@property(nullable, strong) __kindof NSView* contentView;
@property NSWindowLevel level;
@property NSWindowCollectionBehavior collectionBehavior;
@property BOOL ignoresMouseEvents;
@property(readonly) NSWindowOcclusionState occlusionState;
@property(getter=isOpaque) BOOL opaque;
@property(null_resettable, copy) NSColor* backgroundColor;
@property BOOL hasShadow;
@property BOOL hidesOnDeactivate;
@property(getter=isMovable) BOOL movable;
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
@property BOOL acceptsMouseMovedEvents;
@property(readonly) BOOL canBecomeKeyWindow;
@property(readonly) BOOL canBecomeMainWindow;
- (void)setFrame:(NSRect)frameRect display:(BOOL)flag;
- (void)orderFrontRegardless;
- (void)orderOut:(nullable id)sender;
@end

@interface NSPanel : NSWindow
@property(getter=isFloatingPanel) BOOL floatingPanel;
@property BOOL becomesKeyOnlyIfNeeded;
@end

@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
@property(readonly) NSRect frame;
@end

@interface NSApplication : NSResponder
@property(readonly, copy) NSArray<NSWindow*>* windows;
@end
extern NSApplication* _Null_unspecified NSApp;

extern NSNotificationName const NSWindowDidChangeOcclusionStateNotification;

void NSRectFill(NSRect rect);

typedef NS_OPTIONS(NSUInteger, NSApplicationActivationOptions){
    NSApplicationActivateAllWindows = 1 << 0,
    NSApplicationActivateIgnoringOtherApps = 1 << 1,
};

@interface NSRunningApplication : NSObject
@property(readonly) pid_t processIdentifier;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(nullable, readonly, copy) NSString* localizedName;
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication;
@end

NS_ASSUME_NONNULL_END
