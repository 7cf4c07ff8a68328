// Arming when no tap can be made, then once one can: a failed attempt leaves no tap behind
// and the next arming starts afresh. Its own process, so no earlier tap exists.
#include <gtest/gtest.h>

#include "input/core/watcher.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;

namespace {

TEST(WatcherArming, FailsWithoutATapThenSucceedsWithOne) {
  initHelper();
  const json noTap[] = {{{"faults", {{"tapCreate", true}}}}, {{"permissions", {{"accessibility", false}}}}};
  for (auto& patch : noTap) {
    DesktopScope desktop(patch);
    EXPECT_EQ(watcher.arm(), "could not create the input event tap (Accessibility not granted?)") << patch;
    std::lock_guard<std::mutex> l(watcher.lock);
    EXPECT_FALSE(watcher.armed);
    EXPECT_EQ(watcher.tap, nullptr);
  }
  EXPECT_EQ(sim::tapCount(), 0u);
  DesktopScope desktop;
  EXPECT_EQ(watcher.arm(), std::nullopt);
  EXPECT_EQ(sim::tapCount(), 1u);
  {
    std::lock_guard<std::mutex> l(watcher.lock);
    EXPECT_TRUE(watcher.armed);
    EXPECT_TRUE(plat::eventTapIsEnabled(watcher.tap));
  }
  // Once a tap exists, arming only enables it again, whatever the permissions say now.
  DesktopScope revoked(json{{"faults", {{"tapCreate", true}}}});
  watcher.disarm();
  EXPECT_EQ(watcher.arm(), std::nullopt);
  EXPECT_EQ(sim::tapCount(), 1u);
  watcher.disarm();
}

}  // namespace
