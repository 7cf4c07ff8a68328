// Nothing stays held: every way the host or the user can stop the helper, during every kind
// of action that holds input, leaves the desktop with no key, button or modifier down.
#include <signal.h>

#include <gtest/gtest.h>

#include "actions_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

struct Scenario {
  const char* name;
  std::vector<json> requests;
  std::function<bool(const json&)> holding;  // the log line that shows the input is down
};

const Scenario SCENARIOS[] = {
    {"key_down",
     {{{"id", 1}, {"cmd", "key_down"}, {"key", "a"}}, {{"id", 2}, {"cmd", "key_down"}, {"key", "shift"}}},
     [](const json& e) { return e["type"] == 12 && e["flags"] != 0; }},
    {"half-done drag",
     {{{"id", 1}, {"cmd", "drag"}, {"from", {10, 10}}, {"to", {400, 300}}, {"durationMs", 3000},
       {"modifiers", {"alt"}}}},
     [](const json& e) { return e["type"] == 6 && e["x"].get<double>() > 20; }},
    {"hold", {{{"id", 1}, {"cmd", "hold"}, {"key", "x"}, {"ms", 3000}}},
     [](const json& e) { return e["type"] == 10 && e["key"] == 7; }},
    {"mouse_down, then a move with it held",
     {{{"id", 1}, {"cmd", "mouse_down"}, {"x", 30}, {"y", 40}, {"button", "right"}},
      {{"id", 2}, {"cmd", "mouse_down"}, {"button", "middle"}},
      {{"id", 3}, {"cmd", "move"}, {"x", 90}, {"y", 40}}},
     [](const json& e) { return e["type"] == 7 && e["x"].get<double>() > 80; }},
    {"click with modifiers",
     {{{"id", 1}, {"cmd", "click"}, {"x", 50}, {"y", 60}, {"count", 3}, {"modifiers", {"cmd", "ctrl"}}}},
     [](const json& e) { return e["type"] == 1; }},
};

enum class Stop { EndOfInput, ClosedOutput, BothClosed, Cancel, ReleaseAll, UserInput, Terminate, Interrupt, HangUp };
const std::pair<Stop, const char*> STOPS[] = {
    {Stop::EndOfInput, "end of input"}, {Stop::ClosedOutput, "closed output"}, {Stop::BothClosed, "both pipes closed"},
    {Stop::Cancel, "cancel"},           {Stop::ReleaseAll, "release_all"},     {Stop::UserInput, "user input"},
    {Stop::Terminate, "SIGTERM"},       {Stop::Interrupt, "SIGINT"},           {Stop::HangUp, "SIGHUP"},
};

TEST(NothingLeftHeld, EveryStopDuringEveryHoldingAction) {
  for (auto& scenario : SCENARIOS) {
    for (auto& [stop, stopName] : STOPS) {
      SCOPED_TRACE(std::string(scenario.name) + " / " + stopName);
      auto log = tempPath("events.log");
      Child h(HELPER, {}, {{"NUV_SIM_EVENT_LOG", log}, {"NUV_MAC_INPUT_TEST", "1"}});
      ASSERT_TRUE(h.eventNamed("ready"));
      if (stop == Stop::UserInput) {
        h.send({{"id", 50}, {"cmd", "watch"}, {"enabled", true}});
        ASSERT_EQ((*h.replyFor(50))["mode"], "tap");
      }
      for (auto& r : scenario.requests) h.send(r);
      ASSERT_TRUE(logShows(log, scenario.holding));
      switch (stop) {
        case Stop::EndOfInput:
          h.closeStdin();
          EXPECT_EQ(h.wait(), 0);
          break;
        case Stop::ClosedOutput:
          h.closeStdout();
          h.send({{"id", 60}, {"cmd", "ping"}});
          EXPECT_EQ(h.wait(), 0);
          break;
        case Stop::BothClosed:
          // As when the host dies: the reader meets the end while the action's reply fails.
          h.closeStdout();
          h.closeStdin();
          EXPECT_EQ(h.wait(), 0);
          break;
        case Stop::Cancel:
        case Stop::ReleaseAll: {
          h.send({{"id", 60}, {"cmd", stop == Stop::Cancel ? "cancel" : "release_all"}});
          auto r = h.replyFor(60);
          ASSERT_TRUE(r);
          EXPECT_EQ((*r)["ok"], true);
          break;
        }
        case Stop::Terminate:
        case Stop::Interrupt:
        case Stop::HangUp: {
          // The helper lets go of everything, then ends by the signal it was sent.
          const int sig = stop == Stop::Terminate ? SIGTERM : stop == Stop::Interrupt ? SIGINT : SIGHUP;
          ::kill(h.pid(), sig);
          EXPECT_EQ(h.wait(), 128 + sig);
          break;
        }
        case Stop::UserInput: {
          h.send({{"id", 60}, {"cmd", "test_user_event"}, {"kind", "key"}});
          ASSERT_TRUE(h.eventNamed("user_input"));
          // Queued behind the release the interruption queued: refused, and by then released.
          h.send({{"id", 61}, {"cmd", "wait"}, {"ms", 0}});
          auto r = h.replyFor(61);
          ASSERT_TRUE(r);
          EXPECT_EQ((*r)["error"], "cancelled: user input (actions refused until the watcher is re-armed)");
          break;
        }
      }
      Held held = heldAfter(logLines(log));
      EXPECT_TRUE(held.empty()) << held.text();
    }
  }
}

}  // namespace
