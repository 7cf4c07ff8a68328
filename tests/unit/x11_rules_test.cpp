// The rules every X11 piece shares, as tables: root pixels to global points, the scale from
// Xft.dpi, and which name is a process's application id.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/x11/x11.h"
#include "support/child.h"

namespace {

using namespace plat;
using namespace plat::x11;

// A global point is the root pixel minus the primary monitor's corner, divided by the scale. Each
// case is also converted back, so the two directions must be exact inverses.
TEST(X11Coordinates, GlobalPointsAreRootPixelsFromThePrimaryCornerOverOneScale) {
  // The primary starts at 1280, 400 and not at the root's corner, so the root's own corner becomes
  // -1280, -400 and negative points are normal.
  const Monitor left{"left", 0, 0, 1280, 1024, false}, primary{"primary", 1280, 400, 1920, 1080, true};
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::optional<std::string> xftDpi;
    double rootX, rootY;
    Point global;
  } cases[] = {
      {"one monitor at the root's corner", {{"screen", 0, 0, 1920, 1080, false}}, std::nullopt, 100, 50, {100, 50}},
      {"primary right of and below a second", {left, primary}, std::nullopt, 1280, 400, {0, 0}},
      {"the second monitor is negative", {left, primary}, std::nullopt, 0, 0, {-1280, -400}},
      {"the primary is found wherever it is listed", {primary, left}, std::nullopt, 1300, 410, {20, 10}},
      {"no primary: the first monitor", {{"a", 200, 100, 800, 600, false}, {"b", 0, 0, 200, 100, false}}, "96",
       200, 100, {0, 0}},
      {"no monitors: the root's corner", {}, std::nullopt, 7, 9, {7, 9}},
      {"Xft.dpi 144 is 1.5 pixels a point", {left, primary}, "144", 1280 + 300, 400 - 150, {200, -100}},
      {"Xft.dpi 192 doubles", {{"s", 0, 0, 3840, 2160, true}}, "192", 3840, 2160, {1920, 1080}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateSpace cs = coordinateSpaceFor(c.monitors, c.xftDpi);
    // With Xft.dpi 144 the scale is 1.5: root 1580, 250 less the corner 1280, 400 leaves 300,
    // -150, which gives the point 200, -100.
    Point g = toGlobal(cs, c.rootX, c.rootY);
    EXPECT_DOUBLE_EQ(g.x, c.global.x);
    EXPECT_DOUBLE_EQ(g.y, c.global.y);
    Point back = toRoot(cs, g);
    EXPECT_DOUBLE_EQ(back.x, c.rootX);
    EXPECT_DOUBLE_EQ(back.y, c.rootY);
    // Rectangles move by the same origin and scale their size by the same factor.
    Rect r = rectToGlobal(cs, c.rootX, c.rootY, 300, 150);
    EXPECT_DOUBLE_EQ(r.x, c.global.x);
    EXPECT_DOUBLE_EQ(r.y, c.global.y);
    // A size is only scaled, never shifted by the origin: at scale 1.5 a 300 by 150 pixel
    // rectangle is 200 by 100 points.
    EXPECT_DOUBLE_EQ(r.width, 300 / cs.scale);
    EXPECT_DOUBLE_EQ(r.height, 150 / cs.scale);
    Rect rootRect = rectToRoot(cs, r);
    EXPECT_DOUBLE_EQ(rootRect.x, c.rootX);
    EXPECT_DOUBLE_EQ(rootRect.width, 300);
  }
}

// The scale is the dpi over 96, so 120 gives 1.25. A missing, empty, zero, negative, non-finite or
// only partly numeric value falls back to 1, which keeps the division in the coordinate rules
// valid.
TEST(X11Coordinates, ScaleFromXftDpiAndTheResourceDatabase) {
  struct Case {
    std::optional<std::string> dpi;
    double scale;
  } cases[] = {
      {std::nullopt, 1}, {"", 1},       {"96", 1},   {"120", 1.25}, {"144", 1.5}, {"96.0", 1},
      {"0", 1},          {"-96", 1},    {"abc", 1},  {"144px", 1},  {"nan", 1},   {"inf", 1},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(scaleForXftDpi(c.dpi), c.scale) << c.dpi.value_or("(none)");

  // Holds the key twice, once with spaces around the colon and the value, next to a wildcard entry
  // that must not match. The later setting gives "120" with the spaces trimmed.
  const std::string db = "Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n*dpi:\t72\nXft.dpi :  120 \n";
  EXPECT_EQ(resourceValue(db, "Xft.dpi"), "120") << "the last setting wins";
  EXPECT_EQ(resourceValue(db, "Xcursor.size"), "24");
  // A key matches as a whole: a mere prefix of an existing name finds nothing.
  EXPECT_EQ(resourceValue(db, "Xft.dp"), std::nullopt);
  EXPECT_EQ(resourceValue("", "Xft.dpi"), std::nullopt);
  // A key that is present without a value gives an empty string, unlike an absent key, which gives
  // nullopt. Both end up as scale 1.
  EXPECT_EQ(resourceValue("Xft.dpi:", "Xft.dpi"), "");
}

TEST(X11ApplicationIds, DesktopEntryThenWmClassThenExecutable) {
  // Each pair is a desktop entry's id and its StartupWMClass. The class "Editor" therefore leads
  // to "org.example.Editor", while "XTerm" matches no entry and is used as it stands.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"org.example.Editor", "Editor"}, {"firefox-esr", "firefox-esr"}, {"code", "Code"}};
  struct Case {
    const char* name;
    // The facts are listed in order of preference: the GTK id, the window class, then the
    // executable, with the desktop entries last as the table for looking up the class.
    ApplicationFacts facts;
    std::string id;
  } cases[] = {
      {"GTK application id first", {"org.gnome.Calculator", "Gnome-calculator", "gnome-calculator", entries},
       "org.gnome.Calculator"},
      {"desktop file whose StartupWMClass matches", {std::nullopt, "Editor", "editor-bin", entries},
       "org.example.Editor"},
      {"StartupWMClass matches case exactly", {std::nullopt, "code", "code-bin", entries}, "code"},
      {"no desktop file: WM_CLASS's class", {std::nullopt, "XTerm", "xterm", entries}, "XTerm"},
      {"no windows: the executable", {std::nullopt, std::nullopt, "nuv-mac-input", entries}, "nuv-mac-input"},
      {"empty values count as missing", {"", "", "sleep", entries}, "sleep"},
      {"nothing known", {}, ""},
  };
  for (auto& c : cases) EXPECT_EQ(applicationId(c.facts), c.id) << c.name;
}

// The user's folder is searched before the system ones and the first file with an id decides, even
// when it only hides the entry.
TEST(X11ApplicationIds, DesktopEntriesFromTheDataFoldersInOrder) {
  namespace fs = std::filesystem;
  std::string home = testing_support::tempPath("data-home"), system = testing_support::tempPath("data-dirs");
  auto write = [](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    testing_support::writeFile(path, text);
  };
  write(home + "/applications/org.example.Editor.desktop",
        "[Desktop Entry]\nName=My Editor\nStartupWMClass=Editor\n");
  // Hidden in the user's folder, this must also suppress the visible system entry of the same id
  // below.
  write(home + "/applications/gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
  write(system + "/applications/org.example.Editor.desktop", "[Desktop Entry]\nName=System Editor\n");
  write(system + "/applications/gone.desktop", "[Desktop Entry]\nName=Gone\n");
  // The subfolder becomes part of the id, giving "kde-konsole". Neither the translated name nor
  // the Name in the action group may replace "Konsole".
  write(system + "/applications/kde/konsole.desktop",
        "# comment\n[Desktop Entry]\nName = Konsole\nName[de]=Konsole DE\nStartupWMClass=konsole\n"
        "[Desktop Action new]\nName=New Window\n");
  // Only .desktop files count, so this one must leave no trace in the result.
  write(system + "/applications/readme.txt", "not an entry");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (system + ":/nonexistent").c_str(), 1);

  std::map<std::string, std::pair<std::string, std::string>> found;
  // A later entry with the same id would overwrite the earlier one here, so a system entry
  // returned after the user's would show up as "System Editor" and fail the comparison.
  for (auto& e : desktopEntries()) found[e.id] = {e.name, e.startupWMClass};
  std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"org.example.Editor", {"My Editor", "Editor"}},
      {"kde-konsole", {"Konsole", "konsole"}},
  };
  EXPECT_EQ(found, expected);
  // The check above is an EXPECT, not an ASSERT, so the folders are removed even when it fails.
  fs::remove_all(home);
  fs::remove_all(system);
}

}  // namespace
