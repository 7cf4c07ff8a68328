// Pixels from the X server: MIT-SHM into shared memory segments that become the images
// themselves (a pool keeps them, so a capture neither copies nor faults in fresh pages), and
// XGetImage where the server cannot share memory with us (containers, remote displays).
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "eyes.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace plat::x11 {
namespace {

constexpr size_t POOL_KEEP = 2;  // idle segments kept for the next captures

struct Segment {
  XShmSegmentInfo info{};
  size_t size = 0;
};

// The pool's lock is taken alone, or inside displayLock(), never the other way round.
std::mutex& g_poolLock = *new std::mutex;
std::vector<Segment*>& g_idle = *new std::vector<Segment*>;
std::vector<Segment*>& g_doomed = *new std::vector<Segment*>;  // detached at the next capture
int g_shm = -1;  // -1 unknown, 0 unusable, 1 usable

// Caller holds displayLock().
void destroy(Segment* s) {
  XShmDetach(display(), &s->info);
  XSync(display(), False);
  shmdt(s->info.shmaddr);
  delete s;
}

// A new segment attached to the server; nothing when the server cannot attach it. Caller holds
// displayLock().
Segment* create(size_t size) {
  auto* s = new Segment;
  s->size = size;
  s->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (s->info.shmid < 0) {
    delete s;
    return nullptr;
  }
  s->info.shmaddr = static_cast<char*>(shmat(s->info.shmid, nullptr, 0));
  s->info.readOnly = False;
  bool attached = false;
  if (s->info.shmaddr != reinterpret_cast<char*>(-1))
    attached = trapErrors(display(), [&] { XShmAttach(display(), &s->info); }) == Success;
  // Marked for removal at once: the segment goes with the last process that has it attached.
  shmctl(s->info.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (s->info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(s->info.shmaddr);
    delete s;
    return nullptr;
  }
  return s;
}

// Lends a segment to one image; the segment goes back to the pool with the image.
struct SegmentLoan : PixelLoan {
  Segment* segment;
  explicit SegmentLoan(Segment* s) : segment(s) {
    data = reinterpret_cast<uint8_t*>(s->info.shmaddr);
    size = s->size;
  }
  // An image may go on any thread, even one that holds displayLock(): the segment goes back to
  // the pool at once, and one too many is detached by the next capture.
  ~SegmentLoan() override {
    std::lock_guard<std::mutex> l(g_poolLock);
    g_idle.push_back(segment);
    if (g_idle.size() <= POOL_KEEP) return;
    auto smallest = std::min_element(g_idle.begin(), g_idle.end(), [](Segment* a, Segment* b) { return a->size < b->size; });
    g_doomed.push_back(*smallest);
    g_idle.erase(smallest);
  }
};

// The smallest idle segment of at least `size` bytes, or a new one. Caller holds displayLock().
Segment* takeSegment(size_t size) {
  std::vector<Segment*> doomed;
  {
    std::lock_guard<std::mutex> l(g_poolLock);
    doomed.swap(g_doomed);
  }
  for (Segment* s : doomed) destroy(s);
  {
    std::lock_guard<std::mutex> l(g_poolLock);
    auto best = g_idle.end();
    for (auto it = g_idle.begin(); it != g_idle.end(); ++it)
      if ((*it)->size >= size && (best == g_idle.end() || (*it)->size < (*best)->size)) best = it;
    if (best != g_idle.end()) {
      Segment* s = *best;
      g_idle.erase(best);
      return s;
    }
  }
  return create(size);
}

bool shmUsable() {
  if (g_shm < 0) {
    int major, minor;
    Bool pixmaps;
    g_shm = XShmQueryVersion(display(), &major, &minor, &pixmaps) ? 1 : 0;
  }
  return g_shm == 1;
}

// Whether the root's pixels are 32 bits with red, green and blue in the low three bytes, as every
// true-colour visual of depth 24 or 32 has them on a little-endian server: its bytes are BGRA
// already.
bool nativeLayout() {
  static const bool native = [] {
    Display* dpy = display();
    int screen = DefaultScreen(dpy), count = 0, depth = DefaultDepth(dpy, screen), bits = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    Visual* v = DefaultVisual(dpy, screen);
    return bits == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
           ImageByteOrder(dpy) == LSBFirst;
  }();
  return native;
}

void makeOpaque(uint8_t* bgra, size_t pixels) {
  auto* p = reinterpret_cast<uint32_t*>(bgra);
  for (size_t i = 0; i < pixels; ++i) p[i] |= 0xFF000000u;
}

int shiftOf(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// Any other layout, pixel by pixel through the visual's masks.
void convert(XImage* img, uint8_t* out) {
  const unsigned long masks[3] = {img->blue_mask, img->green_mask, img->red_mask};
  int shifts[3];
  unsigned long maxes[3];
  for (int c = 0; c < 3; ++c) shifts[c] = shiftOf(masks[c]), maxes[c] = std::max(1ul, masks[c] >> shifts[c]);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      unsigned long px = XGetPixel(img, x, y);
      uint8_t* o = out + (size_t(y) * size_t(img->width) + size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) o[c] = uint8_t(((px & masks[c]) >> shifts[c]) * 255 / maxes[c]);
      o[3] = 0xFF;
    }
}

std::shared_ptr<Image> heapImage(int w, int h) {
  auto img = std::make_shared<Image>();
  img->width = w;
  img->height = h;
  img->bgra.assign(size_t(w) * size_t(h) * 4, 0);
  return img;
}

// Through the X protocol: the reply is copied out of Xlib's buffer.
std::shared_ptr<Image> grabCopy(Drawable d, int x, int y, int w, int h) {
  XImage* xi = nullptr;
  trapErrors(display(), [&] { xi = XGetImage(display(), d, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap); });
  if (!xi) return nullptr;
  auto img = heapImage(w, h);
  if (xi->bits_per_pixel == 32 && xi->bytes_per_line == w * 4 && nativeLayout()) {
    std::memcpy(img->bgra.data(), xi->data, img->bgra.size());
    makeOpaque(img->bgra.data(), size_t(w) * size_t(h));
  } else {
    convert(xi, img->bgra.data());
  }
  XDestroyImage(xi);
  return img;
}

}  // namespace

std::optional<PointerImage> cursorOf(xcb_xfixes_get_cursor_image_reply_t* r) {
  if (!r) return std::nullopt;
  PointerImage c;
  c.x = r->x - r->xhot, c.y = r->y - r->yhot, c.width = r->width, c.height = r->height;
  const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r);
  c.argb.assign(px, px + size_t(r->width) * r->height);
  std::free(r);
  return c;
}

PendingGrab askPixels(unsigned long drawable, int x, int y, int w, int h, bool withCursor) {
  PendingGrab asked{drawable, x, y, w, h, nullptr, {}, std::nullopt};
  if (w < 1 || h < 1) return asked;
  // The pointer is asked for with the pixels: both answers come in one round trip.
  if (withCursor && cursorReadable()) asked.pointer = xcb_xfixes_get_cursor_image(xcb());
  if (shmUsable() && nativeLayout()) {
    size_t bytes = size_t(w) * size_t(h) * 4;
    if (Segment* s = takeSegment(bytes)) {
      asked.segment = s;
      asked.pixels = xcb_shm_get_image(xcb(), xcb_drawable_t(drawable), int16_t(x), int16_t(y), uint16_t(w), uint16_t(h),
                                       ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_shm_seg_t(s->info.shmseg), 0);
    } else {
      g_shm = 0;  // the server cannot attach our memory: every later capture goes through the protocol
    }
  }
  return asked;
}

std::shared_ptr<Image> collectPixels(PendingGrab& asked, std::optional<PointerImage>* cursor) {
  if (asked.w < 1 || asked.h < 1) return nullptr;
  std::shared_ptr<Image> img;
  if (auto* s = static_cast<Segment*>(std::exchange(asked.segment, nullptr))) {
    size_t bytes = size_t(asked.w) * size_t(asked.h) * 4;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(xcb(), asked.pixels, nullptr);
    // The image is made on the segment: its pixels are the capture, never copied.
    img = std::make_shared<Image>();
    img->bgra = PixelBuffer(bytes, PixelAllocator<uint8_t>(std::make_shared<SegmentLoan>(s)));
    img->width = asked.w;
    img->height = asked.h;
    // The fourth byte is left as the server gave it (BGRX): a pass over every pixel to set
    // it would cost about as much as the capture, and nothing reads it.
    if (!reply || reply->size < bytes) img.reset();
    std::free(reply);
  } else {
    img = grabCopy(asked.drawable, asked.x, asked.y, asked.w, asked.h);
  }
  if (auto pointer = std::exchange(asked.pointer, std::nullopt)) {
    xcb_xfixes_get_cursor_image_reply_t* r = xcb_xfixes_get_cursor_image_reply(xcb(), *pointer, nullptr);
    if (cursor)
      *cursor = cursorOf(r);
    else
      std::free(r);
  }
  return img;
}

void dropPixels(PendingGrab& asked) {
  if (auto* s = static_cast<Segment*>(std::exchange(asked.segment, nullptr))) {
    xcb_discard_reply(xcb(), asked.pixels.sequence);
    SegmentLoan back(s);  // the segment goes back to the pool with it
  }
  if (auto pointer = std::exchange(asked.pointer, std::nullopt)) xcb_discard_reply(xcb(), pointer->sequence);
}

std::shared_ptr<Image> grabPixels(unsigned long drawable, int x, int y, int w, int h, std::optional<PointerImage>* cursor) {
  PendingGrab asked = askPixels(drawable, x, y, w, h, cursor != nullptr);
  return collectPixels(asked, cursor);
}

}  // namespace plat::x11
