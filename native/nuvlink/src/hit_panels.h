#pragma once
// Hit panels: almost invisible panels just above the desktop icons that report gestures.

#include "toolkit.h"

#include <napi.h>

#include <cstdint>

namespace nuv {

constexpr int HIT_PANEL_SLOTS = 2;

// The gesture state of one panel's content view.
struct HitView {
  tk::Point downPt;            // AppKit location of the last left press
  tk::Point lastPt;            // last location seen at a press or drag; recorded only
  bool dragging = false;       // a drag is in progress since the last press
  std::int64_t downCount = 0;  // click count of the last left press
  double lastEmit = 0;         // time of the last drag-move; kept across gestures
};

// Host coordinates use the primary screen's top-left as origin; this is its height, or 0.
double PrimaryH();
// The slot argument at `index` (0 or 1), else -1.
int SlotArg(const Napi::CallbackInfo& info, size_t index);
// The number property `key` of `object`, else 0.
double Num(Napi::Object object, const char* key);

// hitPanel(rect, slot?): shows the slot's panel over rect; whether it is visible now.
Napi::Value HitPanel(const Napi::CallbackInfo& info);
// hitPanelClose(slot?): hides one slot's panel, or both.
Napi::Value HitPanelClose(const Napi::CallbackInfo& info);

}  // namespace nuv
