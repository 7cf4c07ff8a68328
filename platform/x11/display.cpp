// Connections to the X server and X errors recorded per request instead of ending the process.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "x11.h"

#include <X11/Xlib.h>

namespace plat::x11 {
namespace {

// Constant-initialised or made on first use: the backend may be connected from another file's
// static initialiser (a test's), before this file's dynamic initialisers have run.
Display* g_display = nullptr;  // set once by connectX11, never closed

// Errors of the requests made inside trapErrors, per connection; one trap at a time.
std::mutex& trapLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
Display* g_trapDisplay = nullptr;
int g_trapError = Success;

int onError(Display* dpy, XErrorEvent* e) {
  // Only the first error of the trapped connection is kept; any other error is dropped, never fatal.
  if (dpy == g_trapDisplay && g_trapError == Success) g_trapError = e->error_code;
  return 0;
}

}  // namespace

Display* display() { return g_display; }
std::mutex& displayLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}

Display* openDisplay(std::string* why) {
  static std::once_flag threads;
  std::call_once(threads, [] {
    XInitThreads();
    XSetErrorHandler(onError);
  });
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return nullptr;
  }
  Display* dpy = XOpenDisplay(name);
  if (!dpy && why) *why = std::string("cannot open display ") + name;
  return dpy;
}

Display* ServiceConnection::get() {
  if (!dpy) dpy = openDisplay(nullptr);
  return dpy;
}

int trapErrors(Display* dpy, const std::function<void()>& work) {
  std::lock_guard<std::mutex> l(trapLock());
  XSync(dpy, False);
  g_trapDisplay = dpy;
  g_trapError = Success;
  work();
  XSync(dpy, False);
  int error = g_trapError;
  g_trapDisplay = nullptr;
  return error;
}

double systemUptime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Opens the backend's connection; the rest of the table needs nothing more to start.
bool start(std::string* why) {
  std::lock_guard<std::mutex> l(displayLock());
  if (!g_display) g_display = openDisplay(why);
  return g_display != nullptr;
}

}  // namespace plat::x11
