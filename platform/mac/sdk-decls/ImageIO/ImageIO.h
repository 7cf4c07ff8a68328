// ImageIO: image destinations writing into a mutable data object.
#pragma once
#include "../CoreGraphics/CoreGraphics.h"

CF_ASSUME_NONNULL_BEGIN
extern "C" {

typedef struct CGImageDestination* CGImageDestinationRef;
// Lossy compression quality, a CFNumber from 0.0 (most compression) to 1.0 (best quality).
extern const CFStringRef kCGImageDestinationLossyCompressionQuality;

// `type` is a uniform type identifier such as "public.jpeg"; `count` the number of images.
CGImageDestinationRef _Nullable CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type, size_t count,
                                                                 CFDictionaryRef _Nullable options) CF_RETURNS_RETAINED;
void CGImageDestinationAddImage(CGImageDestinationRef idst, CGImageRef image, CFDictionaryRef _Nullable properties);
bool CGImageDestinationFinalize(CGImageDestinationRef idst);

}  // extern "C"
CF_ASSUME_NONNULL_END
