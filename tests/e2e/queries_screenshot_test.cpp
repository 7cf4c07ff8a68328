// Screenshots through the real helper: display choice, clipping, sizes, exclusions, pointer,
// thumbnail and errors, with the JPEG decoded and checked on its pixels.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>

#include "support/child.h"
#include "support/picture.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// Display 1 is the main one; display 2 sits up and to the left at twice the pixel density.
// Red (pid 10) overlaps green (pid 20) on display 1; blue (pid 30) is on display 2.
const json DESKTOP = json::parse(R"({
  "background": "#000000",
  "pointer": [300, 200],
  "displays": [
    {"id": 1, "frame": [0, 0, 400, 300], "scale": 1, "main": true},
    {"id": 2, "frame": [-200, -100, 200, 150], "scale": 2}
  ],
  "apps": [{"pid": 10, "name": "Red"}, {"pid": 20, "name": "Green"}, {"pid": 30, "name": "Blue"}],
  "windows": [
    {"id": 1, "pid": 10, "bounds": [50, 50, 100, 80], "color": "#ff0000"},
    {"id": 2, "pid": 20, "bounds": [100, 80, 150, 100], "color": "#00ff00"},
    {"id": 3, "pid": 30, "bounds": [-150, -80, 100, 100], "color": "#0000ff"}
  ]
})");

const Rgb BLACK{0, 0, 0}, RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

// Standard alphabet, padding only at the end. (std::regex recurses per character and overflows
// the stack on texts this long.)
bool isBase64(const std::string& s) {
  size_t end = s.find_last_not_of('=');
  if (s.size() % 4 != 0 || (end != std::string::npos && s.size() - end - 1 > 2)) return false;
  for (size_t i = 0; end != std::string::npos && i <= end; ++i)
    if (!std::isalnum(uint8_t(s[i])) && s[i] != '+' && s[i] != '/') return false;
  return true;
}

bool isLowerHex(const std::string& s) {
  for (char c : s)
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

bool near(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 48) return false;
  return true;
}

class Screenshot : public ::testing::Test {
 protected:
  void start(const json& description = DESKTOP) {
    path_ = desktopFile(description);
    helper_ = std::make_unique<Child>(HELPER, std::vector<std::string>{},
                                      std::map<std::string, std::optional<std::string>>{{"NUV_SIM_DESKTOP", path_}});
    ASSERT_TRUE(helper_->eventNamed("ready"));
  }
  void TearDown() override {
    if (!helper_) return;
    helper_->closeStdin();
    EXPECT_EQ(helper_->wait(), 0);
    std::remove(path_.c_str());
  }
  json shot(json request) {
    request["id"] = ++id_;
    request["cmd"] = "screenshot";
    helper_->send(request);
    return helper_->replyFor(id_, 20s).value_or(json::object());
  }
  std::string path_;
  std::unique_ptr<Child> helper_;
  int id_ = 0;
};

TEST_F(Screenshot, DisplayChoiceClippingAndSize) {
  start();
  struct Case {
    json request;
    json rect;  // expected "rect"
    int display, width, height;
  } cases[] = {
      {json::object(), {{"x", 0}, {"y", 0}, {"w", 400}, {"h", 300}}, 1, 400, 300},
      // Straddling both displays: the one holding the centre, clipped to it.
      {{{"rect", {{"x", -100}, {"y", -50}, {"w", 300}, {"h", 100}}}}, {{"x", 0}, {"y", 0}, {"w", 200}, {"h", 50}}, 1, 200, 50},
      {{{"rect", {{"x", -150}, {"y", -50}, {"w", 200}, {"h", 40}}}}, {{"x", -150}, {"y", -50}, {"w", 150}, {"h", 40}}, 2, 150, 40},
      // Centre on no display: clipped against the first display.
      {{{"rect", {{"x", 350}, {"y", -200}, {"w", 100}, {"h", 300}}}}, {{"x", 350}, {"y", 0}, {"w", 50}, {"h", 100}}, 1, 50, 100},
      // The named display wins over the centre.
      {{{"displayId", 2}, {"rect", {{"x", -50}, {"y", 0}, {"w", 300}, {"h", 20}}}}, {{"x", -50}, {"y", 0}, {"w", 50}, {"h", 20}}, 2, 50, 20},
      {{{"displayId", 99}}, {{"x", 0}, {"y", 0}, {"w", 400}, {"h", 300}}, 1, 400, 300},
      {{{"displayId", 2}, {"rect", {{"x", 0}, {"y", 0}, {"w", "a"}, {"h", 5}}}}, {{"x", -200}, {"y", -100}, {"w", 200}, {"h", 150}}, 2, 200, 150},
      // Sizes: below 1 becomes 1; one side alone stretches.
      {{{"width", 0}, {"height", -5}}, {{"x", 0}, {"y", 0}, {"w", 400}, {"h", 300}}, 1, 1, 1},
      {{{"width", 2000}}, {{"x", 0}, {"y", 0}, {"w", 400}, {"h", 300}}, 1, 2000, 300},
      {{{"rect", {{"x", 10.5}, {"y", 10}, {"w", 20.9}, {"h", 30}}}}, {{"x", 10.5}, {"y", 10}, {"w", 20.9}, {"h", 30}}, 1, 20, 30},
      // A negative width or height counts from the other corner.
      {{{"rect", {{"x", 390}, {"y", 10}, {"w", -20}, {"h", 10}}}}, {{"x", 370}, {"y", 10}, {"w", 20}, {"h", 10}}, 1, 20, 10},
      {{{"rect", {{"x", 100}, {"y", 100}, {"w", -50}, {"h", -60}}}}, {{"x", 50}, {"y", 40}, {"w", 50}, {"h", 60}}, 1, 50, 60},
  };
  for (auto& c : cases) {
    json r = shot(c.request);
    ASSERT_EQ(r["ok"], true) << c.request << " -> " << r.dump().substr(0, 300);
    EXPECT_EQ(r["rect"], c.rect) << c.request;
    EXPECT_EQ(r["displayId"], c.display) << c.request;
    EXPECT_EQ(r["width"], c.width) << c.request;
    EXPECT_EQ(r["height"], c.height) << c.request;
    EXPECT_EQ(r["mime"], "image/jpeg");
    EXPECT_TRUE(isBase64(r["data"])) << c.request;
    Picture p = decode(r);
    EXPECT_EQ(p.width, c.width) << c.request;
    EXPECT_EQ(p.height, c.height) << c.request;
    // Without "ocr" the timing has exactly these three keys, all whole milliseconds.
    ASSERT_EQ(r["timing"].size(), 3u) << r["timing"];
    for (auto k : {"contentMs", "captureMs", "encodeMs"}) EXPECT_TRUE(r["timing"][k].is_number_integer()) << k;
    EXPECT_FALSE(r.contains("thumb"));
    EXPECT_FALSE(r.contains("ocr"));
  }
}

TEST_F(Screenshot, OffScreenRectangles) {
  start();
  for (json rect : {json{{"x", 500}, {"y", 500}, {"w", 50}, {"h", 50}}, json{{"x", 10}, {"y", 10}, {"w", 0.5}, {"h", 10}},
                    json{{"x", 10}, {"y", 10}, {"w", 10}, {"h", 0.9}}, json{{"x", 600}, {"y", 10}, {"w", -50}, {"h", 10}}}) {
    json r = shot({{"rect", rect}});
    EXPECT_EQ(r, json({{"id", id_}, {"ok", false}, {"error", "rect is off-screen"}})) << rect;
  }
}

TEST_F(Screenshot, PixelsShowWindowsInOrderExclusionsAndPointer) {
  start();
  Picture all = decode(shot({{"cursor", false}}));
  ASSERT_EQ(all.width, 400);
  EXPECT_TRUE(near(all.at(120, 100), RED));  // red is in front of green
  EXPECT_TRUE(near(all.at(200, 150), GREEN));
  EXPECT_TRUE(near(all.at(10, 10), BLACK));
  EXPECT_TRUE(near(all.at(305, 210), BLACK));  // no pointer

  Picture noRed = decode(shot({{"cursor", false}, {"excludePids", {10, 4242}}}));
  EXPECT_TRUE(near(noRed.at(120, 100), GREEN));
  EXPECT_TRUE(near(noRed.at(70, 60), BLACK));
  // An array with a non-number is ignored whole.
  Picture ignored = decode(shot({{"cursor", false}, {"excludePids", {10, "20"}}}));
  EXPECT_TRUE(near(ignored.at(120, 100), RED));

  // The pointer (its tip at 300,200) shows only with "cursor" true, the default.
  Picture withPointer = decode(shot({{"rect", {{"x", 290}, {"y", 190}, {"w", 40}, {"h", 40}}}}));
  int bright = 0;
  for (int y = 0; y < withPointer.height; ++y)
    for (int x = 0; x < withPointer.width; ++x) bright += withPointer.at(x, y)[0] > 128;
  EXPECT_GT(bright, 40);
  EXPECT_TRUE(near(withPointer.at(5, 5), BLACK));

  // Display 2 at its native pixels: the blue window lands at twice its points.
  json r = shot({{"displayId", 2}, {"width", 400}, {"height", 300}, {"cursor", false}});
  Picture retina = decode(r);
  ASSERT_EQ(retina.width, 400);
  EXPECT_TRUE(near(retina.at(105, 45), BLUE));   // window top-left (50,20) points in
  EXPECT_TRUE(near(retina.at(295, 235), BLUE));  // bottom-right (150,120)
  EXPECT_TRUE(near(retina.at(95, 45), BLACK));
  EXPECT_TRUE(near(retina.at(305, 245), BLACK));
}

// The capture is asked for the display's own pixels and for the exact output shape: a white
// window starting half a point in lands on the odd pixel only at full detail, and a wider
// output stretches the picture instead of centring it between black margins.
TEST_F(Screenshot, FullDetailAndStretchedToTheRequestedShape) {
  start(json::parse(R"({
    "background": "#000000",
    "displays": [{"id": 1, "frame": [0, 0, 200, 150], "scale": 2, "main": true}],
    "apps": [{"pid": 10}],
    "windows": [{"id": 1, "pid": 10, "bounds": [50.5, 20, 100, 100], "color": "#ffffff"}]
  })"));
  const Rgb WHITE{255, 255, 255};
  Picture native = decode(shot({{"width", 400}, {"height", 300}, {"cursor", false}, {"quality", 1}}));
  EXPECT_TRUE(near(native.at(101, 60), WHITE));
  EXPECT_TRUE(near(native.at(99, 60), BLACK));
  Picture wide = decode(shot({{"width", 800}, {"height", 300}, {"cursor", false}, {"quality", 1}}));
  ASSERT_EQ(wide.width, 800);
  EXPECT_TRUE(near(wide.at(210, 60), WHITE));  // x 50.5 points at 4 pixels a point
  EXPECT_TRUE(near(wide.at(190, 60), BLACK));
  EXPECT_TRUE(near(wide.at(590, 60), WHITE));
  EXPECT_TRUE(near(wide.at(615, 60), BLACK));
}

TEST_F(Screenshot, ThumbnailFingerprint) {
  start();
  json black = shot({{"rect", {{"x", 0}, {"y", 200}, {"w", 200}, {"h", 100}}}, {"cursor", false}, {"thumb", true}});
  EXPECT_EQ(black["thumb"], std::string(1152, '0'));
  json full = shot({{"thumb", true}, {"width", 64}, {"height", 36}, {"quality", 1}});
  std::string hex = full["thumb"];
  ASSERT_EQ(hex.size(), 1152u);
  ASSERT_TRUE(isLowerHex(hex));
  // Row 10 of 18 is at y 166..183 points; column 8 of 32 spans x 100..112: green's grey value.
  int cell = 10 * 32 + 8;
  int grey = std::stoi(hex.substr(size_t(cell) * 2, 2), nullptr, 16);
  EXPECT_NEAR(grey, 150, 3);
  EXPECT_EQ(hex.substr(0, 2), "00");
}

TEST_F(Screenshot, QualityChangesTheFileSize) {
  start();
  size_t low = shot({{"quality", 0.05}})["data"].get<std::string>().size();
  size_t high = shot({{"quality", 1}})["data"].get<std::string>().size();
  size_t beyond = shot({{"quality", 7}})["data"].get<std::string>().size();
  EXPECT_LT(low, high);
  EXPECT_EQ(high, beyond);
}

TEST(ScreenshotErrors, FailuresAreReportedAsTheirMessages) {
  struct Case {
    json patch;
    std::string error;
    std::string logged = "";  // the diagnostic with the service's error domain and code
  } cases[] = {
      {{{"faults", {{"capture", "The display went to sleep."}}}}, "screenshot failed: The display went to sleep."},
      {{{"faults", {{"shareableContent", "The user declined TCCs"}}}}, "screenshot failed: The user declined TCCs"},
      {{{"permissions", {{"screenCapture", false}}}},
       "screenshot failed: The user declined TCCs for application, window, display capture",
       "nuv-mac-input: screenshot failed: com.apple.ScreenCaptureKit.SCStreamErrorDomain -3801\n"},
      {{{"displays", json::array()}}, "no display"},
      {{{"os", {{"major", 13}, {"minor", 6}}}}, "screenshot needs macOS 14"},
  };
  for (auto& c : cases) {
    json d = DESKTOP;
    d.merge_patch(c.patch);
    std::string path = desktopFile(d);
    Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", path}});
    ASSERT_TRUE(h.eventNamed("ready"));
    h.send({{"id", 1}, {"cmd", "screenshot"}});
    EXPECT_EQ(h.replyFor(1, 10s).value_or(json()), json({{"id", 1}, {"ok", false}, {"error", c.error}})) << c.patch;
    h.closeStdin();
    EXPECT_EQ(h.wait(), 0);
    EXPECT_EQ(h.stderrText(), c.logged) << c.patch;
    std::remove(path.c_str());
  }
}

TEST(ScreenshotErrors, HugeSizesAreRefusedByTheServiceAndTheHelperGoesOn) {
  std::string path = desktopFile(DESKTOP);
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", path}});
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "screenshot"}, {"width", 1e12}, {"height", 1e12}});
  h.send({{"id", 2}, {"cmd", "screenshot"}, {"width", 100000}, {"height", 10}});
  auto a = h.replyFor(1, 10s), b = h.replyFor(2, 10s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)["ok"], false);
  EXPECT_EQ((*a)["error"].get<std::string>().rfind("screenshot failed: ", 0), 0u);
  EXPECT_EQ((*b)["ok"], false);
  h.send({{"id", 3}, {"cmd", "screenshot"}, {"width", 10}});
  EXPECT_EQ(h.replyFor(3, 10s).value_or(json())["ok"], true);
  h.closeStdin();
  EXPECT_EQ(h.wait(), 0);
  std::remove(path.c_str());
}

}  // namespace
