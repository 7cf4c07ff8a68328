// CGImage, ImageIO JPEG encoding (CGImageDestinationCreateWithData/AddImage/Finalize) and the grey CGBitmapContext
// draw with medium interpolation.
#import <ImageIO/ImageIO.h>

#include "mac.h"
#include "portable/image_layout.h"

namespace plat::mac {

CGImageRef createImage(const Image& image) {
  auto layout = macport::seamImageLayout(image.width, image.height, image.bgra.size());
  if (!layout) return nullptr;
  // No release callback: the image's bytes outlive every use, each within one call of ours.
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, image.bgra.data(), layout->byteCount, nullptr);
  if (!provider) return nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  if (!space) {
    CFRelease(provider);
    return nullptr;
  }
  CGImageRef out = CGImageCreate(layout->width, layout->height, layout->bitsPerComponent, layout->bitsPerPixel,
                                 layout->bytesPerRow, space, CGBitmapInfo(layout->bitmapInfo), provider, nullptr, false,
                                 kCGRenderingIntentDefault);
  CFRelease(space);
  CFRelease(provider);
  return out;
}

ImageRef imageOf(CGImageRef image) {
  auto layout = macport::seamImageLayout(long(CGImageGetWidth(image)), long(CGImageGetHeight(image)));
  if (!layout) return nullptr;
  auto out = std::make_shared<Image>();
  out->width = int(layout->width);
  out->height = int(layout->height);
  out->bgra.resize(layout->byteCount);
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  if (!space) return nullptr;
  CGContextRef context = CGBitmapContextCreate(out->bgra.data(), layout->width, layout->height, layout->bitsPerComponent,
                                               layout->bytesPerRow, space, layout->bitmapInfo);
  CFRelease(space);
  if (!context) return nullptr;
  // The one copy of the pixels: straight into the seam's layout, colour-matched to sRGB.
  CGContextSetBlendMode(context, kCGBlendModeCopy);
  CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(layout->width), CGFloat(layout->height)), image);
  CFRelease(context);
  return out;
}

std::optional<std::string> imageDestinationJPEG(const Image& image, double quality) {
  @autoreleasepool {
    CGImageRef cgImage = createImage(image);
    if (!cgImage) return std::nullopt;
    CFMutableDataRef data = CFDataCreateMutable(kCFAllocatorDefault, 0);
    if (!data) {
      CFRelease(cgImage);
      return std::nullopt;
    }
    std::optional<std::string> file;
    CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, CFSTR("public.jpeg"), 1, nullptr);
    if (destination) {
      NSDictionary* properties = @{(__bridge NSString*)kCGImageDestinationLossyCompressionQuality : @(quality)};
      CGImageDestinationAddImage(destination, cgImage, (__bridge CFDictionaryRef)properties);
      if (CGImageDestinationFinalize(destination))
        file.emplace(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
      CFRelease(destination);
    }
    CFRelease(data);
    CFRelease(cgImage);
    return file;
  }
}

bool drawImageIntoGrayBitmap(const Image& image, uint8_t* data, int width, int height, int bytesPerRow) {
  @autoreleasepool {
    auto layout = macport::grayLayout(width, height, bytesPerRow);
    if (!data || !layout) return false;
    CGImageRef cgImage = createImage(image);
    if (!cgImage) return false;
    CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
    if (!gray) {
      CFRelease(cgImage);
      return false;
    }
    CGContextRef context = CGBitmapContextCreate(data, layout->width, layout->height, layout->bitsPerComponent,
                                                 layout->bytesPerRow, gray, layout->bitmapInfo);
    CFRelease(gray);
    if (!context) {
      CFRelease(cgImage);
      return false;
    }
    CGContextSetInterpolationQuality(context, kCGInterpolationMedium);
    CGContextDrawImage(context, CGRectMake(0, 0, width, height), cgImage);
    CFRelease(context);
    CFRelease(cgImage);
    return true;
  }
}

}  // namespace plat::mac
