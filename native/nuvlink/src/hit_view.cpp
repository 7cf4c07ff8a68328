// The gesture state machine of a hit panel's view: idle -> pressed -> dragging -> idle.
#include "channel.h"
#include "event_text.h"
#include "hit_panels.h"

#include <cmath>
#include <optional>

namespace nuv {
namespace {

// A press has to travel further than this before it counts as a drag, so a shaky click
// stays a click.
constexpr double DRAG_SLOP_POINTS = 4.0;
// About 30 drag-moves a second is all the host can use.
constexpr double DRAG_MOVE_INTERVAL_S = 0.033;

void emitHit(const char* kind, tk::Point at, std::optional<std::int64_t> clickCount = std::nullopt) {
  MacEmit(hitEventText(kind, at, PrimaryH(), clickCount));
}

}  // namespace

void hitMouseDown(HitView& v, std::int64_t clickCount) {
  tk::Point at = tk::mouseLocation();
  v.lastPt = at;
  v.downPt = at;
  v.dragging = false;
  v.downCount = clickCount;
  emitHit("down", v.downPt, v.downCount);
}

void hitMouseDragged(HitView& v) {
  tk::Point at = tk::mouseLocation();
  if (!v.dragging && std::hypot(at.x - v.downPt.x, at.y - v.downPt.y) > DRAG_SLOP_POINTS) {
    v.dragging = true;
    emitHit("drag-start", v.downPt);
  }
  if (v.dragging) {
    double t = tk::now();
    if (t - v.lastEmit > DRAG_MOVE_INTERVAL_S) {
      v.lastEmit = t;
      emitHit("drag-move", at);
    }
  }
  v.lastPt = at;
}

void hitMouseUp(HitView& v) {
  tk::Point at = tk::mouseLocation();
  if (v.dragging) {
    emitHit("drag-end", at);
  } else {
    emitHit(v.downCount >= 2 ? "dblclick" : "click", at, v.downCount);
  }
  v.dragging = false;
}

void hitRightMouseDown(HitView&) {
  emitHit("right-down", tk::mouseLocation());
}

}  // namespace nuv
