// Shared by the synthesis tests: a fresh desktop and helper state per test, and posted events
// rendered as short readable rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "input/core/helper.h"
#include "input/core/state.h"
#include "input/synthesis/keys.h"
#include "platform/sim/sim.h"
#include "support/inproc.h"

namespace testing_support {

inline void resetHelperState() {
  std::lock_guard<std::mutex> l(state.lock);
  state.heldKeys.clear();
  state.heldButtons.clear();
  state.heldMods = 0;
  state.lockedOut = false;
}

inline std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%#llx", static_cast<unsigned long long>(v));
  return v ? b : "0";
}

inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// One row per event: what it is, its key or button, click state or wheels, place and flags.
inline std::string row(const sim::LoggedEvent& e) {
  switch (e.type) {
    case 10: case 11:
      return std::string(e.type == 10 ? "keydown " : "keyup ") + std::to_string(e.key) +
             (e.unicode ? " \"" + *e.unicode + "\"" : "") + " flags " + hex(e.flags);
    case 12: return "flagschanged " + std::to_string(e.key) + " flags " + hex(e.flags);
    case 22:
      return "scroll " + std::to_string(e.wheel1) + "," + std::to_string(e.wheel2) + " at " + num(e.location.x) + "," +
             num(e.location.y) + " flags " + hex(e.flags);
    default:
      return "mouse " + std::to_string(e.type) + " button " + std::to_string(e.button) + " click " +
             std::to_string(e.clickState) + " at " + num(e.location.x) + "," + num(e.location.y) + " flags " +
             hex(e.flags);
  }
}

inline std::vector<std::string> rows() {
  std::vector<std::string> out;
  for (auto& e : sim::eventLog()) out.push_back(row(e));
  return out;
}

// The error message an action fails with, or "" when it succeeds.
template <class F>
std::string failure(F action) {
  try {
    action();
  } catch (const ActionError& e) {
    return e.message;
  }
  return "";
}

struct SynthesisTest : ::testing::Test {
  DesktopScope desktop;
  explicit SynthesisTest(const nlohmann::json& patch = nlohmann::json::object()) : desktop(patch) {}
  void SetUp() override {
    initHelper();
    resetHelperState();
    sim::clearEventLog();
  }
  void TearDown() override { resetHelperState(); }
  int64_t gen() { return state.generation(); }
};

}  // namespace testing_support
