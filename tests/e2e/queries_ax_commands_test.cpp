// "ax_dump" and "ax_focused" through the real helper: argument defaults and clamping.
#include <gtest/gtest.h>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// pid 1: one window with 2100 children; pid 2: a chain 70 levels deep.
json desktop() {
  json wide = {{"AXRole", "AXWindow"}, {"AXChildren", json::array()}};
  for (int i = 0; i < 2100; ++i) wide["AXChildren"].push_back({{"AXRole", "AXButton"}, {"AXTitle", std::to_string(i)}});
  json deep = {{"AXRole", "AXStaticText"}};
  for (int i = 0; i < 70; ++i) deep = {{"AXRole", "AXGroup"}, {"AXChildren", {deep}}};
  return {{"displays", {{{"id", 1}, {"frame", {0, 0, 800, 600}}, {"main", true}}}},
          {"apps", {{{"pid", 1}, {"ax", {wide}}}, {{"pid", 2}, {"ax", {deep}}}}},
          {"frontmost", 2}};
}

TEST(AxCommands, DefaultsAndClamping) {
  std::string path = desktopFile(desktop());
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", path}});
  ASSERT_TRUE(h.eventNamed("ready"));
  struct Case {
    json args;
    size_t nodes;
    int deepest;
  } cases[] = {
      {json::object(), 0, -1},                            // pid -1 names no application
      {{{"pid", 1}, {"maxNodes", 0}}, 1, 0},              // raised to 1: the first window alone
      {{{"pid", 1}, {"maxNodes", -7}}, 1, 0},
      {{{"pid", 1}, {"maxNodes", 5000}}, 2000, 1},        // lowered to 2000
      {{{"pid", 1}}, 400, 1},                             // default 400
      {{{"pid", 2}, {"maxDepth", 100}}, 61, 60},          // lowered to 60
      {{{"pid", 2}, {"maxDepth", "7"}}, 26, 25},          // not a number: 25
      {{{"pid", 2}, {"maxDepth", 0}}, 2, 1},              // raised to 1
      {{{"pid", 2.9}, {"maxDepth", 3.9}, {"maxNodes", 2.5}}, 2, 1},
  };
  int id = 0;
  for (auto& c : cases) {
    json request = c.args;
    request["id"] = ++id;
    request["cmd"] = "ax_dump";
    h.send(request);
    auto r = h.replyFor(id, 10s);
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_TRUE((*r)["ms"].is_number_integer());
    ASSERT_EQ((*r)["nodes"].size(), c.nodes) << c.args;
    int deepest = -1;
    for (auto& n : (*r)["nodes"]) deepest = std::max(deepest, n["depth"].get<int>());
    EXPECT_EQ(deepest, c.deepest) << c.args;
  }
  h.send({{"id", 100}, {"cmd", "ax_focused"}});
  EXPECT_EQ(h.replyFor(100, 10s).value_or(json()), json({{"id", 100}, {"ok", true}, {"element", json::object()}}));
  h.closeStdin();
  EXPECT_EQ(h.wait(), 0);
  std::remove(path.c_str());
}

}  // namespace
