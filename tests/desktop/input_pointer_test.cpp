// The pointer on a real X server, as a GTK window sees it: moves land where asked, click counts
// come from the cadence, a drag selects text, and the wheel turns both ways on both axes.
#include <gtest/gtest.h>

#include "input_support.h"
#include "settled_desktop.h"

namespace {

using namespace input_desktop;

std::vector<int> pressCounts(const std::vector<json>& events) {
  std::vector<int> counts;
  for (auto& e : events)
    if (e.value("event", "") == "press" && e.value("button", 0) == 1) counts.push_back(e.value("count", 0));
  return counts;
}

TEST(X11Pointer, ClicksDragsAndScrollsArriveAsTheApplicationCountsThem) {
  setLayout("us");
  Fixture app({"--entry", "--events", "--focus", "entry", "--geometry", "500x200+120+90"});
  ASSERT_TRUE(app.shown.contains("window"));
  Helper helper;
  const auto [ox, oy] = app.origin();
  const double entryY = oy + 28;  // the entry is the window's first row, 12 px in

  // Moves land exactly; with one monitor at scale 1, points are root pixels.
  EXPECT_EQ(helper.request({{"cmd", "move"}, {"x", ox + 300}, {"y", oy + 150}}).value("ok", false), true);
  json cursor = helper.request({{"cmd", "cursor"}});
  EXPECT_EQ(cursor.value("x", -1.0), ox + 300);
  EXPECT_EQ(cursor.value("y", -1.0), oy + 150);

  // GTK counts double and triple clicks by its own time and distance: the cadence must make them.
  const std::vector<std::pair<int, std::vector<int>>> clicks = {
      {1, {1}}, {2, {1, 1, 2}}, {3, {1, 1, 2, 1, 3}}};
  for (const auto& [count, seen] : clicks) {
    app.takeEvents(0ms);
    helper.request({{"cmd", "click"}, {"x", ox + 60}, {"y", entryY}, {"count", count}});
    EXPECT_EQ(pressCounts(app.takeEvents(1000ms)), seen) << "count " << count;
  }

  // A drag across the text selects part of it.
  app.clear();
  helper.request({{"cmd", "type"}, {"text", "hello wonderful world"}});
  app.dumpWhen("entry", "hello wonderful world");
  helper.request({{"cmd", "drag"}, {"from", {ox + 30, entryY}}, {"to", {ox + 110, entryY}}, {"durationMs", 300}});
  json dump = app.dump();
  const std::string selection = dump.value("selection", "");
  EXPECT_FALSE(selection.empty()) << dump.dump();
  EXPECT_NE(std::string("hello wonderful world").find(selection), std::string::npos) << selection;

  // One wheel press per unit: dy > 0 is up, dx < 0 is right.
  app.takeEvents(0ms);
  helper.request({{"cmd", "scroll"}, {"x", ox + 250}, {"y", oy + 150}, {"dy", 2}, {"dx", -1}});
  helper.request({{"cmd", "scroll"}, {"x", ox + 250}, {"y", oy + 150}, {"dy", -1}, {"dx", 1}});
  std::vector<std::string> directions;
  for (auto& e : app.takeEvents(500ms))
    if (e.value("event", "") == "scroll") directions.push_back(e.value("direction", ""));
  EXPECT_EQ(directions, (std::vector<std::string>{"up", "right", "up", "down", "left"}));
  EXPECT_EQ(heldNow(), "");
}

// XTest carries 16-bit coordinates: far points must stop at the root's edge, never wrap around.
TEST(X11Pointer, PointsOffTheScreenStopAtItsEdge) {
  Helper helper;
  Display* d = testDisplay();
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  auto pointer = [d] {
    Window root, child;
    int x = -1, y = -1, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    return std::pair<int, int>{x, y};
  };
  for (double far : {32000.0, 40000.0, -40000.0, 1e12}) {
    const int edgeX = far > 0 ? width - 1 : 0, edgeY = far > 0 ? height - 1 : 0;
    EXPECT_EQ(helper.request({{"cmd", "move"}, {"x", far}, {"y", 100}}).value("ok", false), true);
    EXPECT_EQ(pointer(), std::make_pair(edgeX, 100)) << "x " << far;
    EXPECT_EQ(helper.request({{"cmd", "move"}, {"x", 100}, {"y", far}}).value("ok", false), true);
    EXPECT_EQ(pointer(), std::make_pair(100, edgeY)) << "y " << far;
  }
}

}  // namespace
