// Placeholders of the X11 backend's input operations until they are written: each answers as a
// missing service does.
#include "x11.h"

namespace plat::x11 {

EventSource* eventSourceCreate(int32_t) { return nullptr; }
Event* eventCreate(EventSource*) { return nullptr; }
Event* eventCreateKeyboard(EventSource*, uint16_t, bool) { return nullptr; }
Event* eventCreateMouse(EventSource*, uint32_t, Point, uint32_t) { return nullptr; }
Event* eventCreateScrollWheel2(EventSource*, uint32_t, uint32_t, int32_t, int32_t, int32_t) { return nullptr; }
void eventPost(uint32_t, Event*) { }
EventTap* eventTapCreate(uint32_t, uint32_t, uint32_t, uint64_t, EventTapCallback, void*) { return nullptr; }
void eventTapEnable(EventTap*, bool) { }
bool eventTapIsEnabled(EventTap*) { return false; }
void runLoopAddEventTap(EventTap*) { }
void runLoopRunCurrent() { }
bool axIsProcessTrustedWithOptions(bool) { return false; }
bool preflightPostEventAccess() { return false; }
bool requestPostEventAccess() { return false; }
bool preflightScreenCaptureAccess() { return false; }
bool isSecureEventInputEnabled() { return false; }
void enableSecureEventInput() { }
void disableSecureEventInput() { }

}  // namespace plat::x11
