// Simulated Quartz events: sources, events, posting at the HID tap and session taps on run loops.
// Taps are filters in the event path: an event reaches the desktop only after every tap returned
// it, and a tap that takes longer than the desktop's "tapTimeout" is disabled and told so.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "../clock.h"
#include "../events.h"
#include "../lib/lib.h"
#include "sim.h"

namespace plat::simdesk {

using lib::EventRecord;
using lib::record;

namespace {

// One thread's run loop: a queue of deliveries served by runLoopRunCurrent.
struct RunLoop {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> items;
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> l(lock);
      items.push_back(std::move(f));
    }
    wake.notify_one();
  }
};

RunLoop* currentLoop() {
  // Never freed: taps and their loops live for the process, as on the real system.
  thread_local RunLoop* loop = new RunLoop;
  return loop;
}

// The loop the calling thread is serving, if any.
thread_local RunLoop* t_servingLoop = nullptr;

}  // namespace

struct SimTap : EventTap {
  uint64_t mask = 0;
  EventTapCallback callback = nullptr;
  void* userInfo = nullptr;
  std::atomic<bool> enabled{true};
  std::atomic<RunLoop*> loop{nullptr};
};

namespace {

// Never freed, like the real mach ports of a process; tap threads run until the process ends.
std::mutex& g_tapsLock = *new std::mutex;
std::vector<SimTap*>& g_taps = *new std::vector<SimTap*>;

bool createFails() {
  bool fails = false;
  sim::withDesktop([&](sim::Desktop& d) { fails = d.fault("eventCreate"); });
  return fails;
}

EventRecord* newEvent(EventSource* source, uint32_t type) {
  if (createFails()) return nullptr;
  EventRecord* e = lib::newEventRecord(source, type);
  e->fields[kFieldEventSourceUserData] = source ? record(source)->userData : 0;
  return e;
}

std::string utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;  // a lone surrogate
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int eventLogFd() {
  static int fd = [] {
    const char* path = std::getenv("NUV_SIM_EVENT_LOG");
    return path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  return fd;
}

bool isMouseType(uint32_t t) { return (t >= 1 && t <= 7) || (t >= 25 && t <= 27); }

// What a posted event does to the desktop, then its log line; under the desktop lock so
// lines stay in posting order.
void applyToModel(const EventRecord& e) {
  sim::LoggedEvent le;
  le.t = systemUptime();
  le.type = e.type;
  le.flags = e.flags;
  auto field = [&](uint32_t f) {
    auto it = e.fields.find(f);
    return it == e.fields.end() ? int64_t(0) : it->second;
  };
  le.tag = field(kFieldEventSourceUserData);
  le.key = static_cast<uint16_t>(field(kFieldKeyboardEventKeycode));
  if (e.unicode) le.unicode = utf8(*e.unicode);
  le.location = e.location;
  le.button = static_cast<uint32_t>(field(kFieldMouseEventButtonNumber));
  le.clickState = field(kFieldMouseEventClickState);
  le.wheel1 = static_cast<int32_t>(field(kFieldScrollWheelEventDeltaAxis1));
  le.wheel2 = static_cast<int32_t>(field(kFieldScrollWheelEventDeltaAxis2));
  sim::withDesktop([&](sim::Desktop& d) {
    if (isMouseType(e.type)) d.pointer = e.location;
    switch (e.type) {
      case kEventLeftMouseDown: d.held.buttons.insert(0); break;
      case kEventRightMouseDown: d.held.buttons.insert(1); break;
      case kEventOtherMouseDown: d.held.buttons.insert(le.button); break;
      case kEventLeftMouseUp: d.held.buttons.erase(0); break;
      case kEventRightMouseUp: d.held.buttons.erase(1); break;
      case kEventOtherMouseUp: d.held.buttons.erase(le.button); break;
      case kEventKeyDown:
        d.held.keys.insert(le.key);
        sim::typeIntoFocused(d, le.key, e.flags, le.unicode);
        break;
      case kEventKeyUp: d.held.keys.erase(le.key); break;
      case kEventFlagsChanged: d.held.modifiers = e.flags; break;
      default: break;
    }
    // Tests read recent events; a long run keeps only the newest half once the log is large.
    if (d.log.size() >= 200000) d.log.erase(d.log.begin(), d.log.begin() + 100000);
    d.log.push_back(le);
    if (int fd = eventLogFd(); fd >= 0) {
      std::string line = le.toJson().dump() + "\n";
      (void)!::write(fd, line.data(), line.size());
    }
  });
}

// Tells taps that the system disabled them; the notice waits behind whatever the tap's
// thread is still doing.
void notifyTap(SimTap* tap, uint32_t notificationType) {
  RunLoop* loop = tap->loop.load();
  if (!loop) return;
  loop->post([tap, notificationType] {
    EventRecord note;
    note.type = notificationType;
    tap->callback(nullptr, notificationType, &note, tap->userInfo);
  });
}

// One event handed to one tap's callback on the tap's thread, and the callback's answer.
struct Delivery {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  EventRecord event;
  std::optional<EventRecord> result;  // nothing: the callback dropped the event
};

// The session's one event stream: an event passes the taps one at a time, in order, as on
// the real system, where a stalled tap holds up every later event too.
std::mutex& g_streamLock = *new std::mutex;

// Sends the event through every enabled tap that wants its type, each given what the one
// before returned. Nothing when a tap dropped it. A tap that does not answer within the
// desktop's limit is disabled and told so; the event goes on as it was.
std::optional<EventRecord> throughTaps(EventRecord e) {
  std::lock_guard<std::mutex> stream(g_streamLock);
  std::vector<SimTap*> taps;
  {
    std::lock_guard<std::mutex> l(g_tapsLock);
    taps = g_taps;
  }
  double limit = 1;
  sim::withDesktop([&](sim::Desktop& d) { limit = d.tapTimeout; });
  for (SimTap* tap : taps) {
    RunLoop* loop = tap->loop.load();
    if (!loop || !tap->enabled.load() || e.type >= 64 || !(tap->mask & (uint64_t(1) << e.type))) continue;
    // A callback that posts does not wait for itself: its own tap lets the event pass.
    if (loop == t_servingLoop) continue;
    auto delivery = std::make_shared<Delivery>();
    delivery->event = e;
    loop->post([tap, delivery] {
      Event* out = tap->callback(nullptr, delivery->event.type, &delivery->event, tap->userInfo);
      std::lock_guard<std::mutex> l(delivery->lock);
      if (out) delivery->result = *record(out);
      delivery->done = true;
      delivery->answered.notify_all();
    });
    std::unique_lock<std::mutex> l(delivery->lock);
    if (delivery->answered.wait_for(l, std::chrono::duration<double>(limit), [&] { return delivery->done; })) {
      if (!delivery->result) return std::nullopt;
      e = *delivery->result;
      continue;
    }
    l.unlock();
    tap->enabled.store(false);
    notifyTap(tap, kEventTapDisabledByTimeout);
  }
  return e;
}

// The path of every event into the session: the taps, then the desktop.
void enterSession(const EventRecord& e) {
  if (auto passed = throughTaps(e)) applyToModel(*passed);
}

}  // namespace

EventSource* eventSourceCreate(int32_t stateId) {
  bool fails = false;
  sim::withDesktop([&](sim::Desktop& d) { fails = d.fault("eventSource"); });
  if (fails) return nullptr;
  auto* s = new lib::EventSourceRecord;
  s->state = stateId;
  return s;
}

Event* eventCreate(EventSource* source) {
  EventRecord* e = newEvent(source, kEventNull);
  if (e) e->location = sim::pointer();
  return e;
}

Event* eventCreateKeyboard(EventSource* source, uint16_t virtualKey, bool keyDown) {
  EventRecord* e = newEvent(source, keyDown ? kEventKeyDown : kEventKeyUp);
  if (!e) return nullptr;
  e->fields[kFieldKeyboardEventKeycode] = virtualKey;
  e->location = sim::pointer();
  return e;
}

Event* eventCreateMouse(EventSource* source, uint32_t type, Point location, uint32_t button) {
  EventRecord* e = newEvent(source, type);
  if (!e) return nullptr;
  e->location = location;
  e->fields[kFieldMouseEventButtonNumber] = button;
  bool press = type == kEventLeftMouseDown || type == kEventLeftMouseUp || type == kEventRightMouseDown ||
               type == kEventRightMouseUp || type == kEventOtherMouseDown || type == kEventOtherMouseUp;
  e->fields[kFieldMouseEventClickState] = press ? 1 : 0;
  return e;
}

Event* eventCreateScrollWheel2(EventSource* source, uint32_t, uint32_t wheelCount, int32_t wheel1, int32_t wheel2,
                               int32_t) {
  EventRecord* e = newEvent(source, kEventScrollWheel);
  if (!e) return nullptr;
  e->location = sim::pointer();
  e->fields[kFieldScrollWheelEventDeltaAxis1] = wheel1;
  e->fields[kFieldScrollWheelEventDeltaAxis2] = wheelCount >= 2 ? wheel2 : 0;
  return e;
}

void eventPost(uint32_t tapLocation, Event* event) {
  if (!event || tapLocation != kHIDEventTap) return;
  // Without post-event access the system drops synthetic events without a word.
  bool allowed = true;
  sim::withDesktop([&](sim::Desktop& d) { allowed = d.postEventAccess; });
  if (allowed) enterSession(*record(event));
}

EventTap* eventTapCreate(uint32_t, uint32_t, uint32_t, uint64_t mask, EventTapCallback callback, void* userInfo) {
  bool fails = false;
  sim::withDesktop([&](sim::Desktop& d) { fails = d.fault("tapCreate") || !d.axTrusted; });
  if (fails || !callback) return nullptr;
  auto* tap = new SimTap;
  tap->mask = mask;
  tap->callback = callback;
  tap->userInfo = userInfo;
  std::lock_guard<std::mutex> l(g_tapsLock);
  g_taps.push_back(tap);
  return tap;
}

void eventTapEnable(EventTap* tap, bool enable) {
  if (tap) static_cast<SimTap*>(tap)->enabled.store(enable);
}

bool eventTapIsEnabled(EventTap* tap) { return tap && static_cast<SimTap*>(tap)->enabled.load(); }

void runLoopAddEventTap(EventTap* tap) {
  if (tap) static_cast<SimTap*>(tap)->loop.store(currentLoop());
}

void runLoopRunCurrent() {
  RunLoop* loop = currentLoop();
  t_servingLoop = loop;
  for (;;) {
    std::function<void()> item;
    {
      std::unique_lock<std::mutex> l(loop->lock);
      loop->wake.wait(l, [&] { return !loop->items.empty(); });
      item = std::move(loop->items.front());
      loop->items.pop_front();
    }
    item();
  }
}

}  // namespace plat::simdesk

namespace sim {

void injectUserEvent(uint32_t type, plat::Point location, uint16_t key, bool autorepeat) {
  using namespace plat;
  lib::EventRecord e;
  e.type = type;
  e.location = location;
  e.fields[kFieldEventSourceUserData] = 0;
  if (type == kEventKeyDown || type == kEventKeyUp || type == kEventFlagsChanged) {
    e.fields[kFieldKeyboardEventKeycode] = key;
    e.fields[kFieldKeyboardEventAutorepeat] = autorepeat ? 1 : 0;
    e.location = pointer();
  }
  simdesk::enterSession(e);
}

void disableTapsBy(uint32_t notificationType) {
  using namespace plat;
  std::vector<simdesk::SimTap*> taps;
  {
    std::lock_guard<std::mutex> l(simdesk::g_tapsLock);
    taps = simdesk::g_taps;
  }
  for (simdesk::SimTap* t : taps) {
    t->enabled.store(false);
    simdesk::notifyTap(t, notificationType);
  }
}

size_t tapCount() {
  std::lock_guard<std::mutex> l(plat::simdesk::g_tapsLock);
  return plat::simdesk::g_taps.size();
}

}  // namespace sim
