// Simulated permissions, secure event input, window list, displays, workspace, clock and main thread.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "../lib/lib.h"
#include "../clock.h"
#include "../displays.h"
#include "../mainthread.h"
#include "../permissions.h"
#include "../secure_input.h"
#include "../windows.h"
#include "../workspace.h"
#include "sim.h"

namespace plat::simdesk {

namespace {
template <class T, class F>
T read(F f) {
  T v{};
  sim::withDesktop([&](sim::Desktop& d) { v = f(d); });
  return v;
}
}  // namespace

bool axIsProcessTrustedWithOptions(bool) {
  return read<bool>([](sim::Desktop& d) { return d.axTrusted; });
}
bool preflightPostEventAccess() {
  return read<bool>([](sim::Desktop& d) { return d.postEventAccess; });
}
bool requestPostEventAccess() {
  return read<bool>([](sim::Desktop& d) {
    if (d.requestGrantsPostEvent) d.postEventAccess = true;
    return d.postEventAccess;
  });
}
bool preflightScreenCaptureAccess() {
  return read<bool>([](sim::Desktop& d) { return d.screenCaptureAccess; });
}

bool isSecureEventInputEnabled() {
  return read<bool>([](sim::Desktop& d) { return d.secureEntryOn(); });
}
// Counted per process: each enable needs its own disable.
void enableSecureEventInput() {
  sim::withDesktop([](sim::Desktop& d) { ++d.secureInputCount; });
}
void disableSecureEventInput() {
  sim::withDesktop([](sim::Desktop& d) { d.secureInputCount = std::max(0, d.secureInputCount - 1); });
}

// The simulated applications handle every event as it is posted: nothing is left to wait for.
uint64_t inputEchoMark() { return 0; }
InputHandled inputHandledSince(uint64_t, const std::string&, bool) { return InputHandled::NotNeeded; }

// A desktop without the flag answers as the X11 backend does: from what it knows at once, or by
// asking the front application, which answers within its delay or not in time.
FocusedField focusedFieldNow(bool live) {
  constexpr double LIVE_DEADLINE_S = 0.15;
  FocusedField answer = FocusedField::Clear;
  double delay = 0;
  sim::withDesktop([&](sim::Desktop& d) {
    if (d.secureEntryFlag) {
      answer = FocusedField::CoveredByFlag;
      return;
    }
    if (d.secureInput) {
      answer = FocusedField::ForeignGrab;
      return;
    }
    if (!d.axTrusted) {
      answer = FocusedField::Blind;
      return;
    }
    const sim::App* app = d.frontmost ? d.app(*d.frontmost) : nullptr;
    if (!app || !app->publishesAx) return;
    const nlohmann::json* f = d.focusedElement();
    bool failing = false;
    if (f && f->is_object())
      if (auto it = f->find("failing"); it != f->end())
        failing = it->is_array() ? std::find(it->begin(), it->end(), "AXSubrole") != it->end() : it->contains("AXSubrole");
    if (live && (app->axDelay > LIVE_DEADLINE_S || failing)) {
      answer = FocusedField::Unreadable;
    } else if (f && f->value("AXSubrole", nlohmann::json()) == "AXSecureTextField") {
      answer = FocusedField::Password;
    }
    if (live) delay = std::min(app->axDelay, LIVE_DEADLINE_S);
  });
  if (delay > 0) sleepFor(delay);
  return answer;
}

std::optional<nlohmann::json> windowListCopyWindowInfo(uint32_t options, uint32_t relativeToWindow) {
  std::optional<nlohmann::json> out;
  sim::withDesktop([&](sim::Desktop& d) {
    if (d.fault("windowList")) return;
    nlohmann::json list = nlohmann::json::array();
    for (auto& w : d.windows) {
      if (options & kWindowListOptionIncludingWindow) {
        if (w.id == relativeToWindow) list.push_back(w.entry);
        continue;
      }
      if ((options & kWindowListOptionOnScreenOnly) && !w.onScreen) continue;
      if ((options & kWindowListExcludeDesktopElements) && w.desktopElement) continue;
      list.push_back(w.entry);
    }
    out = std::move(list);
  });
  return out;
}

int32_t getActiveDisplayList(uint32_t maxDisplays, DisplayID* displays, uint32_t* displayCount) {
  sim::withDesktop([&](sim::Desktop& d) {
    uint32_t n = static_cast<uint32_t>(d.displays.size());
    if (displays) {
      n = std::min(n, maxDisplays);
      for (uint32_t i = 0; i < n; ++i) displays[i] = d.displays[i].id;
    }
    if (displayCount) *displayCount = n;
  });
  return 0;
}

DisplayID mainDisplayID() {
  return read<DisplayID>([](sim::Desktop& d) {
    for (auto& disp : d.displays)
      if (disp.main) return disp.id;
    return d.displays.empty() ? DisplayID(0) : d.displays[0].id;
  });
}

Rect displayBounds(DisplayID id) {
  return read<Rect>([&](sim::Desktop& d) {
    for (auto& disp : d.displays)
      if (disp.id == id) return disp.frame;
    return Rect{};
  });
}

std::optional<DisplayMode> displayCopyDisplayMode(DisplayID id) {
  return read<std::optional<DisplayMode>>([&](sim::Desktop& d) -> std::optional<DisplayMode> {
    for (auto& disp : d.displays)
      if (disp.id == id && disp.hasMode)
        return DisplayMode{uint64_t(disp.frame.width), uint64_t(disp.frame.width * disp.scale)};
    return std::nullopt;
  });
}

namespace {
std::optional<RunningApplication> appRecord(const sim::Desktop& d, int32_t pid) {
  const sim::App* a = d.app(pid);
  if (!a) return std::nullopt;
  return RunningApplication{a->pid, a->bundleId, a->name};
}
}  // namespace

std::optional<RunningApplication> workspaceFrontmostApplication() {
  return read<std::optional<RunningApplication>>([](sim::Desktop& d) -> std::optional<RunningApplication> {
    if (!d.frontmost) return std::nullopt;
    return appRecord(d, *d.frontmost);
  });
}

std::optional<RunningApplication> runningApplicationWithProcessIdentifier(int32_t pid) {
  return read<std::optional<RunningApplication>>([&](sim::Desktop& d) { return appRecord(d, pid); });
}

// The window goes to the front of the list and its application becomes the frontmost one.
std::optional<std::string> activateWindow(uint32_t windowId) {
  return read<std::optional<std::string>>([&](sim::Desktop& d) -> std::optional<std::string> {
    if (d.fault("activateWindow")) return std::string("the desktop refused to activate the window");
    auto it = std::find_if(d.windows.begin(), d.windows.end(), [&](const sim::Window& w) { return w.id == windowId; });
    if (it == d.windows.end() || !it->onScreen) return "no window " + std::to_string(windowId) + " on screen";
    if (!d.app(it->pid)) return "window " + std::to_string(windowId) + " has no application";
    d.frontmost = it->pid;
    std::rotate(d.windows.begin(), it, it + 1);
    return std::nullopt;
  });
}

OperatingSystemVersion operatingSystemVersion() {
  return read<OperatingSystemVersion>([](sim::Desktop& d) {
    return OperatingSystemVersion{d.osMajor, d.osMinor, d.osPatch};
  });
}

std::string operatingSystemVersionString() {
  return read<std::string>([](sim::Desktop& d) { return d.osString; });
}

namespace {
// Skipped waits: the clock jumps ahead by the wait instead of the thread sleeping, so a fuzzer
// runs timed actions through their usual paths without spending the time.
std::atomic<bool> g_skipWaits{false};
std::atomic<int64_t> g_skippedNs{0};
}  // namespace

double systemUptime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 + double(g_skippedNs.load()) / 1e9;
}

void sleepFor(double seconds) {
  if (!(seconds > 0)) return;
  if (g_skipWaits.load()) {
    g_skippedNs.fetch_add(int64_t(std::min(seconds, 1e6) * 1e9));
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace plat::simdesk


namespace sim {

void setSkipWaits(bool on) { plat::simdesk::g_skipWaits.store(on); }

}  // namespace sim

