// The posting primitives, watched through the simulated desktop's event log.
#include <gtest/gtest.h>

#include "input/synthesis/post.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;

namespace {

using PostTest = SynthesisTest;

void hold(std::set<uint32_t> buttons, uint64_t mods) {
  std::lock_guard<std::mutex> l(state.lock);
  state.heldButtons = std::move(buttons);
  state.heldMods = mods;
}

TEST_F(PostTest, MoveBecomesADragOnlyForTheLeftOrRightButton) {
  struct Case {
    std::set<uint32_t> buttons;
    uint64_t mods;
    std::string row;
  } cases[] = {
      {{}, 0, "mouse 5 button 0 click 0 at 10,20 flags 0"},
      {{0}, 0, "mouse 6 button 0 click 0 at 10,20 flags 0"},
      {{0, 1}, 0, "mouse 6 button 0 click 0 at 10,20 flags 0"},
      {{1}, 0x20000, "mouse 7 button 1 click 0 at 10,20 flags 0x20000"},
      {{2}, 0, "mouse 5 button 0 click 0 at 10,20 flags 0"},
  };
  for (auto& c : cases) {
    sim::clearEventLog();
    hold(c.buttons, c.mods);
    moveTo({10, 20});
    EXPECT_EQ(rows(), std::vector<std::string>{c.row});
    EXPECT_EQ(sim::pointer().x, 10);
  }
}

TEST_F(PostTest, MouseEventsCarryClickStateAndHeldModifiers) {
  hold({}, 0x20000);
  postMouse(plat::kEventLeftMouseDown, {1, 2}, 0, 2, 0);
  postMouse(plat::kEventOtherMouseUp, {1, 2}, 2, 0, 0x100000);
  postMouse(plat::kEventLeftMouseDragged, {3, 4}, 0, 0, 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "mouse 1 button 0 click 2 at 1,2 flags 0x20000",
                        "mouse 26 button 2 click 1 at 1,2 flags 0x120000",  // click state 0 keeps the one it was created with
                        "mouse 6 button 0 click 0 at 3,4 flags 0x20000",
                    }));
}

TEST_F(PostTest, KeyAndFlagsEventsCarryExactlyTheFlagsGiven) {
  hold({}, 0x100000);
  postKey(7, true, 0);
  postKey(7, false, 0x40000);
  postFlagsChanged(56, 0x20000);
  postFlagsChanged(56, 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{"keydown 7 flags 0", "keyup 7 flags 0x40000",
                                              "flagschanged 56 flags 0x20000", "flagschanged 56 flags 0"}));
}

TEST_F(PostTest, EveryPostedEventIsTagged) {
  postKey(0, true, 0);
  postFlagsChanged(55, 0);
  postMouse(plat::kEventRightMouseDown, {0, 0}, 1, 1, 0);
  moveTo({5, 5});
  plat::Event* e = plat::eventCreateScrollWheel2(eventSource, plat::kScrollEventUnitLine, 2, 3, 0, 0);
  ASSERT_TRUE(e);
  post(e);
  plat::eventRelease(e);
  auto log = sim::eventLog();
  ASSERT_EQ(log.size(), 5u);
  for (auto& ev : log) EXPECT_EQ(ev.tag, NUV_EVENT_TAG) << row(ev);
}

TEST_F(PostTest, ButtonNamesAreExact) {
  auto left = buttonTypes("left"), right = buttonTypes("right"), middle = buttonTypes("middle");
  ASSERT_TRUE(left && right && middle);
  EXPECT_EQ(std::tie(left->button, left->down, left->up, left->dragged), std::make_tuple(0u, 1u, 2u, 6u));
  EXPECT_EQ(std::tie(right->button, right->down, right->up, right->dragged), std::make_tuple(1u, 3u, 4u, 7u));
  EXPECT_EQ(std::tie(middle->button, middle->down, middle->up, middle->dragged), std::make_tuple(2u, 25u, 26u, 27u));
  for (const char* bad : {"Left", "center", "", "other"}) EXPECT_FALSE(buttonTypes(bad)) << bad;
}

struct NoEventsTest : SynthesisTest {
  NoEventsTest() : SynthesisTest(json{{"faults", {{"eventCreate", true}}}}) {}
};

TEST_F(NoEventsTest, PrimitivesSkipWhatCannotBeCreated) {
  postKey(0, true, 0);
  postFlagsChanged(55, 0x100000);
  postMouse(plat::kEventLeftMouseDown, {1, 1}, 0, 1, 0);
  moveTo({9, 9});
  EXPECT_TRUE(sim::eventLog().empty());
  EXPECT_EQ(currentCursor().x, 0);
  EXPECT_EQ(currentCursor().y, 0);
}

}  // namespace
