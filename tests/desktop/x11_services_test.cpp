// desktop-session: --monitors two
// The coordinate space and application ids read from a real X server with two monitors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/x11/keymap.h"
#include "platform/x11/x11.h"
#include "support/child.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using namespace plat;
using namespace plat::x11;
using testing_support::Child;

TEST(X11Services, CoordinatesFollowThePrimaryMonitorAndXftDpi) {
  auto list = monitors();
  ASSERT_EQ(list.size(), 2u);
  int primaries = 0;
  for (auto& m : list) {
    if (!m.primary) continue;
    ++primaries;
    EXPECT_EQ(m.x, 1280);
    EXPECT_EQ(m.y, 400);
    EXPECT_EQ(m.width, 1920);
  }
  EXPECT_EQ(primaries, 1);

  CoordinateSpace cs = coordinateSpace();
  EXPECT_EQ(cs.originX, 1280);
  EXPECT_EQ(cs.originY, 400);
  EXPECT_EQ(cs.scale, 1);
  Point corner = toGlobal(cs, 0, 0);
  EXPECT_EQ(corner.x, -1280);
  EXPECT_EQ(corner.y, -400);

  // The desktop's Xft.dpi is read as it is now, not as it was when the connection opened.
  ASSERT_EQ(std::system("echo 'Xft.dpi: 144' | xrdb -merge"), 0);
  EXPECT_EQ(coordinateSpace().scale, 1.5);
  ASSERT_EQ(std::system("xprop -root -remove RESOURCE_MANAGER"), 0);
  EXPECT_EQ(coordinateSpace().scale, 1);
}

TEST(X11Services, ApplicationIdOfARunningWindowFromItsDesktopEntry) {
  namespace fs = std::filesystem;
  std::string data = testing_support::tempPath("data");
  fs::create_directories(data + "/applications");
  testing_support::writeFile(data + "/applications/org.example.NuvFixture.desktop",
                             "[Desktop Entry]\nName=Nuv Fixture\nStartupWMClass=Nuv-gtk-fixture\n");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);

  Child fixture(testing_support::binPath("nuv-gtk-fixture"), {"--title", "Ids"});
  auto shown = fixture.readJson(15s);
  ASSERT_TRUE(shown && shown->contains("pid")) << fixture.stderrText();
  int pid = (*shown)["pid"];
  EXPECT_EQ(windowPid((*shown)["window"].get<unsigned long>()), pid);

  ApplicationFacts facts = applicationFacts(pid);
  EXPECT_EQ(facts.wmClass, "Nuv-gtk-fixture");
  EXPECT_EQ(facts.executable, "nuv-gtk-fixture");
  EXPECT_EQ(applicationIdOfPid(pid), "org.example.NuvFixture");
  EXPECT_EQ(applicationNameOfPid(pid), "Nuv Fixture");

  // A process without windows or desktop entry: its executable's name.
  EXPECT_EQ(applicationIdOfPid(::getpid()), "x11_services_test");
  EXPECT_EQ(applicationIdOfPid(0), std::nullopt);
  fs::remove_all(data);
}

// The round trip through the focused application counts only its answer to our own ping. Another
// helper typing on the display pings the same window and its answers come to the root, where we
// listen too; here the window says it answers pings and never does, while answers carrying the
// stamps another process's counter would give keep arriving.
TEST(X11Services, AnotherPingersAnswersDoNotPassForOurs) {
  Display* app = XOpenDisplay(nullptr);
  ASSERT_NE(app, nullptr);
  const Window root = DefaultRootWindow(app);
  Atom ping = XInternAtom(app, "_NET_WM_PING", False);
  const Atom protocols = XInternAtom(app, "WM_PROTOCOLS", False);
  const Window silent = XCreateSimpleWindow(app, root, 100, 100, 200, 100, 0, 0, 0xFFFFFF);
  XSetWMProtocols(app, silent, &ping, 1);
  XSelectInput(app, silent, StructureNotifyMask);
  XMapWindow(app, silent);
  XEvent mapped;
  do XWindowEvent(app, silent, StructureNotifyMask, &mapped);
  while (mapped.type != MapNotify);
  XSetInputFocus(app, silent, RevertToParent, CurrentTime);
  XSync(app, False);

  Display* us = XOpenDisplay(nullptr);
  Display* other = XOpenDisplay(nullptr);
  std::future<bool> caughtUp = std::async(std::launch::async, [us] { return focusedClientCaughtUp(us, 1.0); });
  while (caughtUp.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    for (long stamp = 0; stamp < 64; ++stamp) {
      XEvent answer{};
      answer.xclient.type = ClientMessage;
      answer.xclient.window = root;
      answer.xclient.message_type = protocols;
      answer.xclient.format = 32;
      answer.xclient.data.l[0] = long(ping);
      answer.xclient.data.l[1] = stamp;
      answer.xclient.data.l[2] = long(silent);
      XSendEvent(other, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &answer);
    }
    XFlush(other);
  }
  EXPECT_FALSE(caughtUp.get());
  XCloseDisplay(other);
  XCloseDisplay(us);
  XDestroyWindow(app, silent);
  XCloseDisplay(app);
}

}  // namespace
