// The X11 backend's shared services: connections, X errors as answers, the coordinate rule and
// application ids. Every X11 piece uses these, once.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../backend.h"
#include "../handles.h"

// Xlib's own name for a connection; Xlib.h itself is included only after the seam headers, since
// its macros (None, Bool, Status) would clash with the seam's names.
typedef struct _XDisplay Display;

namespace plat::x11 {

NUV_DECLARE_BACKEND_OPS()

// Opens the backend's connection (connectX11); false with `why` set.
bool start(std::string* why);

// ---- Connections. The backend's own connection serves posting and queries under its lock; a
// thread that waits on X events (the watcher, an event loop) opens a connection of its own.
Display* display();  // opened by connectX11, never closed
std::mutex& displayLock();
// A new connection to $DISPLAY; null with `why` saying exactly what is wrong ("DISPLAY is not
// set", "cannot open display :5").
Display* openDisplay(std::string* why);

// A connection of a service's own, opened on first use (and again after a failed open), for the
// shared services below: callers may use those while holding displayLock(). Use under `lock`.
struct ServiceConnection {
  std::mutex lock;
  Display* dpy = nullptr;
  Display* get();  // null when the display cannot be opened
};

// ---- X errors are answers, not crashes: runs `work`, syncs, and returns the first error code
// that any request of `work` on `dpy` raised (Success when none). A window that vanished between
// listing and reading it gives BadWindow here.
int trapErrors(Display* dpy, const std::function<void()>& work);

// ---- Coordinates. The seam speaks global points, origin at the primary monitor's top-left
// corner; X11 has one root space in pixels. global = (root pixel - primary origin) / scale, with
// one desktop-wide scale (Xft.dpi / 96 where set, else 1).
struct CoordinateSpace {
  double originX = 0, originY = 0;  // the primary monitor's top-left corner, root pixels
  double scale = 1;                 // pixels per point
};
// A RandR monitor, in root pixels.
struct Monitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};
// The active monitors as RandR lists them (the whole screen as one when RandR is missing); takes
// no lock a caller may hold.
std::vector<Monitor> monitors();
// The rule itself: the primary monitor's corner (else the first monitor's, else the root's) and the
// scale for Xft.dpi.
CoordinateSpace coordinateSpaceFor(const std::vector<Monitor>& monitors, const std::optional<std::string>& xftDpi);
CoordinateSpace coordinateSpace();  // as the desktop is now (RandR primary monitor, Xft.dpi)
Point toGlobal(const CoordinateSpace& cs, double rootX, double rootY);
Point toRoot(const CoordinateSpace& cs, Point global);
Rect rectToGlobal(const CoordinateSpace& cs, double rootX, double rootY, double width, double height);
Rect rectToRoot(const CoordinateSpace& cs, const Rect& global);
// The scale for an Xft.dpi resource value (nothing, unparsable or not positive: 1).
double scaleForXftDpi(const std::optional<std::string>& xftDpi);
// A resource's value in an X resource database text ("Xft.dpi:\t144\n..."), as RESOURCE_MANAGER holds it.
std::optional<std::string> resourceValue(const std::string& database, const std::string& name);

// ---- Application ids, in the place of bundle ids. For a process: its desktop-entry id where one
// is known (_GTK_APPLICATION_ID of one of its windows, or a desktop file whose StartupWMClass
// matches its WM_CLASS class), else WM_CLASS's class, else the executable's name.
struct ApplicationFacts {
  std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> wmClass;           // WM_CLASS class (second string)
  std::optional<std::string> executable;        // /proc/<pid>/exe base name (or comm)
  // Desktop files found: id (file name without ".desktop") and its StartupWMClass.
  std::vector<std::pair<std::string, std::string>> desktopEntries;
};
std::string applicationId(const ApplicationFacts& facts);
// The facts of a running process from its windows, /proc and the desktop files; and its id and
// display name (the desktop entry's Name, else WM_CLASS's class, else the executable's name).
ApplicationFacts applicationFacts(int32_t pid);
// An installed desktop entry: its id (the path below applications/ with '/' as '-', without
// ".desktop"), Name and StartupWMClass. Read from $XDG_DATA_HOME then $XDG_DATA_DIRS, each
// "applications" folder; the first folder with an id wins, and Hidden entries hide it.
struct DesktopEntry {
  std::string id, name, startupWMClass;
};
std::vector<DesktopEntry> desktopEntries();
// The process that owns a top-level window: _NET_WM_PID, else the X-Resource extension's client
// pid; 0 when neither knows. Takes no lock a caller may hold.
int32_t windowPid(unsigned long window);
// The same from the X Resource extension alone: the server's own knowledge of the client's
// process, which no client can forge; 0 when it cannot tell.
int32_t windowServerPid(unsigned long window);
std::optional<std::string> applicationIdOfPid(int32_t pid);
std::optional<std::string> applicationNameOfPid(int32_t pid);

// ---- What the shared Linux services ask of the desktop (desktop_hooks.cpp): the process whose
// window has the X input focus as the server knows it (0 when none does, -1 when it cannot
// tell), the accessibility bus the root window
// announces (AT_SPI_BUS; empty when none), and root pixels as global points. Any thread.
int32_t focusedWindowPid();
std::string accessibilityBusAddress();
Rect rootRectToGlobal(const Rect& root);

}  // namespace plat::x11
