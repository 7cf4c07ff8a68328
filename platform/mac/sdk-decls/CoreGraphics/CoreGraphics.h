// CoreGraphics: geometry, Quartz event services (events, sources, posting, taps, access checks),
// the window list and window levels, display services, and images, colour spaces, data providers
// and bitmap contexts. Create and Copy results are owned by the caller.
#pragma once
#include "../CoreFoundation/CoreFoundation.h"

CF_ASSUME_NONNULL_BEGIN
extern "C" {

// Geometry.
typedef double CGFloat;
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;
extern const CGPoint CGPointZero;
extern const CGSize CGSizeZero;
extern const CGRect CGRectZero;
static inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{{x, y}, {width, height}};
}
// A dictionary with the keys "X", "Y", "Width" and "Height" into a rectangle; false when it does not convert.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef _Nullable dict, CGRect* _Nullable rect);

typedef int32_t CGError;
enum { kCGErrorSuccess = 0 };

// Quartz event services.
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;
typedef uint16_t CGKeyCode;
typedef uint64_t CGEventMask;
typedef CF_ENUM(int32_t, CGEventSourceStateID){
    kCGEventSourceStatePrivate = -1,
    kCGEventSourceStateCombinedSessionState = 0,
    kCGEventSourceStateHIDSystemState = 1,
};
typedef CF_ENUM(uint32_t, CGEventType){
    kCGEventNull = 0,
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    kCGEventScrollWheel = 22,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
    kCGEventOtherMouseDragged = 27,
    kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};
typedef CF_OPTIONS(uint64_t, CGEventFlags){
    kCGEventFlagMaskShift = 0x00020000,     kCGEventFlagMaskControl = 0x00040000,
    kCGEventFlagMaskAlternate = 0x00080000, kCGEventFlagMaskCommand = 0x00100000,
    kCGEventFlagMaskSecondaryFn = 0x00800000,
};
typedef CF_ENUM(uint32_t, CGEventField){
    kCGMouseEventClickState = 1,
    kCGMouseEventButtonNumber = 3,
    kCGKeyboardEventAutorepeat = 8,
    kCGKeyboardEventKeycode = 9,
    kCGScrollWheelEventDeltaAxis1 = 11,
    kCGScrollWheelEventDeltaAxis2 = 12,
    kCGEventSourceUserData = 42,
};
typedef CF_ENUM(uint32_t, CGMouseButton){kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1, kCGMouseButtonCenter = 2};
typedef CF_ENUM(uint32_t, CGScrollEventUnit){kCGScrollEventUnitPixel = 0, kCGScrollEventUnitLine = 1};
typedef CF_ENUM(uint32_t, CGEventTapLocation){kCGHIDEventTap = 0, kCGSessionEventTap = 1, kCGAnnotatedSessionEventTap = 2};
typedef CF_ENUM(uint32_t, CGEventTapPlacement){kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1};
typedef CF_ENUM(uint32_t, CGEventTapOptions){kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1};
// Gets each event the tap sees; returns it (or a replacement, or NULL to delete it).
typedef CGEventRef _Nullable (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                                                   void* _Nullable userInfo);

CGEventSourceRef _Nullable CGEventSourceCreate(CGEventSourceStateID stateID) CF_RETURNS_RETAINED;
void CGEventSourceSetUserData(CGEventSourceRef source, int64_t userData);
CGEventRef _Nullable CGEventCreate(CGEventSourceRef _Nullable source) CF_RETURNS_RETAINED;
CGEventRef _Nullable CGEventCreateKeyboardEvent(CGEventSourceRef _Nullable source, CGKeyCode virtualKey, bool keyDown)
    CF_RETURNS_RETAINED;
CGEventRef _Nullable CGEventCreateMouseEvent(CGEventSourceRef _Nullable source, CGEventType mouseType,
                                             CGPoint mouseCursorPosition, CGMouseButton mouseButton) CF_RETURNS_RETAINED;
CGEventRef _Nullable CGEventCreateScrollWheelEvent2(CGEventSourceRef _Nullable source, CGScrollEventUnit units,
                                                    uint32_t wheelCount, int32_t wheel1, int32_t wheel2, int32_t wheel3)
    CF_RETURNS_RETAINED;
CGEventType CGEventGetType(CGEventRef _Nullable event);
void CGEventSetType(CGEventRef _Nullable event, CGEventType type);
CGEventFlags CGEventGetFlags(CGEventRef _Nullable event);
void CGEventSetFlags(CGEventRef _Nullable event, CGEventFlags flags);
int64_t CGEventGetIntegerValueField(CGEventRef _Nullable event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef _Nullable event, CGEventField field, int64_t value);
CGPoint CGEventGetLocation(CGEventRef _Nullable event);
void CGEventSetLocation(CGEventRef _Nullable event, CGPoint location);
void CGEventKeyboardSetUnicodeString(CGEventRef _Nullable event, UniCharCount stringLength,
                                     const UniChar* _Nullable unicodeString);
void CGEventPost(CGEventTapLocation tap, CGEventRef _Nullable event);
CFMachPortRef _Nullable CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                                         CGEventMask eventsOfInterest, CGEventTapCallBack callback,
                                         void* _Nullable userInfo) CF_RETURNS_RETAINED;
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);
bool CGPreflightPostEventAccess(void) NUV_MACOS(10.15);
bool CGRequestPostEventAccess(void) NUV_MACOS(10.15);
bool CGPreflightScreenCaptureAccess(void) NUV_MACOS(10.15);

// Window list and levels.
typedef uint32_t CGWindowID;
enum { kCGNullWindowID = 0 };
typedef CF_OPTIONS(uint32_t, CGWindowListOption){
    kCGWindowListOptionAll = 0,
    kCGWindowListOptionOnScreenOnly = 1 << 0,
    kCGWindowListOptionOnScreenAboveWindow = 1 << 1,
    kCGWindowListOptionOnScreenBelowWindow = 1 << 2,
    kCGWindowListOptionIncludingWindow = 1 << 3,
    kCGWindowListExcludeDesktopElements = 1 << 4,
};
// An array of dictionaries keyed by kCGWindowNumber, kCGWindowOwnerPID, kCGWindowBounds, ...
CFArrayRef _Nullable CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow)
    CF_RETURNS_RETAINED;
typedef int32_t CGWindowLevel;
typedef CF_ENUM(int32_t, CGWindowLevelKey){
    kCGNormalWindowLevelKey = 4,
    kCGDesktopIconWindowLevelKey = 18,
};
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);

// Display services.
typedef uint32_t CGDirectDisplayID;
typedef struct CGDisplayMode* CGDisplayModeRef;
CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* _Nullable activeDisplays,
                               uint32_t* _Nullable displayCount);
CGDirectDisplayID CGMainDisplayID(void);
CGRect CGDisplayBounds(CGDirectDisplayID display);
CGDisplayModeRef _Nullable CGDisplayCopyDisplayMode(CGDirectDisplayID display) CF_RETURNS_RETAINED;
size_t CGDisplayModeGetWidth(CGDisplayModeRef _Nullable mode);
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef _Nullable mode);

// Images, colour spaces, data providers and bitmap contexts.
typedef struct CGImage* CGImageRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGContext* CGContextRef;
typedef struct CGDataProvider* CGDataProviderRef;
typedef CF_ENUM(uint32_t, CGImageAlphaInfo){
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};
typedef CF_OPTIONS(uint32_t, CGBitmapInfo){
    kCGBitmapAlphaInfoMask = 0x1F,
    kCGBitmapByteOrderMask = 0x7000,
    kCGBitmapByteOrderDefault = (0 << 12),
    kCGBitmapByteOrder16Little = (1 << 12),
    kCGBitmapByteOrder32Little = (2 << 12),
    kCGBitmapByteOrder16Big = (3 << 12),
    kCGBitmapByteOrder32Big = (4 << 12),
};
typedef CF_ENUM(int32_t, CGColorRenderingIntent){kCGRenderingIntentDefault = 0};
typedef CF_ENUM(int32_t, CGInterpolationQuality){
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationMedium = 4,
    kCGInterpolationHigh = 3,
};
typedef CF_ENUM(int32_t, CGBlendMode){kCGBlendModeNormal = 0, kCGBlendModeCopy = 17};
typedef void (*CGDataProviderReleaseDataCallback)(void* _Nullable info, const void* data, size_t size);

extern const CFStringRef kCGColorSpaceSRGB;
CGColorSpaceRef _Nullable CGColorSpaceCreateWithName(CFStringRef _Nullable name) CF_RETURNS_RETAINED;
CGColorSpaceRef _Nullable CGColorSpaceCreateDeviceGray(void) CF_RETURNS_RETAINED;
CGDataProviderRef _Nullable CGDataProviderCreateWithData(void* _Nullable info, const void* _Nullable data, size_t size,
                                                         CGDataProviderReleaseDataCallback _Nullable releaseData)
    CF_RETURNS_RETAINED;
CGImageRef _Nullable CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                   size_t bytesPerRow, CGColorSpaceRef _Nullable space, CGBitmapInfo bitmapInfo,
                                   CGDataProviderRef _Nullable provider, const CGFloat* _Nullable decode,
                                   bool shouldInterpolate, CGColorRenderingIntent intent) CF_RETURNS_RETAINED;
size_t CGImageGetWidth(CGImageRef _Nullable image);
size_t CGImageGetHeight(CGImageRef _Nullable image);
CGContextRef _Nullable CGBitmapContextCreate(void* _Nullable data, size_t width, size_t height, size_t bitsPerComponent,
                                             size_t bytesPerRow, CGColorSpaceRef _Nullable space, uint32_t bitmapInfo)
    CF_RETURNS_RETAINED;
void CGContextSetInterpolationQuality(CGContextRef _Nullable c, CGInterpolationQuality quality);
void CGContextSetBlendMode(CGContextRef _Nullable c, CGBlendMode mode);
void CGContextDrawImage(CGContextRef _Nullable c, CGRect rect, CGImageRef _Nullable image);

}  // extern "C"
CF_ASSUME_NONNULL_END
