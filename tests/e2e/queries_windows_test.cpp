// Window, display and application records through the real helper.
#include <gtest/gtest.h>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// A desktop whose window entries leave keys out or give them the wrong type.
const json DESKTOP = json::parse(R"({
  "displays": [
    {"id": 5, "frame": [-1280, -800, 1280, 800], "scale": 1},
    {"id": 7, "frame": [0, 0, 1512, 982], "scale": 2, "main": true},
    {"id": 9, "frame": [1512, 0, 1000, 600], "scale": 1.5},
    {"id": 11, "frame": [0, 982, 800, 600], "mode": false}
  ],
  "apps": [
    {"pid": 10, "bundleId": "com.example.editor", "name": "Editor"},
    {"pid": 20, "name": "No Bundle"},
    {"pid": 30, "bundleId": "com.example.bare"},
    {"pid": 40, "bundleId": "com.example.menus", "name": "Menus"}
  ],
  "frontmost": 10,
  "windows": [
    {"id": 100, "pid": 40, "layer": 25, "alpha": 0.5, "bounds": [0, 0, 300, 24], "onScreen": true, "owner": "Menus"},
    {"id": 101, "pid": 20, "bounds": [-1000, -700, 400, 300], "onScreen": true, "title": ""},
    {"id": 102, "pid": 10, "layer": 0, "alpha": 1, "bounds": [50, 60, 700, 500], "onScreen": true,
     "owner": "Editor", "title": "notes.txt"},
    {"id": 103, "pid": 10, "layer": "0", "alpha": "1", "bounds": [10, 10, 10, 10], "onScreen": "yes", "owner": 7, "title": 8},
    {"id": 104, "pid": 10, "layer": 0, "bounds": [70, 80, 640, 480], "onScreen": false, "owner": "Editor", "title": "minimised"},
    {"pid": 10, "bounds": [0, 0, 5, 5], "onScreen": true},
    {"id": 105, "bounds": [0, 0, 5, 5], "onScreen": true},
    {"id": 106, "pid": 10, "onScreen": true},
    {"id": 107, "pid": 10, "bounds": [0, 0, 5], "onScreen": true},
    {"id": 1, "pid": 30, "layer": -2147483603, "bounds": [0, 0, 1512, 982], "onScreen": true, "desktop": true}
  ]
})");

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = desktopFile(DESKTOP);
    helper_ = std::make_unique<Child>(HELPER, std::vector<std::string>{}, std::map<std::string, std::optional<std::string>>{{"NUV_SIM_DESKTOP", path_}});
    ASSERT_TRUE(helper_->eventNamed("ready"));
  }
  void TearDown() override {
    helper_->closeStdin();
    EXPECT_EQ(helper_->wait(), 0);
    std::remove(path_.c_str());
  }
  json ask(json request) {
    request["id"] = ++id_;
    helper_->send(request);
    auto r = helper_->replyFor(id_);
    EXPECT_TRUE(r) << request;
    EXPECT_EQ(r.value_or(json())["ok"], true) << request;
    return r.value_or(json::object());
  }
  std::string path_;
  std::unique_ptr<Child> helper_;
  int id_ = 0;
};

TEST_F(Records, WindowsListsOnScreenEntriesWithDefaults) {
  json windows = ask({{"cmd", "windows"}})["windows"];
  // Front to back; off-screen, desktop and unusable entries are left out.
  json expected = json::parse(R"([
    {"id": 100, "pid": 40, "layer": 25, "alpha": 0.5, "bounds": {"x": 0, "y": 0, "w": 300, "h": 24}, "onScreen": true, "owner": "Menus"},
    {"id": 101, "pid": 20, "layer": 0, "alpha": 1, "bounds": {"x": -1000, "y": -700, "w": 400, "h": 300}, "onScreen": true, "title": ""},
    {"id": 102, "pid": 10, "layer": 0, "alpha": 1, "bounds": {"x": 50, "y": 60, "w": 700, "h": 500}, "onScreen": true, "owner": "Editor", "title": "notes.txt"}
  ])");
  EXPECT_EQ(windows, expected);
}

TEST_F(Records, WindowFindsMinimisedAndAnswersNullOtherwise) {
  json minimised = ask({{"cmd", "window"}, {"windowId", 104}})["window"];
  EXPECT_EQ(minimised["onScreen"], false);
  EXPECT_EQ(minimised["title"], "minimised");
  EXPECT_EQ(minimised["bounds"], json({{"x", 70}, {"y", 80}, {"w", 640}, {"h", 480}}));
  EXPECT_EQ(ask({{"cmd", "window"}, {"windowId", 102.9}})["window"]["id"], 102);
  // Keys of the wrong type take the defaults or are left out.
  EXPECT_EQ(ask({{"cmd", "window"}, {"windowId", 103}})["window"],
            json::parse(R"({"id": 103, "pid": 10, "layer": 0, "alpha": 1, "bounds": {"x": 10, "y": 10, "w": 10, "h": 10},
                            "onScreen": false})"));
  for (json id : {json(999), json(-1), json(4294967296.0 + 102), json(1e300), json("102"), json(nullptr)})
    EXPECT_EQ(ask({{"cmd", "window"}, {"windowId", id}})["window"], nullptr) << id;
  EXPECT_EQ(ask({{"cmd", "window"}})["window"], nullptr);
  EXPECT_EQ(ask({{"cmd", "window"}, {"windowId", 106}})["window"], nullptr);  // no bounds
}

TEST_F(Records, DisplaysCarryUnroundedScaleAndNegativeOrigins) {
  json expected = json::parse(R"([
    {"id": 5, "bounds": {"x": -1280, "y": -800, "w": 1280, "h": 800}, "scale": 1, "main": false},
    {"id": 7, "bounds": {"x": 0, "y": 0, "w": 1512, "h": 982}, "scale": 2, "main": true},
    {"id": 9, "bounds": {"x": 1512, "y": 0, "w": 1000, "h": 600}, "scale": 1.5, "main": false},
    {"id": 11, "bounds": {"x": 0, "y": 982, "w": 800, "h": 600}, "scale": 1, "main": false}
  ])");
  EXPECT_EQ(ask({{"cmd", "displays"}})["displays"], expected);
}

TEST_F(Records, FrontmostNamesTheAppAndTheTopLayerZeroWindow) {
  json r = ask({{"cmd", "frontmost"}});
  EXPECT_EQ(r["pid"], 10);
  EXPECT_EQ(r["bundleId"], "com.example.editor");
  EXPECT_EQ(r["name"], "Editor");
  // The menu bar (layer 25) is in front, but the top window is the first layer-0 one, of another app.
  EXPECT_EQ(r["topWindowId"], 101);
  EXPECT_EQ(r["topWindowPid"], 20);
}

TEST_F(Records, AppRecordsAndNullAnswers) {
  EXPECT_EQ(ask({{"cmd", "app"}, {"pid", 20}})["app"], json({{"pid", 20}, {"name", "No Bundle"}}));
  EXPECT_EQ(ask({{"cmd", "app"}, {"pid", 30.7}})["app"], json({{"pid", 30}, {"bundleId", "com.example.bare"}}));
  for (json pid : {json(-1), json(99), json(4294967296.0 + 10), json(-4294967296.0 + 10), json("10"), json(true)})
    EXPECT_EQ(ask({{"cmd", "app"}, {"pid", pid}})["app"], nullptr) << pid;
  EXPECT_EQ(ask({{"cmd", "app"}})["app"], nullptr);
}

TEST(RecordsEdges, NoFrontmostNoWindowsNoDisplays) {
  std::string path = tempPath("desktop.json");
  writeFile(path, R"({"apps": [{"pid": 3}], "windows": [{"id": 9, "pid": 3, "layer": 3, "bounds": [0, 0, 5, 5]}]})");
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", path}});
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "frontmost"}});
  h.send({{"id", 2}, {"cmd", "displays"}});
  auto front = h.replyFor(1);
  auto displays = h.replyFor(2);
  ASSERT_TRUE(front && displays);
  EXPECT_EQ(*front, json({{"id", 1}, {"ok", true}}));
  EXPECT_EQ((*displays)["displays"], json::array());
  h.closeStdin();
  EXPECT_EQ(h.wait(), 0);
  std::remove(path.c_str());
}

TEST(RecordsEdges, WindowServerWithoutAListGivesEmptyAndNull) {
  std::string path = tempPath("desktop.json");
  writeFile(path, R"({"apps": [{"pid": 3, "name": "A"}], "frontmost": 3, "faults": {"windowList": true},
                      "windows": [{"id": 9, "pid": 3, "bounds": [0, 0, 5, 5]}]})");
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", path}});
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "windows"}});
  h.send({{"id", 2}, {"cmd", "window"}, {"windowId", 9}});
  h.send({{"id", 3}, {"cmd", "frontmost"}});
  EXPECT_EQ(h.replyFor(1).value_or(json())["windows"], json::array());
  EXPECT_EQ(h.replyFor(2).value_or(json())["window"], nullptr);
  EXPECT_EQ(h.replyFor(3).value_or(json()), json({{"id", 3}, {"ok", true}, {"pid", 3}, {"name", "A"}}));
  h.closeStdin();
  EXPECT_EQ(h.wait(), 0);
  std::remove(path.c_str());
}

}  // namespace
