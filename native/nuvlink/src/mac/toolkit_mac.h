// The AppKit toolkit: the calls of the toolkit seam (../toolkit.h), defined in toolkit_mac.mm under
// tk::mac so that a table of toolkits can name them. Plain C++: no Objective-C type appears here.
#pragma once

#include "../toolkit.h"

namespace tk::mac {

Window windowForContentView(std::uintptr_t address);
std::int64_t windowLevel(Window w);
void setWindowLevel(Window w, std::int64_t level);
void setCollectionBehavior(Window w, std::uint64_t behavior);
void setIgnoresMouseEvents(Window w, bool ignores);
bool isVisible(Window w);
void setFrame(Window w, Rect frame);
void orderFrontRegardless(Window w);
void orderOut(Window w);
std::int64_t desktopIconLevel();
bool primaryScreenFrame(Rect* out);
Point mouseLocation();
double now();
double doubleClickInterval();
OsVersion osVersion();
Window createHitPanel(Rect frame, nuv::HitView* view);
void addOcclusionObserver(Window w, nuv::OccObserver* observer);

}  // namespace tk::mac
