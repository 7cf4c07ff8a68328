// NSProcessInfo systemUptime: seconds since system start-up on a monotonic clock; Thread.sleep(forTimeInterval:).
#pragma once

namespace plat {

double systemUptime();
// Sleeps the calling thread; every timed wait of the helpers goes through here.
void sleepFor(double seconds);

}  // namespace plat
