// The simulated toolkit: the tk:: seam over a small window-server model, plus its controls.
// Everything runs on the JavaScript thread, like AppKit's main thread, so the model has no lock.
#include "sim.h"
#include "sim_binding.h"

#include <algorithm>
#include <optional>
#include <memory>

namespace sim {
namespace {

struct SimWindow;

// A content view. Its address is what a window handle carries.
struct SimView {
  SimWindow* window = nullptr;
  nuv::HitView* hit = nullptr;  // set for a hit panel's view
};

struct SimWindow {
  int id = 0;
  bool panel = false;
  SimView content;
  tk::Rect frame;
  std::int64_t level = 0;
  std::uint64_t behavior = 0;
  bool ignoresMouse = false;
  bool shown = false;
  bool opaque = true;
  bool closed = false;
  bool visible = false;  // last computed occlusion state
  std::uint64_t order = 0;  // stacking within a level: higher is in front
  std::uint64_t styleMask = 0;
  std::optional<tk::PanelStyle> panelStyle;  // as the core made the panel
  std::vector<nuv::OccObserver*> observers;
};

struct Model {
  // Windows are never freed, so a stale handle can never name a reused address.
  std::vector<std::unique_ptr<SimWindow>> windows;
  std::vector<tk::Rect> screens{{0, 0, 1440, 900}};
  tk::Point mouse;
  double clock = 760000000.0;
  double doubleClick = 0.5;
  tk::OsVersion os{14, 5};
  std::uint64_t nextOrder = 1;
  int nextId = 1;
  SimWindow* pressed = nullptr;  // receives drags and the release of the current press
};

Model& model() {
  static Model* m = new Model();  // lives as long as the process, like the real server
  return *m;
}

SimWindow* asWindow(tk::Window w) { return static_cast<SimWindow*>(w); }

SimWindow* byId(int id) {
  for (auto& w : model().windows) {
    if (w->id == id) return w.get();
  }
  return nullptr;
}

bool above(const SimWindow& a, const SimWindow& b) {
  return a.level != b.level ? a.level > b.level : a.order > b.order;
}

bool contains(const tk::Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Whether the mouse at (x, y) is in r. AppKit counts the top edge in and the bottom edge
// out (NSMouseInRect, unflipped), so a press at a frame's top-left corner lands inside.
bool mouseIn(const tk::Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.w && y > r.y && y <= r.y + r.h;
}

// Visible unless hidden, off every screen, or completely covered by opaque windows above
// it. The frame is cut into cells along every edge that matters; a cell's centre stands
// for the whole cell.
bool computeVisible(const SimWindow& w) {
  const Model& m = model();
  if (w.closed || !w.shown || w.frame.w <= 0 || w.frame.h <= 0) return false;
  std::vector<const tk::Rect*> cover;
  for (const auto& o : m.windows) {
    if (o.get() != &w && o->shown && !o->closed && o->opaque && above(*o, w)) cover.push_back(&o->frame);
  }
  const tk::Rect& f = w.frame;
  std::vector<double> xs{f.x, f.x + f.w}, ys{f.y, f.y + f.h};
  auto addEdges = [&](const tk::Rect& r) {
    for (double x : {r.x, r.x + r.w}) {
      if (x > f.x && x < f.x + f.w) xs.push_back(x);
    }
    for (double y : {r.y, r.y + r.h}) {
      if (y > f.y && y < f.y + f.h) ys.push_back(y);
    }
  };
  for (const tk::Rect& s : m.screens) addEdges(s);
  for (const tk::Rect* c : cover) addEdges(*c);
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (xs[i + 1] <= xs[i]) continue;
    double cx = (xs[i] + xs[i + 1]) / 2;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      if (ys[j + 1] <= ys[j]) continue;
      double cy = (ys[j] + ys[j + 1]) / 2;
      bool onScreen = std::any_of(m.screens.begin(), m.screens.end(),
                                  [&](const tk::Rect& s) { return contains(s, cx, cy); });
      bool covered = std::any_of(cover.begin(), cover.end(),
                                 [&](const tk::Rect* c) { return contains(*c, cx, cy); });
      if (onScreen && !covered) return true;
    }
  }
  return false;
}

// After every change to the model: recompute occlusion and post the notification for each
// window whose state changed, to its observers in the order they registered.
void settle() {
  std::vector<std::pair<SimWindow*, nuv::OccObserver*>> posts;
  for (auto& w : model().windows) {
    bool now = computeVisible(*w);
    if (now == w->visible) continue;
    w->visible = now;
    for (nuv::OccObserver* o : w->observers) posts.emplace_back(w.get(), o);
  }
  for (auto& [w, o] : posts) nuv::occlusionChanged(*o, w);
}

void bringToFront(SimWindow& w) {
  w.shown = true;
  w.order = model().nextOrder++;
}

SimWindow& addWindow(tk::Rect frame, bool panel) {
  Model& m = model();
  auto w = std::make_unique<SimWindow>();
  w->id = m.nextId++;
  w->panel = panel;
  w->frame = frame;
  w->content.window = w.get();
  m.windows.push_back(std::move(w));
  return *m.windows.back();
}

// The topmost shown window under `at` that takes mouse events.
SimWindow* hitTest(tk::Point at) {
  SimWindow* best = nullptr;
  for (auto& w : model().windows) {
    if (!w->shown || w->closed || w->ignoresMouse || !mouseIn(w->frame, at.x, at.y)) continue;
    if (best == nullptr || above(*w, *best)) best = w.get();
  }
  return best;
}

std::string label(const SimWindow* w) {
  if (w == nullptr) return "desktop";
  return (w->panel ? "panel:" : "window:") + std::to_string(w->id);
}

WindowInfo info(const SimWindow& w) {
  WindowInfo i;
  i.id = w.id;
  i.panel = w.panel;
  i.frame = w.frame;
  i.level = w.level;
  i.collectionBehavior = w.behavior;
  i.ignoresMouseEvents = w.ignoresMouse;
  i.shown = w.shown;
  i.visible = w.visible;
  i.opaque = w.opaque;
  i.closed = w.closed;
  i.observers = w.observers.size();
  i.contentView = reinterpret_cast<std::uintptr_t>(&w.content);
  i.styleMask = w.styleMask;
  i.panelStyle = w.panelStyle;
  return i;
}

}  // namespace

// ---- controls ----

int createWindow(tk::Rect frame, bool shown, bool opaque) {
  SimWindow& w = addWindow(frame, false);
  w.opaque = opaque;
  w.styleMask = 15;  // titled, closable, miniaturizable, resizable
  if (shown) bringToFront(w);
  settle();
  return w.id;
}

bool closeWindow(int id) {
  SimWindow* w = byId(id);
  if (w == nullptr || w->closed) return false;
  w->shown = false;
  w->closed = true;
  if (model().pressed == w) model().pressed = nullptr;
  settle();
  return true;
}

bool setFrame(int id, tk::Rect frame) {
  SimWindow* w = byId(id);
  if (w == nullptr || w->closed) return false;
  w->frame = frame;
  settle();
  return true;
}

bool orderFront(int id) {
  SimWindow* w = byId(id);
  if (w == nullptr || w->closed) return false;
  bringToFront(*w);
  settle();
  return true;
}

bool orderOut(int id) {
  SimWindow* w = byId(id);
  if (w == nullptr || w->closed) return false;
  w->shown = false;
  settle();
  return true;
}

std::optional<WindowInfo> window(int id) {
  SimWindow* w = byId(id);
  if (w == nullptr) return std::nullopt;
  return info(*w);
}

std::vector<WindowInfo> windows() {
  std::vector<const SimWindow*> all;
  for (auto& w : model().windows) all.push_back(w.get());
  std::stable_sort(all.begin(), all.end(), [](const SimWindow* a, const SimWindow* b) { return above(*a, *b); });
  std::vector<WindowInfo> out;
  for (const SimWindow* w : all) out.push_back(info(*w));
  return out;
}

void setScreens(std::vector<tk::Rect> screens) {
  model().screens = std::move(screens);
  settle();
}

std::vector<tk::Rect> screens() { return model().screens; }

std::string mouseDown(tk::Point at, std::int64_t clickCount) {
  Model& m = model();
  m.mouse = at;
  SimWindow* target = hitTest(at);
  m.pressed = target;
  if (target != nullptr && target->content.hit != nullptr) nuv::hitMouseDown(*target->content.hit, clickCount);
  return label(target);
}

std::string mouseDragged(tk::Point at) {
  Model& m = model();
  m.mouse = at;
  SimWindow* target = m.pressed;
  if (target != nullptr && target->content.hit != nullptr) nuv::hitMouseDragged(*target->content.hit);
  return label(target);
}

std::string mouseUp(tk::Point at) {
  Model& m = model();
  m.mouse = at;
  SimWindow* target = m.pressed;
  m.pressed = nullptr;
  if (target != nullptr && target->content.hit != nullptr) nuv::hitMouseUp(*target->content.hit);
  return label(target);
}

std::string rightMouseDown(tk::Point at) {
  model().mouse = at;
  SimWindow* target = hitTest(at);
  if (target != nullptr && target->content.hit != nullptr) nuv::hitRightMouseDown(*target->content.hit);
  return label(target);
}

void setTime(double seconds) { model().clock = seconds; }
double time() { return model().clock; }
void setDoubleClickInterval(double seconds) { model().doubleClick = seconds; }
void setOsVersion(long major, long minor) { model().os = {major, minor}; }

}  // namespace sim

// ---- the seam ----

namespace tk::simkit {

using sim::asWindow;

Window windowForHandle(std::uint64_t address) {
  // Compare, never dereference: the address may be anything.
  for (auto& w : sim::model().windows) {
    if (!w->closed && reinterpret_cast<std::uintptr_t>(&w->content) == address) return w.get();
  }
  return nullptr;
}

std::int64_t windowLevel(Window w) { return asWindow(w)->level; }

void setWindowLevel(Window w, std::int64_t level) {
  sim::SimWindow* s = asWindow(w);
  if (s->level != level && s->shown) s->order = sim::model().nextOrder++;  // enters its new level in front
  s->level = level;
  sim::settle();
}

void setCollectionBehavior(Window w, std::uint64_t behavior) { asWindow(w)->behavior = behavior; }
void setIgnoresMouseEvents(Window w, bool ignores) { asWindow(w)->ignoresMouse = ignores; }
bool isVisible(Window w) { return asWindow(w)->visible; }

void setFrame(Window w, Rect frame) {
  asWindow(w)->frame = frame;
  sim::settle();
}

void orderFrontRegardless(Window w) {
  sim::bringToFront(*asWindow(w));
  sim::settle();
}

void orderOut(Window w) {
  asWindow(w)->shown = false;
  sim::settle();
}

std::int64_t desktopWindowLevel() { return sim::DESKTOP_ICON_LEVEL - 1; }
std::int64_t hitPanelLevel() { return sim::DESKTOP_ICON_LEVEL + 1; }

bool primaryScreenFrame(Rect* out) {
  const auto& screens = sim::model().screens;
  if (screens.empty()) return false;
  *out = screens.front();
  return true;
}

Point mouseLocation() { return sim::model().mouse; }
double now() { return sim::model().clock; }
double doubleClickInterval() { return sim::model().doubleClick; }
OsVersion osVersion() { return sim::model().os; }

Window createHitPanel(Rect frame, const PanelStyle& style, nuv::HitView* view) {
  sim::SimWindow& w = sim::addWindow(frame, true);
  w.content.hit = view;
  w.panelStyle = style;
  w.styleMask = style.styleMask;
  // A panel that is not opaque covers nothing beneath it in the occlusion model, and one that
  // ignores mouse events lets presses through to what lies below.
  w.opaque = style.opaque;
  w.ignoresMouse = style.ignoresMouseEvents;
  return &w;
}

void addOcclusionObserver(Window w, nuv::OccObserver* observer) { asWindow(w)->observers.push_back(observer); }

}  // namespace tk::simkit

namespace tk {

bool connectSim(Toolkit* out, napi_env, std::string*) {
  *out = Toolkit{
      .name = "sim",
      .system = "darwin",  // the simulation stands for AppKit
#define NUV_TOOLKIT_SIM(ret, name, params, args) .name = simkit::name,
      NUV_TOOLKIT_OPS(NUV_TOOLKIT_SIM)
#undef NUV_TOOLKIT_SIM
      .attachControls = [](napi_env env, napi_value exports) {
        sim::attachControls(Napi::Env(env), Napi::Object(env, exports));
      },
  };
  return true;
}

}  // namespace tk
