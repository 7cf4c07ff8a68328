#pragma once
// Window handles and window levels.

#include "toolkit.h"

#include <napi.h>

namespace nuv {

// Collection behaviour of desktop-level windows and hit panels: can join all Spaces (1),
// stationary (16), ignores cycle (64).
constexpr std::uint64_t DESKTOP_COLLECTION_BEHAVIOR = 0x51;

// The window a host window handle names, or nullptr. Safe with any value: the toolkit only
// compares the handle's 8 bytes with our own open windows.
tk::Window WindowFrom(Napi::Value value);

// setDesktopLevel(windowHandle): {"ok":true,"wanted","level","os"} or {"ok":false,"failure":"no_window"}.
Napi::Value SetDesktopLevel(const Napi::CallbackInfo& info);
// windowLevel(windowHandle): the window's level, or -1.
Napi::Value WindowLevel(const Napi::CallbackInfo& info);

}  // namespace nuv
