// NSProcessInfo systemUptime and NSThread sleepForTimeInterval:.
#include "mac.h"

namespace plat::mac {

double systemUptime() {
  @autoreleasepool {
    return NSProcessInfo.processInfo.systemUptime;
  }
}

void sleepFor(double seconds) {
  @autoreleasepool {
    if (seconds > 0) [NSThread sleepForTimeInterval:seconds];
  }
}

}  // namespace plat::mac
