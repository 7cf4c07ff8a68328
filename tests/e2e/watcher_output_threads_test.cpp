// The user-input event against a host that is not reading: the tap sits in the user's event
// path, so it must hand the event over without waiting for the pipe, and the host must still
// read the event before the reply of the action it cancelled.
#include <gtest/gtest.h>

#include <time.h>

#include <thread>

#include "raw_child.h"
#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// The clock the event log's "t" comes from.
double uptime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(UserInput, TheTapDoesNotWaitForAHostThatIsNotReading) {
  constexpr double TAP_LIMIT = 5.0;  // seconds; generous, so a loaded machine does not look like a stall
  auto log = tempPath("events.log");
  RawChild h(HELPER, {.stdoutPipeSize = 4096},
             {{"NUV_SIM_DESKTOP", desktopFile({{"tapTimeout", TAP_LIMIT},
                                               {"displays", {{{"id", 1}, {"frame", {0, 0, 1440, 900}}, {"scale", 2}}}},
                                               {"windows", {{{"id", 1}, {"bounds", {100, 100, 600, 400}},
                                                             {"text", "Quarterly report"}}}}})},
              {"NUV_SIM_EVENT_LOG", log},
              {"NUV_MAC_INPUT_TEST", "1"}});
  ASSERT_TRUE(h.next());  // ready
  h.send({{"id", 1}, {"cmd", "watch"}, {"enabled", true}});
  auto armed = h.next();
  ASSERT_TRUE(armed);
  ASSERT_EQ((*armed)["ok"], true);

  // A screenshot reply far larger than the pipe: its writer stalls until the host reads.
  h.send({{"id", 2}, {"cmd", "screenshot"}});
  h.send({{"id", 3}, {"cmd", "wait"}, {"ms", 10000}});
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (h.unread() < 4096 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(h.unread(), 4096u) << "the pipe never filled";

  const double sent = uptime();
  h.send({{"id", 4}, {"cmd", "test_user_event"}, {"kind", "mouse"}});
  std::optional<double> arrived;
  while (!arrived && uptime() - sent < 3 * TAP_LIMIT) {
    for (auto& e : readJsonLines(log))
      if (e["type"] == 5 && e["tag"] == 0) arrived = e["t"].get<double>();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(arrived) << "the user's move never reached the desktop";
  // Held by the tap, the move would wait out the whole limit.
  EXPECT_LT(*arrived - sent, TAP_LIMIT / 2);

  std::vector<json> lines;
  while (lines.size() < 4) {
    auto line = h.next(10s);
    if (!line) break;
    lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), 4u);
  auto indexOf = [&](auto match) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (match(lines[i])) return int(i);
    return -1;
  };
  int event = indexOf([](const json& l) { return l.value("event", "") == "user_input"; });
  int cancelled = indexOf([](const json& l) { return l.value("id", 0) == 3; });
  int posted = indexOf([](const json& l) { return l.value("id", 0) == 4; });
  EXPECT_EQ(indexOf([](const json& l) { return l.value("id", 0) == 2; }), 0);
  ASSERT_GE(event, 0);
  ASSERT_GE(cancelled, 0);
  EXPECT_LT(event, cancelled);
  EXPECT_LT(event, posted);
  EXPECT_EQ(lines[size_t(cancelled)]["error"], "cancelled: user input");
  h.closeStdin();
  EXPECT_EQ(h.exitStatus(), 0);
}

}  // namespace
