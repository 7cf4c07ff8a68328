// Placeholders of the X11 backend's queries operations until they are written: each answers as a
// missing service does.
#include "x11.h"

#include <X11/Xlib.h>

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
// Until the display queries land: the root window as the one display, and no applications.
void getShareableContent(bool, bool, ShareableContentHandler handler) {
  auto content = std::make_shared<SCShareableContent>();
  {
    std::lock_guard<std::mutex> l(displayLock());
    Display* dpy = display();
    int screen = XDefaultScreen(dpy);
    content->displays.push_back(SCDisplay{1, Rect{0, 0, double(XDisplayWidth(dpy, screen)), double(XDisplayHeight(dpy, screen))}});
  }
  handler(content, std::nullopt);
}
void captureImage(const SCContentFilter&, const SCStreamConfiguration&, CaptureImageHandler handler) {
  handler(nullptr, SCError{"screen capture is not available on X11 yet"});
}

}  // namespace plat::x11
