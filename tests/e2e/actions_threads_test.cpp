// Actions through the real helper: the events a session posts, and a user interruption with
// its lock-out, refusal and re-arming.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>

#include "actions_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

size_t watchThreads(pid_t pid) {
  size_t n = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::ifstream comm(dir + "/" + e->d_name + "/comm");
      std::string line;
      if (std::getline(comm, line) && line == "nuv.mac-input.w") ++n;
    }
    ::closedir(d);
  }
  return n;
}

std::set<std::string> keysOf(const json& r) {
  std::set<std::string> k;
  for (auto& [key, v] : r.items()) k.insert(key);
  return k;
}

TEST(Actions, ASessionPostsExactlyTheseEvents) {
  auto log = tempPath("events.log");
  Child h(HELPER, {}, {{"NUV_SIM_EVENT_LOG", log}});
  ASSERT_TRUE(h.eventNamed("ready"));
  const json requests[] = {
      {{"id", 1}, {"cmd", "click"}, {"x", 100}, {"y", 200}, {"count", 2}},
      {{"id", 2}, {"cmd", "drag"}, {"from", {0, 0}}, {"to", {100, 0}}, {"durationMs", 10}},
      {{"id", 3}, {"cmd", "type"}, {"text", "hi \xF0\x9F\x91\x8B\n"}},
      {{"id", 4}, {"cmd", "key"}, {"key", "t"}, {"modifiers", {"cmd"}}},
      {{"id", 5}, {"cmd", "scroll"}, {"x", 5}, {"y", 5}, {"dy", -1}},
      {{"id", 6}, {"cmd", "move"}, {"x", 7}, {"y", 8}},
      {{"id", 7}, {"cmd", "cursor"}},
  };
  for (auto& r : requests) h.send(r);
  for (int id = 1; id <= 6; ++id) {
    auto r = h.replyFor(id);
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(keysOf(*r), (std::set<std::string>{"id", "ok", "ms"})) << *r;
  }
  std::vector<std::string> rows;
  for (auto& e : logLines(log)) {
    rows.push_back(row(e));
    EXPECT_NE(e["tag"], 0) << e;
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "mouse 5 button 0 click 0 at 100,200 flags 0",
                      "mouse 1 button 0 click 1 at 100,200 flags 0",
                      "mouse 2 button 0 click 1 at 100,200 flags 0",
                      "mouse 1 button 0 click 2 at 100,200 flags 0",
                      "mouse 2 button 0 click 2 at 100,200 flags 0",
                      "mouse 5 button 0 click 0 at 0,0 flags 0",
                      "mouse 1 button 0 click 1 at 0,0 flags 0",
                      "mouse 6 button 0 click 0 at 33.3333,0 flags 0",
                      "mouse 6 button 0 click 0 at 66.6667,0 flags 0",
                      "mouse 6 button 0 click 0 at 100,0 flags 0",
                      "mouse 2 button 0 click 1 at 100,0 flags 0",
                      "keydown 0 \"h\" flags 0",
                      "keyup 0 \"h\" flags 0",
                      "keydown 0 \"i\" flags 0",
                      "keyup 0 \"i\" flags 0",
                      "keydown 0 \" \" flags 0",
                      "keyup 0 \" \" flags 0",
                      "keydown 0 \"\xF0\x9F\x91\x8B\" flags 0",
                      "keyup 0 \"\xF0\x9F\x91\x8B\" flags 0",
                      "keydown 36 flags 0",
                      "keyup 36 flags 0",
                      "flagschanged 55 flags 0x100000",
                      "keydown 17 flags 0x100000",
                      "keyup 17 flags 0x100000",
                      "flagschanged 55 flags 0",
                      "mouse 5 button 0 click 0 at 5,5 flags 0",
                      "scroll -3,0 at 5,5 flags 0",
                      "mouse 5 button 0 click 0 at 7,8 flags 0",
                  }));
  auto cursor = h.replyFor(7);
  ASSERT_TRUE(cursor);
  // "cursor" is answered on the reader thread, possibly before the queued move ran.
  EXPECT_TRUE((*cursor)["x"].is_number() && (*cursor)["y"].is_number());
  h.send({{"id", 8}, {"cmd", "cursor"}});
  EXPECT_EQ(*h.replyFor(8), (json{{"id", 8}, {"ok", true}, {"x", 7.0}, {"y", 8.0}}));
}

TEST(Actions, UserInterruptionLocksOutUntilReArmed) {
  auto log = tempPath("events.log");
  Child h(HELPER, {}, {{"NUV_SIM_EVENT_LOG", log}, {"NUV_MAC_INPUT_TEST", "1"}});
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "watch"}, {"enabled", true}});
  h.send({{"id", 2}, {"cmd", "watch"}, {"enabled", 1}});
  EXPECT_EQ(*h.replyFor(1), (json{{"id", 1}, {"ok", true}, {"mode", "tap"}}));
  EXPECT_EQ(*h.replyFor(2), (json{{"id", 2}, {"ok", true}, {"mode", "tap"}}));
  EXPECT_EQ(watchThreads(h.pid()), 1u);

  h.send({{"id", 3}, {"cmd", "wait"}, {"ms", 10000}});
  h.send({{"id", 4}, {"cmd", "click"}, {"x", 10}, {"y", 10}});
  std::this_thread::sleep_for(200ms);
  h.send({{"id", 5}, {"cmd", "test_user_event"}, {"kind", "mouse"}});
  auto input = h.eventNamed("user_input");
  ASSERT_TRUE(input);
  EXPECT_EQ((*input)["kind"], "mouse");
  EXPECT_EQ((*input)["source"], "5");
  auto waited = h.replyFor(3), refused = h.replyFor(4), posted = h.replyFor(5);
  ASSERT_TRUE(waited && refused && posted);
  EXPECT_EQ((*waited)["error"], "cancelled: user input");
  EXPECT_EQ(keysOf(*waited), (std::set<std::string>{"id", "ok", "error", "at", "ms"}));
  EXPECT_LT((*waited)["ms"].get<int>(), 2000);
  EXPECT_GE((*waited)["at"].get<double>(), (*input)["at"].get<double>());
  const std::string LOCKED = "cancelled: user input (actions refused until the watcher is re-armed)";
  EXPECT_EQ((*refused)["error"], LOCKED);
  EXPECT_EQ(keysOf(*refused), (std::set<std::string>{"id", "ok", "error", "at"}));
  EXPECT_EQ(keysOf(*posted), (std::set<std::string>{"id", "ok", "at"}));

  // Interrupted already: a second user event is not reported again.
  h.send({{"id", 6}, {"cmd", "test_user_event"}, {"kind", "key"}});
  ASSERT_TRUE(h.replyFor(6));
  EXPECT_FALSE(h.eventNamed("user_input", 300ms));

  // Disarming keeps the lock-out; only arming lifts it.
  h.send({{"id", 7}, {"cmd", "watch"}, {"enabled", false}});
  h.send({{"id", 8}, {"cmd", "click"}, {"x", 10}, {"y", 10}});
  EXPECT_EQ((*h.replyFor(8))["error"], LOCKED);
  h.send({{"id", 9}, {"cmd", "watch"}, {"enabled", true}});
  h.send({{"id", 10}, {"cmd", "click"}, {"x", 10}, {"y", 10}});
  EXPECT_EQ((*h.replyFor(9))["mode"], "tap");
  EXPECT_EQ((*h.replyFor(10))["ok"], true);
  EXPECT_EQ(watchThreads(h.pid()), 1u);

  // The refused clicks posted nothing: one press, from the click after re-arming.
  size_t presses = 0;
  for (auto& e : logLines(log)) presses += e["type"] == 1;
  EXPECT_EQ(presses, 1u);

  // Re-armed: the next user event is reported again.
  h.send({{"id", 11}, {"cmd", "test_user_event"}});
  auto again = h.eventNamed("user_input");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["kind"], "key");
  EXPECT_EQ((*again)["source"], "10");
}

TEST(Actions, ArgumentErrorsCarryAtAndMsAndPostNothing) {
  auto log = tempPath("events.log");
  Child h(HELPER, {}, {{"NUV_SIM_EVENT_LOG", log}});
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "click"}, {"x", 1}, {"y", 1}, {"button", "Left"}});
  h.send({{"id", 2}, {"cmd", "type"}, {"text", std::string(201, 'a')}});
  h.send({{"id", 3}, {"cmd", "key"}, {"key", "a"}, {"modifiers", {"cmd", "meta"}}});
  const char* errors[] = {"unknown button Left", "text too long (at most 200 characters per type)",
                          "unknown modifier in [\"cmd\", \"meta\"]"};
  for (int id = 1; id <= 3; ++id) {
    auto r = h.replyFor(id);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["error"], errors[id - 1]);
    EXPECT_EQ(keysOf(*r), (std::set<std::string>{"id", "ok", "error", "at", "ms"}));
  }
  EXPECT_TRUE(logLines(log).empty());
}

}  // namespace

// Our additions: a button pressed and released on its own (refused while locked out, like every
// action), and a window brought to the front.
TEST(Actions, MouseDownUpAndFocusWindow) {
  auto log = tempPath("events.log");
  Child h(HELPER, {}, {{"NUV_SIM_EVENT_LOG", log}, {"NUV_MAC_INPUT_TEST", "1"}});
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "mouse_down"}, {"x", 30}, {"y", 40}});
  h.send({{"id", 2}, {"cmd", "move"}, {"x", 70}, {"y", 40}});
  h.send({{"id", 3}, {"cmd", "mouse_up"}});
  h.send({{"id", 4}, {"cmd", "mouse_down"}, {"x", 30}});
  h.send({{"id", 5}, {"cmd", "mouse_up"}, {"button", "Left"}});
  for (int id = 1; id <= 3; ++id) EXPECT_EQ((*h.replyFor(id))["ok"], true) << id;
  EXPECT_EQ((*h.replyFor(4))["error"], "missing or invalid coordinates");
  EXPECT_EQ((*h.replyFor(5))["error"], "unknown button Left");
  std::vector<std::string> posted;
  for (auto& e : logLines(log))
    if (e["type"] != 5) posted.push_back(row(e));
  EXPECT_EQ(posted, (std::vector<std::string>{"mouse 1 button 0 click 1 at 30,40 flags 0",
                                              "mouse 6 button 0 click 0 at 70,40 flags 0",
                                              "mouse 2 button 0 click 1 at 70,40 flags 0"}));

  h.send({{"id", 6}, {"cmd", "windows"}});
  auto windows = (*h.replyFor(6))["windows"];
  ASSERT_GE(windows.size(), 2u);
  const json back = windows[windows.size() - 1];
  h.send({{"id", 7}, {"cmd", "focus_window"}, {"windowId", back["id"]}});
  EXPECT_EQ((*h.replyFor(7))["ok"], true);
  h.send({{"id", 8}, {"cmd", "frontmost"}});
  EXPECT_EQ((*h.replyFor(8))["pid"], back["pid"]);
  h.send({{"id", 9}, {"cmd", "windows"}});
  EXPECT_EQ((*h.replyFor(9))["windows"][0]["id"], back["id"]);
  h.send({{"id", 10}, {"cmd", "focus_window"}, {"windowId", 999999}});
  h.send({{"id", 11}, {"cmd", "focus_window"}});
  EXPECT_EQ((*h.replyFor(10))["error"], "focus_window failed: no window 999999 on screen");
  EXPECT_EQ((*h.replyFor(11))["error"], "missing windowId");

  h.send({{"id", 12}, {"cmd", "watch"}, {"enabled", true}});
  ASSERT_TRUE(h.replyFor(12));
  h.send({{"id", 13}, {"cmd", "test_user_event"}});
  ASSERT_TRUE(h.eventNamed("user_input"));
  h.send({{"id", 14}, {"cmd", "mouse_down"}});
  h.send({{"id", 15}, {"cmd", "focus_window"}, {"windowId", windows[0]["id"]}});
  for (int id : {14, 15})
    EXPECT_EQ((*h.replyFor(id))["error"], "cancelled: user input (actions refused until the watcher is re-armed)") << id;
}
