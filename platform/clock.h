// NSProcessInfo systemUptime: seconds since system start-up on a monotonic clock.
#pragma once

namespace plat {

double systemUptime();

}  // namespace plat
