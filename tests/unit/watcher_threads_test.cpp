// The user-input watcher on the simulated desktop: its tap thread, what it ignores, what it
// reports, the lock-out it leaves and the taps the system disables.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <future>
#include <thread>

#include "input/core/watcher.h"
#include "input/synthesis/post.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Reads the name of each thread of this process from its comm file under /proc. A thread that ends
// between the listing and the read yields no line and isn't counted; if the folder can't be opened
// the result is 0.
size_t threadsNamed(const std::string& name) {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string line;
      if (std::getline(comm, line) && line == name) ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Puts a job on the action queue and blocks until it has run. The tests use this as a barrier for
// work queued before it, so it must not be called from the queue itself.
void drainActionQueue() {
  std::promise<void> done;
  actionQueue.async([&] { done.set_value(); });
  done.get_future().wait();
}

// No tap counts as not enabled. Takes watcher.lock itself, so a caller that already holds it would
// deadlock.
bool tapEnabled() {
  std::lock_guard<std::mutex> l(watcher.lock);
  return watcher.tap && plat::eventTapIsEnabled(watcher.tap);
}

// Polls about once a millisecond. The condition is tested before the clock, so it is tried at
// least once even with a limit of zero.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 2s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct WatcherTest : SynthesisTest {
  ReplyPipe out;
  void SetUp() override {
    SynthesisTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so each body can rely on starting with
    // an armed watcher.
    ASSERT_EQ(watcher.arm(), std::nullopt);
  }
  void TearDown() override {
    // Disarm first so that no new interruption starts, then wait for the release an earlier one
    // may have queued, and only then let the base fixture tear down.
    watcher.disarm();
    drainActionQueue();
    SynthesisTest::TearDown();
  }
  // The next line the helper wrote, expected to be a user_input event.
  json interruption(std::chrono::milliseconds limit = 2s) {
    // A timeout gives a null json: is_object() is then false, and value() throws, which gtest
    // reports as a failure.
    auto m = out.next(limit);
    return m ? *m : json();
  }
};

TEST(WatchTypes, KindsOfTheWatchedTypes) {
  // A nullptr kind marks a type that must not count as user input.
  const std::pair<uint32_t, const char*> table[] = {
      {10, "key"},   {12, "key"},   {5, "mouse"},  {1, "mouse"},  {3, "mouse"},   {25, "mouse"},
      {6, "mouse"},  {7, "mouse"},  {27, "mouse"}, {22, "mouse"}, {11, nullptr},  {2, nullptr},
      {4, nullptr},  {26, nullptr}, {0, nullptr},  {0xFFFFFFFE, nullptr},
  };
  for (auto& [type, kind] : table) {
    const char* got = watchKind(type);
    // Null becomes an empty string, because a std::string can't be built from null and two char
    // pointers would compare by address.
    EXPECT_EQ(got ? std::string(got) : "", kind ? std::string(kind) : "") << type;
  }
}

// SetUp has armed once already, so this is the second arming and the one after disarm() the third.
// The tap count stays 1 because disarming only disables the tap.
TEST_F(WatcherTest, ArmingTwiceKeepsOneTapOnItsOwnThread) {
  ASSERT_EQ(watcher.arm(), std::nullopt);
  watcher.disarm();
  EXPECT_FALSE(tapEnabled());
  ASSERT_EQ(watcher.arm(), std::nullopt);
  EXPECT_TRUE(tapEnabled());
  EXPECT_EQ(sim::tapCount(), 1u);
  EXPECT_EQ(threadsNamed("nuv.mac-input.w"), 1u);  // Linux keeps 15 characters of the name
}

TEST_F(WatcherTest, OwnEventsRepeatsAndReleasesPassUnseen) {
  // The generation has to rise by exactly one below, which shows that none of the ignored events
  // counted as an interruption.
  const int64_t before = state.generation();
  moveTo({10, 10});                                      // tagged: the helper's own
  postKey(4, true, 0);
  sim::injectUserEvent(plat::kEventKeyDown, {}, 4, true);  // auto-repeat
  sim::injectUserEvent(plat::kEventKeyUp, {}, 4);
  sim::injectUserEvent(plat::kEventLeftMouseUp, {10, 10});
  sim::injectUserEvent(plat::kEventScrollWheel, {10, 10});  // the first that counts
  sim::injectUserEvent(plat::kEventMouseMoved, {11, 10});
  json e = interruption();
  ASSERT_TRUE(e.is_object()) << "no user_input";
  // The lock-out is in force by the time the event can be read.
  EXPECT_TRUE(isLockedOut());
  EXPECT_EQ(cancelReasonNow(), "cancelled: user input");
  EXPECT_EQ(state.generation(), before + 1);
  // The time can't be known beforehand, so it is copied from the event itself and checked
  // separately below.
  EXPECT_EQ(e, (json{{"event", "user_input"}, {"kind", "mouse"}, {"source", "22"}, {"ago", 0}, {"at", e["at"]}}));
  EXPECT_TRUE(e["at"].is_number_float());
  EXPECT_GT(e["at"].get<double>(), 0);
  // One interruption per arming: the move after the scroll is not reported.
  EXPECT_FALSE(out.next(200ms));
  // Nobody called disarm() here: the interruption itself switched the tap off.
  EXPECT_FALSE(tapEnabled());
}

TEST_F(WatcherTest, EveryWatchedTypeInterruptsWithItsKind) {
  for (auto& [type, kind] : WATCH_TYPES) {
    // Each interruption ends the arming, so every type needs a fresh one. In the first round the
    // watcher is still armed from SetUp, which does no harm.
    ASSERT_EQ(watcher.arm(), std::nullopt);
    sim::injectUserEvent(type, {3, 3}, 2);
    json e = interruption();
    EXPECT_EQ(e.value("kind", ""), kind) << type;
    EXPECT_EQ(e.value("source", ""), std::to_string(type));
  }
}

TEST_F(WatcherTest, TestUserEventsLookLikeTheUsers) {
  plat::Point before = sim::pointer();
  // The test event moves the pointer one point to the right, so it arrives as a real mouse move,
  // type 5.
  postTestUserEvent("mouse");
  json e = interruption();
  EXPECT_EQ(e.value("kind", ""), "mouse");
  EXPECT_EQ(e.value("source", ""), "5");
  EXPECT_EQ(sim::pointer().x, before.x + 1);
  EXPECT_EQ(sim::pointer().y, before.y);
  // Any kind but "mouse" is expected to give a key press, hence the made-up second name.
  for (const char* kind : {"key", "anything"}) {
    ASSERT_EQ(watcher.arm(), std::nullopt);
    sim::clearEventLog();
    postTestUserEvent(kind);
    e = interruption();
    EXPECT_EQ(e.value("kind", ""), "key") << kind;
    EXPECT_EQ(e.value("source", ""), "10") << kind;
    // The release the interruption queues may post between them: look at the key events only.
    std::vector<std::string> keys;
    for (auto& ev : sim::eventLog())
      if (ev.type == plat::kEventKeyDown || ev.type == plat::kEventKeyUp) keys.push_back(row(ev) + " tag " + std::to_string(ev.tag));
    // Tag 0 is what makes these look like the user's: events the helper posts for itself carry a
    // tag and are ignored.
    EXPECT_EQ(keys, (std::vector<std::string>{"keydown 79 flags 0 tag 0", "keyup 79 flags 0 tag 0"}));
  }
}

TEST_F(WatcherTest, InterruptionReleasesHeldInputBehindTheRunningAction) {
  {
    // The block ends before the event is injected, so the lock is free for the release that clears
    // these fields.
    std::lock_guard<std::mutex> l(state.lock);
    state.heldKeys = {7};
    state.heldButtons = {0};
    state.heldMods = 0x20000;
  }
  sim::injectUserEvent(plat::kEventKeyDown, {}, 4);
  ASSERT_TRUE(interruption().is_object());
  // The event can be read before the queued release has run. Wait before taking state.lock, since
  // holding it here would block a release that needs it.
  drainActionQueue();
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_TRUE(state.heldKeys.empty());
  EXPECT_TRUE(state.heldButtons.empty());
  EXPECT_EQ(state.heldMods, 0u);
}

TEST_F(WatcherTest, WhileDisarmedUserInputDoesNothing) {
  watcher.disarm();
  const int64_t before = state.generation();
  sim::injectUserEvent(plat::kEventKeyDown, {}, 4);
  sim::injectUserEvent(plat::kEventMouseMoved, {1, 1});
  // Waits out the full 200 ms, as silence can only be shown by giving a wrong report time to
  // arrive.
  EXPECT_FALSE(out.next(200ms));
  EXPECT_FALSE(isLockedOut());
  EXPECT_EQ(state.generation(), before);
}

TEST_F(WatcherTest, ATapTheSystemDisabledIsEnabledAgainOnlyWhileArmed) {
  for (uint32_t why : {plat::kEventTapDisabledByTimeout, plat::kEventTapDisabledByUserInput}) {
    ASSERT_EQ(watcher.arm(), std::nullopt);
    sim::disableTapsBy(why);
    // The tap is enabled again on another thread, so the result has to be polled for.
    EXPECT_TRUE(eventually(tapEnabled)) << why;
    sim::injectUserEvent(plat::kEventMouseMoved, {2, 2});
    EXPECT_EQ(interruption().value("source", ""), "5") << why;
  }
  watcher.disarm();
  sim::disableTapsBy(plat::kEventTapDisabledByTimeout);
  // Polling can't prove that something stays off, so this gives a wrong re-enabling time to happen
  // first.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(tapEnabled());
}

// Calls the callback directly, without a tap. It has to hand back the very pointer it was given,
// including the null that comes with a disabled-tap notice.
TEST(WatchCallback, LetsEveryEventPassUnchanged) {
  initHelper();
  plat::Event* e = plat::eventCreateKeyboard(nullptr, 3, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(watchTapCallback(nullptr, plat::kEventKeyDown, e, nullptr), e);
  EXPECT_EQ(plat::eventGetType(e), plat::kEventKeyDown);
  EXPECT_EQ(watchTapCallback(nullptr, plat::kEventTapDisabledByTimeout, nullptr, nullptr), nullptr);
  // The test created the event and still owns it after the callback, so it releases it once.
  plat::eventRelease(e);
}

}  // namespace
