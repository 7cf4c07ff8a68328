// Building and posting synthetic events: every one tagged, posted at the HID tap, carrying held input.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/events.h"

struct ButtonTypes {
  uint32_t button, down, up, dragged;
};

void post(plat::Event* event);
// From now on only the calling thread's events are posted (the helper is ending: the final
// release must be the last thing that reaches the desktop). Another thread that posts waits until
// the process ends; a post under way when this is called is finished first.
void stopOtherPosting();
void postKey(uint16_t code, bool down, uint64_t flags);
void postFlagsChanged(uint16_t code, uint64_t flags);
void postMouse(uint32_t type, plat::Point point, uint32_t button, int64_t clickState, uint64_t flags);
void moveTo(plat::Point point);
plat::Point currentCursor();
std::optional<ButtonTypes> buttonTypes(const std::string& name);
