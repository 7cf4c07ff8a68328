// The dispatcher's parsing, argument rules and inline commands, in process.
#include <gtest/gtest.h>

#include "input/core/dispatch.h"
#include "input/core/state.h"
#include "support/inproc.h"

using namespace testing_support;
using nlohmann::json;

namespace {

struct DispatchTest : ::testing::Test {
  DesktopScope desktop;
  ReplyPipe replies;
  json ask(const json& request) {
    handle(request.dump());
    auto r = replies.next();
    return r ? *r : json("no reply");
  }
};

TEST_F(DispatchTest, IdIsTheIntegerValueAndSaturates) {
  struct Case {
    json id;
    std::optional<int64_t> echoed;  // nothing: no reply at all
  } cases[] = {
      {7.9, 7},
      {-7.9, -7},
      {1e30, INT64_MAX},
      {-1e30, INT64_MIN},
      {18446744073709551615ull, INT64_MAX},
      {true, std::nullopt},
  };
  for (auto& c : cases) {
    handle(json{{"id", c.id}, {"cmd", "ping"}}.dump());
    // A marker behind it shows what, if anything, the case itself was answered with.
    handle(R"({"id":424242,"cmd":"ping"})");
    auto first = replies.next();
    ASSERT_TRUE(first) << c.id;
    if (c.echoed) {
      EXPECT_EQ((*first)["id"], *c.echoed) << c.id;
      first = replies.next();
      ASSERT_TRUE(first) << c.id;
    }
    EXPECT_EQ((*first)["id"], 424242) << c.id;
  }
}

TEST_F(DispatchTest, MalformedLinesGetNoReply) {
  for (const char* line : {"not json", "[1,2]", "{\"cmd\":\"ping\"}", "{\"id\":\"7\",\"cmd\":\"ping\"}",
                           "{\"id\":true,\"cmd\":\"ping\"}", "{\"id\":1}", "{\"id\":1,\"cmd\":7}",
                           "{\"cmd\":\"ping\"} trailing"}) {
    handle(line);
  }
  handle(R"({"id":99,"cmd":"ping"})");
  auto r = replies.next();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["id"], 99);  // nothing came before it
}

// Lines that do not parse but whose id can be read get an error instead of silence.
TEST_F(DispatchTest, UnparsableLinesWithAReadableIdGetAnError) {
  handle("{\"id\":5,\"cmd\":\"p\xff\"}");
  handle("{\"id\":6,\"cmd\":\"ping\"} trailing");
  for (int id : {5, 6}) {
    auto r = replies.next();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["id"], id);
    EXPECT_EQ((*r)["ok"], false);
  }
}

TEST_F(DispatchTest, UnknownCommandsAndCaseSensitivity) {
  json r = ask({{"id", 1}, {"cmd", "Ping"}});
  EXPECT_EQ(r, (json{{"id", 1}, {"ok", false}, {"error", "unknown command Ping"}}));
}

TEST_F(DispatchTest, KeysAreTheSortedKeyNames) {
  json r = ask({{"id", 2}, {"cmd", "keys"}});
  ASSERT_EQ(r["keys"].size(), 88u);
  EXPECT_TRUE(std::is_sorted(r["keys"].begin(), r["keys"].end()));
  EXPECT_EQ(r["keys"][0], "'");
}

TEST_F(DispatchTest, PermissionsWithPromptAskForPostEventAccessOnly) {
  DesktopScope refused(json{{"permissions",
                             {{"accessibility", false}, {"postEvent", false}, {"screenCapture", false},
                              {"requestGrantsPostEvent", true}}}});
  EXPECT_EQ(ask({{"id", 3}, {"cmd", "permissions"}}),
            (json{{"id", 3}, {"ok", true}, {"axTrusted", false}, {"postEventAccess", false},
                  {"screenCaptureAccess", false}}));
  // A number that is exactly 1 counts as true; the request then grants post-event access.
  EXPECT_EQ(ask({{"id", 4}, {"cmd", "permissions"}, {"prompt", 1}})["postEventAccess"], true);
}

TEST_F(DispatchTest, FailedArmingKeepsAnEarlierLockOut) {
  DesktopScope noTap(json{{"faults", {{"tapCreate", true}}}});
  for (bool lockedBefore : {false, true}) {
    {
      std::lock_guard<std::mutex> l(state.lock);
      state.lockedOut = lockedBefore;
    }
    json r = ask({{"id", 5}, {"cmd", "watch"}, {"enabled", true}});
    EXPECT_EQ(r, (json{{"id", 5}, {"ok", false},
                       {"error", "could not create the input event tap (Accessibility not granted?)"}}));
    EXPECT_EQ(isLockedOut(), lockedBefore);
  }
  // Disarming never clears a lock-out.
  EXPECT_EQ(ask({{"id", 6}, {"cmd", "watch"}, {"enabled", false}}), (json{{"id", 6}, {"ok", true}}));
  EXPECT_TRUE(isLockedOut());
  std::lock_guard<std::mutex> l(state.lock);
  state.lockedOut = false;
}

TEST_F(DispatchTest, ScreenshotNeedsMacOS14) {
  DesktopScope old(json{{"os", {{"major", 13}, {"minor", 6}}}});
  EXPECT_EQ(ask({{"id", 8}, {"cmd", "screenshot"}}),
            (json{{"id", 8}, {"ok", false}, {"error", "screenshot needs macOS 14"}}));
}

TEST_F(DispatchTest, CursorIsZeroWhenNoEventCanBeCreated) {
  DesktopScope failing(json{{"faults", {{"eventCreate", true}}}});
  EXPECT_EQ(ask({{"id", 9}, {"cmd", "cursor"}}), (json{{"id", 9}, {"ok", true}, {"x", 0.0}, {"y", 0.0}}));
}

TEST_F(DispatchTest, RepliesLetIdAndOkWinOverExtraKeys) {
  reply(10, json{{"id", 99}, {"ok", false}, {"error", "x"}, {"v", 1}});
  EXPECT_EQ(*replies.next(), (json{{"id", 10}, {"ok", true}, {"error", "x"}, {"v", 1}}));
  replyError(11, "bad", json{{"id", 99}, {"ok", true}, {"error", "y"}});
  EXPECT_EQ(*replies.next(), (json{{"id", 11}, {"ok", false}, {"error", "bad"}}));
}

TEST_F(DispatchTest, UnserializableRepliesAreDropped) {
  std::string line;
  EXPECT_FALSE(serializeMessage(json{{"x", std::nan("")}}, &line));
  EXPECT_FALSE(serializeMessage(json{{"a", json::array({1.0, INFINITY})}}, &line));
  EXPECT_FALSE(serializeMessage(json{{"s", "\xff\xfe"}}, &line));
  EXPECT_FALSE(serializeMessage(json::array(), &line));
  // The reply is dropped with one fixed diagnostic, and the channel goes on.
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  int savedErr = ::dup(2);
  ::dup2(err[1], 2);
  reply(12, json{{"x", INFINITY}});
  ::dup2(savedErr, 2);
  ::close(savedErr);
  ::close(err[1]);
  char buf[256] = {};
  ssize_t n = ::read(err[0], buf, sizeof buf - 1);
  ::close(err[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "nuv-mac-input: unserializable response\n");
  reply(13);
  EXPECT_EQ((*replies.next())["id"], 13);
}

}  // namespace

namespace {

TEST(ReplyWithText, SplicedOrEscapedTheLineParsesToTheSameReply) {
  const std::string texts[] = {"QUJD+/==", "", "quote \" back \\ slash", "line\nfeed", "caf\xc3\xa9"};
  for (auto& text : texts) {
    std::string line;
    ASSERT_TRUE(serializeReplyWithText(5, json{{"data", "stale"}, {"w", 2}, {"id", 9}}, "data", text, &line));
    EXPECT_EQ(json::parse(line), (json{{"id", 5}, {"ok", true}, {"w", 2}, {"data", text}})) << line;
  }
  std::string line;
  EXPECT_FALSE(serializeReplyWithText(5, json{{"w", NAN}}, "data", "QUJD", &line));
  EXPECT_FALSE(serializeReplyWithText(5, json::object(), "data", "\xff", &line));
}

}  // namespace
