// The main thread's run loop and dispatch_sync onto the main queue (CFRunLoopRun / dispatch_get_main_queue).
#pragma once
#include <functional>

namespace plat {

// Runs the main thread's run loop for ever, serving work sent with runOnMainSync.
[[noreturn]] void mainRunLoopRun();
// Runs `work` on the main thread and waits for it. Never call from the main thread itself.
void runOnMainSync(const std::function<void()>& work);

}  // namespace plat
