// desktop-session: --monitors two
// Displays from RandR with a second monitor left of and above the primary, and screenshots taken
// from the display that holds a rectangle's centre.
#include <regex>

#include "eyes_support.h"

namespace {

using namespace eyes_test;

const Rgb BLUE{0x20, 0x60, 0xc0};

// The RandR output the primary monitor shows on, and the atom naming the monitor without one.
unsigned long primaryOutput() {
  std::smatch m;
  std::string verbose = commandOutput("xrandr --verbose");
  return std::regex_search(verbose, m, std::regex("Identifier: (0x[0-9a-f]+)")) ? std::stoul(m[1], nullptr, 16) : 0;
}
unsigned long atomOf(const std::string& name) { return std::stoul("0" + commandOutput("xlsatoms -name " + name + " | cut -f1")); }

TEST(Displays, ComeFromTheMonitorsWithThePrimaryAsMainAndNegativeOriginsLeftAndAbove) {
  Helper helper;
  ASSERT_TRUE(helper.ready()) << helper.stderrText();
  ASSERT_NE(commandOutput("xrandr --listmonitors").find("left 1280/"), std::string::npos) << "the session's second monitor";
  json displays = helper.ask({{"cmd", "displays"}})["displays"];
  ASSERT_EQ(displays.size(), 2u) << displays.dump();
  EXPECT_EQ(displays[0], json({{"id", primaryOutput()}, {"bounds", {{"x", 0.0}, {"y", 0.0}, {"w", 1920.0}, {"h", 1080.0}}},
                               {"scale", 1.0}, {"main", true}}));
  EXPECT_EQ(displays[1], json({{"id", atomOf("left")}, {"bounds", {{"x", -1280.0}, {"y", -400.0}, {"w", 1280.0}, {"h", 1024.0}}},
                               {"scale", 1.0}, {"main", false}}));
}

TEST(Displays, AScreenshotComesFromTheDisplayHoldingTheRectanglesCentreClippedToIt) {
  Helper helper;
  ASSERT_TRUE(helper.ready()) << helper.stderrText();
  json displays = helper.ask({{"cmd", "displays"}})["displays"];
  ASSERT_EQ(displays.size(), 2u);
  int64_t mainId = displays[0]["id"], leftId = displays[1]["id"];

  // A window across the two monitors (root pixels: the left monitor is 0..1280, the primary starts there).
  Window across({"--title", "Across", "--background", "#2060c0", "--geometry", "800x300+900+500"});
  ASSERT_TRUE(across.up());
  // The window manager keeps a new window on one monitor; moved afterwards it stays across.
  ASSERT_EQ(std::system(("wmctrl -i -r " + std::to_string(across.id) + " -e 0,900,500,-1,-1").c_str()), 0);
  json b;
  ASSERT_TRUE(eventually([&] {
    b = helper.ask({{"cmd", "window"}, {"windowId", across.id}})["window"]["bounds"];
    return b.is_object() && b["x"].get<double>() < -100 && b["x"].get<double>() + b["w"].get<double>() > 100;
  })) << b.dump();
  double top = b["y"].get<double>() + 60;  // inside the client area, below the title bar

  struct Case {
    const char* what;
    json request;
    int64_t display;
    json rect;
    double blueX;  // a global x inside the window on the captured display
  };
  double x0 = b["x"].get<double>();
  std::vector<Case> cases = {
      {"centre on the left monitor", {{"rect", {{"x", -700}, {"y", top - 50}, {"w", 800}, {"h", 200}}}}, leftId,
       {{"x", -700.0}, {"y", top - 50}, {"w", 700.0}, {"h", 200.0}}, x0 + 40},
      {"centre on the primary", {{"rect", {{"x", -300}, {"y", top - 50}, {"w", 800}, {"h", 200}}}}, mainId,
       {{"x", 0.0}, {"y", top - 50}, {"w", 500.0}, {"h", 200.0}}, 60},
      {"the display named wins over the centre", {{"displayId", leftId}, {"rect", {{"x", -300}, {"y", top - 50}, {"w", 800}, {"h", 200}}}},
       leftId, {{"x", -300.0}, {"y", top - 50}, {"w", 300.0}, {"h", 200.0}}, -60},
  };
  for (auto& c : cases) {
    json request = c.request;
    request["cmd"] = "screenshot";
    request["cursor"] = false;
    json reply = helper.ask(request);
    ASSERT_EQ(reply["ok"], true) << c.what << ": " << reply.dump();
    EXPECT_EQ(reply["displayId"], c.display) << c.what;
    EXPECT_EQ(reply["rect"], c.rect) << c.what;
    Picture p = decode(reply);
    EXPECT_EQ(p.width, c.rect["w"].get<int>()) << c.what;
    Rgb seen = p.at(int(c.blueX - c.rect["x"].get<double>()), 50);
    EXPECT_TRUE(near(seen, BLUE)) << c.what << ": " << describe(seen);
  }

  // The whole left display, from its own corner.
  json whole = helper.ask({{"cmd", "screenshot"}, {"displayId", leftId}, {"cursor", false}});
  EXPECT_EQ(whole["rect"], json({{"x", -1280.0}, {"y", -400.0}, {"w", 1280.0}, {"h", 1024.0}}));
  Picture p = decode(whole);
  EXPECT_EQ(p.height, 1024);
  EXPECT_TRUE(near(p.at(int(x0 + 40 + 1280), int(top + 400)), BLUE));
}

}  // namespace
