// The helper's one way out, whatever ends it: the end of input, a failed write to standard output,
// SIGTERM, SIGINT or SIGHUP, or the desktop going away.
#pragma once
#include <functional>
#include <string>

// The first caller stops the running action, stops every other thread's posting, lets go of every
// key, button and modifier the helper holds and of what the backend changed on its behalf, waits
// until the desktop has all of it, then ends the process: with `status`, or by `signal` (its default
// action) when one is given. Every later caller waits for that end and never returns. Nothing here
// writes to standard output, so a writer whose write failed calls it still holding the output lock.
[[noreturn]] void shutDown(int status, int signal = 0);
// End of input: shutDown(0).
[[noreturn]] void shutdownAtEndOfInput();
// The desktop is gone for good: every pending action hears why, and the process ends with status 1.
// During a shutdown it returns at once, and that shutdown ends the process.
void endWithTheDesktop(const std::string& what);
// Takes SIGTERM, SIGINT and SIGHUP on a thread of their own (held back from every thread by
// plat::holdEndingSignals at the start of the process) and ends through shutDown with the signal.
void watchEndingSignals();

// For tests: where the shutdown is. Started: this thread won the shutdown; Releasing: posting by
// other threads has stopped and the release begins; Joined: a later caller is about to wait;
// Exiting: everything is released, the process ends next.
enum class EndingStep { Started, Releasing, Joined, Exiting };
void setEndingObserver(std::function<void(EndingStep)> observer);
