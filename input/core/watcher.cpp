#include "watcher.h"

#include <chrono>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "channel.h"
#include "helper.h"
#include "platform/queue.h"
#include "state.h"

const std::pair<uint32_t, const char*> WATCH_TYPES[10] = {
    {plat::kEventKeyDown, "key"},           {plat::kEventFlagsChanged, "key"},
    {plat::kEventMouseMoved, "mouse"},      {plat::kEventLeftMouseDown, "mouse"},
    {plat::kEventRightMouseDown, "mouse"},  {plat::kEventOtherMouseDown, "mouse"},
    {plat::kEventLeftMouseDragged, "mouse"}, {plat::kEventRightMouseDragged, "mouse"},
    {plat::kEventOtherMouseDragged, "mouse"}, {plat::kEventScrollWheel, "mouse"},
};

namespace {

const char* const TAP_ERROR = "could not create the input event tap (Accessibility not granted?)";
constexpr auto TAP_HANDOVER_TIMEOUT = std::chrono::seconds(2);
constexpr uint16_t TEST_KEY_CODE = 79;  // f18: no application acts on it

// Carries the tap from the tap thread back to the thread that asked for it.
struct TapBox {
  std::mutex lock;
  plat::EventTap* tap = nullptr;
  std::binary_semaphore ready{0};
};

}  // namespace

const char* watchKind(uint32_t type) {
  for (const auto& [t, kind] : WATCH_TYPES)
    if (t == type) return kind;
  return nullptr;
}

plat::Event* watchTapCallback(void*, uint32_t type, plat::Event* event, void*) {
  watcher.onEvent(type, event);
  return event;
}

plat::EventTap* Watcher::startTapThread() {
  uint64_t mask = 0;
  for (const auto& [t, kind] : WATCH_TYPES) mask |= uint64_t(1) << t;
  // Shared with the thread: it may still hand over after we stopped waiting.
  auto box = std::make_shared<TapBox>();
  std::thread([box, mask] {
    plat::setCurrentThreadName("nuv.mac-input.watch");
    plat::EventTap* tap = plat::eventTapCreate(plat::kSessionEventTap, plat::kHeadInsertEventTap,
                                               plat::kEventTapOptionDefault, mask, watchTapCallback, nullptr);
    if (!tap) {
      box->ready.release();
      return;
    }
    plat::eventTapEnable(tap, false);
    plat::runLoopAddEventTap(tap);
    {
      std::lock_guard<std::mutex> l(box->lock);
      box->tap = tap;
    }
    box->ready.release();
    plat::runLoopRunCurrent();
  }).detach();
  (void)box->ready.try_acquire_for(TAP_HANDOVER_TIMEOUT);
  std::lock_guard<std::mutex> l(box->lock);
  return box->tap;
}

std::optional<std::string> Watcher::arm() {
  plat::EventTap* existing;
  {
    std::lock_guard<std::mutex> l(lock);
    existing = tap;
  }
  if (!existing) {
    existing = startTapThread();
    if (!existing) return std::string(TAP_ERROR);
  }
  std::lock_guard<std::mutex> l(lock);
  tap = existing;
  armed = true;
  plat::eventTapEnable(tap, true);
  return std::nullopt;
}

void Watcher::disarm() {
  std::lock_guard<std::mutex> l(lock);
  armed = false;
  if (tap) plat::eventTapEnable(tap, false);
}

void Watcher::onEvent(uint32_t type, plat::Event* event) {
  if (type == plat::kEventTapDisabledByTimeout || type == plat::kEventTapDisabledByUserInput) {
    std::lock_guard<std::mutex> l(lock);
    if (armed && tap) plat::eventTapEnable(tap, true);
    return;
  }
  const char* kind = watchKind(type);
  if (!kind || !event) return;
  if (plat::eventGetIntegerValueField(event, plat::kFieldEventSourceUserData) == NUV_EVENT_TAG) return;
  if (type == plat::kEventKeyDown && plat::eventGetIntegerValueField(event, plat::kFieldKeyboardEventAutorepeat) != 0)
    return;
  {
    std::lock_guard<std::mutex> l(lock);
    if (!armed) return;
    armed = false;
    if (tap) plat::eventTapEnable(tap, false);
  }
  json event_ = json::object();
  event_["event"] = "user_input";
  event_["kind"] = kind;
  event_["source"] = std::to_string(type);
  event_["ago"] = 0;
  event_["at"] = now();
  // In this order, so the lock-out is in force by the time the host reads the event, and the
  // event is handed over before the cancel, so it precedes the reply of any action it stops.
  // This thread is in the user's event path: it hands the line over and never waits for the host.
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.lockedOut = true;
  }
  sendWithoutWaiting(event_);
  cancelActions("cancelled: user input");
  actionQueue.async(releaseAllNow);
}

void postTestUserEvent(const std::string& kind) {
  plat::EventSource* source = plat::eventSourceCreate(plat::kEventSourceStateHIDSystemState);
  if (kind == "mouse") {
    plat::Point at{0, 0};
    if (plat::Event* probe = plat::eventCreate(nullptr)) {
      at = plat::eventGetLocation(probe);
      plat::eventRelease(probe);
    }
    if (plat::Event* e = plat::eventCreateMouse(source, plat::kEventMouseMoved, {at.x + 1, at.y}, 0)) {
      plat::eventPost(plat::kHIDEventTap, e);
      plat::eventRelease(e);
    }
  } else {
    for (bool down : {true, false}) {
      if (plat::Event* e = plat::eventCreateKeyboard(source, TEST_KEY_CODE, down)) {
        plat::eventPost(plat::kHIDEventTap, e);
        plat::eventRelease(e);
      }
    }
  }
  if (source) plat::eventSourceRelease(source);
}
