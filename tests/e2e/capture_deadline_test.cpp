// A capture service that never answers: each program gives up on the wait after 10 s with its
// own failure, and the input helper keeps answering meanwhile.
#include <gtest/gtest.h>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string NO_ANSWER = "the capture service did not answer in 10 s";
// The wait's own 10 s, and room for a loaded machine.
constexpr auto WITHIN = 40s;

json silent(const char* operation) {
  return {{"displays", {{{"id", 1}, {"frame", {0, 0, 200, 100}}}}},
          {"apps", {{{"pid", 11}, {"bundleId", "com.example.music"}}}},
          {"faults", {{"noAnswer", {operation}}}}};
}

std::unique_ptr<Child> start(const std::string& program, const json& description) {
  return std::make_unique<Child>(binPath(program), std::vector<std::string>{},
                                 std::map<std::string, std::optional<std::string>>{
                                     {"NUV_SIM_DESKTOP", desktopFile(description)}});
}

TEST(CaptureDeadline, EveryWaitEndsWithItsOwnFailure) {
  struct Shot {
    const char* silent;
    std::unique_ptr<Child> helper;
  } shots[] = {{"shareableContent", nullptr}, {"capture", nullptr}};
  struct Tap {
    const char* silent;
    std::string message;
    std::unique_ptr<Child> tap;
  } taps[] = {
      {"shareableContent", "shareable content unavailable (screen recording permission?): " + NO_ANSWER, nullptr},
      {"startCapture", "could not start audio capture: " + NO_ANSWER, nullptr},
  };
  // All at once, so the whole test takes one deadline.
  auto began = std::chrono::steady_clock::now();
  for (auto& s : shots) {
    s.helper = start("nuv-mac-input", silent(s.silent));
    ASSERT_TRUE(s.helper->eventNamed("ready"));
    s.helper->send({{"id", 1}, {"cmd", "screenshot"}});
  }
  for (auto& t : taps) t.tap = start("nuv-audio-tap", silent(t.silent));

  for (auto& s : shots) {
    SCOPED_TRACE(s.silent);
    // The request waits on a task of its own: the reader still answers.
    s.helper->send({{"id", 2}, {"cmd", "ping"}});
    EXPECT_EQ(s.helper->replyFor(2).value_or(json())["ok"], true);
    EXPECT_EQ(s.helper->replyFor(1, WITHIN).value_or(json()),
              json({{"id", 1}, {"ok", false}, {"error", "screenshot failed: " + NO_ANSWER}}));
    s.helper->closeStdin();
    EXPECT_EQ(s.helper->wait(), 0);
  }
  for (auto& t : taps) {
    SCOPED_TRACE(t.silent);
    EXPECT_EQ(t.tap->wait(WITHIN), 1);
    EXPECT_EQ(t.tap->stderrText(), json({{"event", "error"}, {"message", t.message}}).dump() + "\n");
    EXPECT_EQ(t.tap->readBytes(1, 1s), "");
  }
  // Nobody gave up early.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 10s);
}

}  // namespace
