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

// macOS lets an application bring another application forward, not pick its window: the owner
// of the window is activated, which brings its windows (this one among them) in front.
std::optional<std::string> activateWindow(uint32_t windowId) {
  @autoreleasepool {
    pid_t owner = 0;
    if (auto list = windowListCopyWindowInfo(kWindowListOptionIncludingWindow, windowId); list && !list->empty()) {
      const nlohmann::json& pid = (*list)[0].value("kCGWindowOwnerPID", nlohmann::json());
      if (pid.is_number_integer()) owner = pid_t(pid.get<int64_t>());
    }
    if (owner <= 0) return "no window " + std::to_string(windowId);
    __block std::optional<std::string> out;
    onMainThread(^{
      NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:owner];
      if (!app)
        out = "the application of window " + std::to_string(windowId) + " is not running";
      else if (![app activateWithOptions:NSApplicationActivateAllWindows])
        out = "the system did not activate the application of window " + std::to_string(windowId);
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
