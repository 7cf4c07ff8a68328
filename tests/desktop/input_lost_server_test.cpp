// The X server going away under the helper, on a private server of the test's own: the helper
// notices even while idle, answers what it was doing, says so in one line and ends with status 1.
#include <signal.h>

#include <gtest/gtest.h>

#include "input_support.h"

namespace {

using namespace input_desktop;

// An X server of the test's own, on a display number it picks itself.
struct PrivateServer {
  static std::string xvfb() {
    const std::string path = commandOutput("command -v Xvfb");
    return path.substr(0, path.find('\n'));
  }
  Child server{xvfb(), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"}};
  std::string display = ":" + server.readLine(10s).value_or("");
};

TEST(X11LostServer, TheHelperEndsWithTheDiagnosticAndAnswersWhatWasPending) {
  for (const bool busy : {false, true}) {
    PrivateServer x;
    ASSERT_NE(x.display, ":");
    Helper helper({{"DISPLAY", x.display}});
    ASSERT_TRUE(helper.ready.contains("pid")) << x.display;
    int64_t typing = 0;
    if (busy) {
      typing = helper.send({{"cmd", "type"}, {"text", std::string(200, 'a')}});
      // The helper reads requests in order: once the ping is answered, the text is taken.
      ASSERT_EQ(helper.request({{"cmd", "ping"}}).value("ok", false), true);
    }
    kill(x.server.pid(), SIGKILL);
    x.server.wait();
    const auto status = helper.child().wait(3s);
    ASSERT_TRUE(status) << (busy ? "typing" : "idle") << ": still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(helper.child().stderrText(), "nuv-mac-input: lost the X server (" + x.display + ")\n");
    if (busy) {
      const json reply = helper.child().replyFor(typing, 1s).value_or(json());
      EXPECT_EQ(reply.value("error", ""), "lost the X server (" + x.display + ")") << reply.dump();
    }
  }
}

}  // namespace
