// Accessibility dumps and the focused element, in process on the simulated desktop.
#include <gtest/gtest.h>

#include <chrono>

#include "input/queries/queries.h"
#include "platform/ax.h"
#include "platform/sim/sim.h"

namespace {

using nlohmann::json;

// Two windows; breadth-first the nodes are W1 W2 | A B C D | A1 A2 B1.
const json TREE = json::parse(R"([
  {"AXRole": "AXWindow", "AXTitle": "W1", "AXPosition": [10, 20], "AXSize": [300, 200], "AXChildren": [
    {"AXRole": "AXGroup", "AXTitle": "A", "AXEnabled": false, "AXChildren": [
      {"AXRole": "AXButton", "AXTitle": "A1", "AXEnabled": true, "AXFocused": false},
      {"AXRole": "AXButton", "AXTitle": "A2"}]},
    {"AXRole": "AXTextField", "AXTitle": "B", "AXValue": "", "AXChildren": [
      {"AXRole": "AXStaticText", "AXTitle": "B1"}]}]},
  {"AXRole": "AXWindow", "AXTitle": "W2", "AXChildren": [
    {"AXRole": "AXSlider", "AXTitle": "C", "AXValue": 3},
    {"AXRole": "AXTextField", "AXSubrole": "AXSecureTextField", "AXTitle": "D", "AXValue": "hunter2",
     "AXPlaceholderValue": "Password", "AXFocused": true}]}
])");

void load(const json& apps, const json& extra = json::object()) {
  json d = {{"displays", json::array({{{"id", 1}, {"frame", {0, 0, 800, 600}}, {"main", true}}})}, {"apps", apps}};
  d.update(extra);
  std::string error;
  ASSERT_TRUE(sim::loadDescription(d, &error)) << error;
}

class Ax : public ::testing::Test {
 protected:
  void SetUp() override { load(json::array({{{"pid", 7}, {"ax", TREE}}}), {{"frontmost", 7}}); }
  void TearDown() override {
    sim::loadDescription(sim::defaultDescription(), nullptr);
    setProcessTimeOut(0);  // back to the platform's default
  }
  // What the secure-input guard's probe leaves on the system-wide element.
  static void setProcessTimeOut(float seconds) { plat::axSetMessagingTimeout(plat::axCreateSystemWide(), seconds); }
};

std::vector<std::string> titles(const json& nodes) {
  std::vector<std::string> out;
  for (auto& n : nodes) out.push_back(n.value("title", "?"));
  return out;
}

TEST_F(Ax, BreadthFirstWithParentsBeforeChildren) {
  json nodes = axDump(7, 400, 25);
  EXPECT_EQ(titles(nodes), (std::vector<std::string>{"W1", "W2", "A", "B", "C", "D", "A1", "A2", "B1"}));
  std::vector<std::pair<int, int>> depthParent;
  for (auto& n : nodes) depthParent.emplace_back(n["depth"].get<int>(), n["parent"].get<int>());
  EXPECT_EQ(depthParent, (std::vector<std::pair<int, int>>{{0, -1}, {0, -1}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 3}}));
}

TEST_F(Ax, LimitsCutTheShallowestNodes) {
  struct Case {
    int64_t maxNodes, maxDepth;
    std::vector<std::string> expected;
  } cases[] = {
      {1, 25, {"W1"}},
      {4, 25, {"W1", "W2", "A", "B"}},
      {7, 25, {"W1", "W2", "A", "B", "C", "D", "A1"}},
      {400, 1, {"W1", "W2", "A", "B", "C", "D"}},
      {3, 1, {"W1", "W2", "A"}},
  };
  for (auto& c : cases) EXPECT_EQ(titles(axDump(7, c.maxNodes, c.maxDepth)), c.expected) << c.maxNodes << "/" << c.maxDepth;
}

TEST_F(Ax, NodeRecords) {
  json nodes = axDump(7, 400, 25);
  EXPECT_EQ(nodes[0], json::parse(R"({"depth": 0, "parent": -1, "role": "AXWindow", "title": "W1",
                                       "frame": {"x": 10, "y": 20, "w": 300, "h": 200}})"));
  EXPECT_EQ(nodes[2]["enabled"], false);
  EXPECT_FALSE(nodes[3].contains("value")) << "an empty string is no value";
  EXPECT_EQ(nodes[4]["value"], "3");
  EXPECT_EQ(nodes[5], json::parse(R"({"depth": 1, "parent": 1, "role": "AXTextField", "subrole": "AXSecureTextField",
                                       "title": "D", "placeholder": "Password", "focused": true})"));
  EXPECT_EQ(nodes[6]["enabled"], true);
  EXPECT_FALSE(nodes[6].contains("focused"));
}

TEST_F(Ax, TextsNumbersFramesAndFailedReads) {
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "e\xCC\x81";  // e + combining acute: one character, two code points
  json element = {{"AXRole", "AXWindow"},
                  {"AXTitle", accents},
                  {"AXDescription", std::string(170, 'x')},
                  {"AXValue", 0.25},
                  {"AXPosition", {5, 6}},
                  {"AXHelp", "unused"},
                  {"AXEnabled", "yes"},
                  {"AXFocused", 1},
                  {"failing", {"AXRole", "AXSize"}},
                  {"AXSize", {1, 2}}};
  json other = {{"AXTitle", 12345678901LL}, {"AXValue", -3}, {"AXPosition", "here"}, {"AXSize", {1, 2}},
                {"AXDescription", json::array()}, {"AXSubrole", nullptr}};
  load(json::array({{{"pid", 8}, {"ax", {element, other}}}}));
  json nodes = axDump(8, 10, 5);
  ASSERT_EQ(nodes.size(), 2u);
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "e\xCC\x81";
  EXPECT_EQ(nodes[0]["title"], cut);
  EXPECT_EQ(nodes[0]["description"], std::string(160, 'x'));
  EXPECT_EQ(nodes[0]["value"], "0.25");
  EXPECT_EQ(nodes[0], json({{"depth", 0}, {"parent", -1}, {"title", cut}, {"description", std::string(160, 'x')},
                            {"value", "0.25"}}))
      << "failed reads, half a frame and values of the wrong kind are absent";
  EXPECT_EQ(nodes[1], json({{"depth", 0}, {"parent", -1}, {"title", "12345678901"}, {"value", "-3"}}));
}

// A value is listed only when the subrole is known: read, or answered as not there. A read that
// fails otherwise may hide a password field.
TEST_F(Ax, ValueOnlyWhereTheSubroleIsKnown) {
  struct Case {
    json failing;
    bool listed;
  } cases[] = {
      {json::object(), true},
      {{{"AXSubrole", "attributeUnsupported"}}, true},
      {{{"AXSubrole", "noValue"}}, true},
      {{{"AXSubrole", "cannotComplete"}}, false},
      {{{"AXSubrole", "failure"}}, false},
      {json::array({"AXSubrole"}), false},
  };
  for (auto& c : cases) {
    json field = {{"AXRole", "AXTextField"}, {"AXValue", "hunter2"}, {"failing", c.failing}};
    json slider = {{"AXRole", "AXSlider"}, {"AXValue", 3}};  // no subrole at all
    load(json::array({{{"pid", 8}, {"ax", {field, slider}}}}));
    json nodes = axDump(8, 10, 5);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].contains("value"), c.listed) << c.failing;
    EXPECT_FALSE(nodes[0].contains("subrole")) << c.failing;
    EXPECT_EQ(nodes[1]["value"], "3") << c.failing;
  }
}

TEST_F(Ax, NoApplicationNoWindowsNoPermission) {
  for (int64_t pid : {int64_t(-1), int64_t(99), int64_t(7) + (int64_t(1) << 32), int64_t(INT32_MIN) - 1})
    EXPECT_EQ(axDump(pid, 400, 25), json::array()) << pid;
  load(json::array({{{"pid", 7}, {"ax", TREE}}}), {{"permissions", {{"accessibility", false}}}, {"frontmost", 7}});
  EXPECT_EQ(axDump(7, 400, 25), json::array());
  EXPECT_EQ(axFocused(), json::object());
}

TEST_F(Ax, ASlowApplicationIsCutOffByTheTimeOut) {
  load(json::array({{{"pid", 7}, {"ax", TREE}, {"axDelay", 2.0}}}), {{"frontmost", 7}});
  setProcessTimeOut(0.1f);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(axDump(7, 400, 25), json::array());
  EXPECT_EQ(axFocused(), json::object());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

// The guard's shorter process-wide time-out must not cut off the dump's elements: each carries
// the dump's own.
TEST_F(Ax, DumpedElementsHaveTheDumpsTimeOut) {
  json window = {{"AXRole", "AXWindow"}, {"AXTitle", "W"}};
  load(json::array({{{"pid", 7}, {"ax", {window}}, {"axDelay", 0.12}}}));
  setProcessTimeOut(0.1f);
  EXPECT_EQ(titles(axDump(7, 400, 25)), std::vector<std::string>{"W"});
}

TEST_F(Ax, FocusedElement) {
  // A secure field: listed without its value, with the owner's pid.
  EXPECT_EQ(axFocused(), json::parse(R"({"depth": 0, "parent": -1, "role": "AXTextField", "subrole": "AXSecureTextField",
                                          "title": "D", "placeholder": "Password", "focused": true, "pid": 7})"));
  load(json::array({{{"pid", 7}, {"ax", json::array({{{"AXRole", "AXWindow"}}})}}}), {{"frontmost", 7}});
  EXPECT_EQ(axFocused(), json::object());
  load(json::array({{{"pid", 7}, {"ax", TREE}}}));
  EXPECT_EQ(axFocused(), json::object());
}

}  // namespace
