// One shutdown however the host goes. The end of input, a failed write to standard output and an
// ending signal are made to arrive together, forced through the shutdown's observer rather than by
// timing: the first way starts the shutdown and holds it until every other way has come in. The
// process must then let go of everything (a key, a modifier and the button of a drag half done)
// before it ends, once, with the status of the way that came first.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <thread>

#include "input/core/dispatch.h"
#include "input/core/shutdown.h"
#include "platform/process.h"
#include "support/inproc.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

enum class Way { EndOfInput, FailedWrite, Signal };

void arrive(Way way) {
  switch (way) {
    case Way::EndOfInput: shutdownAtEndOfInput();  // what the reader does at the end of input
    case Way::FailedWrite: reply(99); break;       // standard output's reader is gone
    case Way::Signal: ::kill(::getpid(), SIGTERM); break;
  }
}

std::mutex& lock = *new std::mutex;
std::condition_variable& changed = *new std::condition_variable;
int joined = 0;
size_t expectedJoins = 0;
std::thread::id first;  // the thread that runs the shutdown

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition())
    if (std::chrono::steady_clock::now() > deadline) return false;
    else std::this_thread::sleep_for(2ms);
  return true;
}

// Runs in the death test's own process and never returns.
void endTogether(Way firstWay, std::vector<Way> others) {
  plat::holdEndingSignals();  // before any thread, as the program's start does
  watchEndingSignals();
  ReplyPipe replies;
  handle(R"({"id":1,"cmd":"key_down","key":"a"})");
  handle(R"({"id":2,"cmd":"key_down","key":"shift"})");
  handle(R"({"id":3,"cmd":"drag","from":[10,10],"to":[400,300],"durationMs":5000,"modifiers":["alt"]})");
  for (int id : {1, 2}) {
    auto r = replies.next();
    if (!r || (*r)["id"] != id || (*r)["ok"] != true) std::_Exit(3);
  }
  // The drag is under way, its button down.
  if (!eventually([] { return !sim::held().buttons.empty() && sim::pointer().x > 20; })) std::_Exit(4);

  ::close(replies.readFd());  // from now on every write to standard output fails
  expectedJoins = others.size();
  setEndingObserver([others](EndingStep step) {
    std::unique_lock<std::mutex> l(lock);
    switch (step) {
      case EndingStep::Started:
        first = std::this_thread::get_id();
        break;
      case EndingStep::Releasing:
        // Every other way arrives as the first one's release begins, and is in before it goes on.
        for (Way w : others) std::thread(arrive, w).detach();
        changed.wait(l, [] { return size_t(joined) >= expectedJoins; });
        break;
      case EndingStep::Joined:
        ++joined;
        changed.notify_all();
        break;
      case EndingStep::Exiting: {
        const sim::HeldState held = sim::held();
        if (std::this_thread::get_id() != first)
          std::fprintf(stderr, "a second shutdown is exiting\n");
        else if (held.empty())
          std::fprintf(stderr, "exiting with nothing held\n");
        else
          std::fprintf(stderr, "exiting with %zu keys, %zu buttons, modifiers %#llx held\n", held.keys.size(),
                       held.buttons.size(), static_cast<unsigned long long>(held.modifiers));
        break;
      }
    }
  });
  std::thread(arrive, firstWay).join();
  for (;;) std::this_thread::sleep_for(1h);  // the process ends on another thread
}

struct Row {
  const char* name;
  Way first;
  std::vector<Way> others;
  std::function<bool(int)> status;
};

TEST(ShutdownThreads, EveryWayTogetherEndsOnceWithNothingHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto exitedWith = [](int code) { return [code](int st) { return WIFEXITED(st) && WEXITSTATUS(st) == code; }; };
  const auto killedBy = [](int sig) { return [sig](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == sig; }; };
  const Row rows[] = {
      {"end of input, then a failed write", Way::EndOfInput, {Way::FailedWrite}, exitedWith(0)},
      {"a failed write, then the end of input", Way::FailedWrite, {Way::EndOfInput}, exitedWith(0)},
      {"end of input, then a failed write and SIGTERM", Way::EndOfInput, {Way::FailedWrite, Way::Signal}, exitedWith(0)},
      {"SIGTERM, then the end of input and a failed write", Way::Signal, {Way::EndOfInput, Way::FailedWrite},
       killedBy(SIGTERM)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the helper's own diagnostic lines may come before the last words: a second exit, a
    // release left undone or a sanitizer's report would show here.
    EXPECT_EXIT(endTogether(row.first, row.others), row.status,
                "^(nuv-mac-input: [^\n]*\n)*exiting with nothing held\n$");
  }
}

}  // namespace
