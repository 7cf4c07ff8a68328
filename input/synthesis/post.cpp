#include "post.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "input/core/helper.h"
#include "input/core/state.h"

using namespace plat;

namespace {

// Once the helper is ending, only the thread that makes the final release posts: an action still
// running elsewhere must not press anything after it.
std::mutex& postLock = *new std::mutex;
bool ending = false;
std::thread::id endingThread;

}  // namespace

void post(Event* event) {
  eventSetIntegerValueField(event, kFieldEventSourceUserData, NUV_EVENT_TAG);
  std::unique_lock<std::mutex> l(postLock);
  if (ending && std::this_thread::get_id() != endingThread) {
    // Parked until the process ends, before its caller can mark anything as released: what it
    // has recorded as held is still there for the final release to let go of.
    l.unlock();
    std::condition_variable never;
    std::mutex m;
    std::unique_lock<std::mutex> parked(m);
    for (;;) never.wait(parked);
  }
  eventPost(kHIDEventTap, event);
}

void stopOtherPosting() {
  std::lock_guard<std::mutex> l(postLock);
  if (ending) return;  // the first caller's release stays the last word
  ending = true;
  endingThread = std::this_thread::get_id();
}

void postKey(uint16_t code, bool down, uint64_t flags) {
  Event* e = eventCreateKeyboard(eventSource, code, down);
  if (!e) return;
  eventSetFlags(e, flags);
  post(e);
  eventRelease(e);
}

void postFlagsChanged(uint16_t code, uint64_t flags) {
  Event* e = eventCreateKeyboard(eventSource, code, true);
  if (!e) return;
  eventSetType(e, kEventFlagsChanged);
  eventSetFlags(e, flags);
  post(e);
  eventRelease(e);
}

void postMouse(uint32_t type, Point point, uint32_t button, int64_t clickState, uint64_t flags) {
  uint64_t held;
  {
    std::lock_guard<std::mutex> l(state.lock);
    held = state.heldMods;
  }
  Event* e = eventCreateMouse(eventSource, type, point, button);
  if (!e) return;
  if (clickState > 0) eventSetIntegerValueField(e, kFieldMouseEventClickState, clickState);
  eventSetFlags(e, flags | held);
  post(e);
  eventRelease(e);
}

void moveTo(Point point) {
  bool left, right;
  uint64_t mods;
  {
    std::lock_guard<std::mutex> l(state.lock);
    left = state.heldButtons.count(0) > 0;
    right = state.heldButtons.count(1) > 0;
    mods = state.heldMods;
  }
  uint32_t type = left ? kEventLeftMouseDragged : right ? kEventRightMouseDragged : kEventMouseMoved;
  uint32_t button = (!left && right) ? 1 : 0;
  Event* e = eventCreateMouse(eventSource, type, point, button);
  if (!e) return;
  eventSetFlags(e, mods);
  post(e);
  eventRelease(e);
}

Point currentCursor() {
  Event* e = eventCreate(nullptr);
  if (!e) return Point{0, 0};
  Point p = eventGetLocation(e);
  eventRelease(e);
  return p;
}

std::optional<ButtonTypes> buttonTypes(const std::string& name) {
  if (name == "left") return ButtonTypes{0, kEventLeftMouseDown, kEventLeftMouseUp, kEventLeftMouseDragged};
  if (name == "right") return ButtonTypes{1, kEventRightMouseDown, kEventRightMouseUp, kEventRightMouseDragged};
  if (name == "middle") return ButtonTypes{2, kEventOtherMouseDown, kEventOtherMouseUp, kEventOtherMouseDragged};
  return std::nullopt;
}
