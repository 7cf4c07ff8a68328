// Cancellation, waiting and the release of held input on the simulated desktop.
#include <gtest/gtest.h>

#include <thread>

#include "input/core/state.h"
#include "support/inproc.h"

using namespace testing_support;

namespace {

struct StateTest : ::testing::Test {
  DesktopScope desktop;
  void SetUp() override {
    initHelper();
    sim::clearEventLog();
  }
};

TEST_F(StateTest, SleepCheckedReturnsAtOnceForZeroAndNegativeTimes) {
  int64_t g = state.generation();
  double t0 = now();
  EXPECT_TRUE(sleepChecked(0, g));
  EXPECT_TRUE(sleepChecked(-5, g));
  EXPECT_FALSE(sleepChecked(0, g - 1));
  EXPECT_LT(now() - t0, 0.05);
}

TEST_F(StateTest, CancelReachesARunningWaitWithinAFewPolls) {
  int64_t g = state.generation();
  double stoppedAfter = -1;
  std::thread waiter([&] {
    double t0 = now();
    EXPECT_FALSE(sleepChecked(5, g));
    stoppedAfter = now() - t0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double cancelledAt = now();
  cancelActions("cancelled: user input");
  waiter.join();
  EXPECT_GT(stoppedAfter, 0.09);
  EXPECT_LT(now() - cancelledAt, 0.25);  // one 10 ms poll, with room for a loaded machine
  EXPECT_EQ(cancelReasonNow(), "cancelled: user input");
  cancelActions("cancelled");
}

TEST_F(StateTest, SleepCheckedEndsNearItsDeadline) {
  double t0 = now();
  EXPECT_TRUE(sleepChecked(0.05, state.generation()));
  double took = now() - t0;
  EXPECT_GE(took, 0.05);
  EXPECT_LT(took, 0.5);
}

TEST_F(StateTest, ReleaseWithNothingHeldClearsEveryModifierAndNothingElse) {
  releaseAllNow();
  auto log = sim::eventLog();
  ASSERT_EQ(log.size(), 5u);
  std::set<uint16_t> keys;
  for (auto& e : log) {
    EXPECT_EQ(e.type, plat::kEventFlagsChanged);
    EXPECT_EQ(e.flags, 0u);
    EXPECT_EQ(e.tag, NUV_EVENT_TAG);
    keys.insert(e.key);
  }
  EXPECT_EQ(keys, (std::set<uint16_t>{55, 56, 58, 59, 63}));
}

TEST_F(StateTest, ReleaseLetsGoOfHeldKeysButtonsAndModifiers) {
  // Press through the real posting path so the desktop holds what the state records.
  plat::Event* down = plat::eventCreateKeyboard(eventSource, 0, true);
  plat::eventPost(plat::kHIDEventTap, down);
  plat::eventRelease(down);
  for (auto [type, button] : {std::pair{plat::kEventLeftMouseDown, 0u}, {plat::kEventOtherMouseDown, 2u}}) {
    plat::Event* e = plat::eventCreateMouse(eventSource, type, {10, 20}, button);
    plat::eventPost(plat::kHIDEventTap, e);
    plat::eventRelease(e);
  }
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.heldKeys = {0};
    state.heldButtons = {0, 2, 7};  // an unknown button number is released as the middle one
    state.heldMods = 0x120000;
  }
  sim::clearEventLog();
  releaseAllNow();
  EXPECT_TRUE(sim::held().empty());
  auto log = sim::eventLog();
  ASSERT_EQ(log.size(), 1u + 3u + 5u);
  EXPECT_EQ(log[0].type, plat::kEventKeyUp);
  EXPECT_EQ(log[0].key, 0);
  EXPECT_EQ(log[0].flags, 0u);
  std::multiset<std::pair<uint32_t, uint32_t>> ups;
  for (int i = 1; i <= 3; ++i) {
    ups.insert({log[i].type, log[i].button});
    EXPECT_DOUBLE_EQ(log[i].location.x, 10);
    EXPECT_DOUBLE_EQ(log[i].location.y, 20);
  }
  EXPECT_EQ(ups, (std::multiset<std::pair<uint32_t, uint32_t>>{
                     {plat::kEventLeftMouseUp, 0}, {plat::kEventOtherMouseUp, 2}, {plat::kEventOtherMouseUp, 2}}));
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_TRUE(state.heldKeys.empty());
  EXPECT_TRUE(state.heldButtons.empty());
  EXPECT_EQ(state.heldMods, 0u);
}

TEST_F(StateTest, ReleaseSkipsEventsThatCannotBeCreated) {
  DesktopScope failing(nlohmann::json{{"faults", {{"eventCreate", true}}}});
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.heldKeys = {4};
  }
  releaseAllNow();
  EXPECT_TRUE(sim::eventLog().empty());
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_TRUE(state.heldKeys.empty());
}

}  // namespace
