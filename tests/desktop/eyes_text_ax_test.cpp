// A GTK application showing known text: the recogniser finds the text where the window shows it,
// in global points, and the application's accessibility tree has the roles, titles, frames and
// focus the window really has, without ever giving a password field's value.
#include "eyes_support.h"

namespace {

using namespace eyes_test;

// Given to the fixture as its label, and used again as the title under which the tests look the
// label up in the tree.
const std::string LABEL = "Quarterly report 2024";

// A fresh helper and window serve one test, so text typed or focus moved in one test does not
// carry over to the next. The tests compare the helper's answers with the window's frame and with
// what the fixture itself reports.
class TextAndAccessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(helper.ready()) << helper.stderrText();
    // The password field starts with the focus, which both typing tests rely on: one types
    // straight into it, the other steps back from it.
    window = std::make_unique<Window>(std::vector<std::string>{"--title", "Eyes text", "--label", LABEL, "--entry",
                                                               "--password", "--text", "--focus", "password",
                                                               "--background", "#ffffff", "--geometry", "560x360+240+180"});
    ASSERT_TRUE(window->up());
    // The window can be up before the helper knows its frame or the accessibility bus has its
    // tree, so both are awaited. The last poll leaves the frame in bounds for the tests to compare
    // against.
    ASSERT_TRUE(eventually([&] {
      bounds = helper.ask({{"cmd", "window"}, {"windowId", window->id}})["window"]["bounds"];
      return bounds.is_object() && !dump().empty();
    }, 10s));
  }
  // Asks afresh on every call. Keep the result in a local variable while using pointers from
  // node(), since they point into it.
  json dump() { return helper.ask({{"cmd", "ax_dump"}, {"pid", window->pid}})["nodes"]; }
  // The first node with this role and title.
  static const json* node(const json& nodes, const std::string& role, const std::string& title) {
    // Nodes without a role or title count as having an empty one, so they are passed over and do
    // not throw.
    for (auto& n : nodes)
      if (n.value("role", "") == role && n.value("title", "") == title) return &n;
    return nullptr;
  }
  // The slack widens outer on all four sides: with 4, an inner x of 237 passes against an outer x
  // of 240, and 235 does not. Calling it both ways round tests that two frames are equal within
  // the slack.
  static bool inside(const json& inner, const json& outer, double slack = 0) {
    return inner["x"].get<double>() >= outer["x"].get<double>() - slack &&
           inner["y"].get<double>() >= outer["y"].get<double>() - slack &&
           inner["x"].get<double>() + inner["w"].get<double>() <= outer["x"].get<double>() + outer["w"].get<double>() + slack &&
           inner["y"].get<double>() + inner["h"].get<double>() <= outer["y"].get<double>() + outer["h"].get<double>() + slack;
  }
  Helper helper;
  std::unique_ptr<Window> window;
  json bounds;
};

TEST_F(TextAndAccessibility, TheRecogniserFindsTheTextWhereTheWindowShowsIt) {
  json nodes = dump();
  const json* label = node(nodes, "AXStaticText", LABEL);
  ASSERT_TRUE(label && label->contains("frame")) << nodes.dump();
  // The window's own area, and a part of it with another corner, each at its own size and
  // scaled (enlarged twice, and reduced by a fraction): the boxes land on the same global points.
  const double scales[] = {1, 2, 0.75};
  // The second area starts 10 right of and 22 below the window's corner, so a box given relative
  // to the picture and not to the screen would miss the label.
  for (json rect : {bounds, json{{"x", bounds["x"].get<double>() + 10}, {"y", bounds["y"].get<double>() + 22},
                                 {"w", bounds["w"].get<double>() - 20}, {"h", 150}}})
    for (double scale : scales) {
      json request = {{"cmd", "screenshot"}, {"rect", rect}, {"ocr", true}, {"cursor", false}};
      // At scale 1 no size is sent, which tests the helper's own choice. Otherwise int drops the
      // fraction: an area 150 high at 0.75 is asked for as 112, not 112.5.
      if (scale != 1) {
        request["width"] = int(rect["w"].get<double>() * scale);
        request["height"] = int(rect["h"].get<double>() * scale);
      }
      // Recognition gets longer than the usual 10 seconds. If no reply comes, ask() returns ok as
      // false with an error, and the next check prints it.
      json reply = helper.ask(request, 30s);
      ASSERT_EQ(reply["ok"], true) << reply.dump();
      const json* found = nullptr;
      // The year is left out of the match, so a misread digit does not fail the search; the width
      // check below still demands more than a fragment. The pointer leads into reply, which must
      // stay unchanged while it is used.
      for (auto& box : reply["ocr"])
        if (box["text"].get<std::string>().find("Quarterly report") != std::string::npos) found = &box;
      ASSERT_TRUE(found) << "at " << scale << ": " << reply["ocr"].dump();
      json box = {{"x", (*found)["x"]}, {"y", (*found)["y"]}, {"w", (*found)["w"]}, {"h", (*found)["h"]}};
      EXPECT_TRUE(inside(box, (*label)["frame"], 4))
          << box.dump() << " within the label " << (*label)["frame"].dump() << " at " << scale;
      EXPECT_GT((*found)["w"].get<double>(), 80) << "the whole line at " << scale;
    }
}

TEST_F(TextAndAccessibility, TheTreeHasTheWindowsRolesTitlesFramesAndFocusAndNoPassword) {
  // xdotool types into whatever window has the focus, so the fixture must be active before the
  // keys are sent.
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(window->id)).c_str()), 0);
  ASSERT_EQ(std::system("xdotool type --delay 20 'hunter2'"), 0);  // into the focused password field
  json nodes;
  // The dump that ends the wait stays in nodes, and the checks below all read that one dump.
  ASSERT_TRUE(eventually([&] {
    nodes = dump();
    const json* p = node(nodes, "AXTextField", "password");
    return p && p->value("focused", false);
  })) << nodes.dump();
  // The fixture itself tells what its field holds. Without this, the checks that the password is
  // absent would also pass on a field that had received nothing.
  window->child->write("dump\n");
  auto really = window->child->readJson(5s);
  ASSERT_TRUE(really);
  ASSERT_EQ((*really)["password"], "hunter2") << "the typing arrived";

  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0]["role"], "AXWindow");
  EXPECT_EQ(nodes[0]["title"], "Eyes text");
  // A parent is an index into the nodes array, and -1 marks the root.
  EXPECT_EQ(nodes[0]["parent"], -1);
  EXPECT_TRUE(inside(nodes[0]["frame"], bounds, 2) && inside(bounds, nodes[0]["frame"], 2))
      << nodes[0]["frame"].dump() << " vs the window's " << bounds.dump();

  const json* label = node(nodes, "AXStaticText", LABEL);
  const json* entry = node(nodes, "AXTextField", "entry");
  const json* password = node(nodes, "AXTextField", "password");
  const json* text = node(nodes, "AXTextArea", "text");
  for (const json* n : {label, entry, password, text}) {
    ASSERT_TRUE(n) << nodes.dump();
    EXPECT_TRUE(inside((*n)["frame"], bounds)) << n->dump();
    EXPECT_EQ((*n)["enabled"], true);
    EXPECT_GT((*n)["depth"], 0);
    // The pointer difference is the node's own index, as the array's elements lie side by side. A
    // node at index 5 must therefore name a parent below 5: parents come before their children.
    EXPECT_LT((*n)["parent"], &*n - &nodes[0]);
  }
  EXPECT_EQ((*password)["subrole"], "AXSecureTextField");
  EXPECT_FALSE(password->contains("value")) << password->dump();
  EXPECT_EQ((*password)["focused"], true);
  // The key is left out when a field lacks the focus; it is not sent as false.
  EXPECT_FALSE(entry->contains("focused"));
  EXPECT_FALSE(entry->contains("value")) << "an empty field has no value";
  // Fields stack downwards in the window in the order they were added.
  EXPECT_LT((*label)["frame"]["y"].get<double>(), (*entry)["frame"]["y"].get<double>());
  EXPECT_LT((*entry)["frame"]["y"].get<double>(), (*password)["frame"]["y"].get<double>());

  json focused = helper.ask({{"cmd", "ax_focused"}})["element"];
  EXPECT_EQ(focused["role"], "AXTextField");
  EXPECT_EQ(focused["subrole"], "AXSecureTextField");
  EXPECT_EQ(focused["pid"], window->pid);
  EXPECT_EQ(focused["frame"], (*password)["frame"]);
  EXPECT_FALSE(focused.contains("value"));
  // Searching the whole printed record catches the password under any key, not just under value.
  EXPECT_EQ(focused.dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(nodes.dump().find("hunter2"), std::string::npos);
}

TEST_F(TextAndAccessibility, AnOrdinaryFieldsValueIsWhatWasTypedAndFocusFollows) {
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(window->id)).c_str()), 0);
  // Shift+Tab steps back from the password field to the entry, and the text is typed only if that
  // key was sent.
  ASSERT_EQ(std::system("xdotool key --delay 50 shift+Tab && xdotool type --delay 20 'plain words'"), 0);
  json focused;
  // Focus and text arrive separately, so a half-typed value such as "plain wo" only means another
  // poll.
  ASSERT_TRUE(eventually([&] {
    focused = helper.ask({{"cmd", "ax_focused"}})["element"];
    return focused.value("title", "") == "entry" && focused.value("value", "") == "plain words";
  })) << focused.dump();
  EXPECT_EQ(focused["role"], "AXTextField");
  EXPECT_FALSE(focused.contains("subrole"));
  json limited = helper.ask({{"cmd", "ax_dump"}, {"pid", window->pid}, {"maxDepth", 1}})["nodes"];
  for (auto& n : limited) EXPECT_LE(n["depth"].get<int>(), 1);
  // The test process shows no tree of its own. The answer must be an empty array; a missing or
  // null nodes would not equal it.
  EXPECT_EQ(helper.ask({{"cmd", "ax_dump"}, {"pid", int(::getpid())}})["nodes"], json::array());
}

}  // namespace
