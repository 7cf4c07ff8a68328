// Both programs choose their backend at start: a backend that cannot start, or a name nobody
// knows, is said on standard error with the program's own exit status, and nothing is answered.
#include <gtest/gtest.h>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The environment of a case on top of one where the simulation would answer if it were chosen.
Env environment(const Env& overrides) {
  Env env = {{"NUV_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
             {"XDG_SESSION_TYPE", std::nullopt}, {"NUV_SIM_DESKTOP", std::nullopt}};
  for (auto& [k, v] : overrides) env[k] = v;
  return env;
}

const std::string WAYLAND_REFUSAL =
    "this is a Wayland session, where only X clients can be driven; set NUV_PLATFORM=x11 to use them";

struct Case {
  const char* name;
  Env env;
  std::string message;
} const CASES[] = {
    {"an unknown name", {{"NUV_PLATFORM", "bogus"}, {"DISPLAY", ":987"}}, "unknown NUV_PLATFORM \"bogus\" (sim, x11 or mac)"},
    {"names are exact", {{"NUV_PLATFORM", "X11"}}, "unknown NUV_PLATFORM \"X11\" (sim, x11 or mac)"},
    {"the real backend without a display", {}, "DISPLAY is not set"},
    {"x11 without a display", {{"NUV_PLATFORM", "x11"}}, "DISPLAY is not set"},
    {"x11 with an empty display", {{"NUV_PLATFORM", "x11"}, {"DISPLAY", ""}}, "DISPLAY is not set"},
    {"a display nobody serves", {{"DISPLAY", ":987"}}, "cannot open display :987"},
    {"a Wayland session", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":987"}}, WAYLAND_REFUSAL},
    {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":987"}}, WAYLAND_REFUSAL},
    // Named, X11 is tried under Wayland too (XWayland serves X clients).
    {"x11 named in a Wayland session", {{"NUV_PLATFORM", "x11"}, {"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":987"}},
     "cannot open display :987"},
};

TEST(BackendChoice, NuvMacInputSaysWhyOnStandardErrorAndExitsWithTwo) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Child h(binPath("nuv-mac-input"), {}, environment(c.env));
    h.send({{"id", 1}, {"cmd", "ping"}});
    EXPECT_EQ(h.wait(10s), 2);
    EXPECT_EQ(h.stderrText(), "nuv-mac-input: " + c.message + "\n");
    EXPECT_EQ(h.readLine(200ms), std::nullopt) << "answered without a backend";
  }
}

TEST(BackendChoice, NuvAudioTapSaysWhyInItsErrorLineAndExitsWithOne) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Child t(binPath("nuv-audio-tap"), {}, environment(c.env));
    EXPECT_EQ(t.wait(10s), 1);
    json line = json::parse(t.stderrText(), nullptr, false);
    EXPECT_EQ(line, (json{{"event", "error"}, {"message", c.message}})) << t.stderrText();
    EXPECT_EQ(t.readBytes(1, 200ms), "") << "audio without a backend";
  }
}

// The same harness sees answers when the simulation is asked for by name.
TEST(BackendChoice, TheSimulationOnlyWhenNamed) {
  Child h(binPath("nuv-mac-input"), {}, environment({{"NUV_PLATFORM", "sim"}}));
  h.send({{"id", 1}, {"cmd", "ping"}});
  auto reply = h.replyFor(1);
  ASSERT_TRUE(reply) << h.stderrText();
  EXPECT_EQ((*reply)["ok"], true);
  h.closeStdin();
  EXPECT_EQ(h.wait(10s), 0);
}

}  // namespace
