// Leaving applications out of a picture for real: with every top-level window redirected (the
// Composite extension, automatic mode, shared with any compositing manager), the windows' own
// contents are composed bottom to top without the excluded ones, so what lies beneath them shows.
// And the pointer, drawn from the XFixes cursor image.
#include <algorithm>
#include <set>

#include "eyes.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

namespace plat::x11 {
namespace {

bool g_redirected = false;
bool g_fixes = false;
bool g_render = false;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool intersects(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct TopLevel {
  Window id;
  Box outer;  // border included, root pixels
  int border;
  Visual* visual;
  bool excluded;
};

// The root's viewable children, bottom to top, with the excluded ones marked: those given, and
// unmanaged windows of the excluded processes. Caller holds displayLock().
std::vector<TopLevel> topLevels(const std::set<int32_t>& pids, const std::set<uint32_t>& excluded) {
  Display* dpy = display();
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  std::vector<TopLevel> out;
  std::vector<size_t> unmanaged;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return out;
  trapErrors(dpy, [&] {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
      out.push_back(TopLevel{children[i], Box{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width},
                             a.border_width, a.visual, excluded.count(uint32_t(children[i])) > 0});
      if (a.override_redirect && !out.back().excluded) unmanaged.push_back(out.size() - 1);
    }
  });
  for (size_t i : unmanaged)
    if (int32_t pid = windowPid(out[i].id)) out[i].excluded = pids.count(pid) > 0;
  if (children) XFree(children);
  return out;
}

// What the root shows where no window is: its wallpaper pixmap when a setter left one, else the
// colour of a point that no window covers, else black. Caller holds displayLock().
void paintBackground(Picture dst, const Box& area, const std::vector<TopLevel>& stack) {
  Display* dpy = display();
  Window root = DefaultRootWindow(dpy);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, XInternAtom(dpy, name, False), 0, 1, False, XA_PIXMAP, &type, &format, &count,
                           &after, &data) == Success && data && count == 1 && format == 32) {
      Pixmap wallpaper = *reinterpret_cast<Pixmap*>(data);
      XFree(data);
      XRenderPictureAttributes pa;
      pa.repeat = RepeatNormal;
      Picture src = 0;
      int error = trapErrors(dpy, [&] {
        src = XRenderCreatePicture(dpy, wallpaper, XRenderFindVisualFormat(dpy, DefaultVisual(dpy, DefaultScreen(dpy))),
                                   CPRepeat, &pa);
        XRenderComposite(dpy, PictOpSrc, src, None, dst, area.x, area.y, 0, 0, 0, 0, unsigned(area.w), unsigned(area.h));
        XRenderFreePicture(dpy, src);
      });
      if (error == Success) return;
    } else if (data) {
      XFree(data);
    }
  }
  XRenderColor colour{0, 0, 0, 0xFFFF};
  int rootW = DisplayWidth(dpy, DefaultScreen(dpy)), rootH = DisplayHeight(dpy, DefaultScreen(dpy));
  for (int gy = 0; gy <= 16; ++gy)
    for (int gx = 0; gx <= 16; ++gx) {
      int px = std::min(rootW - 1, gx * rootW / 16), py = std::min(rootH - 1, gy * rootH / 16);
      if (std::any_of(stack.begin(), stack.end(), [&](const TopLevel& t) { return t.outer.contains(px, py); })) continue;
      XImage* one = XGetImage(dpy, root, px, py, 1, 1, AllPlanes, ZPixmap);
      if (!one) continue;
      unsigned long p = XGetPixel(one, 0, 0);
      XDestroyImage(one);
      XColor c;
      c.pixel = p;
      XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
      colour = XRenderColor{c.red, c.green, c.blue, 0xFFFF};
      gy = gx = 17;
    }
  XRenderFillRectangle(dpy, PictOpSrc, dst, &colour, 0, 0, unsigned(area.w), unsigned(area.h));
}

}  // namespace

void startComposition() {
  std::lock_guard<std::mutex> l(displayLock());
  Display* dpy = display();
  int events, errors, major = 0, minor = 0;
  g_fixes = XFixesQueryExtension(dpy, &events, &errors) && XFixesQueryVersion(dpy, &major, &minor) && major >= 2;
  g_render = XRenderQueryExtension(dpy, &events, &errors) && XRenderQueryVersion(dpy, &major, &minor);
  major = minor = 0;
  bool composite = XCompositeQueryExtension(dpy, &events, &errors) && XCompositeQueryVersion(dpy, &major, &minor) &&
                   (major > 0 || minor >= 2);
  // Automatic redirection is shared: a compositing manager's manual redirection stays as it is,
  // and one that starts later may still take it. Kept for the process's life: windows made from
  // now on always have their contents, even while covered.
  if (composite && g_fixes && g_render)
    g_redirected = trapErrors(dpy, [&] {
                     XCompositeRedirectSubwindows(dpy, DefaultRootWindow(dpy), CompositeRedirectAutomatic);
                   }) == Success;
}

Composed composeWithout(const std::set<int32_t>& excludedPids, const std::set<uint32_t>& excludedTopLevels, int x, int y,
                        int w, int h, std::optional<PointerImage>* cursor) {
  if (excludedPids.empty()) return {};
  std::lock_guard<std::mutex> l(displayLock());
  Display* dpy = display();
  Box area{x, y, w, h};
  std::vector<TopLevel> stack = topLevels(excludedPids, excludedTopLevels);
  bool shows = std::any_of(stack.begin(), stack.end(), [&](const TopLevel& t) { return t.excluded && t.outer.intersects(area); });
  if (!shows) return {};  // the screen as it is lacks nothing
  if (!g_redirected) return {true, nullptr};

  int screen = DefaultScreen(dpy);
  Window root = RootWindow(dpy, screen);
  Pixmap canvas = XCreatePixmap(dpy, root, unsigned(w), unsigned(h), unsigned(DefaultDepth(dpy, screen)));
  Picture dst = XRenderCreatePicture(dpy, canvas, XRenderFindVisualFormat(dpy, DefaultVisual(dpy, screen)), 0, nullptr);
  paintBackground(dst, area, stack);
  trapErrors(dpy, [&] {
    for (const TopLevel& t : stack) {
      if (t.excluded || !t.outer.intersects(area)) continue;
      XRenderPictFormat* format = XRenderFindVisualFormat(dpy, t.visual);
      if (!format) continue;
      // A window that is not redirected (a compositor's overlay) has no pixmap of its own: the
      // request fails and the window is left out.
      Pixmap contents = XCompositeNameWindowPixmap(dpy, t.id);
      Picture src = XRenderCreatePicture(dpy, contents, format, 0, nullptr);
      // Shaped windows cover only their shape (given from the origin inside the border).
      XserverRegion shape = XFixesCreateRegionFromWindow(dpy, t.id, WindowRegionBounding);
      XFixesTranslateRegion(dpy, shape, t.outer.x + t.border - x, t.outer.y + t.border - y);
      XFixesSetPictureClipRegion(dpy, dst, 0, 0, shape);
      int op = format->direct.alphaMask ? PictOpOver : PictOpSrc;
      XRenderComposite(dpy, op, src, None, dst, 0, 0, 0, 0, t.outer.x - x, t.outer.y - y, unsigned(t.outer.w),
                       unsigned(t.outer.h));
      XFixesSetPictureClipRegion(dpy, dst, 0, 0, None);
      XFixesDestroyRegion(dpy, shape);
      XRenderFreePicture(dpy, src);
      XFreePixmap(dpy, contents);
    }
  });
  std::shared_ptr<Image> img = grabPixels(canvas, 0, 0, w, h, cursor);
  XRenderFreePicture(dpy, dst);
  XFreePixmap(dpy, canvas);
  return {true, img};
}

bool cursorReadable() { return g_fixes; }

void drawCursor(Image* img, int originX, int originY, const PointerImage& c) {
  int left = c.x - originX, top = c.y - originY;
  for (int cy = 0; cy < c.height; ++cy) {
    int py = top + cy;
    if (py < 0 || py >= img->height) continue;
    for (int cx = 0; cx < c.width; ++cx) {
      int px = left + cx;
      if (px < 0 || px >= img->width) continue;
      uint32_t s = c.argb[size_t(cy) * size_t(c.width) + size_t(cx)];
      uint32_t a = s >> 24;
      if (a == 0) continue;
      // Premultiplied: source plus what the source's coverage leaves of the picture.
      uint8_t* d = &img->bgra[(size_t(py) * size_t(img->width) + size_t(px)) * 4];
      uint32_t rest = 255 - a;
      d[0] = uint8_t(std::min<uint32_t>(255, (s & 0xFF) + (d[0] * rest + 127) / 255));
      d[1] = uint8_t(std::min<uint32_t>(255, ((s >> 8) & 0xFF) + (d[1] * rest + 127) / 255));
      d[2] = uint8_t(std::min<uint32_t>(255, ((s >> 16) & 0xFF) + (d[2] * rest + 127) / 255));
      d[3] = 0xFF;
    }
  }
}

}  // namespace plat::x11
