// nuv-mac-input's start-up, request channel and shutdown, driven over pipes.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "raw_child.h"
#include "support/child.h"

using namespace testing_support;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// The first line is read with readJson, not eventNamed, so the test fails if anything at all
// precedes the ready event. The event carries no "id", which is what tells it apart from a reply,
// and ping must repeat the same version and process id.
TEST(Spine, ReadyThenPing) {
  Child h(HELPER);
  auto ready = h.readJson();
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["event"], "ready");
  EXPECT_EQ((*ready)["version"], "0.3.0");
  EXPECT_EQ((*ready)["pid"], h.pid());
  for (auto k : {"axTrusted", "postEventAccess", "screenCaptureAccess"}) EXPECT_TRUE((*ready)[k].is_boolean()) << k;
  EXPECT_FALSE(ready->contains("id"));
  h.send({{"id", 1}, {"cmd", "ping"}});
  auto r = h.replyFor(1);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true);
  EXPECT_EQ((*r)["version"], "0.3.0");
  EXPECT_EQ((*r)["pid"], h.pid());
  EXPECT_TRUE((*r)["macos"].is_string());
  h.closeStdin();
  // Closing standard input is the normal way to end the helper, and it counts as success.
  EXPECT_EQ(h.wait(), 0);
}

TEST(Spine, RefusedPermissionsAndPrompt) {
  // Everything starts refused, but the simulated desktop grants event posting once it is asked
  // for.
  auto desk = desktopFile({{"permissions",
                            {{"accessibility", false}, {"postEvent", false}, {"screenCapture", false},
                             {"requestGrantsPostEvent", true}}}});
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", desk}});
  auto ready = h.eventNamed("ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["axTrusted"], false);
  EXPECT_EQ((*ready)["postEventAccess"], false);
  h.send({{"id", 1}, {"cmd", "permissions"}, {"prompt", true}});
  // The prompt turns postEventAccess from false in the ready event to true here, while the other
  // two stay false. Comparing the whole object also fails on an extra field.
  EXPECT_EQ(*h.replyFor(1), (json{{"id", 1}, {"ok", true}, {"axTrusted", false}, {"postEventAccess", true},
                                   {"screenCaptureAccess", false}}));
}

TEST(Spine, MalformedLinesAreLoggedAndSkipped) {
  Child h(HELPER);
  ASSERT_TRUE(h.eventNamed("ready"));
  // Each entry breaks one rule: not JSON, not UTF-8, not an object, an "id" that is a string, no
  // "id", no "cmd", and a "cmd" that is null.
  const std::string bad[] = {"not json", "\xff\xfe{}", "[]", "{\"id\":\"7\",\"cmd\":\"ping\"}", "{\"cmd\":\"ping\"}",
                             "{\"id\":1}", "{\"id\":1,\"cmd\":null}"};
  for (auto& line : bad) h.write(line + "\n");
  h.write("\n\n");  // empty lines are skipped silently
  // This line is well-formed and has a usable id, so it gets an error reply instead of a log line.
  // Command names are case-sensitive.
  h.send({{"id", 2}, {"cmd", "Ping"}});
  h.write(R"({"id":3.9,"cmd":"ping"})");  // the last line needs no line feed
  h.closeStdin();
  auto first = h.readJson();
  ASSERT_TRUE(first);
  // The ready event is already consumed, so getting id 2 first shows that none of the bad lines
  // was answered.
  EXPECT_EQ(*first, (json{{"id", 2}, {"ok", false}, {"error", "unknown command Ping"}}));
  auto second = h.readJson();
  ASSERT_TRUE(second);
  // A fractional id is cut to a whole number: 3.9 comes back as 3.
  EXPECT_EQ((*second)["id"], 3);
  EXPECT_EQ(h.wait(), 0);
  // wait has already drained standard error up to the child's end, so the text is complete here.
  std::string err = h.stderrText();
  size_t count = 0;
  for (size_t p = 0; (p = err.find("nuv-mac-input: bad request line\n", p)) != std::string::npos; ++p) ++count;
  // Seven bad lines must give seven messages. Had the two empty lines been logged as well, the
  // count would be nine.
  EXPECT_EQ(count, std::size(bad));
}

// A line that does not parse but whose id can still be read is answered at once, so the host
// does not wait for a reply that would never come; the error quotes nothing of the line.
TEST(Spine, UnparsableLinesWithAnIdAreAnswered) {
  Child h(HELPER);
  ASSERT_TRUE(h.eventNamed("ready"));
  const std::string unicode = "bad request line: text is not well-formed Unicode (a lone surrogate or a byte that is not UTF-8)";
  // The ids run from 1 in array order, so the reply to id n is checked against cases[n - 1]. The
  // third line holds a UTF-8 lead byte with no continuation byte, and the last is a long object
  // that is never closed.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"type","text":"a\ud800b","id":1})", unicode},
      {R"({"cmd":"type","text":"\udc00","id":2})", unicode},
      {"{\"id\":3,\"cmd\":\"\xc3\"}", unicode},
      {R"({"id":4,"cmd":"key","key":"a",)" + std::string(100000, ' '), "bad request line: not valid JSON"},
  };
  for (auto& [line, error] : cases) h.write(line + "\n");
  // The two escapes form a surrogate pair, one character, so the command runs. It also shows that
  // the helper carries on after the four refused lines.
  h.write(R"({"cmd":"type","text":"\ud83d\ude00 ok","id":5})" "\n");  // a pair is well-formed
  for (int id = 1; id <= 4; ++id) {
    auto r = h.replyFor(id);
    ASSERT_TRUE(r) << id;
    EXPECT_EQ((*r)["ok"], false);
    EXPECT_EQ((*r)["error"], cases[id - 1].second);
  }
  auto ok = h.replyFor(5);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["ok"], true) << ok->dump();
}

TEST(Spine, TestCommandsNeedTheVariableExactlyOne) {
  // nullopt removes the variable from the child's environment, while "" sets it to an empty value.
  // Of the six settings, just "1" turns the test commands on; "01" and "true" do not.
  const std::optional<std::string> values[] = {std::nullopt, "true", "01", "", "yes", "1"};
  for (auto& v : values) {
    Child h(HELPER, {}, {{"NUV_MAC_INPUT_TEST", v}});
    // There is no need to wait for the ready event first: replyFor sets it aside while looking for
    // id 1.
    h.send({{"id", 1}, {"cmd", "test_secure_input"}, {"enabled", false}});
    auto r = h.replyFor(1);
    ASSERT_TRUE(r);
    bool enabled = v && *v == "1";
    EXPECT_EQ((*r)["ok"], enabled) << (v ? *v : "unset");
    if (!enabled) {
      // The refusal reads the same as for a command that does not exist.
      EXPECT_EQ((*r)["error"], "unknown command test_secure_input");
    }
  }
}

TEST(Spine, MalformedDescriptionStopsBeforeReady) {
  auto desk = tempPath("bad.json");
  // The array and the outer object are never closed, so the description cannot be parsed.
  writeFile(desk, "{\"displays\": [ {\"id\": 1}");
  Child h(HELPER, {}, {{"NUV_SIM_DESKTOP", desk}});
  EXPECT_EQ(h.wait(), 2);
  // The child has ended, so this returns at end of output without using the 100 ms. A ready line
  // written before the failure would show up here.
  EXPECT_FALSE(h.readLine(100ms));
  EXPECT_NE(h.stderrText().find("nuv-mac-input: "), std::string::npos);
}

TEST(Spine, CancelAnswersTheRunningWaitFirst) {
  Child h(HELPER);
  ASSERT_TRUE(h.eventNamed("ready"));
  h.send({{"id", 1}, {"cmd", "wait"}, {"ms", 5000}});
  h.send({{"id", 2}, {"cmd", "wait"}, {"ms", 10}});
  // Gives the first wait time to start, so that the cancel meets one running action and one still
  // queued behind it.
  std::this_thread::sleep_for(300ms);
  h.send({{"id", 3}, {"cmd", "cancel"}});
  h.send({{"id", 4}, {"cmd", "wait"}, {"ms", 0}});
  // Replies are kept in order of arrival, because the order is what is being tested; replyFor
  // would hide it.
  std::vector<json> replies;
  while (replies.size() < 4) {
    auto r = h.readJson();
    ASSERT_TRUE(r);
    if (r->contains("id")) replies.push_back(*r);
  }
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[0]["error"], "cancelled");
  // "ms" is the time actually waited, near the 300 ms slept above. The wide bounds allow for a
  // loaded machine yet stay far below the 5000 asked for.
  EXPECT_GE(replies[0]["ms"].get<int>(), 150);
  EXPECT_LT(replies[0]["ms"].get<int>(), 2000);
  EXPECT_TRUE(replies[0].contains("at"));
  // Queued before the cancel: refused with "at" only.
  EXPECT_EQ(replies[1], (json{{"id", 2}, {"ok", false}, {"error", "cancelled"}, {"at", replies[1]["at"]}}));
  // The cancel is acknowledged after the actions it stopped, so a host that sees this reply
  // already has theirs.
  EXPECT_EQ(replies[2], (json{{"id", 3}, {"ok", true}}));
  // Dispatched after it: runs normally.
  EXPECT_EQ(replies[3]["id"], 4);
  EXPECT_EQ(replies[3]["ok"], true);
}

TEST(Spine, WaitDefaultsAndBounds) {
  Child h(HELPER);
  h.send({{"id", 1}, {"cmd", "wait"}});
  h.send({{"id", 2}, {"cmd", "wait"}, {"ms", -5}});
  h.send({{"id", 3}, {"cmd", "wait"}, {"ms", "200"}});
  // The waits run one after another, about a second in total, so each reply has ample time within
  // its 3 s.
  auto a = h.replyFor(1, 3s), b = h.replyFor(2, 3s), c = h.replyFor(3, 3s);
  ASSERT_TRUE(a && b && c);
  EXPECT_GE((*a)["ms"].get<int>(), 500);
  EXPECT_LT((*a)["ms"].get<int>(), 800);
  // A negative time counts as no wait at all, not as the default.
  EXPECT_LT((*b)["ms"].get<int>(), 50);
  EXPECT_GE((*c)["ms"].get<int>(), 500);  // a string is no number: the default applies
}

// Both ways the host can go away end with status 0 and the modifiers cleared on the desktop.
TEST(Spine, EndOfInputAndClosedOutputReleaseAndExitZero) {
  for (bool closeOutput : {false, true}) {
    auto log = tempPath("events.log");
    Child h(HELPER, {}, {{"NUV_SIM_EVENT_LOG", log}});
    ASSERT_TRUE(h.eventNamed("ready"));
    if (closeOutput) {
      h.closeStdout();
      // With its output closed, the helper notices when it tries to write, and the reply to this
      // ping is that write.
      h.send({{"id", 1}, {"cmd", "ping"}});
    } else {
      h.closeStdin();
    }
    EXPECT_EQ(h.wait(), 0) << closeOutput;
    // The log is read after the helper has ended, so no event can still be on its way.
    auto events = readJsonLines(log);
    ASSERT_EQ(events.size(), 5u) << closeOutput;
    for (auto& e : events) {
      EXPECT_EQ(e["type"], 12);
      EXPECT_EQ(e["flags"], 0);
      // The helper marks the events it posts with a tag; the watcher test finds the user's own
      // move by its tag of 0.
      EXPECT_NE(e["tag"], 0);
    }
    if (closeOutput) {
      // A host that has gone away is not an error worth reporting.
      EXPECT_EQ(h.stderrText(), "");
    }
  }
}

// A host may hand over non-blocking pipes: an empty standard input or a full standard output
// is a host that is slow, not one that is gone.
TEST(Spine, NonBlockingPipesAreWaitedFor) {
  {
    // The first half covers input: a read that finds nothing must not be taken for end of input.
    RawChild h(HELPER, {.nonBlockingStdin = true});
    auto ready = h.next(10s);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["event"], "ready");
    std::this_thread::sleep_for(300ms);  // the reader finds nothing to read meanwhile
    h.send({{"id", 1}, {"cmd", "ping"}});
    auto r = h.next(10s);
    ASSERT_TRUE(r) << "the helper stopped reading";
    EXPECT_EQ((*r)["id"], 1);
    h.closeStdin();
    EXPECT_EQ(h.exitStatus(10s), 0);
  }
  {
    // The second half covers output: a write that finds the pipe full must be tried again, with no
    // reply lost.
    RawChild h(HELPER, {.nonBlockingStdout = true, .stdoutPipeSize = 4096});
    constexpr int N = 200;  // about 30 KB of replies into a 4 KB pipe nobody reads yet
    for (int id = 1; id <= N; ++id) h.send({{"id", id}, {"cmd", "ping"}});
    std::this_thread::sleep_for(500ms);
    // No status means the helper is still running, although it cannot write any further.
    EXPECT_EQ(h.exitStatus(0ms), std::nullopt) << "the helper ended on a full pipe";
    // A set, so that a reply sent twice cannot stand in for a missing one.
    std::set<int> answered;
    while (answered.size() < size_t(N)) {
      auto line = h.next(10s);
      // Leaving the loop lets the size check below report how many replies came.
      if (!line) break;
      if (line->contains("id")) answered.insert((*line)["id"].get<int>());
    }
    EXPECT_EQ(answered.size(), size_t(N));
    h.closeStdin();
    EXPECT_EQ(h.exitStatus(10s), 0);
  }
}

}  // namespace
