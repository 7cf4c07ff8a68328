// AppKit workspace and process info: NSWorkspace frontmostApplication, NSRunningApplication
// runningApplicationWithProcessIdentifier:, NSProcessInfo operatingSystemVersion/operatingSystemVersionString.
#import <AppKit/AppKit.h>

#include "mac.h"

namespace plat::mac {
namespace {

std::optional<RunningApplication> recordOf(NSRunningApplication* app) {
  if (!app) return std::nullopt;
  RunningApplication r;
  r.processIdentifier = int32_t(app.processIdentifier);
  if (NSString* bundle = app.bundleIdentifier) r.bundleIdentifier = utf8Of(bundle);
  if (NSString* name = app.localizedName) r.localizedName = utf8Of(name);
  return r;
}

}  // namespace

// Both read AppKit state, which the main run loop keeps current: they run there.
std::optional<RunningApplication> workspaceFrontmostApplication() {
  @autoreleasepool {
    __block std::optional<RunningApplication> out;
    onMainThread(^{
      out = recordOf(NSWorkspace.sharedWorkspace.frontmostApplication);
    });
    return out;
  }
}

std::optional<RunningApplication> runningApplicationWithProcessIdentifier(int32_t pid) {
  @autoreleasepool {
    __block std::optional<RunningApplication> out;
    onMainThread(^{
      out = recordOf([NSRunningApplication runningApplicationWithProcessIdentifier:pid_t(pid)]);
    });
    return out;
  }
}

OperatingSystemVersion operatingSystemVersion() {
  @autoreleasepool {
    NSOperatingSystemVersion v = NSProcessInfo.processInfo.operatingSystemVersion;
    return OperatingSystemVersion{int64_t(v.majorVersion), int64_t(v.minorVersion), int64_t(v.patchVersion)};
  }
}

std::string operatingSystemVersionString() {
  @autoreleasepool {
    return utf8Of(NSProcessInfo.processInfo.operatingSystemVersionString);
  }
}

}  // namespace plat::mac
