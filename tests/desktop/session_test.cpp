// The desktop session script: its services answer inside, it leaves nothing behind after its
// command ends or after it is killed, and it cuts the framebuffer into two monitors when asked.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/child.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Child;

const std::string kScript = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";

// Live (not yet reaped) processes of a process group.
std::vector<int> processesInGroup(int group) {
  std::vector<int> out;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

// Running, not ended (an ended process may stay a zombie until someone reaps it).
bool alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") Z ") != 0;
}

// Whether the session's processes and its X server's socket went within the time; what is left
// otherwise.
::testing::AssertionResult gone(int group, const std::string& display, std::chrono::milliseconds within) {
  auto socket = "/tmp/.X11-unix/X" + display.substr(1);
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    struct stat st;
    auto left = processesInGroup(group);
    bool socketLeft = ::stat(socket.c_str(), &st) == 0;
    if (left.empty() && !socketLeft) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > deadline) {
      std::string what = socketLeft ? socket + " " : "";
      for (int pid : left) {
        std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
        std::string line;
        std::getline(cmd, line);
        what += std::to_string(pid) + ":" + line + " ";
      }
      return ::testing::AssertionFailure() << "left: " << what;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Runs a shell command line inside a fresh session.
Child session(const std::string& commandLine, std::vector<std::string> options = {}) {
  options.insert(options.end(), {"sh", "-c", commandLine});
  return Child(kScript, options, {{"NUV_DESKTOP_SESSION", std::nullopt}});
}

TEST(DesktopSession, ServicesAnswerAndEverythingStopsTwiceInARow) {
  const std::string probe =
      "echo \"$NUV_DESKTOP_GROUP $DISPLAY\"; "
      "xprop -root _NET_SUPPORTING_WM_CHECK; "
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled; "
      "pactl list short sinks; pactl get-default-sink; exit 3";
  // Each sound server's own line for the null output.
  const struct {
    const char* sound;
    const char* sink;
  } rounds[] = {{"pulseaudio", "nuv\tmodule-null-sink.c\tfloat32le 2ch 48000Hz"},
                {"pipewire", "nuv\tPipeWire\tfloat32le 2ch 48000Hz"}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.sound);
    Child s = session(probe, {"--sound", round.sound});
    auto first = s.readLine(30s);
    ASSERT_TRUE(first) << s.stderrText();
    int group = 0;
    std::string display;
    std::istringstream(*first) >> group >> display;
    ASSERT_GT(group, 1);
    ASSERT_EQ(display.rfind(':', 0), 0u) << *first;
    std::string rest;
    while (auto line = s.readLine(10s)) rest += *line + "\n";
    EXPECT_EQ(s.wait(10s), 3) << "the command's status is the script's";
    EXPECT_NE(rest.find("_NET_SUPPORTING_WM_CHECK(WINDOW): window id"), std::string::npos) << rest;
    EXPECT_NE(rest.find("boolean true"), std::string::npos) << rest;
    EXPECT_NE(rest.find(round.sink), std::string::npos) << rest;
    EXPECT_NE(rest.find("\nnuv\n"), std::string::npos) << "the null sink is the default: " << rest;
    EXPECT_TRUE(gone(group, display, 5s)) << "the desktop outlived the script";
  }
}

TEST(DesktopSession, KillingTheScriptTakesTheDesktopAndTheCommandWithIt) {
  Child s = session("echo \"$NUV_DESKTOP_GROUP $DISPLAY $$\"; exec sleep 600");
  auto first = s.readLine(30s);
  ASSERT_TRUE(first) << s.stderrText();
  int group = 0, command = 0;
  std::string display;
  std::istringstream(*first) >> group >> display >> command;
  ASSERT_GT(group, 1);
  ASSERT_FALSE(processesInGroup(group).empty());
  // What a test runner's time-out does to the script; no trap can run.
  ::kill(s.pid(), SIGKILL);
  s.wait(5s);
  EXPECT_TRUE(gone(group, display, 5s)) << "the desktop outlived the killed script";
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (alive(command) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alive(command)) << "the command outlived the script";
}

TEST(DesktopSession, TwoMonitorsPutTheSecondLeftOfAndAboveThePrimary) {
  Child s = session("xrandr --listmonitors; xdpyinfo | grep dimensions", {"--monitors", "two"});
  std::string out;
  while (auto line = s.readLine(30s)) out += *line + "\n";
  EXPECT_EQ(s.wait(10s), 0) << s.stderrText();
  EXPECT_NE(out.find("Monitors: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("*primary 1920/508x1080/286+1280+400"), std::string::npos) << out;
  EXPECT_NE(out.find("left 1280/338x1024/270+0+0"), std::string::npos) << out;
  EXPECT_NE(out.find("3200x1480 pixels"), std::string::npos) << out;

  Child one = session("xrandr --listmonitors");
  out.clear();
  while (auto line = one.readLine(30s)) out += *line + "\n";
  EXPECT_NE(out.find("Monitors: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("1920/508x1080/286+0+0"), std::string::npos) << out;
}

TEST(DesktopSession, RefusesAnUnknownLayout) {
  Child s(kScript, {"--monitors", "three", "true"});
  EXPECT_EQ(s.wait(10s), 2);
  EXPECT_NE(s.stderrText().find("--monitors takes one or two, not 'three'"), std::string::npos);
}

}  // namespace
