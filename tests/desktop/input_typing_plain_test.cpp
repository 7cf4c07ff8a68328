// Typing into a plain Xlib client, which reads the keyboard map when it looks a key up and
// answers no _NET_WM_PING, with the machine loaded; and nothing left queued behind the typing.
#include <gtest/gtest.h>

#include "input_support.h"
#include "settled_desktop.h"
#include "typing_table.h"

namespace {

using namespace input_desktop;

TEST(X11TypingPlainClient, EveryStringArrivesExactlyAndNothingWaitsBehindTheTyping) {
  Fixture plain({"--geometry", "700x80+40+200"}, "nuv-xlib-fixture");
  ASSERT_TRUE(plain.shown.contains("window"));
  Helper helper;
  // The watcher's listener starts with its first arming, on a thread of its own: started now.
  ASSERT_EQ(helper.request({{"cmd", "watch"}, {"enabled", true}}).value("ok", false), true);
  ASSERT_EQ(helper.request({{"cmd", "watch"}, {"enabled", false}}).value("ok", false), true);
  {
    Child hog("/bin/sh", {"-c", "while :; do :; done"});
    typeTheTable(plain, helper, {"us", "de", "fr", "ru", "us,ru"});
  }

  // Once the load is gone, nothing is left queued behind the typing: a click is over when its
  // reply comes, and another program's pointer move reaches the watcher at once.
  const auto [ox, oy] = plain.origin();
  EXPECT_EQ(helper.request({{"cmd", "click"}, {"x", ox + 60}, {"y", oy + 28}}).value("ok", false), true);
  EXPECT_EQ(heldNow(), "");
  ASSERT_EQ(helper.request({{"cmd", "watch"}, {"enabled", true}}).value("ok", false), true);
  std::system("xdotool mousemove_relative 5 0");  // through XTest, as a remote-desktop tool moves
  EXPECT_TRUE(helper.child().eventNamed("user_input", 500ms));
}

}  // namespace
