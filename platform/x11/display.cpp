// Connections to the X server and X errors recorded per request instead of ending the process.
#include <poll.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../process.h"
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

// A lost connection is the end of the desktop for the whole process, never a silent exit():
// the process's own handler decides, and Xlib then answers every call on the dead connection
// without a server.
int onIOError(Display* dpy) {
  const char* name = dpy ? DisplayString(dpy) : nullptr;
  desktopLost(std::string("lost the X server (") + (name ? name : "") + ")");
  return 0;
}

void onIOErrorExit(Display*, void*) {}

// The connection is watched even while nothing is asked of it: a server gone away closes the
// socket, and reading from it finds out.
void watchConnection(Display* dpy) {
  const int fd = ConnectionNumber(dpy);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 500) < 0) continue;
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      XNoOp(dpy);
      XSync(dpy, False);
      return;
    }
  }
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
    XSetIOErrorHandler(onIOError);
  });
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return nullptr;
  }
  Display* dpy = XOpenDisplay(name);
  if (!dpy && why) *why = std::string("cannot open display ") + name;
  if (dpy) XSetIOErrorExitHandler(dpy, onIOErrorExit, nullptr);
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
  if (g_display) return true;
  g_display = openDisplay(why);
  if (!g_display) return false;
  if (Display* watched = openDisplay(nullptr)) std::thread(watchConnection, watched).detach();
  return true;
}

}  // namespace plat::x11
