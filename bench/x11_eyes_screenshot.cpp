// Screenshots on a real X server: a full 1920x1080 screenshot to JPEG through the helper
// against scrot and ImageMagick's import on the same server, the same screenshot scaled to other
// sizes against the full one, and the capture alone (the X11 backend's captureImage) against a
// bare XShmGetImage of the same area. Rounds of all of them are interleaved and their medians
// compared, as other work on the machine comes and goes. It runs itself inside a throw-away
// desktop session (one 1920x1080 monitor), never on the desktop it was started from, and paints
// that screen as a working desktop looks (text, bars, a photograph) so that the encoder has real
// work: a blank screen encodes in almost no time and hides what scaling costs.
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "desktop_session.h"
#include "eyes_ratios.h"
#include "platform/backend.h"
#include "platform/x11/x11.h"
#include "support/child.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

extern char** environ;

namespace {

using testing_support::Child;

constexpr int W = 1920, H = 1080;

// Runs a program to its end; false when it could not run or failed.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void peer(benchmark::State& s, std::vector<std::string> argv) {
  if (!run(argv)) {
    s.SkipWithError((argv[0] + " did not run (scripts/install-deps.sh installs it)").c_str());
    return;
  }
  for (auto _ : s) run(argv);
}

// A round trip of one screenshot of the whole screen at width x height pixels.
void helperScreenshot(benchmark::State& s, int width, int height) {
  Child helper(testing_support::binPath("nuv-mac-input"), {}, {{"NUV_PLATFORM", "x11"}});
  if (!helper.eventNamed("ready")) {
    s.SkipWithError("the helper did not start");
    return;
  }
  int64_t id = 0;
  // The reply line as it arrives (one request at a time, so the next line is its reply); reading
  // it is the host's business, not the helper's, so it is not parsed here.
  auto once = [&] {
    helper.send({{"id", ++id}, {"cmd", "screenshot"}, {"rect", {{"x", 0}, {"y", 0}, {"w", W}, {"h", H}}},
                 {"width", width}, {"height", height}});
    auto line = helper.readLine(std::chrono::seconds(10));
    return line && line->find("\"ok\":true") != std::string::npos && line->find("\"data\":\"") != std::string::npos;
  };
  if (!once()) {
    s.SkipWithError("the helper's screenshot failed");
    return;
  }
  for (auto _ : s) once();
}

// The backend's capture of the main display, as the screenshot asks for it.
void backendCapture(benchmark::State& s) {
  std::promise<std::shared_ptr<const plat::SCShareableContent>> got;
  plat::getShareableContent(false, true, [&](auto content, auto) { got.set_value(content); });
  auto content = got.get_future().get();
  if (!content || content->displays.empty()) {
    s.SkipWithError("no display");
    return;
  }
  plat::SCContentFilter filter;
  filter.display = content->displays.front();
  plat::SCStreamConfiguration config;
  config.sourceRect = plat::Rect{0, 0, W, H};
  config.width = W;
  config.height = H;
  config.preservesAspectRatio = false;
  config.captureResolution = 1;
  for (auto _ : s) {
    plat::ImageRef image;
    plat::captureImage(filter, config, [&](plat::ImageRef i, auto) { image = std::move(i); });
    benchmark::DoNotOptimize(image);
  }
}

// The floor: one attached segment, one XShmGetImage per capture.
void bareShm(benchmark::State& s) {
  Display* dpy = XOpenDisplay(nullptr);
  int screen = DefaultScreen(dpy);
  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, nullptr,
                                &info, W, H);
  info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * H, IPC_CREAT | 0600);
  info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  XShmAttach(dpy, &info);
  XSync(dpy, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  // The same area: the main display's top-left corner in root pixels.
  std::promise<std::shared_ptr<const plat::SCShareableContent>> got;
  plat::getShareableContent(false, true, [&](auto content, auto) { got.set_value(content); });
  int x = 0, y = 0;
  if (auto c = got.get_future().get(); c && !c->displays.empty()) {
    plat::Point corner = plat::x11::toRoot(plat::x11::coordinateSpace(), {c->displays.front().frame.x, c->displays.front().frame.y});
    x = int(corner.x), y = int(corner.y);
  }
  for (auto _ : s) XShmGetImage(dpy, DefaultRootWindow(dpy), img, x, y, AllPlanes);
  XShmDetach(dpy, &info);
  shmdt(info.shmaddr);
  XCloseDisplay(dpy);
}

// Sets the root window's background to a picture like a working desktop: columns of text on
// white, coloured bars, and a photograph-like area of smooth gradients with grain. The returned
// connection keeps the picture for as long as it stays open.
Display* paintDesktop() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return nullptr;
  int screen = DefaultScreen(dpy);
  Window root = RootWindow(dpy, screen);
  Pixmap pix = XCreatePixmap(dpy, root, W, H, unsigned(DefaultDepth(dpy, screen)));
  GC gc = XCreateGC(dpy, pix, 0, nullptr);
  XSetForeground(dpy, gc, 0xFFFFFF);
  XFillRectangle(dpy, pix, gc, 0, 0, W, H);
  const unsigned long bars[] = {0x2D5FA8, 0xE0E0E0, 0x3C3C3C, 0xC8553D, 0x58A55C};
  for (int i = 0; i < 12; ++i) {
    XSetForeground(dpy, gc, bars[i % 5]);
    XFillRectangle(dpy, pix, gc, (i * 157) % (W - 300), (i * 89) % (H - 40), 120u + unsigned(i * 37 % 200), 24);
  }
  XSetForeground(dpy, gc, 0x202020);
  const char* words[] = {"screen", "capture", "return", "the", "window", "of", "and", "display", "0x3f2a", "int",
                         "agent", "scaled", "{", "}", "pointer", "42", "focus", "text", "=", "JPEG"};
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int column = 0; column < 3; ++column)
    for (int line = 0; line < 70; ++line) {
      std::string text;
      for (int n = int(next() % 12); n >= 0; --n) text += std::string(words[next() % 20]) + " ";
      XDrawString(dpy, pix, gc, 20 + column * 620, 60 + line * 14, text.c_str(), int(text.size()));
    }
  // The photograph: 640 x 400 pixels of gradients and grain.
  constexpr int PW = 640, PH = 400;
  XImage* photo = XCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, 0,
                               static_cast<char*>(std::malloc(size_t(PW) * PH * 4)), PW, PH, 32, 0);
  for (int y = 0; y < PH; ++y)
    for (int x = 0; x < PW; ++x) {
      unsigned grain = next() % 24;
      unsigned r = (x * 255 / PW + grain) & 0xFF, g = (y * 255 / PH + grain) & 0xFF, b = ((x + y) % 256 + grain) & 0xFF;
      XPutPixel(photo, x, y, (r << 16) | (g << 8) | b);
    }
  XPutImage(dpy, pix, gc, photo, 0, 0, W - PW - 40, H - PH - 60, PW, PH);
  XDestroyImage(photo);
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, root, pix);
  XClearWindow(dpy, root);
  XFreePixmap(dpy, pix);
  XSync(dpy, False);
  return dpy;
}

}  // namespace

// The round trips at these sizes, each against the full one.
struct Size {
  const char* name;
  int width, height;
};
constexpr Size SIZES[] = {{"full", W, H}, {"1/2", W / 2, H / 2}, {"1/3", W / 3, H / 3}, {"0.6x", W * 3 / 5, H * 3 / 5},
                          {"0.9x", W * 9 / 10, H * 9 / 10}, {"2x", W * 2, H * 2}};
constexpr int ROUNDS = 5;

int main(int argc, char** argv) {
  if (int status = enterDesktopSession(argc, argv)) return status;
  Display* painted = paintDesktop();
  std::string jpeg = testing_support::tempPath("peer.jpg");
  // Rounds of different benchmarks take turns, so that a busy spell of the machine does not fall
  // on one of them only.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = int(args.size());
  for (const Size& size : SIZES)
    benchmark::RegisterBenchmark((std::string("helper screenshot ") + size.name).c_str(), helperScreenshot, size.width,
                                 size.height)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(ROUNDS);
  benchmark::RegisterBenchmark("scrot to JPEG", peer, std::vector<std::string>{"scrot", "-o", jpeg})
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
  benchmark::RegisterBenchmark("import to JPEG", peer, std::vector<std::string>{"import", "-window", "root", jpeg})
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  benchmark::RegisterBenchmark("backend capture", backendCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(ROUNDS);
  benchmark::RegisterBenchmark("bare XShmGetImage", bareShm)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(ROUNDS);
  auto r = eyes::run(count, args.data(), false);
  const std::string full = "helper screenshot full/real_time";
  std::printf("  round trips, medians of %d rounds (ms):", ROUNDS);
  for (const Size& size : SIZES) std::printf("  %s %.1f", size.name, r.at(std::string("helper screenshot ") + size.name + "/real_time") * 1e3);
  std::printf("\n  capture %.2f ms, bare XShmGetImage %.2f ms\n", r.at("backend capture/real_time") * 1e3,
              r.at("bare XShmGetImage/real_time") * 1e3);
  r.ratio("scrot / helper screenshot", "scrot to JPEG/real_time", full, "(target >= 10)");
  r.ratio("import / helper screenshot", "import to JPEG/real_time", full);
  for (const Size& size : SIZES) {
    if (size.width == W) continue;
    std::string label = std::string("screenshot ") + size.name + " (" + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + ") / full";
    r.ratio(label, std::string("helper screenshot ") + size.name + "/real_time", full,
            size.width > W ? "(target <= 2)" : "(target <= 1)");
  }
  r.ratio("backend capture / bare XShmGetImage", "backend capture/real_time", "bare XShmGetImage/real_time", "(target <= 1.3)");
  std::remove(jpeg.c_str());
  if (painted) XCloseDisplay(painted);
  return 0;
}
