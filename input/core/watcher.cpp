// The user-input watcher (not built yet: arming always fails).
#include "watcher.h"

std::optional<std::string> Watcher::arm() {
  return std::string("could not create the input event tap (Accessibility not granted?)");
}

void Watcher::disarm() {
  std::lock_guard<std::mutex> l(lock);
  armed = false;
  if (tap) plat::eventTapEnable(tap, false);
}

void Watcher::onEvent(uint32_t, plat::Event*) {}

plat::EventTap* Watcher::startTapThread() { return nullptr; }

const char* watchKind(uint32_t) { return nullptr; }

void postTestUserEvent(const std::string&) {}
