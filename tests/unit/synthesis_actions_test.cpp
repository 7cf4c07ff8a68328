// Each action's exact events, and argument errors that post nothing.
#include <gtest/gtest.h>

#include "input/synthesis/actions.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;
using Rows = std::vector<std::string>;

namespace {

using ActionsTest = SynthesisTest;

// Runs one action by name the way the runner would call it.
void act(const std::string& cmd, const json& args) {
  int64_t g = state.generation();
  if (cmd == "click") return doClick(args, g);
  if (cmd == "drag") return doDrag(args, g);
  if (cmd == "scroll") return doScroll(args, g);
  if (cmd == "key") return doKey(args, g);
  if (cmd == "key_down") return doKeyDown(args);
  if (cmd == "key_up") return doKeyUp(args);
  if (cmd == "hold") return doHold(args, g);
  if (cmd == "type") return doType(args, g);
  FAIL() << cmd;
}

struct Case {
  std::string cmd;
  json args;
  Rows expected;
};

std::string acutes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\xCC\x81";  // combining acute accent
  return out;
}

TEST_F(ActionsTest, EventSequences) {
  const std::string ACUTE_25 = acutes(25), ACUTE_19 = acutes(19), ACUTE_6 = acutes(6);
  const Case cases[] = {
      {"click", {{"x", 100}, {"y", 200}},
       {"mouse 5 button 0 click 0 at 100,200 flags 0", "mouse 1 button 0 click 1 at 100,200 flags 0",
        "mouse 2 button 0 click 1 at 100,200 flags 0"}},
      {"click", {{"x", 1}, {"y", 2}, {"count", 2}, {"button", "right"}},
       {"mouse 5 button 0 click 0 at 1,2 flags 0", "mouse 3 button 1 click 1 at 1,2 flags 0",
        "mouse 4 button 1 click 1 at 1,2 flags 0", "mouse 3 button 1 click 2 at 1,2 flags 0",
        "mouse 4 button 1 click 2 at 1,2 flags 0"}},
      {"click", {{"x", 1}, {"y", 2}, {"count", 0}, {"button", "middle"}},
       {"mouse 5 button 0 click 0 at 1,2 flags 0", "mouse 25 button 2 click 1 at 1,2 flags 0",
        "mouse 26 button 2 click 1 at 1,2 flags 0"}},
      {"click", {{"x", 1}, {"y", 2}, {"count", 7}, {"button", 4}},  // not a string: the left button
       {"mouse 5 button 0 click 0 at 1,2 flags 0", "mouse 1 button 0 click 1 at 1,2 flags 0",
        "mouse 2 button 0 click 1 at 1,2 flags 0", "mouse 1 button 0 click 2 at 1,2 flags 0",
        "mouse 2 button 0 click 2 at 1,2 flags 0", "mouse 1 button 0 click 3 at 1,2 flags 0",
        "mouse 2 button 0 click 3 at 1,2 flags 0"}},
      {"drag", {{"from", {0, 0}}, {"to", {100, 0}}, {"durationMs", 10}},
       {"mouse 5 button 0 click 0 at 0,0 flags 0", "mouse 1 button 0 click 1 at 0,0 flags 0",
        "mouse 6 button 0 click 0 at 33.3333,0 flags 0", "mouse 6 button 0 click 0 at 66.6667,0 flags 0",
        "mouse 6 button 0 click 0 at 100,0 flags 0", "mouse 2 button 0 click 1 at 100,0 flags 0"}},
      {"drag", {{"from", {10, 10}}, {"to", {10, 70}}, {"durationMs", 60}, {"button", "right"}},
       {"mouse 5 button 0 click 0 at 10,10 flags 0", "mouse 3 button 1 click 1 at 10,10 flags 0",
        "mouse 7 button 1 click 0 at 10,30 flags 0", "mouse 7 button 1 click 0 at 10,50 flags 0",
        "mouse 7 button 1 click 0 at 10,70 flags 0", "mouse 4 button 1 click 1 at 10,70 flags 0"}},
      {"drag", {{"from", {0, 0}}, {"to", {30, 0}}, {"durationMs", 10}, {"button", "middle"}, {"modifiers", {"alt"}}},
       {"mouse 5 button 0 click 0 at 0,0 flags 0", "flagschanged 58 flags 0x80000",
        "mouse 25 button 2 click 1 at 0,0 flags 0x80000", "mouse 27 button 2 click 0 at 10,0 flags 0x80000",
        "mouse 27 button 2 click 0 at 20,0 flags 0x80000", "mouse 27 button 2 click 0 at 30,0 flags 0x80000",
        "mouse 26 button 2 click 1 at 30,0 flags 0x80000", "flagschanged 58 flags 0"}},
      {"scroll", {{"x", 5}, {"y", 6}, {"dx", 5}, {"dy", -2}},
       {"mouse 5 button 0 click 0 at 5,6 flags 0", "scroll -3,3 at 5,6 flags 0", "scroll -3,3 at 5,6 flags 0",
        "scroll 0,3 at 5,6 flags 0", "scroll 0,3 at 5,6 flags 0", "scroll 0,3 at 5,6 flags 0"}},
      {"scroll", {{"x", 5}, {"y", 6}, {"dy", 2.9}, {"dx", "9"}},
       {"mouse 5 button 0 click 0 at 5,6 flags 0", "scroll 3,0 at 5,6 flags 0", "scroll 3,0 at 5,6 flags 0"}},
      {"scroll", {{"x", 5}, {"y", 6}}, {"mouse 5 button 0 click 0 at 5,6 flags 0"}},
      {"key", {{"key", "a"}}, {"keydown 0 flags 0", "keyup 0 flags 0"}},
      {"key", {{"key", "a"}, {"repeat", 3}},
       {"keydown 0 flags 0", "keyup 0 flags 0", "keydown 0 flags 0", "keyup 0 flags 0", "keydown 0 flags 0",
        "keyup 0 flags 0"}},
      {"key", {{"key", "return"}, {"repeat", 0}}, {"keydown 36 flags 0", "keyup 36 flags 0"}},
      {"key", {{"key", "shift"}}, {"flagschanged 56 flags 0x20000", "flagschanged 56 flags 0"}},
      {"key", {{"key", "v"}, {"modifiers", {"cmd"}}},
       {"flagschanged 55 flags 0x100000", "keydown 9 flags 0x100000", "keyup 9 flags 0x100000",
        "flagschanged 55 flags 0"}},
      {"key_down", {{"key", "x"}}, {"keydown 7 flags 0"}},
      {"key_up", {{"key", "x"}}, {"keyup 7 flags 0"}},
      {"key_down", {{"key", "ctrl"}}, {"flagschanged 59 flags 0x40000"}},
      {"hold", {{"key", "x"}, {"ms", 5}}, {"keydown 7 flags 0", "keyup 7 flags 0"}},
      {"hold", {{"key", "shift"}, {"ms", 10}}, {"flagschanged 56 flags 0x20000", "flagschanged 56 flags 0"}},
      {"type", {{"text", "ab\ncd"}},
       {"keydown 0 \"a\" flags 0", "keyup 0 \"a\" flags 0", "keydown 0 \"b\" flags 0", "keyup 0 \"b\" flags 0",
        "keydown 36 flags 0", "keyup 36 flags 0", "keydown 0 \"c\" flags 0", "keyup 0 \"c\" flags 0",
        "keydown 0 \"d\" flags 0", "keyup 0 \"d\" flags 0"}},
      {"type", {{"text", "\t\r\r\n"}},
       {"keydown 48 flags 0", "keyup 48 flags 0", "keydown 36 flags 0", "keyup 36 flags 0",
        "keydown 0 \"\r\n\" flags 0", "keyup 0 \"\r\n\" flags 0"}},
      {"type", {{"text", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "e\xCC\x81"}},
       {"keydown 0 \"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\" flags 0",
        "keyup 0 \"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\" flags 0",
        "keydown 0 \"e\xCC\x81\" flags 0", "keyup 0 \"e\xCC\x81\" flags 0"}},
      // Longer than one event carries: the rest follows in the next press.
      {"type", {{"text", "e" + ACUTE_25}},
       {"keydown 0 \"e" + ACUTE_19 + "\" flags 0", "keyup 0 \"e" + ACUTE_19 + "\" flags 0",
        "keydown 0 \"" + ACUTE_6 + "\" flags 0", "keyup 0 \"" + ACUTE_6 + "\" flags 0"}},
      {"type", {{"text", ""}}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    resetHelperState();
    sim::clearEventLog();
    EXPECT_EQ(failure([&] { act(c.cmd, c.args); }), "");
    EXPECT_EQ(rows(), c.expected);
  }
}

TEST_F(ActionsTest, DragStepsLandExactlyOnTheTarget) {
  struct StepCase {
    json duration;
    size_t steps;
  } cases[] = {{10, 3}, {60, 3}, {100, 6}, {300, 18}, {"slow", 18}, {json(), 18}};
  for (auto& c : cases) {
    sim::clearEventLog();
    json args = {{"from", {0, 0}}, {"to", {100, -7.5}}};
    if (!c.duration.is_null()) args["durationMs"] = c.duration;
    act("drag", args);
    std::vector<plat::Point> dragged;
    for (auto& e : sim::eventLog())
      if (e.type == plat::kEventLeftMouseDragged) dragged.push_back(e.location);
    ASSERT_EQ(dragged.size(), c.steps) << c.duration;
    for (size_t s = 1; s <= c.steps; ++s) {
      EXPECT_EQ(dragged[s - 1].x, 100 * (double(s) / double(c.steps)));
      EXPECT_EQ(dragged[s - 1].y, -7.5 * (double(s) / double(c.steps)));
    }
    EXPECT_EQ(dragged.back().x, 100);
    EXPECT_EQ(dragged.back().y, -7.5);
  }
}

TEST_F(ActionsTest, ModifiersArePressedThenReleasedInReverse) {
  act("click", {{"x", 3}, {"y", 4}, {"modifiers", {"cmd", "shift"}}});
  auto log = sim::eventLog();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].type, plat::kEventMouseMoved);
  EXPECT_EQ(log[0].flags, 0u);  // the first move carries only what was held before
  EXPECT_EQ(log[1].type, plat::kEventFlagsChanged);
  EXPECT_EQ(log[2].type, plat::kEventFlagsChanged);
  EXPECT_EQ(log[2].flags, 0x120000u);
  EXPECT_EQ(log[1].flags | 0x120000u, 0x120000u);
  EXPECT_EQ(std::set<uint16_t>({log[1].key, log[2].key}), (std::set<uint16_t>{55, 56}));
  EXPECT_EQ(row(log[3]), "mouse 1 button 0 click 1 at 3,4 flags 0x120000");
  EXPECT_EQ(row(log[4]), "mouse 2 button 0 click 1 at 3,4 flags 0x120000");
  // Released in the opposite order, the last one back to what was held before.
  EXPECT_EQ(log[5].key, log[2].key);
  EXPECT_EQ(log[5].flags, log[1].flags);
  EXPECT_EQ(log[6].key, log[1].key);
  EXPECT_EQ(log[6].flags, 0u);
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_EQ(state.heldMods, 0u);
  EXPECT_TRUE(state.heldButtons.empty());
}

TEST_F(ActionsTest, HeldModifiersAndButtonsCarryIntoLaterActions) {
  act("key_down", {{"key", "shift"}});
  act("key", {{"key", "a"}});
  act("type", {{"text", "b\n"}});
  act("key_up", {{"key", "shift"}});
  EXPECT_EQ(rows(), (Rows{"flagschanged 56 flags 0x20000", "keydown 0 flags 0x20000", "keyup 0 flags 0x20000",
                          "keydown 0 \"b\" flags 0", "keyup 0 \"b\" flags 0", "keydown 36 flags 0x20000",
                          "keyup 36 flags 0x20000", "flagschanged 56 flags 0"}));
  {
    std::lock_guard<std::mutex> l(state.lock);
    EXPECT_EQ(state.heldMods, 0u);
    state.heldButtons = {0};
  }
  // A scroll while the left button is held first drags the pointer to its point.
  sim::clearEventLog();
  act("scroll", {{"x", 8}, {"y", 9}, {"dy", -1}});
  EXPECT_EQ(rows(), (Rows{"mouse 6 button 0 click 0 at 8,9 flags 0", "scroll -3,0 at 8,9 flags 0"}));
}

TEST_F(ActionsTest, ANamedModifierThatWasHeldIsNoLongerHeldAfterTheAction) {
  act("key_down", {{"key", "cmd"}});
  act("click", {{"x", 1}, {"y", 1}, {"modifiers", {"cmd"}}});
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_EQ(state.heldMods, 0u);
}

TEST_F(ActionsTest, KeyDownAndUpKeepTheBooks) {
  act("key_down", {{"key", "a"}});
  act("key_down", {{"key", "a"}});
  act("key_down", {{"key", "alt"}});
  {
    std::lock_guard<std::mutex> l(state.lock);
    EXPECT_EQ(state.heldKeys, (std::set<uint16_t>{0}));  // modifiers never go into the key set
    EXPECT_EQ(state.heldMods, 0x80000u);
  }
  act("key_up", {{"key", "a"}});
  act("key_up", {{"key", "alt"}});
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_TRUE(state.heldKeys.empty());
  EXPECT_EQ(state.heldMods, 0u);
  EXPECT_TRUE(sim::held().empty());
}

TEST_F(ActionsTest, HoldOfAModifierEndsAnEarlierKeyDownOfIt) {
  act("key_down", {{"key", "shift"}});
  act("hold", {{"key", "shift"}, {"ms", 10}});
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_EQ(state.heldMods, 0u);
}

TEST_F(ActionsTest, ArgumentErrorsPostNothing) {
  const std::string longText(201, 'x');
  struct ErrorCase {
    std::string cmd;
    json args;
    std::string error;
  } cases[] = {
      {"click", {{"y", 1}, {"button", "Left"}}, "missing or invalid coordinates"},
      {"click", {{"x", 1}, {"y", 1}, {"button", "Left"}, {"modifiers", {"meta"}}}, "unknown button Left"},
      {"click", {{"x", 1}, {"y", 1}, {"modifiers", {"meta"}}}, "unknown modifier in [\"meta\"]"},
      {"drag", {{"to", {1, 1}}}, "expected [x, y]"},
      {"drag", {{"from", {1, 1}}, {"to", {1, 1, 1}}}, "expected [x, y]"},
      {"drag", {{"from", {1, 1}}, {"to", {1, 1}}, {"button", "centre"}}, "unknown button centre"},
      {"drag", {{"from", {1, 1}}, {"to", {1, 1}}, {"modifiers", {"cmd", "Shift"}}},
       "unknown modifier in [\"cmd\", \"Shift\"]"},
      {"scroll", {{"x", 1}, {"dy", 3}}, "missing or invalid coordinates"},
      {"key", json::object(), "missing key"},
      {"key", {{"key", 5}}, "missing key"},
      {"key", {{"key", "cmd+t"}}, "unknown key cmd+t"},
      {"key", {{"key", "a"}, {"modifiers", {"super"}}}, "unknown modifier in [\"super\"]"},
      {"key_down", {{"key", "Enter"}}, "unknown key Enter"},
      {"key_up", json::object(), "missing key"},
      {"hold", {{"ms", 10}}, "missing key"},
      {"hold", {{"key", "\xC3\xA9"}, {"ms", 10}}, "unknown key \xC3\xA9"},
      {"type", json::object(), "missing text"},
      {"type", {{"text", 7}}, "missing text"},
      {"type", {{"text", longText}}, "text too long (at most 200 characters per type)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    sim::clearEventLog();
    EXPECT_EQ(failure([&] { act(c.cmd, c.args); }), c.error);
    EXPECT_EQ(rows(), Rows{});
  }
  std::lock_guard<std::mutex> l(state.lock);
  EXPECT_TRUE(state.heldKeys.empty());
  EXPECT_EQ(state.heldMods, 0u);
}

TEST_F(ActionsTest, TypeTakesUpToTwoHundredCharacters) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "e\xCC\x81";  // 400 code points, 200 characters
  act("type", {{"text", text}});
  EXPECT_EQ(sim::eventLog().size(), 400u);
}

TEST_F(ActionsTest, ClickAndKeyTimings) {
  act("click", {{"x", 1}, {"y", 1}, {"count", 2}});
  auto log = sim::eventLog();
  ASSERT_EQ(log.size(), 5u);
  double settle = log[1].t - log[0].t, press = log[2].t - log[1].t, gap = log[3].t - log[2].t;
  EXPECT_GE(settle, 0.050);
  EXPECT_GE(press, 0.020);
  EXPECT_GE(gap, 0.040);
  EXPECT_LT(press, 0.2);  // generous: the machine is shared
  EXPECT_LT(gap, 0.25);
  sim::clearEventLog();
  act("key", {{"key", "a"}, {"repeat", 2}});
  log = sim::eventLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_GE(log[1].t - log[0].t, 0.020);
  EXPECT_GE(log[2].t - log[1].t, 0.030);
  sim::clearEventLog();
  double t0 = now();
  act("hold", {{"key", "x"}});
  log = sim::eventLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_GE(log[1].t - log[0].t, 0.5);
  EXPECT_LT(now() - t0, 1.0);
}

}  // namespace
