// Included by each input test: it leaves the desktop as the tests after it expect to find it,
// with the window manager listening again after the keyboard map changes the test made.
#pragma once
#include <gtest/gtest.h>

#include "input_support.h"

namespace input_desktop {

class SettledDesktop : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(windowManagerSettled()); }
};
inline const auto* const settledDesktop = ::testing::AddGlobalTestEnvironment(new SettledDesktop);

}  // namespace input_desktop
