// Watcher latency on a real X server: from another client's XTest pointer move to the helper's
// user_input line, p50 and p95, beside the floor the server itself sets (the same move reaching a
// bare XInput2 raw-event listener in this process). Starts its own desktop session when run
// outside one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/desktop/input_support.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace input_desktop;
using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 60;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The time from a posted move to its raw event on a listener of our own.
std::vector<double> rawFloor(Display* poster) {
  Display* listener = XOpenDisplay(nullptr);
  int opcode, ev, err, major = 2, minor = 2;
  XQueryExtension(listener, "XInputExtension", &opcode, &ev, &err);
  XIQueryVersion(listener, &major, &minor);
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {0};
  XISetMask(mask, XI_RawMotion);
  XIEventMask m{XIAllMasterDevices, int(sizeof mask), mask};
  XISelectEvents(listener, DefaultRootWindow(listener), &m, 1);
  XSync(listener, False);
  std::vector<double> out;
  for (int i = 0; i < ROUNDS; ++i) {
    const auto t0 = Clock::now();
    XTestFakeRelativeMotionEvent(poster, i % 2 ? 1 : -1, 0, CurrentTime);
    XFlush(poster);
    XEvent e;
    XNextEvent(listener, &e);
    if (e.xcookie.type == GenericEvent && XGetEventData(listener, &e.xcookie)) XFreeEventData(listener, &e.xcookie);
    out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    usleep(20000);
  }
  XCloseDisplay(listener);
  return out;
}

std::vector<double> helperLatency(Display* poster) {
  Helper helper;
  std::vector<double> out;
  for (int i = 0; i < ROUNDS; ++i) {
    helper.request({{"cmd", "watch"}, {"enabled", true}});
    usleep(20000);
    const auto t0 = Clock::now();
    XTestFakeRelativeMotionEvent(poster, i % 2 ? 1 : -1, 0, CurrentTime);
    XFlush(poster);
    if (!helper.child().eventNamed("user_input", 2s)) {
      std::printf("round %d: no user_input within 2 s\n", i);
      continue;
    }
    out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("NUV_DESKTOP_SESSION")) {
    const std::string script = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";
    execl(script.c_str(), script.c_str(), argv[0], (char*)nullptr);
    std::perror("desktop-session.sh");
    return 1;
  }
  (void)argc;
  Display* poster = XOpenDisplay(nullptr);  // another client: its XTest input is not the helper's
  if (!poster) return 1;
  const auto floor = rawFloor(poster);
  const auto ours = helperLatency(poster);
  if (ours.empty()) return 1;
  const double f50 = percentile(floor, 0.5), f95 = percentile(floor, 0.95);
  const double o50 = percentile(ours, 0.5), o95 = percentile(ours, 0.95);
  std::printf("another client's pointer move -> user_input line, %d rounds\n", ROUNDS);
  std::printf("  %-34s p50 %7.3f ms   p95 %7.3f ms\n", "raw event to a bare listener", f50, f95);
  std::printf("  %-34s p50 %7.3f ms   p95 %7.3f ms\n", "nuv-mac-input user_input line", o50, o95);
  std::printf("  ratio to the floor: p50 %.1fx, p95 %.1fx\n", o50 / f50, o95 / f95);
  return 0;
}
