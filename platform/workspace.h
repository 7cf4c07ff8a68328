// AppKit workspace and process info: NSWorkspace frontmostApplication, NSRunningApplication runningApplicationWithProcessIdentifier:, NSProcessInfo operatingSystemVersion/operatingSystemVersionString/processIdentifier.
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

struct OperatingSystemVersion {
  int64_t majorVersion = 0, minorVersion = 0, patchVersion = 0;
};
OperatingSystemVersion operatingSystemVersion();
std::string operatingSystemVersionString();  // e.g. "Version 14.5 (Build 23F79)"

}  // namespace plat
