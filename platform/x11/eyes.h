// What the X11 queries share: reading properties, the RandR monitors and the window stack as the
// window manager keeps it (EWMH), all on the backend's connection.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "x11.h"

#include <xcb/xcb.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace plat::x11 {

// The XCB side of display(), for requests sent together and answered together.
xcb_connection_t* xcb();
xcb_atom_t atom(const char* name);  // interned once, then remembered

// ---- Displays: the RandR monitors with the ids the seam gives them (the monitor's first output,
// stable while it stays connected; else its name's atom), in root pixels, the primary first (the
// first monitor when none is primary), and the coordinate rule as it stands, read together.
struct DisplayInfo {
  uint32_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};
struct Layout {
  std::vector<DisplayInfo> displays;
  CoordinateSpace space;
};
Layout layout();  // one round trip; holds displayLock()
// The same with the caller's lock held, and `alongside` called once the layout's requests are
// sent and before their replies are read, so that requests it sends share the round trip.
Layout layoutAlong(const std::function<void()>& alongside);

// ---- Windows. Layers in the platform's numbers.
constexpr int32_t LAYER_DESKTOP = -2147483623;  // desktop elements
constexpr int32_t LAYER_BELOW = -1;
constexpr int32_t LAYER_NORMAL = 0;
constexpr int32_t LAYER_ABOVE = 3;
constexpr int32_t LAYER_DOCK = 20;
constexpr int32_t LAYER_NOTIFICATION = 25;
constexpr int32_t LAYER_POPUP = 101;
constexpr int32_t LAYER_DRAGGING = 500;

struct StackWindow {
  uint32_t id = 0;        // the client window (or an unmanaged pop-up)
  uint32_t topLevel = 0;  // the root's child that holds it: the frame, or the window itself
  std::optional<int32_t> pid;
  int32_t layer = LAYER_NORMAL;
  double alpha = 1;
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;  // root pixels, decorations included
  bool onScreen = false;
  bool desktopElement = false;
  std::optional<std::string> title;  // UTF-8
  std::optional<std::string> wmClass, gtkApplicationId;  // for the application's id and name
};

// The managed windows front to back (the stacking list reversed), with mapped unmanaged pop-ups
// (menus, tooltips, drop-downs) in front of them; only `onlyId` when it is not 0. `topLevel` is
// found only when asked for. Holds displayLock().
std::vector<StackWindow> windowStack(uint32_t onlyId = 0, bool withTopLevels = false);

// The processes with a managed window, front first, each once, with the application id and
// name the shared rule gives them (x11.h), found from the windows already read. Reads no window.
struct Owner {
  int32_t pid = 0;
  std::optional<std::string> id, name;
};
std::vector<Owner> ownersOf(const std::vector<StackWindow>& stack);

// ---- Pixels: opaque BGRA images of root pixels.
// Redirects the top-level windows (automatic, shared) and checks XFixes and Render, once at start.
void startComposition();
// The pointer's image: premultiplied ARGB, its top-left corner at root pixel (x, y).
struct PointerImage {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint32_t> argb;
};
bool cursorReadable();  // XFixes is there
// w x h pixels at (x, y) of the root or a pixmap of the root's depth, in shared memory that
// becomes the image when the server can attach it (else copied through the protocol); nothing
// on failure. With `cursor`, the pointer's image is read in the same round trip. Caller holds
// displayLock().
std::shared_ptr<Image> grabPixels(unsigned long drawable, int x, int y, int w, int h,
                                  std::optional<PointerImage>* cursor = nullptr);
// grabPixels in two halves, so that other requests and replies can come between: an asked grab
// is collected or dropped exactly once, all under displayLock().
struct PendingGrab {
  unsigned long drawable = 0;
  int x = 0, y = 0, w = 0, h = 0;
  void* segment = nullptr;  // the shared memory the pixels are asked into; none: copied at collection
  xcb_shm_get_image_cookie_t pixels{};
  std::optional<xcb_xfixes_get_cursor_image_cookie_t> pointer;
};
PendingGrab askPixels(unsigned long drawable, int x, int y, int w, int h, bool withCursor);
std::shared_ptr<Image> collectPixels(PendingGrab& asked, std::optional<PointerImage>* cursor);
void dropPixels(PendingGrab& asked);
// The area composed from the windows' own contents without `excludedTopLevels` and without the
// unmanaged windows of `excludedPids`. Not `needed` when none of them shows there: the screen is
// then the picture. Needed without an image when composing failed or the server cannot redirect
// windows. Holds displayLock().
struct Composed {
  bool needed = false;
  std::shared_ptr<Image> image;
};
Composed composeWithout(const std::set<int32_t>& excludedPids, const std::set<uint32_t>& excludedTopLevels, int x, int y,
                        int w, int h, std::optional<PointerImage>* cursor);
// The pointer over `img`, whose top-left pixel is root pixel (originX, originY).
void drawCursor(Image* img, int originX, int originY, const PointerImage& cursor);
// `src` scaled to width x height (centred in it at its own shape when `preserveAspectRatio`).
std::shared_ptr<Image> resample(const Image& src, int width, int height, bool preserveAspectRatio);

}  // namespace plat::x11
