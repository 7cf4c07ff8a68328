// Process facilities: signal(SIGPIPE, SIG_IGN), getpid, getenv, _exit, and the platform layer's own start-up.
#pragma once
#include <optional>
#include <string>

namespace plat {

// Prepares the platform layer before anything else runs (the simulated desktop loads its
// description here). False with `error` set when the process cannot go on.
bool platformStart(std::string* error);

void ignoreBrokenPipe();
int processIdentifier();
std::optional<std::string> environmentValue(const char* name);
// Ends the process at once: no static destructors, nothing flushed.
[[noreturn]] void exitNow(int status);

}  // namespace plat
