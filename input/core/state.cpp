#include "state.h"

#include <vector>

#include "channel.h"
#include "helper.h"
#include "input/synthesis/keys.h"
#include "input/synthesis/post.h"
#include "platform/clock.h"

int64_t HelperState::generation() {
  std::lock_guard<std::mutex> l(lock);
  return _generation;
}

int64_t HelperState::bump() {
  std::lock_guard<std::mutex> l(lock);
  return ++_generation;
}

bool isLockedOut() {
  std::lock_guard<std::mutex> l(state.lock);
  return state.lockedOut;
}

std::string cancelReasonNow() {
  std::lock_guard<std::mutex> l(state.lock);
  return state.cancelReason;
}

void cancelActions(const std::string& reason) {
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.cancelReason = reason;
  }
  state.bump();
}

bool sleepChecked(double seconds, int64_t generation) {
  const double deadline = now() + seconds;
  for (;;) {
    double t = now();
    if (t >= deadline) break;
    if (state.generation() != generation) return false;
    double step = std::min(std::max(deadline - now(), 0.0), 0.01);
    plat::sleepFor(step);
  }
  return state.generation() == generation;
}

void releaseAllNow() {
  std::set<uint16_t> keys;
  std::set<uint32_t> buttons;
  {
    std::lock_guard<std::mutex> l(state.lock);
    keys.swap(state.heldKeys);
    buttons.swap(state.heldButtons);
    state.heldMods = 0;
  }
  for (uint16_t k : keys) postKey(k, false, 0);
  plat::Point at = currentCursor();
  for (uint32_t b : buttons) {
    uint32_t type = b == 0 ? plat::kEventLeftMouseUp : b == 1 ? plat::kEventRightMouseUp : plat::kEventOtherMouseUp;
    uint32_t button = b <= 1 ? b : 2;
    if (plat::Event* e = plat::eventCreateMouse(eventSource, type, at, button)) {
      plat::eventSetFlags(e, 0);
      post(e);
      plat::eventRelease(e);
    }
  }
  for (const auto& [name, flag] : MODIFIER_FLAGS) {
    (void)flag;
    if (auto it = KEY_CODES.find(name); it != KEY_CODES.end()) postFlagsChanged(it->second, 0);
  }
}
