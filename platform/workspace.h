// AppKit workspace and process info: NSWorkspace frontmostApplication, NSRunningApplication runningApplicationWithProcessIdentifier: and activateWithOptions:, NSProcessInfo operatingSystemVersion/operatingSystemVersionString/processIdentifier.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

struct RunningApplication {
  int32_t processIdentifier = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
};

// Call on the main thread, as AppKit wants.
std::optional<RunningApplication> workspaceFrontmostApplication();
std::optional<RunningApplication> runningApplicationWithProcessIdentifier(int32_t pid);

// Brings a window of the window list to the front with the keyboard focus: on macOS its
// application activated (NSRunningApplication activateWithOptions:), on X11 the window manager
// asked through _NET_ACTIVE_WINDOW. Nothing when done, otherwise why not.
std::optional<std::string> activateWindow(uint32_t windowId);

struct OperatingSystemVersion {
  int64_t majorVersion = 0, minorVersion = 0, patchVersion = 0;
};
OperatingSystemVersion operatingSystemVersion();
std::string operatingSystemVersionString();  // e.g. "Version 14.5 (Build 23F79)"

}  // namespace plat
