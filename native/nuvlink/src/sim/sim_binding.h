#pragma once
// The simulated toolkit's controls as a JavaScript object, for the tests and the demo.

#include <napi.h>

namespace sim {

// Sets exports[Symbol.for('nuvlink.sim')] (not enumerable) to the controls object.
void attachControls(Napi::Env env, Napi::Object exports);

}  // namespace sim
