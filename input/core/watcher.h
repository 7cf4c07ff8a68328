// The user-input watcher: a session event tap that cancels and locks out actions on real input.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/events.h"

class Watcher {
 public:
  std::mutex lock;  // guards armed and tap
  bool armed = false;
  plat::EventTap* tap = nullptr;

  // Nothing on success, the error message when no tap could be created.
  std::optional<std::string> arm();
  void disarm();
  // On the tap thread, for every event the tap delivers.
  void onEvent(uint32_t type, plat::Event* event);

 private:
  plat::EventTap* startTapThread();
};

// The watched event types in order, with the kind reported to the host.
extern const std::pair<uint32_t, const char*> WATCH_TYPES[10];

// The kind reported for a watched event type ("key" or "mouse"), nothing when not watched.
const char* watchKind(uint32_t type);
// The tap's callback: hands the event to the watcher and lets it pass unchanged.
plat::Event* watchTapCallback(void* proxy, uint32_t type, plat::Event* event, void* userInfo);
// Posts an event the watcher takes for the user's: untagged, from a HID-state source.
void postTestUserEvent(const std::string& kind);
