#include "hit_panels.h"

#include "occlusion.h"
#include "windows.h"

#include <array>
#include <cmath>
#include <memory>

namespace nuv {
namespace {

struct HitSlot {
  tk::Window panel = nullptr;
  std::unique_ptr<HitView> view;  // the panel's view points at it; never freed
};

// Created on first use per slot, then moved, shown and hidden, never destroyed.
std::array<HitSlot, HIT_PANEL_SLOTS> g_hitPanels;

const char* const SLOT_TAGS[HIT_PANEL_SLOTS] = {"panel", "dock"};

// Borderless and non-activating (style mask 128 alone), clear but for an all-but-invisible
// fill that still takes clicks, fixed in place, and never key or main: clicking a hit panel
// must not take focus from what the user is typing in.
constexpr tk::PanelStyle HIT_PANEL_STYLE{
    .styleMask = 128,
    .opaque = false,
    .hasShadow = false,
    .hidesOnDeactivate = false,
    .becomesKeyOnlyIfNeeded = true,
    .floatingPanel = false,
    .movable = false,
    .releasedWhenClosed = false,
    .ignoresMouseEvents = false,
    .acceptsMouseMovedEvents = false,
    .canBecomeKey = false,
    .canBecomeMain = false,
    .fillAlpha = 0.012,
};

bool finite(double v) { return std::isfinite(v); }

}  // namespace

double PrimaryH() {
  tk::Rect frame;
  return tk::primaryScreenFrame(&frame) ? frame.h : 0.0;
}

int SlotArg(const Napi::CallbackInfo& info, size_t index) {
  if (info.Length() <= index) return -1;
  Napi::Value v = info[index];
  if (v.IsNull() || !v.IsNumber()) return -1;
  std::int32_t slot = v.As<Napi::Number>().Int32Value();  // drops a fraction
  return (slot == 0 || slot == 1) ? slot : -1;
}

double Num(Napi::Object object, const char* key) {
  if (!object.Has(key)) return 0;
  Napi::Value v = object.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().DoubleValue() : 0;
}

Napi::Value HitPanel(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto no = [&] { return Napi::Boolean::New(env, false); };
  if (info.Length() < 1 || !info[0].IsObject()) return no();  // IsObject includes functions
  int slot = 0;
  if (info.Length() >= 2) {
    slot = SlotArg(info, 1);
    if (slot < 0) return no();
  }
  Napi::Object rect = info[0].As<Napi::Object>();
  double w = Num(rect, "w"), h = Num(rect, "h");
  if (!finite(w) || !finite(h) || w < 1 || h < 1) return no();
  double x = Num(rect, "x"), y = Num(rect, "y");
  tk::Rect frame{x, PrimaryH() - y - h, w, h};
  // The toolkit needs a finite frame, edges included; a rectangle that cannot give one is refused.
  if (!finite(x) || !finite(y) || !finite(frame.y) || !finite(frame.x + w) || !finite(frame.y + h)) {
    return no();
  }

  HitSlot& s = g_hitPanels[slot];
  if (s.panel == nullptr) {
    auto view = std::make_unique<HitView>();
    tk::Window panel = tk::createHitPanel(frame, HIT_PANEL_STYLE, view.get());
    if (panel == nullptr) return no();
    tk::setCollectionBehavior(panel, DESKTOP_COLLECTION_BEHAVIOR);
    // Over desktop-level windows, so it catches clicks for a desktop-level host window.
    tk::setWindowLevel(panel, tk::hitPanelLevel());
    ObserveWindow(panel, SLOT_TAGS[slot]);  // once per slot, at creation
    s.view = std::move(view);
    s.panel = panel;
  }
  tk::setFrame(s.panel, frame);
  tk::orderFrontRegardless(s.panel);
  return Napi::Boolean::New(env, tk::isVisible(s.panel));
}

Napi::Value HitPanelClose(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() >= 1 && !info[0].IsNull() && info[0].IsNumber()) {
    int slot = SlotArg(info, 0);
    if (slot >= 0 && g_hitPanels[slot].panel != nullptr) tk::orderOut(g_hitPanels[slot].panel);
    return env.Undefined();
  }
  for (HitSlot& s : g_hitPanels) {
    if (s.panel != nullptr) tk::orderOut(s.panel);
  }
  return env.Undefined();
}

}  // namespace nuv
