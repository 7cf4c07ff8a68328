// Screenshots of the real screen: an excluded application is left out for real (the window
// beneath shows where it was), the pointer is drawn only when asked for, and the output size is
// the one asked for.
#include "eyes_support.h"

namespace {

using namespace eyes_test;

const Rgb BLUE{0x20, 0x60, 0xc0}, RED{0xe0, 0x30, 0x20};

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper first: windows made after it started always have their own contents.
    ASSERT_TRUE(helper.ready()) << helper.stderrText();
    beneath = std::make_unique<Window>(std::vector<std::string>{"--title", "Beneath", "--background", "#2060c0",
                                                                "--geometry", "600x400+200+150"});
    ASSERT_TRUE(beneath->up());
    ASSERT_TRUE(onTopOf(beneath->id));
    above = std::make_unique<Window>(std::vector<std::string>{"--title", "Above", "--background", "#e03020",
                                                              "--geometry", "400x300+500+300"});
    ASSERT_TRUE(above->up());
    ASSERT_TRUE(onTopOf(above->id));
  }
  // Whether `id` is the front window with its frame settled.
  bool onTopOf(unsigned long id) {
    return eventually([&] {
      json list = helper.ask({{"cmd", "windows"}})["windows"];
      return !list.empty() && list[0]["id"] == id;
    });
  }
  json bounds(unsigned long id) { return helper.ask({{"cmd", "window"}, {"windowId", id}})["window"]["bounds"]; }
  json shot(json request) {
    request["cmd"] = "screenshot";
    json reply = helper.ask(request);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply;
  }
  Helper helper;
  std::unique_ptr<Window> beneath, above;
};

TEST_F(Capture, AnExcludedApplicationLeavesWhatIsBeneathItVisible) {
  json a = bounds(above->id), b = bounds(beneath->id);
  json area = {{"x", 150}, {"y", 100}, {"w", 900}, {"h", 700}};
  // Points inside the upper window's client area: one over the lower window, one over nothing.
  int overX = a["x"].get<int>() + 40, overY = a["y"].get<int>() + 60;
  int clearX = a["x"].get<int>() + a["w"].get<int>() - 30, clearY = a["y"].get<int>() + a["h"].get<int>() - 30;
  ASSERT_LT(overX, b["x"].get<int>() + b["w"].get<int>());
  ASSERT_GT(clearY, b["y"].get<int>() + b["h"].get<int>());
  auto pixel = [&](const Picture& p, int x, int y) { return p.at(x - 150, y - 100); };

  Picture plain = decode(shot({{"rect", area}, {"cursor", false}}));
  EXPECT_TRUE(near(pixel(plain, overX, overY), RED)) << describe(pixel(plain, overX, overY));

  for (json pids : {json::array({above->pid}), json::array({above->pid, 999999})}) {
    Picture without = decode(shot({{"rect", area}, {"cursor", false}, {"excludePids", pids}}));
    ASSERT_EQ(without.width, 900);
    EXPECT_TRUE(near(pixel(without, overX, overY), BLUE)) << describe(pixel(without, overX, overY)) << " with " << pids;
    // Where nothing is beneath, the desktop shows: no trace of the excluded window.
    EXPECT_FALSE(near(pixel(without, clearX, clearY), RED, 80)) << describe(pixel(without, clearX, clearY));
    EXPECT_TRUE(near(pixel(without, clearX, clearY), pixel(plain, 160, 110))) << "the bare desktop";
    // Elsewhere the picture is the screen's.
    EXPECT_TRUE(near(pixel(without, b["x"].get<int>() + 30, b["y"].get<int>() + 60), BLUE));
  }
  // A process that has no window changes nothing.
  Picture unrelated = decode(shot({{"rect", area}, {"cursor", false}, {"excludePids", {int(::getpid())}}}));
  EXPECT_TRUE(near(pixel(unrelated, overX, overY), RED));
}

TEST_F(Capture, ThePointerIsDrawnOnlyWhenAskedForAndOnlyWhereItIs) {
  json a = bounds(above->id);
  int px = a["x"].get<int>() + 200, py = a["y"].get<int>() + 150;  // over the flat red client area
  ASSERT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(px) + " " + std::to_string(py)).c_str()), 0);
  json area = {{"x", px - 150}, {"y", py - 120}, {"w", 300}, {"h", 240}};
  Picture with = decode(shot({{"rect", area}, {"cursor", true}}));
  Picture without = decode(shot({{"rect", area}}) /* default: with */);
  Picture none = decode(shot({{"rect", area}, {"cursor", false}}));
  ASSERT_EQ(with.width, 300);
  ASSERT_EQ(none.width, 300);

  int differing = 0, outside = 0;
  for (int y = 0; y < with.height; ++y)
    for (int x = 0; x < with.width; ++x)
      if (!near(with.at(x, y), none.at(x, y), 60)) {
        ++differing;
        // The pointer's image lies right of and below its hot spot, a few dozen pixels at most;
        // JPEG blurs it by a block.
        if (x < 150 - 16 || x > 150 + 64 || y < 120 - 16 || y > 120 + 64) ++outside;
      }
  EXPECT_GT(differing, 20) << "the pointer is in the picture";
  EXPECT_EQ(outside, 0) << "and nothing else differs";
  EXPECT_TRUE(near(none.at(150, 120), RED)) << "no pointer: the window shows";
  int same = 0;
  for (int y = 0; y < with.height; ++y)
    for (int x = 0; x < with.width; ++x) same += near(with.at(x, y), without.at(x, y), 60);
  EXPECT_EQ(same, with.width * with.height) << "the pointer is drawn by default";
}

TEST_F(Capture, TheOutputHasTheSizeAskedForAndTheRectangleItWasTakenFrom) {
  json b = bounds(beneath->id);
  json area = {{"x", b["x"]}, {"y", b["y"].get<double>() + 40}, {"w", 400}, {"h", 300}};
  json reply = shot({{"rect", area}, {"width", 200}, {"height", 100}, {"cursor", false}, {"thumb", true}});
  Picture small = decode(reply);
  EXPECT_EQ(reply["width"], 200);
  EXPECT_EQ(reply["height"], 100);
  EXPECT_EQ(small.width, 200);
  EXPECT_EQ(small.height, 100);
  EXPECT_EQ(reply["rect"], area);
  EXPECT_TRUE(near(small.at(100, 50), BLUE)) << describe(small.at(100, 50));
  EXPECT_EQ(reply["thumb"].get<std::string>().size(), 1152u);
  EXPECT_EQ(helper.ask({{"cmd", "screenshot"}, {"rect", {{"x", -5000}, {"y", 0}, {"w", 10}, {"h", 10}}}})["error"],
            "rect is off-screen");
}

}  // namespace
