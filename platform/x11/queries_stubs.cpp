// Placeholders of the X11 backend's queries operations until they are written: each answers as a
// missing service does.
#include "x11.h"

namespace plat::x11 {

AXElement axCreateSystemWide() { return nullptr; }
AXElement axCreateApplication(int32_t) { return nullptr; }
AXError axSetMessagingTimeout(const AXElement&, float) { return kAXErrorFailure; }
AXError axCopyAttributeValue(const AXElement&, const std::string&, AXValue*) { return kAXErrorFailure; }
AXError axGetPid(const AXElement&, int32_t*) { return kAXErrorFailure; }
std::optional<nlohmann::json> windowListCopyWindowInfo(uint32_t, uint32_t) { return std::nullopt; }
bool rectMakeWithDictionaryRepresentation(const nlohmann::json&, Rect*) { return false; }
int32_t getActiveDisplayList(uint32_t, DisplayID*, uint32_t*) { return 0; }
DisplayID mainDisplayID() { return 0; }
Rect displayBounds(DisplayID) { return {}; }
std::optional<DisplayMode> displayCopyDisplayMode(DisplayID) { return std::nullopt; }
std::optional<RunningApplication> workspaceFrontmostApplication() { return std::nullopt; }
std::optional<RunningApplication> runningApplicationWithProcessIdentifier(int32_t) { return std::nullopt; }
OperatingSystemVersion operatingSystemVersion() { return {}; }
std::string operatingSystemVersionString() { return {}; }
void getShareableContent(bool, bool, ShareableContentHandler handler) {
  handler(nullptr, SCError{"screen capture is not available on X11 yet"});
}
void captureImage(const SCContentFilter&, const SCStreamConfiguration&, CaptureImageHandler handler) {
  handler(nullptr, SCError{"screen capture is not available on X11 yet"});
}

}  // namespace plat::x11
