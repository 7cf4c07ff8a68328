// The event tap on X11: XInput2 raw events from the root window on a connection of the tap's own,
// read on the thread that runs the run loop. A physical device's events are the user's. Events of
// the XTEST devices are ours only when they are what we posted, in order; any other client's
// XTest input (xdotool, a remote-desktop tool) is the user's as well.
#include <poll.h>

#include <atomic>
#include <deque>
#include <set>
#include <string>

#include "../lib/lib.h"
#include "input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace plat::x11 {
namespace {

// How long a posted event waits to be seen, and how many may wait (the tap may be busy).
constexpr double EXPECT_TTL_S = 5;
constexpr size_t EXPECT_MAX = 4096;

std::mutex& g_expectLock = *new std::mutex;
std::deque<PostedEvent>& g_expected = *new std::deque<PostedEvent>;
std::atomic<int> g_taps{0};

struct TapRecord : EventTap {
  EventTapCallback callback = nullptr;
  void* userInfo = nullptr;
  uint64_t mask = 0;
  std::atomic<bool> enabled{true};
  Display* dpy = nullptr;
  int opcode = 0;
  std::set<int> xtest;       // XTEST device ids
  std::set<int> modifiers;   // key codes bound to a modifier
  std::set<int> buttons;     // buttons down, any device
};

thread_local std::vector<TapRecord*> t_runLoopTaps;

bool isXTestDevice(Display* dpy, const XIDeviceInfo& d) {
  const Atom prop = XInternAtom(dpy, "XTEST Device", True);
  if (prop) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(dpy, d.deviceid, prop, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      const bool yes = n > 0 && format == 8 && data[0];
      XFree(data);
      return yes;
    }
  }
  return std::string(d.name).find("XTEST") != std::string::npos;
}

void readModifierKeys(TapRecord* t) {
  t->modifiers.clear();
  if (XModifierKeymap* m = XGetModifierMapping(t->dpy)) {
    for (int i = 0; i < 8 * m->max_keypermod; ++i)
      if (m->modifiermap[i]) t->modifiers.insert(m->modifiermap[i]);
    XFreeModifiermap(m);
  }
}

void readDevices(TapRecord* t) {
  const auto ids = xtestDeviceIds(t->dpy);
  t->xtest = std::set<int>(ids.begin(), ids.end());
}

// The CGEvent type of a raw event, kEventNull for those that have none (wheel releases).
uint32_t eventType(TapRecord* t, int evtype, int detail) {
  switch (evtype) {
    case XI_RawKeyPress: return t->modifiers.count(detail) ? kEventFlagsChanged : kEventKeyDown;
    case XI_RawKeyRelease: return t->modifiers.count(detail) ? kEventFlagsChanged : kEventKeyUp;
    case XI_RawButtonPress:
      if (detail >= 4 && detail <= 7) return kEventScrollWheel;
      return detail == 1 ? kEventLeftMouseDown : detail == 3 ? kEventRightMouseDown : kEventOtherMouseDown;
    case XI_RawButtonRelease:
      if (detail >= 4 && detail <= 7) return kEventNull;
      return detail == 1 ? kEventLeftMouseUp : detail == 3 ? kEventRightMouseUp : kEventOtherMouseUp;
    case XI_RawMotion:
      if (t->buttons.count(1)) return kEventLeftMouseDragged;
      if (t->buttons.count(3)) return kEventRightMouseDragged;
      for (int b : t->buttons)
        if (b < 4 || b > 7) return kEventOtherMouseDragged;
      return kEventMouseMoved;
    default: return kEventNull;
  }
}

void handleRaw(TapRecord* t, int evtype, const XIRawEvent* r) {
  std::optional<int64_t> own;
  // Matched whether or not the tap is enabled, so the record of our events stays in step.
  if (t->xtest.count(r->sourceid)) own = matchOwn(evtype, r->detail);
  const uint32_t type = eventType(t, evtype, r->detail);
  if (evtype == XI_RawButtonPress) t->buttons.insert(r->detail);
  if (evtype == XI_RawButtonRelease) t->buttons.erase(r->detail);
  if (!t->enabled || type == kEventNull || type >= 64 || !(t->mask & (uint64_t(1) << type))) return;
  lib::EventRecord e;
  e.type = type;
  e.fields[kFieldEventSourceUserData] = own.value_or(0);
  if (evtype == XI_RawKeyPress || evtype == XI_RawKeyRelease) {
    e.fields[kFieldKeyboardEventKeycode] = r->detail;
    e.fields[kFieldKeyboardEventAutorepeat] = (r->flags & XIKeyRepeat) ? 1 : 0;
  } else if (evtype == XI_RawButtonPress || evtype == XI_RawButtonRelease) {
    e.fields[kFieldMouseEventButtonNumber] = r->detail == 1 ? 0 : r->detail == 3 ? 1 : 2;
  }
  t->callback(nullptr, type, &e, t->userInfo);
}

void drain(TapRecord* t) {
  while (XPending(t->dpy)) {
    XEvent ev;
    XNextEvent(t->dpy, &ev);
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.xmapping.request == MappingModifier || ev.xmapping.request == MappingKeyboard) readModifierKeys(t);
      continue;
    }
    XGenericEventCookie* c = &ev.xcookie;
    if (c->type != GenericEvent || c->extension != t->opcode || !XGetEventData(t->dpy, c)) continue;
    if (c->evtype == XI_HierarchyChanged)
      readDevices(t);
    else
      handleRaw(t, c->evtype, static_cast<XIRawEvent*>(c->data));
    XFreeEventData(t->dpy, c);
  }
}

}  // namespace

std::vector<int> xtestDeviceIds(Display* dpy) {
  std::vector<int> ids;
  int n = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
  for (int i = 0; i < n; ++i)
    if ((info[i].use == XISlaveKeyboard || info[i].use == XISlavePointer) && isXTestDevice(dpy, info[i]))
      ids.push_back(info[i].deviceid);
  if (info) XIFreeDeviceInfo(info);
  return ids;
}

void releaseStuckInput(Display* dpy) {
  int opcode, ev, err;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err)) return;
  for (int id : xtestDeviceIds(dpy)) {
    XDevice* dev = nullptr;
    trapErrors(dpy, [&] { dev = XOpenDevice(dpy, XID(id)); });
    if (!dev) continue;
    if (XDeviceState* st = XQueryDeviceState(dpy, dev)) {
      auto* c = st->data;
      for (int i = 0; i < st->num_classes; ++i) {
        if (c->c_class == KeyClass) {
          auto* k = reinterpret_cast<XKeyState*>(c);
          // The bitmap is indexed by key code; num_keys counts keys, not the highest code.
          for (int kc = 8; kc < 256; ++kc)
            if (k->keys[kc / 8] & (1 << (kc % 8))) XTestFakeKeyEvent(dpy, unsigned(kc), False, CurrentTime);
        } else if (c->c_class == ButtonClass) {
          auto* b = reinterpret_cast<XButtonState*>(c);
          for (int bn = 1; bn < b->num_buttons && bn < 256; ++bn)
            if (b->buttons[bn / 8] & (1 << (bn % 8))) XTestFakeButtonEvent(dpy, unsigned(bn), False, CurrentTime);
        }
        c = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(c) + c->length);
      }
      XFreeDeviceState(st);
    }
    XCloseDevice(dpy, dev);
  }
  XSync(dpy, False);
}

void expectOwn(const PostedEvent& e) {
  std::lock_guard<std::mutex> l(g_expectLock);
  if (g_expected.size() >= EXPECT_MAX) g_expected.pop_front();
  g_expected.push_back(e);
}

std::optional<int64_t> matchOwn(int rawType, int detail) {
  std::lock_guard<std::mutex> l(g_expectLock);
  const double now = systemUptime();
  while (!g_expected.empty() && now - g_expected.front().at > EXPECT_TTL_S) g_expected.pop_front();
  for (size_t i = 0; i < g_expected.size(); ++i) {
    const PostedEvent& p = g_expected[i];
    if (p.rawType != rawType || (rawType != kRawMotion && p.detail != detail)) continue;
    // Ours; whatever of ours came before it was not seen and will not be.
    const int64_t tag = p.userData;
    g_expected.erase(g_expected.begin(), g_expected.begin() + long(i) + 1);
    return tag;
  }
  return std::nullopt;
}

bool anyTapExists() { return g_taps.load() > 0; }

EventTap* eventTapCreate(uint32_t, uint32_t, uint32_t, uint64_t eventsOfInterest, EventTapCallback callback,
                         void* userInfo) {
  Display* dpy = openDisplay(nullptr);
  if (!dpy) return nullptr;
  int opcode, ev, err, major = 2, minor = 2;
  // Raw events reach the root window whatever grabs are active from XInput 2.1 on.
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err) || XIQueryVersion(dpy, &major, &minor) != Success ||
      major < 2) {
    XCloseDisplay(dpy);
    return nullptr;
  }
  auto* t = new TapRecord;
  t->callback = callback;
  t->userInfo = userInfo;
  t->mask = eventsOfInterest;
  t->dpy = dpy;
  t->opcode = opcode;
  unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {0}, hierarchy[XIMaskLen(XI_LASTEVENT)] = {0};
  for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
    XISetMask(raw, type);
  XISetMask(hierarchy, XI_HierarchyChanged);
  XIEventMask masks[2] = {{XIAllMasterDevices, int(sizeof raw), raw}, {XIAllDevices, int(sizeof hierarchy), hierarchy}};
  XISelectEvents(dpy, DefaultRootWindow(dpy), masks, 2);
  readDevices(t);
  readModifierKeys(t);
  XSync(dpy, False);
  g_taps++;
  return t;
}

void eventTapEnable(EventTap* tap, bool enable) {
  if (tap) static_cast<TapRecord*>(tap)->enabled = enable;
}

bool eventTapIsEnabled(EventTap* tap) { return tap && static_cast<TapRecord*>(tap)->enabled; }

void runLoopAddEventTap(EventTap* tap) {
  if (tap) t_runLoopTaps.push_back(static_cast<TapRecord*>(tap));
}

void runLoopRunCurrent() {
  auto& taps = t_runLoopTaps;
  if (taps.empty()) return;
  std::vector<pollfd> fds(taps.size());
  for (;;) {
    for (size_t i = 0; i < taps.size(); ++i) {
      drain(taps[i]);
      fds[i] = pollfd{ConnectionNumber(taps[i]->dpy), POLLIN, 0};
    }
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
  }
}

}  // namespace plat::x11
