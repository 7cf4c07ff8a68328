// Process facilities: signal(SIGPIPE, SIG_IGN), getpid, getenv, _exit, pthread_sigmask/sigwait/raise, and the platform layer's own start-up.
#pragma once
#include <functional>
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

// Holds SIGTERM, SIGINT and SIGHUP back from the calling thread and every thread it starts later
// (so call it before any thread starts), leaving out any the process was started to ignore (as
// nohup does with SIGHUP). They then reach the process only through waitForEndingSignal.
void holdEndingSignals();
// Waits for one of the held signals and gives its number; 0 at once when none is held.
int waitForEndingSignal();
// Ends the process as `signal` would by default, so its parent sees which signal ended it.
[[noreturn]] void exitBySignal(int signal);

// The desktop's connection lost for good (the X server went away). The process's `handler` runs
// once, on the thread that found out, with what was lost ("the X server (:1)"); a thread that
// finds out while it runs waits for it. When it returns (or none was given), the backend answers
// from then on as an empty desktop would.
void onDesktopLost(std::function<void(const std::string& what)> handler);
void desktopLost(const std::string& what);

}  // namespace plat
