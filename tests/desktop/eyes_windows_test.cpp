// Windows and applications from the real window manager, checked against what the desktop's own
// tools (xprop, xwininfo, wmctrl, xdotool) say about the same windows.
#include <algorithm>
#include <regex>
#include <sstream>

#include "eyes_support.h"
#include "platform/x11/x11.h"

namespace {

using namespace eyes_test;

// Picks the ids out of a tool's output in the order they stand: "0x1c00007, 0x2800003" gives two
// numbers. Text without an id gives an empty list.
std::vector<unsigned long> hexIds(const std::string& text) {
  std::vector<unsigned long> ids;
  std::regex hex("0x[0-9a-fA-F]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), hex); it != std::sregex_iterator(); ++it)
    ids.push_back(std::stoul(it->str(), nullptr, 16));
  return ids;
}

// The form the tools take on their command lines: 41943043 becomes 0x2800003. The buffer has room
// for the 16 digits of a 64-bit id.
std::string hex(unsigned long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

// The stacking list, front first, as the window manager publishes it.
std::vector<unsigned long> stackingFrontFirst() {
  // The property lists windows from the bottom up, hence the reversal. The cut keeps what follows
  // the '#', where the ids are.
  auto ids = hexIds(commandOutput("xprop -root _NET_CLIENT_LIST_STACKING | cut -d'#' -f2"));
  std::reverse(ids.begin(), ids.end());
  return ids;
}

struct Facts {
  int pid = 0;
  std::string title;
  double x = 0, y = 0, w = 0, h = 0;  // the frame: client geometry grown by _NET_FRAME_EXTENTS
};

// Builds the expected record from the tools alone, without the helper, so that the two can be
// compared. A window that wmctrl does not list keeps pid 0.
Facts factsOf(unsigned long id) {
  Facts f;
  std::istringstream lines(commandOutput("wmctrl -lp"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string wid, desktop;
    int pid = 0;
    // Ids are compared as numbers because wmctrl pads them with zeros: 0x02800003 and 0x2800003
    // are the same window.
    if (fields >> wid >> desktop >> pid && std::stoul(wid, nullptr, 16) == id) f.pid = pid;
  }
  // The UTF-8 locale makes xprop print titles beyond ASCII as they are, not as escapes.
  std::string name = commandOutput("LC_ALL=C.UTF-8 xprop -id " + hex(id) + " _NET_WM_NAME");
  // Takes what lies between the first and the last quote on the output; without a quote the title
  // stays empty.
  if (auto q = name.find('"'); q != std::string::npos) f.title = name.substr(q + 1, name.rfind('"') - q - 1);
  std::string info = commandOutput("xwininfo -id " + hex(id));
  // Reads the number after a label in xwininfo's output; stod skips the spaces before it and stops
  // at the line's end. A missing label gives -1.
  auto number = [&](const std::string& label) {
    auto at = info.find(label);
    return at == std::string::npos ? -1.0 : std::stod(info.substr(at + label.size()));
  };
  // The extents stay 0 if the window has none, and the frame is then the client area itself.
  double left = 0, right = 0, top = 0, bottom = 0;
  std::string extents = commandOutput("xprop -id " + hex(id) + " _NET_FRAME_EXTENTS | cut -d= -f2");
  std::sscanf(extents.c_str(), " %lf, %lf, %lf, %lf", &left, &right, &top, &bottom);
  // xwininfo measures the client area. At 65,105 and 420 by 260 with extents 5, 5, 25, 5, the
  // frame is at 60,80 and measures 430 by 290.
  f.x = number("Absolute upper-left X:") - left;
  f.y = number("Absolute upper-left Y:") - top;
  f.w = number("Width:") + left + right;
  f.h = number("Height:") + top + bottom;
  return f;
}

// The pointer leads into the caller's list and holds only until that list is assigned anew; null
// means the id is not listed.
const json* recordOf(const json& windows, unsigned long id) {
  for (auto& w : windows)
    if (w["id"] == id) return &w;
  return nullptr;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(helper.ready()) << helper.stderrText();
    // The windows' titles are UTF-8 beyond ASCII on purpose.
    for (auto& [title, geometry] : std::vector<std::pair<std::string, std::string>>{
             {"Eyes one", "420x260+60+80"}, {"Zwei · Fenster ✓", "380x240+300+200"}, {"Три", "360x220+700+120"}}) {
      // The tests pick windows by their place in this vector, so the order of the titles above
      // matters.
      windows.push_back(std::make_unique<Window>(std::vector<std::string>{"--title", title, "--geometry", geometry}));
      ASSERT_TRUE(windows.back()->up());
    }
  }
  // "windows" once the window manager lists every fixture window.
  json listed() {
    json list;
    // The helper and the window manager must both list the windows, as either may lag behind the
    // other.
    eventually([&] {
      list = helper.ask({{"cmd", "windows"}})["windows"];
      auto stacking = stackingFrontFirst();
      for (auto& w : windows)
        if (std::find(stacking.begin(), stacking.end(), w->id) == stacking.end() || !recordOf(list, w->id)) return false;
      return true;
    });
    return list;
  }
  Helper helper;
  std::vector<std::unique_ptr<Window>> windows;
};

TEST_F(Windows, AgreeWithTheWindowManagerOnIdsPidsTitlesOrderAndFrames) {
  json list = listed();
  std::vector<unsigned long> ours;
  for (auto& w : list) ours.push_back(w["id"]);
  // Compares the entire lists, so a window missing, added or out of order on either side fails,
  // the fixture's or not.
  EXPECT_EQ(ours, stackingFrontFirst()) << list.dump();

  for (auto& w : windows) {
    const json* record = recordOf(list, w->id);
    ASSERT_TRUE(record);
    Facts f = factsOf(w->id);
    EXPECT_EQ((*record)["pid"], w->pid);
    EXPECT_EQ((*record)["pid"], f.pid) << "wmctrl's pid";
    EXPECT_EQ((*record)["title"], f.title);
    // No tolerance here: the frames must match exactly. Numbers compare by value, so 60 and 60.0
    // are equal.
    EXPECT_EQ((*record)["bounds"], json({{"x", f.x}, {"y", f.y}, {"w", f.w}, {"h", f.h}})) << record->dump();
    EXPECT_EQ((*record)["layer"], 0);
    EXPECT_EQ((*record)["alpha"], 1.0);
    EXPECT_EQ((*record)["onScreen"], true);
    EXPECT_FALSE((*record)["owner"].get<std::string>().empty());
  }
}

TEST_F(Windows, StatesTheWindowManagerKeepsShowInTheRecords) {
  // Only the waiting matters here: the window manager must have taken the windows on before their
  // states are changed.
  listed();
  unsigned long minimised = windows[0]->id, above = windows[1]->id, translucent = windows[2]->id;
  ASSERT_EQ(std::system(("xdotool windowminimize --sync " + std::to_string(minimised)).c_str()), 0);
  ASSERT_EQ(std::system(("wmctrl -i -r " + hex(above) + " -b add,above").c_str()), 0);
  // Opacity is a 32-bit fraction of 0xffffffff, so 0x80000000 is a hair over one half; the alpha
  // check below allows for that.
  ASSERT_EQ(std::system(("xprop -id " + hex(translucent) +
                         " -f _NET_WM_WINDOW_OPACITY 32c -set _NET_WM_WINDOW_OPACITY 0x80000000").c_str()), 0);

  json list;
  // Minimising and raising take effect on their own time. The wait ends once the minimised window
  // has left the list and the raised one stands first.
  ASSERT_TRUE(eventually([&] {
    list = helper.ask({{"cmd", "windows"}})["windows"];
    return !recordOf(list, minimised) && !list.empty() && list[0]["id"] == above;
  })) << list.dump();
  // An ordinary window has layer 0, as the test before this one checks.
  EXPECT_EQ((*recordOf(list, above))["layer"], 3) << "kept above";
  EXPECT_NEAR((*recordOf(list, translucent))["alpha"].get<double>(), 0.5, 0.001);

  // Off the screen, but still found by its id, with its title and frame.
  json found = helper.ask({{"cmd", "window"}, {"windowId", minimised}})["window"];
  ASSERT_TRUE(found.is_object()) << found.dump();
  EXPECT_EQ(found["onScreen"], false);
  EXPECT_EQ(found["title"], "Eyes one");
  EXPECT_EQ(found["pid"], windows[0]->pid);
  // An id that no window has gives null in place of a record.
  EXPECT_EQ(helper.ask({{"cmd", "window"}, {"windowId", 0x7fffffff}})["window"], nullptr);
}

TEST_F(Windows, TheFrontmostApplicationOwnsTheActiveWindow) {
  listed();
  // Two windows are activated in turn, so an answer stuck on the first application fails on the
  // second round.
  for (auto& w : {windows[2].get(), windows[0].get()}) {
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(w->id)).c_str()), 0);
    json front;
    ASSERT_TRUE(eventually([&] {
      front = helper.ask({{"cmd", "frontmost"}});
      // The process and its window are awaited together, so the checks below do not read an answer
      // from before the switch.
      return front["pid"] == w->pid && front["topWindowId"] == w->id;
    })) << front.dump();
    EXPECT_EQ(front["topWindowPid"], w->pid);
    json app = helper.ask({{"cmd", "app"}, {"pid", w->pid}})["app"];
    ASSERT_TRUE(app.is_object());
    EXPECT_EQ(app["bundleId"], front["bundleId"]);
    EXPECT_EQ(app["name"], front["name"]);
    // The shared rule, asked directly, names it the same.
    EXPECT_EQ(app["bundleId"], plat::x11::applicationIdOfPid(w->pid).value_or("?"));
    // The "?" stands in where the lookup finds no name, so the comparison fails with a readable
    // message and does not throw.
    EXPECT_EQ(app["name"], plat::x11::applicationNameOfPid(w->pid).value_or("?"));
  }
  // A process without a window is no application.
  EXPECT_EQ(helper.ask({{"cmd", "app"}, {"pid", int(::getpid())}})["app"], nullptr);
}

}  // namespace
