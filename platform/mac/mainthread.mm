// The main thread's run loop (CFRunLoopRun) and dispatch_sync onto the main queue.
#include "mac.h"

namespace plat::mac {
namespace {

void never(CFRunLoopTimerRef, void*) {}

}  // namespace

void mainRunLoopRun() {
  @autoreleasepool {
    // CFRunLoopRun returns when its mode has nothing to serve; a timer that never fires keeps
    // it running for the main queue's work. It stays in the loop for the life of the process.
    CFRunLoopTimerRef keepAlive =
        CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 1e10, 1e10, 0, 0, never, nullptr);
    if (keepAlive) {
      CFRunLoopAddTimer(CFRunLoopGetMain(), keepAlive, kCFRunLoopCommonModes);
      CFRelease(keepAlive);
    }
  }
  for (;;) {
    @autoreleasepool {
      CFRunLoopRun();
    }
  }
}

void runOnMainSync(const std::function<void()>& work) {
  @autoreleasepool {
    const std::function<void()>* job = &work;
    dispatch_sync(dispatch_get_main_queue(), ^{
      @autoreleasepool {
        (*job)();
      }
    });
  }
}

}  // namespace plat::mac
