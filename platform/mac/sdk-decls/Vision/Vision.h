// Vision: text recognition requests, image request handlers and recognised-text observations.
#pragma once
#include "../CoreGraphics/CoreGraphics.h"
#include "../Foundation/Foundation.h"

NS_ASSUME_NONNULL_BEGIN

typedef float VNConfidence;
typedef NSString* VNImageOption;

typedef NS_ENUM(NSInteger, VNRequestTextRecognitionLevel) {
  VNRequestTextRecognitionLevelAccurate = 0,
  VNRequestTextRecognitionLevelFast = 1,
};

NUV_MACOS(10.13)
@interface VNObservation : NSObject
@property(readonly, assign) VNConfidence confidence;
@end

NUV_MACOS(10.13)
@interface VNDetectedObservation : VNObservation
// Normalised to the image, origin at its lower-left corner.
@property(readonly, nonatomic, assign) CGRect boundingBox;
@end

NUV_MACOS(10.15)
@interface VNRecognizedText : NSObject
@property(readonly, nonatomic, copy) NSString* string;
@property(readonly, nonatomic, assign) VNConfidence confidence;
@end

NUV_MACOS(10.15)
@interface VNRecognizedTextObservation : VNDetectedObservation
// At most `maxCandidateCount` candidates (up to 10), best first.
- (NSArray<VNRecognizedText*>*)topCandidates:(NSUInteger)maxCandidateCount;
@end

NUV_MACOS(10.13)
@interface VNRequest : NSObject
@property(readonly, nonatomic, copy, nullable) NSArray* results;
@end

NUV_MACOS(10.13)
@interface VNImageBasedRequest : VNRequest
@end

NUV_MACOS(10.15)
@interface VNRecognizeTextRequest : VNImageBasedRequest
@property(readwrite, nonatomic, assign) VNRequestTextRecognitionLevel recognitionLevel;
@property(readwrite, nonatomic, assign) BOOL usesLanguageCorrection;
@property(readonly, nonatomic, copy, nullable) NSArray<VNRecognizedTextObservation*>* results;
@end

NUV_MACOS(10.13)
@interface VNImageRequestHandler : NSObject
- (instancetype)initWithCGImage:(CGImageRef)image options:(NSDictionary<VNImageOption, id>*)options;
// Performs the requests synchronously; NO with `error` set when they could not be scheduled or failed.
- (BOOL)performRequests:(NSArray<VNRequest*>*)requests error:(NSError* _Nullable* _Nullable)error;
@end

NS_ASSUME_NONNULL_END
