// Stands for: NSApp windows/contentView, NSWindow level/collectionBehavior/ignoresMouseEvents/occlusionState/setFrame:display:/orderFrontRegardless/orderOut:, NSPanel, CGWindowLevelForKey, NSScreen screens, NSEvent mouseLocation/clickCount/doubleClickInterval, NSDate timeIntervalSinceReferenceDate, NSProcessInfo operatingSystemVersion, NSWindowDidChangeOcclusionStateNotification.
#pragma once

// The toolkit seam of the addon. The core (exports, channel, hit panels, occlusion) is
// written against the plain calls below; each backend (src/sim, src/x11, src/mac) fills one
// table of them, and the table is chosen once, when the module loads (NUV_PLATFORM: "sim",
// "x11" or "mac"; unset means the real toolkit of this system, never the simulation).
// The operations touch no JavaScript values, and all of them run on the host's JavaScript
// thread, which on macOS is the AppKit main thread.

#include <node_api.h>

#include <cstdint>
#include <string>

namespace nuv {
struct HitView;      // gesture state of one hit panel's view (hit_panels.h)
struct OccObserver;  // one occlusion observer (occlusion.h)
}  // namespace nuv

namespace tk {

// The backend's own window record (an NSWindow* in AppKit); opaque to the core, which never
// dereferences it.
using Window = void*;

struct Point {
  double x = 0, y = 0;
};

// AppKit screen coordinates: origin at the bottom-left of the primary screen, y upwards, in
// points. Backends of other systems convert to and from this at their edge.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// How a hit panel is made. The core chooses every value; a backend applies them all when it
// makes the panel (AppKit: the NSPanel's style mask and properties, the panel class's
// canBecomeKeyWindow/canBecomeMainWindow, the content view's drawRect: fill).
struct PanelStyle {
  std::uint64_t styleMask = 0;
  bool opaque = true;
  bool hasShadow = true;
  bool hidesOnDeactivate = false;
  bool becomesKeyOnlyIfNeeded = false;
  bool floatingPanel = false;
  bool movable = true;
  bool releasedWhenClosed = true;
  bool ignoresMouseEvents = false;
  bool acceptsMouseMovedEvents = false;
  bool canBecomeKey = true;
  bool canBecomeMain = true;
  double fillAlpha = 1;  // of the black the content view fills itself with
};

struct OsVersion {
  long major = 0, minor = 0;
};

// Every operation of the seam, once: X(return type, name, (parameters), (arguments)).
//  windowForHandle       the window among this process's own open windows that the 8 bytes of a
//                        host window handle name (AppKit: the content view's address; X11: the
//                        window id), else nullptr. The value is compared, never dereferenced.
//  windowLevel           the window's level in this system's level numbers.
//  setWindowLevel        moves the window to a level of those numbers.
//  setCollectionBehavior AppKit collection behaviour flags (all Spaces 1, stationary 16,
//                        ignores cycle 64); other systems map them to their nearest states.
//  setIgnoresMouseEvents clicks pass through the window to what lies below.
//  isVisible             the window's occlusion state contains "visible".
//  setFrame              setFrame:display:YES
//  orderFrontRegardless  shown and in front within its level, without activating the host.
//  orderOut              hidden.
//  desktopWindowLevel    the level of a desktop-level window, asked at every call (AppKit:
//                        CGWindowLevelForKey(kCGDesktopIconWindowLevelKey) - 1).
//  hitPanelLevel         the level of hit panels: over desktop-level windows, under normal ones
//                        (AppKit: the desktop-icon level + 1).
//  primaryScreenFrame    frame of the primary screen; false when there is no screen.
//  mouseLocation         the pointer, AppKit screen coordinates; while a mouse event of a hit
//                        panel is handled, where that event happened.
//  now                   seconds on the clock that mouse events are timed by.
//  doubleClickInterval   the desktop's double-click time, seconds.
//  osVersion             major and minor version of the system (X11: of the kernel).
//  createHitPanel        a hit panel made as `style` says (the core chooses every value; each
//                        backend applies what its system has), with `frame` as content
//                        rectangle, not yet shown. Its mouse events go to the hit*
//                        handlers below with `view`, which must outlive the panel. nullptr when
//                        the toolkit cannot make one.
//  addOcclusionObserver  posts occlusion changes of `w` to nuv::occlusionChanged(*observer, w)
//                        from now on; `observer` must live as long as the process.
#define NUV_TOOLKIT_OPS(X)                                                          \
  X(Window, windowForHandle, (std::uint64_t handle), (handle))                     \
  X(std::int64_t, windowLevel, (Window w), (w))                                    \
  X(void, setWindowLevel, (Window w, std::int64_t level), (w, level))              \
  X(void, setCollectionBehavior, (Window w, std::uint64_t behavior), (w, behavior)) \
  X(void, setIgnoresMouseEvents, (Window w, bool ignores), (w, ignores))           \
  X(bool, isVisible, (Window w), (w))                                              \
  X(void, setFrame, (Window w, Rect frame), (w, frame))                            \
  X(void, orderFrontRegardless, (Window w), (w))                                   \
  X(void, orderOut, (Window w), (w))                                               \
  X(std::int64_t, desktopWindowLevel, (), ())                                      \
  X(std::int64_t, hitPanelLevel, (), ())                                           \
  X(bool, primaryScreenFrame, (Rect * out), (out))                                 \
  X(Point, mouseLocation, (), ())                                                  \
  X(double, now, (), ())                                                           \
  X(double, doubleClickInterval, (), ())                                           \
  X(OsVersion, osVersion, (), ())                                                  \
  X(Window, createHitPanel, (Rect frame, const PanelStyle& style, nuv::HitView * view), (frame, style, view)) \
  X(void, addOcclusionObserver, (Window w, nuv::OccObserver * observer), (w, observer))

// The free functions the core calls; each forwards to the chosen table.
#define NUV_TOOLKIT_DECLARE_OP(ret, name, params, args) ret name params;
NUV_TOOLKIT_OPS(NUV_TOOLKIT_DECLARE_OP)

// One backend's operations, filled by its connect function with designated initialisers.
struct Toolkit {
  const char* name = nullptr;    // "sim", "x11", "mac"; "none" when no toolkit could start
  const char* system = nullptr;  // the `platform` export: "darwin", "linux"
#define NUV_TOOLKIT_POINTER(ret, name, params, args) ret(*name) params = nullptr;
  NUV_TOOLKIT_OPS(NUV_TOOLKIT_POINTER)
#undef NUV_TOOLKIT_POINTER
  // Sets the backend's test controls on the exports under a symbol; null when it has none.
  void (*attachControls)(napi_env env, napi_value exports) = nullptr;
};

// Declares a backend's own definitions of every operation inside its namespace
// (tk::simkit, tk::x11, tk::mac).
#define NUV_DECLARE_TOOLKIT_OPS() NUV_TOOLKIT_OPS(NUV_TOOLKIT_DECLARE_OP)

// The backends. Each opens what its system needs (X11 its display connection, watched from
// `env`'s event loop) and fills `out`; false with `why` set when it cannot start.
bool connectSim(Toolkit* out, napi_env env, std::string* why);
bool connectX11(Toolkit* out, napi_env env, std::string* why);
bool connectMac(Toolkit* out, napi_env env, std::string* why);

// Chooses and connects the toolkit once per process, by NUV_PLATFORM. Never fails: a toolkit
// that cannot start (no display, say) leaves one on which every window is missing, and
// `why` then says what went wrong.
void selectToolkit(napi_env env);
const Toolkit& currentToolkit();
const std::string& toolkitError();

}  // namespace tk

// What a backend calls back into the core.
namespace nuv {
// mouseDown:, with the event's click count. Each handler reads tk::mouseLocation().
void hitMouseDown(HitView& view, std::int64_t clickCount);
void hitMouseDragged(HitView& view);
void hitMouseUp(HitView& view);
void hitRightMouseDown(HitView& view);
// The occlusion-change notification of `w` reached `observer`.
void occlusionChanged(const OccObserver& observer, tk::Window w);
}  // namespace nuv
