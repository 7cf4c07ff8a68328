// Cancelling running actions from another thread, and the runner's replies for every outcome.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "input/core/runner.h"
#include "input/synthesis/actions.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

size_t countOf(uint32_t type) {
  size_t n = 0;
  for (auto& e : sim::eventLog()) n += e.type == type;
  return n;
}

using CancelTest = SynthesisTest;

// Starts the action on its own thread, cancels once `ready` holds, and gives its failure.
template <class Action, class Ready>
std::string cancelWhen(Action action, Ready ready, double* cancelledAt = nullptr) {
  const int64_t g = state.generation();
  auto result = std::async(std::launch::async, [&] { return failure([&] { action(g); }); });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  if (cancelledAt) *cancelledAt = now();
  cancelActions("cancelled");
  return result.get();
}

TEST_F(CancelTest, ClickCancelledWhileSettlingPressesNothing) {
  std::string error = cancelWhen([](int64_t g) { doClick({{"x", 4}, {"y", 4}, {"modifiers", {"cmd"}}}, g); },
                                 [] { return sim::eventLog().size() >= 1; });
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(rows(), std::vector<std::string>{"mouse 5 button 0 click 0 at 4,4 flags 0"});
}

TEST_F(CancelTest, DragCancelledHalfWayLeavesItsButtonForTheRelease) {
  std::string error =
      cancelWhen([](int64_t g) { doDrag({{"from", {0, 0}}, {"to", {100, 0}}, {"durationMs", 2000}, {"modifiers", {"shift"}}}, g); },
                 [] { return countOf(plat::kEventLeftMouseDragged) >= 5; });
  EXPECT_EQ(error, "cancelled");
  auto log = sim::eventLog();
  EXPECT_EQ(countOf(plat::kEventLeftMouseUp), 0u);
  EXPECT_LT(countOf(plat::kEventLeftMouseDragged), 10u);
  EXPECT_EQ(row(log.back()), "flagschanged 56 flags 0");  // the modifiers go, the button stays
  {
    std::lock_guard<std::mutex> l(state.lock);
    EXPECT_EQ(state.heldButtons, (std::set<uint32_t>{0}));
    EXPECT_EQ(state.heldMods, 0u);
  }
  plat::Point stoppedAt = sim::pointer();
  EXPECT_GT(stoppedAt.x, 0);
  EXPECT_LT(stoppedAt.x, 100);
  sim::clearEventLog();
  releaseAllNow();
  auto up = sim::eventLog().front();
  EXPECT_EQ(up.type, plat::kEventLeftMouseUp);
  EXPECT_EQ(up.location.x, stoppedAt.x);
  EXPECT_TRUE(sim::held().empty());
}

TEST_F(CancelTest, ScrollKeyTypeStopAtTheirNextCheckWithNothingHeld) {
  struct Case {
    const char* name;
    std::function<void(int64_t)> action;
    uint32_t type;
    size_t after, total;
  } cases[] = {
      {"scroll", [](int64_t g) { doScroll({{"x", 1}, {"y", 1}, {"dy", 100}}, g); }, plat::kEventScrollWheel, 5, 100},
      {"key", [](int64_t g) { doKey({{"key", "a"}, {"repeat", 50}, {"modifiers", {"alt", "ctrl"}}}, g); },
       plat::kEventKeyUp, 3, 50},
      {"type", [](int64_t g) { doType({{"text", std::string(150, 'z')}}, g); }, plat::kEventKeyUp, 10, 150},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::clearEventLog();
    double at = 0;
    EXPECT_EQ(cancelWhen(c.action, [&] { return countOf(c.type) >= c.after; }, &at), "cancelled");
    size_t done = countOf(c.type);
    EXPECT_LT(done, c.after + 5);
    EXPECT_LT(done, c.total);
    EXPECT_LT(sim::eventLog().back().t - at, 0.1);  // within a few 10 ms polls
    EXPECT_TRUE(sim::held().empty());
    std::lock_guard<std::mutex> l(state.lock);
    EXPECT_EQ(state.heldMods, 0u);
  }
}

TEST_F(CancelTest, HoldLetsGoAtOnceWhenCancelled) {
  double at = 0;
  double t0 = now();
  std::string error = cancelWhen([](int64_t g) { doHold({{"key", "x"}, {"ms", 2000}}, g); },
                                 [&] { return now() - t0 > 0.1; }, &at);
  EXPECT_EQ(error, "cancelled");
  auto log = sim::eventLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(row(log[1]), "keyup 7 flags 0");
  EXPECT_LT(log[1].t - at, 0.1);
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_TRUE(state.heldKeys.empty());
}

struct RunnerTest : SynthesisTest {
  ReplyPipe out;
  json run(const std::string& cmd, json args, int64_t generation) {
    runAction(9, cmd, args, generation);
    auto r = out.next();
    return r ? *r : json();
  }
  static std::set<std::string> keys(const json& r) {
    std::set<std::string> k;
    for (auto& [key, v] : r.items()) k.insert(key);
    return k;
  }
};

TEST_F(RunnerTest, RepliesForEveryOutcome) {
  const int64_t g = state.generation();
  json done = run("move", {{"x", 3}, {"y", 4}}, g);
  EXPECT_EQ(keys(done), (std::set<std::string>{"id", "ok", "ms"}));
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(sim::pointer().x, 3);

  json bad = run("move", {{"y", 4}}, g);
  EXPECT_EQ(bad["error"], "missing or invalid coordinates");
  EXPECT_EQ(keys(bad), (std::set<std::string>{"id", "ok", "error", "at", "ms"}));

  json unknown = run("jump", json::object(), g);
  EXPECT_EQ(unknown["error"], "unknown action jump");

  // Queued before a cancellation: refused with "at" only, nothing posted.
  cancelActions("cancelled: user input");
  sim::clearEventLog();
  json stale = run("click", {{"x", 1}, {"y", 1}}, g);
  EXPECT_EQ(stale["error"], "cancelled: user input");
  EXPECT_EQ(keys(stale), (std::set<std::string>{"id", "ok", "error", "at"}));

  // The lock-out gate comes first.
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.lockedOut = true;
  }
  json locked = run("click", {{"x", 1}, {"y", 1}}, g);
  EXPECT_EQ(locked["error"], "cancelled: user input (actions refused until the watcher is re-armed)");
  EXPECT_EQ(keys(locked), (std::set<std::string>{"id", "ok", "error", "at"}));
  EXPECT_TRUE(sim::eventLog().empty());
  cancelActions("cancelled");
}

TEST_F(RunnerTest, WaitIsClampedToZeroAndTenSeconds) {
  // On the simulated clock, so the ten-second ceiling is waited out in full without the time.
  sim::setSkipWaits(true);
  struct Case {
    json ms;
    int least, below;
  } cases[] = {{-5, 0, 50}, {60000, 10000, 10050}, {10, 10, 60}};
  for (auto& c : cases) {
    json r = run("wait", {{"ms", c.ms}}, state.generation());
    EXPECT_EQ(r["ok"], true) << c.ms;
    EXPECT_GE(r["ms"].get<int>(), c.least) << c.ms;
    EXPECT_LT(r["ms"].get<int>(), c.below) << c.ms;
  }
  sim::setSkipWaits(false);
}

TEST_F(RunnerTest, ACancelledWaitReportsTheCancelReason) {
  const int64_t g = state.generation();
  std::thread canceller([] {
    std::this_thread::sleep_for(200ms);
    cancelActions("cancelled: user input");
  });
  json r = run("wait", {{"ms", 60000}}, g);
  canceller.join();
  EXPECT_EQ(r["error"], "cancelled: user input");
  EXPECT_GE(r["ms"].get<int>(), 190);
  EXPECT_LT(r["ms"].get<int>(), 1000);
  EXPECT_TRUE(r["at"].is_number_float());
  cancelActions("cancelled");
}

}  // namespace
