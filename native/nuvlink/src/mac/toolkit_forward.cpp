// The toolkit seam's free functions, answered by the AppKit toolkit. A table of toolkits chosen at
// load replaces this file.
#include "toolkit_mac.h"

namespace tk {

Window windowForContentView(std::uintptr_t address) { return mac::windowForContentView(address); }
std::int64_t windowLevel(Window w) { return mac::windowLevel(w); }
void setWindowLevel(Window w, std::int64_t level) { mac::setWindowLevel(w, level); }
void setCollectionBehavior(Window w, std::uint64_t behavior) { mac::setCollectionBehavior(w, behavior); }
void setIgnoresMouseEvents(Window w, bool ignores) { mac::setIgnoresMouseEvents(w, ignores); }
bool isVisible(Window w) { return mac::isVisible(w); }
void setFrame(Window w, Rect frame) { mac::setFrame(w, frame); }
void orderFrontRegardless(Window w) { mac::orderFrontRegardless(w); }
void orderOut(Window w) { mac::orderOut(w); }
std::int64_t desktopIconLevel() { return mac::desktopIconLevel(); }
bool primaryScreenFrame(Rect* out) { return mac::primaryScreenFrame(out); }
Point mouseLocation() { return mac::mouseLocation(); }
double now() { return mac::now(); }
double doubleClickInterval() { return mac::doubleClickInterval(); }
OsVersion osVersion() { return mac::osVersion(); }
Window createHitPanel(Rect frame, nuv::HitView* view) { return mac::createHitPanel(frame, view); }
void addOcclusionObserver(Window w, nuv::OccObserver* observer) { mac::addOcclusionObserver(w, observer); }

}  // namespace tk
