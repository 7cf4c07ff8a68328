// The user-input watcher: a session event tap that cancels and locks out actions on real input.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/events.h"

class Watcher {
 public:
  std::mutex lock;  // guards armed and tap
  bool armed = false;
  plat::EventTap* tap = nullptr;

  // Nothing on success, the error message when no tap could be created.
  std::optional<std::string> arm();
  void disarm();
  void onEvent(uint32_t type, plat::Event* event);

 private:
  plat::EventTap* startTapThread();
};

// The kind reported for a watched event type ("key" or "mouse"), nothing when not watched.
const char* watchKind(uint32_t type);
void postTestUserEvent(const std::string& kind);
