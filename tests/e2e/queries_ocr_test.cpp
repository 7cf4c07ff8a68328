// Text recognition end to end: a window showing text at a known global position, found by the
// helper's screenshot with "ocr" at the same global place whatever the output size or display.
#include <gtest/gtest.h>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// The simulated screen draws a window's text 16 points in from its top-left corner.
const json DESKTOP = json::parse(R"({
  "background": "#203040",
  "pointer": [790, 390],
  "displays": [
    {"id": 1, "frame": [0, 0, 800, 400], "scale": 2, "main": true},
    {"id": 2, "frame": [-600, -300, 600, 300], "scale": 1}
  ],
  "apps": [{"pid": 10, "name": "Ledger"}],
  "windows": [
    {"id": 1, "pid": 10, "bounds": [100, 200, 500, 80], "color": "#ffffff", "text": "Invoice total 42", "textSize": 28},
    {"id": 2, "pid": 10, "bounds": [-500, -250, 420, 80], "color": "#ffffff", "text": "Negative origin", "textSize": 28}
  ]
})");

class Ocr : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = desktopFile(DESKTOP);
    helper_ = std::make_unique<Child>(HELPER, std::vector<std::string>{},
                                      std::map<std::string, std::optional<std::string>>{{"NUV_SIM_DESKTOP", path_}});
    ASSERT_TRUE(helper_->eventNamed("ready"));
  }
  void TearDown() override {
    helper_->closeStdin();
    EXPECT_EQ(helper_->wait(), 0);
    std::remove(path_.c_str());
  }
  json shot(json request) {
    request["id"] = ++id_;
    request["cmd"] = "screenshot";
    request["ocr"] = true;
    helper_->send(request);
    json r = helper_->replyFor(id_, 60s).value_or(json::object());
    EXPECT_EQ(r["ok"], true) << request;
    EXPECT_TRUE(r["timing"]["ocrMs"].is_number_integer());
    return r;
  }
  std::string path_;
  std::unique_ptr<Child> helper_;
  int id_ = 0;
};

// The box of the line containing `word`, checked to sit on the text drawn at the window's
// (left + 16, top + 16) in global points.
void expectLineAt(const json& boxes, const std::string& word, double left, double top, const std::string& label) {
  const json* found = nullptr;
  for (auto& b : boxes)
    if (b["text"].get<std::string>().find(word) != std::string::npos) found = &b;
  ASSERT_TRUE(found) << label << ": " << boxes;
  const json& b = *found;
  EXPECT_GE(b["confidence"].get<double>(), 0.5) << label;
  EXPECT_LE(b["confidence"].get<double>(), 1.0) << label;
  EXPECT_NEAR(b["x"].get<double>(), left + 18, 5) << label << ": " << b;
  EXPECT_NEAR(b["y"].get<double>(), top + 21, 6) << label << ": " << b;
  EXPECT_NEAR(b["h"].get<double>(), 22, 7) << label << ": " << b;
  EXPECT_GT(b["w"].get<double>(), 150) << label << ": " << b;
}

TEST_F(Ocr, FindsTheTextAtItsGlobalPositionAtAnySizeAndOnAnyDisplay) {
  const json around = {{"x", 80}, {"y", 180}, {"w", 540}, {"h", 120}};
  // Points as pixels, then the display's native pixels: the boxes stay in the same place.
  expectLineAt(shot({{"rect", around}})["ocr"], "Invoice", 100, 200, "1x");
  expectLineAt(shot({{"rect", around}, {"width", 1080}, {"height", 240}})["ocr"], "Invoice", 100, 200, "2x");
  expectLineAt(shot({{"rect", around}, {"ocrAccurate", true}})["ocr"], "Invoice", 100, 200, "accurate");
  json left = shot({{"rect", {{"x", -520}, {"y", -270}, {"w", 460}, {"h", 120}}}});
  EXPECT_EQ(left["displayId"], 2);
  expectLineAt(left["ocr"], "Negative", -500, -250, "negative origin");
}

TEST_F(Ocr, ConcurrentScreenshotsShareTheRecognisers) {
  const json around = {{"x", 80}, {"y", 180}, {"w", 540}, {"h", 120}};
  const json left = {{"x", -520}, {"y", -270}, {"w", 460}, {"h", 120}};
  const json requests[] = {{{"rect", around}}, {{"rect", left}}, {{"rect", around}, {"ocrAccurate", true}}};
  for (auto& r : requests) {
    json request = r;
    request["id"] = ++id_;
    request["cmd"] = "screenshot";
    request["ocr"] = true;
    helper_->send(request);
  }
  for (int i = 0; i < 3; ++i) {
    json r = helper_->replyFor(id_ - 2 + i, 60s).value_or(json::object());
    ASSERT_EQ(r["ok"], true) << i;
    if (i == 1)
      expectLineAt(r["ocr"], "Negative", -500, -250, "concurrent left");
    else
      expectLineAt(r["ocr"], "Invoice", 100, 200, "concurrent " + std::to_string(i));
  }
}

TEST_F(Ocr, NoTextGivesAnEmptyList) {
  json r = shot({{"rect", {{"x", 10}, {"y", 10}, {"w", 80}, {"h", 80}}}, {"cursor", false}});
  EXPECT_EQ(r["ocr"], json::array());
  EXPECT_EQ(r["timing"].size(), 4u);
}

}  // namespace
