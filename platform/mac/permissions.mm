// AXIsProcessTrustedWithOptions, CGPreflightPostEventAccess, CGRequestPostEventAccess, CGPreflightScreenCaptureAccess.
#include "mac.h"

namespace plat::mac {

bool axIsProcessTrustedWithOptions(bool prompt) {
  @autoreleasepool {
    NSDictionary* options = @{(__bridge NSString*)kAXTrustedCheckOptionPrompt : @(prompt)};
    return AXIsProcessTrustedWithOptions((__bridge CFDictionaryRef)options);
  }
}

bool preflightPostEventAccess() {
  @autoreleasepool {
    return CGPreflightPostEventAccess();
  }
}

bool requestPostEventAccess() {
  @autoreleasepool {
    return CGRequestPostEventAccess();
  }
}

bool preflightScreenCaptureAccess() {
  @autoreleasepool {
    return CGPreflightScreenCaptureAccess();
  }
}

}  // namespace plat::mac
