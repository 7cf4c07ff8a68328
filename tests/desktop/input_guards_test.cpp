// The guards on a real X server: another program's input interrupts and locks out while our own
// never does; a keyboard grab or a focused password field refuses typing; and whatever way the
// helper ends, the server is left with nothing held and the keymap as it was.
#include <signal.h>

#include <gtest/gtest.h>

#include "input/core/helper.h"
#include "input_support.h"
#include "settled_desktop.h"
#include "platform/events.h"

#include <X11/extensions/XTest.h>

namespace {

using namespace input_desktop;

const std::string LOCKED_OUT = "cancelled: user input (actions refused until the watcher is re-armed)";
const std::string GRABBED = "refused: secure input: secure keyboard entry is on (a password field has focus)";
const std::string PASSWORD = "refused: secure input: keyboard focus is in a password field";
const std::string FOREIGN_GRAB = "refused: secure input: another program holds the keyboard";
const std::string BLIND = "refused: secure input: the focused field cannot be checked (accessibility unavailable)";

Fixture& entryWindow() {
  static Fixture& app = *new Fixture({"--entry", "--focus", "entry", "--geometry", "500x120+150+150"});
  return app;
}

TEST(X11Watcher, OurOwnInputNeverInterruptsAndAnotherProgramsAlwaysDoes) {
  setLayout("us");
  Fixture& app = entryWindow();
  const auto [ox, oy] = app.origin();
  Helper helper;
  ASSERT_EQ(helper.request({{"cmd", "watch"}, {"enabled", true}}).value("ok", false), true);

  // Everything we post, text through scratch keys and shortcuts included.
  const std::vector<json> own = {
      {{"cmd", "move"}, {"x", ox + 100}, {"y", oy + 28}},
      {{"cmd", "click"}, {"x", ox + 100}, {"y", oy + 28}, {"count", 2}},
      {{"cmd", "drag"}, {"from", {ox + 40, oy + 28}}, {"to", {ox + 200, oy + 28}}},
      {{"cmd", "scroll"}, {"x", ox + 200}, {"y", oy + 80}, {"dy", 2}, {"dx", 1}},
      {{"cmd", "type"}, {"text", "Héllo ẞ 👍🏽 Привет\n"}},
      {{"cmd", "key"}, {"key", "a"}, {"modifiers", {"cmd", "shift"}}},
      {{"cmd", "key_down"}, {"key", "alt"}},
      {{"cmd", "hold"}, {"key", "f5"}, {"ms", 50}},
      {{"cmd", "key_up"}, {"key", "alt"}},
      {{"cmd", "wait"}, {"ms", 300}},
  };
  for (const json& r : own) EXPECT_EQ(helper.request(r).value("ok", false), true) << r.dump();
  EXPECT_FALSE(helper.child().eventNamed("user_input", 300ms)) << "our own input was taken for the user's";

  // xdotool's pointer and keys are XTest input too, but not ours.
  for (const auto& [command, kind] : std::vector<std::pair<std::string, std::string>>{
           {"xdotool mousemove_relative 1 0", "mouse"}, {"xdotool key F18", "key"}}) {
    const int64_t wait = helper.send({{"cmd", "wait"}, {"ms", 5000}});
    std::this_thread::sleep_for(200ms);
    std::system(command.c_str());
    auto event = helper.child().eventNamed("user_input", 3s);
    ASSERT_TRUE(event) << command;
    EXPECT_EQ(event->value("kind", ""), kind);
    EXPECT_EQ(helper.child().replyFor(wait, 3s).value_or(json()).value("error", ""), "cancelled: user input");
    EXPECT_EQ(helper.request({{"cmd", "move"}, {"x", ox + 10}, {"y", oy + 10}}).value("error", ""), LOCKED_OUT);
    // One report per arming.
    std::system(command.c_str());
    EXPECT_FALSE(helper.child().eventNamed("user_input", 300ms));
    ASSERT_EQ(helper.request({{"cmd", "watch"}, {"enabled", true}}).value("ok", false), true);
  }
  // The helper's own stand-in for the user (test_user_event) is not ours either.
  helper.request({{"cmd", "test_user_event"}, {"kind", "key"}});
  EXPECT_TRUE(helper.child().eventNamed("user_input", 3s));
  EXPECT_EQ(heldNow(), "");
}

// Another program's grab refuses with a message of its own; the helper's own (test_secure_input)
// stands for secure keyboard entry and gives the first message.
TEST(X11SecureInput, AKeyboardGrabRefusesTyping) {
  Fixture& app = entryWindow();
  app.clear();
  Helper helper;
  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_EQ(XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(grabber, False);
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "secret"}}).value("error", ""), FOREIGN_GRAB);
  EXPECT_EQ(helper.request({{"cmd", "key"}, {"key", "a"}}).value("error", ""), FOREIGN_GRAB);
  XUngrabKeyboard(grabber, CurrentTime);
  XCloseDisplay(grabber);
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "ok"}}).value("ok", false), true);
  EXPECT_EQ(app.dumpWhen("entry", "ok").value("entry", ""), "ok");

  // test_secure_input holds the grab from a connection of the helper's own while it is on.
  EXPECT_EQ(helper.request({{"cmd", "test_secure_input"}, {"enabled", true}}).value("enabled", false), true);
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "x"}}).value("error", ""), GRABBED);
  EXPECT_EQ(helper.request({{"cmd", "test_secure_input"}, {"enabled", false}}).value("enabled", true), false);
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "y"}}).value("ok", false), true);
  EXPECT_EQ(app.dumpWhen("entry", "oky").value("entry", ""), "oky");
}

TEST(X11SecureInput, AFocusedPasswordFieldRefusesTypingWithTheSecondMessage) {
  Fixture app({"--password", "--focus", "password", "--geometry", "400x80+200+400"});
  Helper helper;
  if (!helper.ready.value("axTrusted", false)) GTEST_SKIP() << "no accessibility bus";
  json focused;
  // The focus reaches the helper as an accessibility event, which a loaded machine may hold back
  // for seconds; typing before it has arrived would test nothing.
  const bool seen = eventually([&] {
    focused = helper.request({{"cmd", "ax_focused"}}).value("element", json());
    return focused.value("subrole", "") == "AXSecureTextField";
  }, 30s);
  ASSERT_TRUE(seen) << "the focused password field never showed through accessibility: " << focused.dump();
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "hunter2"}}).value("error", ""), PASSWORD);
  EXPECT_EQ(app.dump().value("password", "?"), "");

  // A busy application answers no accessibility request in time; what is typed meanwhile would
  // reach the field once it wakes, so the refusal must not depend on its answer.
  app.stall(2000);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "hunter3"}}).value("error", ""), PASSWORD);
  EXPECT_EQ(app.dump().value("password", "?"), "");  // answered once the stall is over
}

// The text's own tab moves the focus into the password field: nothing after it may arrive there.
TEST(X11SecureInput, ATabIntoAPasswordFieldStopsTheTextBeforeItReachesTheField) {
  Fixture app({"--entry", "--password", "--focus", "entry", "--geometry", "400x100+200+300"});
  Helper helper;
  ASSERT_TRUE(helper.ready.value("axTrusted", false)) << "no accessibility bus";
  for (const std::string before : {"a", "alice", "alice_in_wonde"}) {
    SCOPED_TRACE("tab after " + std::to_string(before.size()));
    app.send("focus entry");
    app.clear();
    ASSERT_EQ(app.dump().value("focus", ""), "entry");
    // The helper learns of the focus from an event, after the fact; until then it refuses.
    ASSERT_TRUE(eventually([&] {
      return helper.request({{"cmd", "ax_focused"}}).value("element", json()).value("title", "") == "entry";
    }, 30s));
    const std::string error = helper.request({{"cmd", "type"}, {"text", before + "\thunter2 secret"}}).value("error", "");
    EXPECT_EQ(error.rfind("refused: secure input", 0), 0u) << error;
    const json dump = app.dumpWhen("entry", before);
    EXPECT_EQ(dump.value("entry", ""), before);
    EXPECT_EQ(dump.value("password", "?"), "");
  }
}

// Without accessibility the helper cannot see password fields: it refuses, unless the user said
// to type anyway.
TEST(X11SecureInput, WithoutAccessibilityTypingIsRefusedUnlessWaived) {
  Fixture app({"--password", "--focus", "password", "--geometry", "400x80+200+400"});
  const std::map<std::string, std::optional<std::string>> blind = {
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
  {
    Helper helper(blind);
    EXPECT_EQ(helper.ready.value("axTrusted", true), false);
    EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "hunter2"}}).value("error", ""), BLIND);
    EXPECT_EQ(helper.request({{"cmd", "key"}, {"key", "h"}}).value("error", ""), BLIND);
    EXPECT_EQ(helper.request({{"cmd", "key"}, {"key", "left"}}).value("ok", false), true);
    EXPECT_EQ(app.dump().value("password", "?"), "");
  }
  auto waived = blind;
  waived["NUV_TYPE_WITHOUT_ACCESSIBILITY"] = "1";
  Helper helper(waived);
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "typed"}}).value("ok", false), true);
  EXPECT_EQ(app.dumpWhen("password", "typed").value("password", ""), "typed");
}

// An open menu holds the keyboard grab: text is refused with a message that says so, keys that
// enter no text still go.
TEST(X11SecureInput, AnOpenMenuRefusesTextButNotNavigation) {
  Fixture app({"--entry", "--focus", "entry", "--geometry", "400x100+200+300"});
  app.clear();
  Helper helper;
  app.send("menu");
  ASSERT_TRUE(eventually([] {
    Display* d = testDisplay();
    const int r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return r == AlreadyGrabbed;
  }, 10s)) << "the menu never took the keyboard";
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "abc"}}).value("error", ""), FOREIGN_GRAB);
  EXPECT_EQ(helper.request({{"cmd", "key"}, {"key", "down"}}).value("ok", false), true);
  EXPECT_EQ(helper.request({{"cmd", "key"}, {"key", "escape"}}).value("ok", false), true);
  EXPECT_EQ(app.dump().value("entry", "?"), "");
}

// A dump keeps the AT-SPI thread busy; the password check never waits on it, and never types.
TEST(X11SecureInput, APasswordFieldIsRefusedWhileTheAccessibilityThreadIsBusy) {
  Fixture table({"--table", "2500", "--geometry", "400x300+700+100"});
  Fixture app({"--password", "--focus", "password", "--geometry", "400x80+200+400"});
  Helper helper;
  ASSERT_TRUE(helper.ready.value("axTrusted", false)) << "no accessibility bus";
  const json dump = {{"cmd", "ax_dump"}, {"pid", table.shown.value("pid", 0)}, {"maxNodes", 2000}};
  int64_t dumping = helper.send(dump);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    if (helper.child().replyFor(dumping, 0ms)) dumping = helper.send(dump);
    EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", "hunter2"}}).value("error", ""), PASSWORD);
  }
  EXPECT_EQ(app.dump().value("password", "?"), "");
}

// After every way of ending, the server holds nothing and the keymap is as it was.
TEST(X11NothingHeld, AfterEndOfInputCancelBrokenPipeAndAKilledHelper) {
  setLayout("ru");  // "q" then needs a scratch key
  entryWindow();
  const std::string keymap = keymapText();
  const json holdSome[] = {{{"cmd", "key_down"}, {"key", "shift"}},
                           {{"cmd", "key_down"}, {"key", "q"}},
                           {{"cmd", "key_down"}, {"key", "cmd"}}};
  const json longDrag = {{"cmd", "drag"}, {"from", {700, 700}}, {"to", {900, 750}}, {"durationMs", 4000}};
  auto pressSomeAndDrag = [&](Helper& h) {
    for (const json& r : holdSome) h.request(r);
    h.send(longDrag);
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(heldNow(), "");
  };

  {  // end of input
    Helper h;
    pressSomeAndDrag(h);
    h.child().closeStdin();
    EXPECT_TRUE(h.child().wait(5s));
    EXPECT_EQ(heldNow(), "") << "end of input";
  }
  {  // cancel
    Helper h;
    pressSomeAndDrag(h);
    EXPECT_EQ(h.request({{"cmd", "cancel"}}).value("ok", false), true);
    EXPECT_TRUE(eventually([] { return heldNow().empty(); })) << "cancel: " << heldNow();
  }
  {  // broken pipe: the next write fails
    Helper h;
    for (const json& r : holdSome) h.request(r);
    h.child().closeStdout();
    h.send({{"cmd", "ping"}});
    EXPECT_TRUE(h.child().wait(5s));
    EXPECT_EQ(heldNow(), "") << "broken pipe";
  }
  {  // killed with keys and a button down, then started again
    {
      Helper h;
      pressSomeAndDrag(h);
      ::kill(h.child().pid(), SIGKILL);
      h.child().wait(5s);
    }
    EXPECT_NE(heldNow(), "");
    Helper again;
    EXPECT_EQ(heldNow(), "") << "restart";
  }
  EXPECT_TRUE(eventually([&] { return keymapText() == keymap; })) << "keymap";
  setLayout("us");
}

// Another program's key (posted untagged, as test_user_event posts it) goes up on the key it went
// down on, even when a release of all of ours empties the scratch keys while it is down.
TEST(X11NothingHeld, AnUntaggedKeyOutlivesAReleaseOfOursInBetween) {
  setLayout("us");  // f18 has no key here, so it goes on a scratch key
  const std::string keymap = keymapText();
  constexpr uint16_t F18 = 79, SHIFT = 56;
  plat::EventSource* source = plat::eventSourceCreate(plat::kEventSourceStateHIDSystemState);
  auto post = [&](plat::Event* e, bool ours) {
    ASSERT_NE(e, nullptr);
    if (ours) plat::eventSetIntegerValueField(e, plat::kFieldEventSourceUserData, NUV_EVENT_TAG);
    plat::eventPost(plat::kHIDEventTap, e);
    plat::eventRelease(e);
  };
  post(plat::eventCreateKeyboard(source, F18, true), false);
  plat::Event* releaseOfOurs = plat::eventCreateKeyboard(source, SHIFT, true);
  plat::eventSetType(releaseOfOurs, plat::kEventFlagsChanged);
  plat::eventSetFlags(releaseOfOurs, 0);
  post(releaseOfOurs, true);
  post(plat::eventCreateKeyboard(source, F18, false), false);
  plat::eventSourceRelease(source);

  const std::string held = heldNow();
  EXPECT_EQ(held, "");
  // Let go of whatever was left, so that a failure here stays here.
  for (size_t at = held.find("key "); at != std::string::npos; at = held.find("key ", at + 1))
    XTestFakeKeyEvent(testDisplay(), std::stoi(held.substr(at + 4)), False, CurrentTime);
  XSync(testDisplay(), False);
  EXPECT_TRUE(eventually([&] { return keymapText() == keymap; })) << "keymap";
}

}  // namespace
