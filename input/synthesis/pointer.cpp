// Pointer actions: click, drag and scroll, and the modifiers held around an action.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "actions.h"
#include "guard.h"
#include "input/core/helper.h"
#include "input/core/state.h"
#include "keys.h"
#include "platform/clock.h"
#include "input/core/args.h"
#include "platform/workspace.h"
#include "post.h"

namespace {

constexpr double CLICK_SETTLE_S = 0.050, SCROLL_SETTLE_S = 0.030;
constexpr double CLICK_PRESS_S = 0.020, CLICK_GAP_S = 0.040;
constexpr double DRAG_STEPS_PER_MS = 0.0625;  // one step per 16 ms
constexpr double SCROLL_PAUSE_S = 0.015;
constexpr int32_t SCROLL_LINES = 3;

void waitOrCancel(double seconds, int64_t generation) {
  if (!sleepChecked(seconds, generation)) throw ActionError{"cancelled"};
}

ButtonTypes buttonArg(const json& args) {
  std::string name = "left";
  if (auto it = args.find("button"); it != args.end() && it->is_string()) name = it->get<std::string>();
  auto types = buttonTypes(name);
  if (!types) throw ActionError{"unknown button " + shortText(name)};
  return *types;
}

void setHeldButton(uint32_t button, bool held) {
  std::lock_guard<std::mutex> l(state.lock);
  if (held)
    state.heldButtons.insert(button);
  else
    state.heldButtons.erase(button);
}

// The optional point of mouse_down and mouse_up: both "x" and "y", or neither (where the pointer is).
std::optional<plat::Point> optionalPoint(const json& args) {
  if (!args.contains("x") && !args.contains("y")) return std::nullopt;
  return point(args);
}

uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

}  // namespace

void withModifiers(uint64_t flags, const std::function<void()>& body) {
  std::vector<std::pair<uint16_t, uint64_t>> pressed;
  uint64_t running;
  {
    std::lock_guard<std::mutex> l(state.lock);
    running = state.heldMods;
  }
  for (const auto& [name, bit] : MODIFIER_FLAGS) {
    if ((flags & bit) != bit) continue;
    auto code = KEY_CODES.find(name);
    if (code == KEY_CODES.end()) continue;
    running |= bit;
    {
      std::lock_guard<std::mutex> l(state.lock);
      state.heldMods = running;
    }
    postFlagsChanged(code->second, running);
    pressed.emplace_back(code->second, bit);
  }
  auto release = [&] {
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
      running &= ~it->second;
      {
        std::lock_guard<std::mutex> l(state.lock);
        state.heldMods = running;
      }
      postFlagsChanged(it->first, running);
    }
  };
  try {
    body();
  } catch (...) {
    release();
    throw;
  }
  release();
}

void doClick(const json& args, int64_t generation) {
  plat::Point at = point(args);
  ButtonTypes button = buttonArg(args);
  int64_t count = std::clamp<int64_t>(truncToInt64(numberArg(args, "count").value_or(1)), 1, 3);
  uint64_t mods = modsArg(args);
  moveTo(at);
  waitOrCancel(CLICK_SETTLE_S, generation);
  // A click may move the keyboard focus: a `type` right after it waits for the application to
  // show that it handled the click.
  FocusMove move = focusMoveBefore("", true);
  // The presses themselves are not interruptible: a cancellation now is seen by the next action.
  withModifiers(mods, [&] {
    for (int64_t j = 1; j <= count; ++j) {
      // Recorded before it goes down, so a release at any moment knows of it.
      setHeldButton(button.button, true);
      postMouse(button.down, at, button.button, j, mods);
      plat::sleepFor(CLICK_PRESS_S);
      postMouse(button.up, at, button.button, j, mods);
      setHeldButton(button.button, false);
      if (j < count) plat::sleepFor(CLICK_GAP_S);
    }
  });
  rememberFocusMove(std::move(move));
}

void doDrag(const json& args, int64_t generation) {
  auto fromIt = args.find("from"), toIt = args.find("to");
  plat::Point from = pointArray(fromIt == args.end() ? nullptr : &*fromIt);
  plat::Point to = pointArray(toIt == args.end() ? nullptr : &*toIt);
  ButtonTypes button = buttonArg(args);
  double duration = 300;
  if (auto ms = numberArg(args, "durationMs")) duration = *ms >= 5000 ? 5000 : std::max(*ms, 50.0);
  uint64_t mods = modsArg(args);
  moveTo(from);
  waitOrCancel(CLICK_SETTLE_S, generation);
  withModifiers(mods, [&] {
    setHeldButton(button.button, true);
    postMouse(button.down, from, button.button, 1, mods);
    int64_t steps = int64_t(duration * DRAG_STEPS_PER_MS);
    if (steps < 3) steps = 2;
    const double interval = duration / 1000 / double(steps);
    for (int64_t s = 1; s <= steps; ++s) {
      const double f = double(s) / double(steps);
      postMouse(button.dragged, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, button.button, 0, mods);
      // A cancelled drag leaves its button recorded for the release that every cancel queues.
      waitOrCancel(interval, generation);
    }
    postMouse(button.up, to, button.button, 1, mods);
    setHeldButton(button.button, false);
  });
}

void doScroll(const json& args, int64_t generation) {
  plat::Point at = point(args);
  const int64_t dx = truncToInt64(numberArg(args, "dx").value_or(0));
  const int64_t dy = truncToInt64(numberArg(args, "dy").value_or(0));
  moveTo(at);
  waitOrCancel(SCROLL_SETTLE_S, generation);
  const uint64_t ax = magnitude(dx), ay = magnitude(dy);
  const uint64_t n = std::max(ax, ay);
  for (uint64_t m = 0; m < n; ++m) {
    const int32_t vertical = m < ay ? (dy > 0 ? SCROLL_LINES : -SCROLL_LINES) : 0;
    const int32_t horizontal = m < ax ? (dx > 0 ? SCROLL_LINES : -SCROLL_LINES) : 0;
    plat::Event* e = plat::eventCreateScrollWheel2(eventSource, plat::kScrollEventUnitLine, 2, vertical, horizontal, 0);
    if (!e) {
      // No wait to notice a cancellation in: look at the generation instead, or a long
      // scroll whose events cannot be made would spin until it ends.
      if (state.generation() != generation) throw ActionError{"cancelled"};
      continue;
    }
    uint64_t held;
    {
      std::lock_guard<std::mutex> l(state.lock);
      held = state.heldMods;
    }
    plat::eventSetLocation(e, at);
    plat::eventSetFlags(e, held);
    post(e);
    plat::eventRelease(e);
    waitOrCancel(SCROLL_PAUSE_S, generation);
  }
}

// The button stays recorded while it is down, so every cancel, lock-out and the end let it go.
void doMouseDown(const json& args, int64_t generation) {
  std::optional<plat::Point> at = optionalPoint(args);
  ButtonTypes button = buttonArg(args);
  if (at) {
    moveTo(*at);
    waitOrCancel(CLICK_SETTLE_S, generation);
  }
  const plat::Point where = at ? *at : currentCursor();
  FocusMove move = focusMoveBefore("", true);
  setHeldButton(button.button, true);
  postMouse(button.down, where, button.button, 1, 0);
  rememberFocusMove(std::move(move));
}

// Posted even for a button the helper does not hold, as key_up is.
void doMouseUp(const json& args, int64_t generation) {
  std::optional<plat::Point> at = optionalPoint(args);
  ButtonTypes button = buttonArg(args);
  if (at) {
    moveTo(*at);  // dragged, while a button is held
    waitOrCancel(SCROLL_SETTLE_S, generation);
  }
  const plat::Point where = at ? *at : currentCursor();
  postMouse(button.up, where, button.button, 1, 0);
  setHeldButton(button.button, false);
}

void doFocusWindow(const json& args) {
  auto id = integerArg(args, "windowId");
  if (!id) throw ActionError{"missing windowId"};
  if (*id < 0 || *id > int64_t(UINT32_MAX)) throw ActionError{"focus_window failed: no window " + std::to_string(*id)};
  if (auto why = plat::activateWindow(uint32_t(*id))) throw ActionError{"focus_window failed: " + *why};
}
