// Occlusion on X11, computed from the stacking order and geometry: a window is visible when it
// is on screen (mapped, so neither minimised nor on another workspace, and not hidden) and some
// part of it lies on a monitor without another window stacked over it.
#include "x11tk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tk::x11 {
namespace {

bool g_dirty = false;
bool g_notifying = false;  // posting changes: isVisible answers what is being posted
bool g_restacked = false;  // the panels were just raised; the manager's answer is awaited

struct TopLevel {
  xcb_window_t id = 0;
  bool viewable = false;
  bool covers = false;  // viewable, draws, and is not one of our see-through panels
  PixelRect rect;
};

// The root's children, bottom to top, with what each covers.
struct Snapshot {
  std::vector<TopLevel> stack;
  std::vector<PixelRect> monitors;
};

xcb_window_t topLevelOf(xcb_window_t w) {
  for (int depth = 0; depth < 64; ++depth) {
    auto* t = xcb_query_tree_reply(xc(), xcb_query_tree(xc(), w), nullptr);
    if (t == nullptr) return XCB_NONE;
    xcb_window_t parent = t->parent;
    std::free(t);
    if (parent == root() || parent == XCB_NONE) return w;
    w = parent;
  }
  return XCB_NONE;
}

Snapshot snapshot() {
  Snapshot s;
  s.monitors = space().monitors;
  std::vector<xcb_window_t> panelFrames;
  for (XWin* w : liveRecords()) {
    if (w->panel) panelFrames.push_back(topLevelOf(w->id));
  }
  auto* tree = xcb_query_tree_reply(xc(), xcb_query_tree(xc(), root()), nullptr);
  if (tree == nullptr) return s;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  int n = xcb_query_tree_children_length(tree);
  std::vector<xcb_get_window_attributes_cookie_t> attrs(n);
  std::vector<xcb_get_geometry_cookie_t> geoms(n);
  for (int i = 0; i < n; ++i) {
    attrs[i] = xcb_get_window_attributes(xc(), children[i]);
    geoms[i] = xcb_get_geometry(xc(), children[i]);
  }
  for (int i = 0; i < n; ++i) {
    auto* a = xcb_get_window_attributes_reply(xc(), attrs[i], nullptr);
    auto* g = xcb_get_geometry_reply(xc(), geoms[i], nullptr);
    TopLevel t;
    t.id = children[i];
    if (a && g) {
      t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
      t.covers = t.viewable && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                 std::find(panelFrames.begin(), panelFrames.end(), t.id) == panelFrames.end();
      t.rect = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    }
    std::free(a);
    std::free(g);
    s.stack.push_back(t);
  }
  std::free(tree);
  return s;
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  std::int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  std::int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// What is left of `pieces` once `cover` is taken away, as rectangles.
std::vector<PixelRect> subtract(const std::vector<PixelRect>& pieces, const PixelRect& cover) {
  std::vector<PixelRect> out;
  for (const PixelRect& p : pieces) {
    PixelRect in = intersect(p, cover);
    if (in.w == 0) {
      out.push_back(p);
      continue;
    }
    if (in.y > p.y) out.push_back({p.x, p.y, p.w, in.y - p.y});                                  // above
    if (in.y + in.h < p.y + p.h) out.push_back({p.x, in.y + in.h, p.w, p.y + p.h - in.y - in.h});  // below
    if (in.x > p.x) out.push_back({p.x, in.y, in.x - p.x, in.h});                                  // left
    if (in.x + in.w < p.x + p.w) out.push_back({in.x + in.w, in.y, p.x + p.w - in.x - in.w, in.h});  // right
  }
  return out;
}

bool computeVisible(const XWin& w, const Snapshot& s) {
  if (w.dead || !live()) return false;
  xcb_connection_t* c = xc();
  auto attrsCookie = xcb_get_window_attributes(c, w.id);
  auto geomCookie = xcb_get_geometry(c, w.id);
  auto whereCookie = xcb_translate_coordinates(c, w.id, root(), 0, 0);
  auto* a = xcb_get_window_attributes_reply(c, attrsCookie, nullptr);
  auto* g = xcb_get_geometry_reply(c, geomCookie, nullptr);
  auto* at = xcb_translate_coordinates_reply(c, whereCookie, nullptr);
  bool mapped = a && g && at && a->map_state == XCB_MAP_STATE_VIEWABLE;
  PixelRect rect;
  if (mapped) rect = {at->dst_x, at->dst_y, g->width, g->height};
  std::free(a);
  std::free(g);
  std::free(at);
  if (!mapped) return false;
  // Some window managers keep a minimised window mapped and only mark it hidden.
  auto states = property32(w.id, atom(NET_WM_STATE), XCB_ATOM_ATOM);
  if (std::find(states.begin(), states.end(), atom(NET_WM_STATE_HIDDEN)) != states.end()) return false;

  std::vector<PixelRect> pieces;
  for (const PixelRect& m : s.monitors) {
    PixelRect on = intersect(rect, m);
    if (on.w > 0) pieces.push_back(on);
  }
  xcb_window_t top = topLevelOf(w.id);
  auto self = std::find_if(s.stack.begin(), s.stack.end(), [&](const TopLevel& t) { return t.id == top; });
  if (self == s.stack.end()) return !pieces.empty();
  for (auto it = self + 1; it != s.stack.end() && !pieces.empty(); ++it) {
    if (it->covers) pieces = subtract(pieces, it->rect);
  }
  return !pieces.empty();
}

// Desktop-level windows share the panels' layer, where raising one (the host showing itself
// again) would put it over the panels: they go back on top. True when they were raised.
bool keepPanelsOver(const Snapshot& s) {
  std::ptrdiff_t highestHost = -1, lowestPanel = PTRDIFF_MAX;
  for (XWin* w : liveRecords()) {
    if (!w->panel && !w->desktopLevel) continue;
    xcb_window_t top = topLevelOf(w->id);
    auto it = std::find_if(s.stack.begin(), s.stack.end(), [&](const TopLevel& t) { return t.id == top; });
    if (it == s.stack.end() || !it->viewable) continue;
    std::ptrdiff_t at = it - s.stack.begin();
    if (w->panel) {
      lowestPanel = std::min(lowestPanel, at);
    } else {
      highestHost = std::max(highestHost, at);
    }
  }
  if (lowestPanel > highestHost) return false;
  raiseShownPanels();
  return true;
}

}  // namespace

void occlusionDirty() { g_dirty = true; }

void settleOcclusion() {
  if (!g_dirty || !live()) return;
  g_dirty = false;
  std::vector<XWin*> observed;
  bool layered = false;
  for (XWin* w : liveRecords()) {
    if (!w->observers.empty()) observed.push_back(w);
    layered = layered || w->desktopLevel;
  }
  if (observed.empty() && !layered) return;
  Snapshot s = snapshot();
  // Once per change: a manager that refuses the raise must not hold the events back for good.
  if (!g_restacked && layered && keepPanelsOver(s)) {
    g_restacked = true;
    return;  // the restack comes back as events, and the states are computed then
  }
  g_restacked = false;
  std::vector<XWin*> changed;
  for (XWin* w : observed) {
    bool now = computeVisible(*w, s);
    if (now != w->reported) {
      w->reported = now;
      changed.push_back(w);
    }
  }
  g_notifying = true;
  for (XWin* w : changed) {
    for (nuv::OccObserver* o : w->observers) nuv::occlusionChanged(*o, w);
  }
  g_notifying = false;
}

bool isVisible(Window w) {
  XWin& x = *asWin(w);
  if (g_notifying) return x.reported;
  if (x.dead || !live()) return false;
  return computeVisible(x, snapshot());
}

void addOcclusionObserver(Window w, nuv::OccObserver* observer) {
  XWin& x = *asWin(w);
  if (x.observers.empty()) x.reported = isVisible(w);  // changes are posted from this state on
  x.observers.push_back(observer);
}

}  // namespace tk::x11
