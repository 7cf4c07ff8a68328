// Placeholders of the X11 backend's accessibility operations until they are written: each
// answers as a missing service does.
#include "x11.h"

namespace plat::x11 {

AXElement axCreateSystemWide() { return nullptr; }
AXElement axCreateApplication(int32_t) { return nullptr; }
AXError axSetMessagingTimeout(const AXElement&, float) { return kAXErrorFailure; }
AXError axCopyAttributeValue(const AXElement&, const std::string&, AXValue*) { return kAXErrorFailure; }
AXError axGetPid(const AXElement&, int32_t*) { return kAXErrorFailure; }

}  // namespace plat::x11
