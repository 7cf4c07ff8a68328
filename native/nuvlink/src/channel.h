#pragma once
// The one-way event channel from the toolkit to the host's single callback.

#include <napi.h>

#include <string>

namespace nuv {

// onEvents(callback): true on the first registration, false afterwards.
Napi::Value OnEvents(const Napi::CallbackInfo& info);
// doubleClickMs(): the system double-click interval in milliseconds.
Napi::Value DoubleClickMs(const Napi::CallbackInfo& info);

// Queues one JSON text for the host callback; dropped while no callback is registered.
void MacEmit(std::string json);

}  // namespace nuv
