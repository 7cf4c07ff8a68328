#pragma once
// Occlusion observers: one event per observer whenever its window's visibility changes.

#include "toolkit.h"

#include <napi.h>

#include <string>

namespace nuv {

struct OccObserver {
  std::string tag;  // reported in this observer's events
};

// Attaches one more observer with `tag` to `window`; observers are never removed.
void ObserveWindow(tk::Window window, std::string tag);

// observeOcclusion(windowHandle, tag): whether the window is visible now; false when
// nothing was registered.
Napi::Value ObserveOcclusion(const Napi::CallbackInfo& info);

}  // namespace nuv
