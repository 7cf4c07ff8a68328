// Shared state of the input helper: generation, held input, cancel reason and lock-out.
#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class HelperState {
 public:
  std::mutex lock;  // guards every field below; held only for a few assignments
  int64_t _generation = 0;
  std::set<uint16_t> heldKeys;
  uint64_t heldMods = 0;
  std::set<uint32_t> heldButtons;
  std::string cancelReason = "cancelled";
  bool lockedOut = false;
  std::set<int64_t> pendingActions;  // queued or running, not yet answered

  int64_t generation();
  int64_t bump();
};

bool isLockedOut();
std::string cancelReasonNow();
void cancelActions(const std::string& reason);
// Waits `seconds` in steps of at most 10 ms; false as soon as the generation moved on.
bool sleepChecked(double seconds, int64_t generation);
// Lets go of every key, button and modifier the helper holds, and clears the modifiers.
void releaseAllNow();
