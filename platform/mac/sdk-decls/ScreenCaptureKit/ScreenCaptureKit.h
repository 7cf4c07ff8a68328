// ScreenCaptureKit (macOS 12.3): shareable content, content filters, stream configurations,
// streams with their output and delegate protocols, and the screenshot manager (macOS 14).
// Completion handlers run on the service's own queues.
#pragma once
#include "../CoreGraphics/CoreGraphics.h"
#include "../CoreMedia/CoreMedia.h"
#include "../Foundation/Foundation.h"

// Capture starts from an asynchronous query: SCShareableContent hands its completion handler the
// displays, windows and running applications it found. A display from it, with applications to
// leave out and windows excepted from that, makes an SCContentFilter, while SCStreamConfiguration
// gives size, frame rate and audio settings. The same pair then serves either an SCStream, which
// delivers sample buffers to its added outputs after a separate start call, or
// SCScreenshotManager, which hands back one image.
NS_ASSUME_NONNULL_BEGIN

NUV_MACOS(12.3)
@interface SCRunningApplication : NSObject
@property(readonly) NSString* bundleIdentifier;
@property(readonly) NSString* applicationName;
@property(readonly) pid_t processID;
@end

NUV_MACOS(12.3)
@interface SCWindow : NSObject
@property(readonly) CGWindowID windowID;
@end

NUV_MACOS(12.3)
@interface SCDisplay : NSObject
@property(readonly) CGDirectDisplayID displayID;
// Size in points, while SCStreamConfiguration's width and height are output pixels: a display 1440
// points wide at a scale of 2 needs a configured width of 2880 for full detail.
@property(readonly) NSInteger width;
@property(readonly) NSInteger height;
// Global display coordinates in points, origin at the top-left of the main display.
@property(readonly) CGRect frame;
@end

NUV_MACOS(12.3)
@interface SCShareableContent : NSObject
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)excludeDesktopWindows
                               onScreenWindowsOnly:(BOOL)onScreenWindowsOnly
                                 completionHandler:(void (^)(SCShareableContent* _Nullable shareableContent,
                                                             NSError* _Nullable error))completionHandler;
// The content object itself may be nil when the query fails, so check it before reading these
// non-null arrays.
@property(readonly) NSArray<SCWindow*>* windows;
@property(readonly) NSArray<SCDisplay*>* displays;
@property(readonly) NSArray<SCRunningApplication*>* applications;
@end

NUV_MACOS(12.3)
@interface SCContentFilter : NSObject
- (instancetype)initWithDisplay:(SCDisplay*)display
          excludingApplications:(NSArray<SCRunningApplication*>*)applications
               exceptingWindows:(NSArray<SCWindow*>*)exceptingWindows;
@end

typedef NS_ENUM(NSInteger, SCCaptureResolutionType) {
  SCCaptureResolutionAutomatic = 0,
  SCCaptureResolutionBest = 1,
  SCCaptureResolutionNominal = 2,
};

NUV_MACOS(12.3)
@interface SCStreamConfiguration : NSObject
@property(assign) size_t width;
@property(assign) size_t height;
// The shortest time between frames, so its inverse caps the rate: 1/60 s allows at most 60 frames
// a second.
@property(assign) CMTime minimumFrameInterval;
// In points, relative to the display's origin.
@property(assign) CGRect sourceRect;
@property(assign) BOOL showsCursor;
// Needs a later system than the class itself, so setting it takes an availability check of its
// own.
@property(assign) BOOL preservesAspectRatio NUV_MACOS(14.0);
@property(assign) SCCaptureResolutionType captureResolution NUV_MACOS(14.0);
@property(assign) BOOL capturesAudio NUV_MACOS(13.0);
@property(assign) NSInteger sampleRate NUV_MACOS(13.0);
@property(assign) NSInteger channelCount NUV_MACOS(13.0);
@property(assign) BOOL excludesCurrentProcessAudio NUV_MACOS(13.0);
@end

typedef NS_ENUM(NSInteger, SCStreamOutputType) {
  SCStreamOutputTypeScreen = 0,
  SCStreamOutputTypeAudio NUV_MACOS(13.0) = 1,
};

@class SCStream;

// Screen and audio buffers share one callback, so look at `type` before reading a buffer. The
// method is optional: a misspelled selector still compiles but is never called. Retain the sample
// buffer to keep it past the callback.
@protocol SCStreamOutput <NSObject>
@optional
- (void)stream:(SCStream*)stream didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer ofType:(SCStreamOutputType)type;
@end

@protocol SCStreamDelegate <NSObject>
@optional
- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error;
@end

NUV_MACOS(12.3)
@interface SCStream : NSObject
- (instancetype)initWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)streamConfig
                      delegate:(nullable id<SCStreamDelegate>)delegate;
// Sample buffers arrive on `sampleHandlerQueue`, one at a time.
- (BOOL)addStreamOutput:(id<SCStreamOutput>)output
                   type:(SCStreamOutputType)type
     sampleHandlerQueue:(nullable dispatch_queue_t)sampleHandlerQueue
                  error:(NSError* _Nullable* _Nullable)error;
- (void)startCaptureWithCompletionHandler:(void (^_Nullable)(NSError* _Nullable error))completionHandler;
@end

NUV_MACOS(14.0)
@interface SCScreenshotManager : NSObject
+ (void)captureImageWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)config
             completionHandler:(void (^_Nullable)(CGImageRef _Nullable sampleBuffer,
                                                  NSError* _Nullable error))completionHandler;
@end

NS_ASSUME_NONNULL_END
