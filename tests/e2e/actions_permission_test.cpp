// Actions through the real helper on a desktop where this process may not post events (a Mac
// without the Accessibility grant): each is refused instead of being answered as done, and
// nothing reaches the desktop; once the grant is there, actions post again.
#include <gtest/gtest.h>

#include "actions_support.h"

using namespace testing_support;

namespace {

const std::string HELPER = binPath("nuv-mac-input");
const std::string REFUSED = "refused: this process may not post events (grant Accessibility)";

TEST(ActionsWithoutPostAccess, AreRefusedAndPostNothingUntilGranted) {
  auto log = tempPath("events.log");
  auto desk = desktopFile({{"permissions", {{"postEvent", false}, {"requestGrantsPostEvent", true}}}});
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", desk}, {"NUV_SIM_EVENT_LOG", log}});
  auto ready = h.eventNamed("ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["postEventAccess"], false);
  const json actions[] = {
      {{"cmd", "move"}, {"x", 7}, {"y", 8}},
      {{"cmd", "click"}, {"x", 100}, {"y", 200}},
      {{"cmd", "drag"}, {"from", {0, 0}}, {"to", {100, 0}}, {"durationMs", 10}},
      {{"cmd", "scroll"}, {"x", 5}, {"y", 5}, {"dy", -1}},
      {{"cmd", "key"}, {"key", "a"}},
      {{"cmd", "key_down"}, {"key", "shift"}},
      {{"cmd", "key_up"}, {"key", "shift"}},
      {{"cmd", "hold"}, {"key", "a"}, {"ms", 50}},
      {{"cmd", "type"}, {"text", "hi"}},
  };
  int id = 0;
  for (auto request : actions) {
    request["id"] = ++id;
    h.send(request);
    auto r = h.replyFor(id);
    ASSERT_TRUE(r) << request;
    EXPECT_EQ((*r)["ok"], false) << request;
    EXPECT_EQ((*r).value("error", ""), REFUSED) << request;
    EXPECT_TRUE((*r)["at"].is_number()) << request;
    EXPECT_FALSE(r->contains("ms")) << request;
  }
  // Waiting posts nothing, so it is not refused.
  h.send({{"id", ++id}, {"cmd", "wait"}, {"ms", 1}});
  auto waited = h.replyFor(id);
  ASSERT_TRUE(waited);
  EXPECT_EQ((*waited)["ok"], true);
  EXPECT_TRUE(logLines(log).empty());

  // The request grants access (as the system's prompt would): the next action is posted.
  h.send({{"id", ++id}, {"cmd", "permissions"}, {"prompt", true}});
  auto granted = h.replyFor(id);
  ASSERT_TRUE(granted);
  EXPECT_EQ((*granted)["postEventAccess"], true);
  h.send({{"id", ++id}, {"cmd", "click"}, {"x", 30}, {"y", 40}});
  auto clicked = h.replyFor(id);
  ASSERT_TRUE(clicked);
  EXPECT_EQ((*clicked)["ok"], true) << *clicked;
  EXPECT_TRUE(logShows(log, [](const json& e) { return e["type"] == 1 && e["x"] == 30 && e["y"] == 40; }));
  h.closeStdin();
  EXPECT_EQ(h.wait(), 0);
}

}  // namespace
