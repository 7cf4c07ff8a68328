// The secure-input guard: the system-wide flag, the focused secure field, its probe rhythm
// during "type", an application that does not answer, and the accessibility string reader.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "input/synthesis/actions.h"
#include "input/synthesis/guard.h"
#include "platform/secure_input.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;

namespace {

const std::string SECURE_ON = "refused: secure input: secure keyboard entry is on (a password field has focus)";
const std::string SECURE_FIELD = "refused: secure input: keyboard focus is in a password field";
const std::string FOREIGN_GRAB = "refused: secure input: another program holds the keyboard";
const std::string BLIND = "refused: secure input: the focused field cannot be checked (accessibility unavailable)";

// A front application whose focused element is a text field, secure or not, slow or not. Its
// secure field leaves secure keyboard entry off (as some custom fields do), so that only the
// focused-field probe can tell.
json focusedField(bool secure, double axDelay = 0, json extra = json::object()) {
  json field = {{"AXRole", "AXTextField"}, {"AXFocused", true}};
  if (secure) field["AXSubrole"] = "AXSecureTextField", field["secureInput"] = false;
  field.merge_patch(extra);
  return {{"apps", {{{"pid", 500}, {"name", "Login"}, {"axDelay", axDelay},
                     {"ax", {{{"AXRole", "AXWindow"}, {"AXChildren", {field}}}}}}}},
          {"frontmost", 500}};
}

void setFocusedSubrole(const char* subrole) {
  sim::withDesktop([&](sim::Desktop& d) {
    for (auto& a : d.apps)
      if (a.pid == 500) {
        a.ax[0]["AXChildren"][0]["AXSubrole"] = subrole;
        a.ax[0]["AXChildren"][0]["secureInput"] = false;
      }
  });
}

// What has arrived in the focused field so far.
std::string fieldValue() {
  std::string v;
  sim::withDesktop([&](sim::Desktop& d) {
    if (json* f = d.focusedElement(); f && f->contains("AXValue")) v = (*f)["AXValue"].get<std::string>();
  });
  return v;
}

size_t typedCharacters() {
  size_t n = 0;
  for (auto& e : sim::eventLog()) n += e.type == plat::kEventKeyDown;
  return n;
}

std::string run(const std::string& cmd, const json& args) {
  int64_t g = state.generation();
  return failure([&] {
    if (cmd == "type") doType(args, g);
    if (cmd == "key") doKey(args, g);
    if (cmd == "hold") doHold(args, g);
    if (cmd == "key_down") doKeyDown(args);
    if (cmd == "key_up") doKeyUp(args);
  });
}

struct SecureEntryTest : SynthesisTest {
  SecureEntryTest() : SynthesisTest(json{{"secureInput", true}}) {}
};

TEST_F(SecureEntryTest, RefusesTextBeforeAnythingIsPressed) {
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  } cases[] = {
      {"type", {{"text", "hello"}}, SECURE_ON},
      {"key", {{"key", "a"}}, SECURE_ON},
      {"key", {{"key", "space"}, {"modifiers", {"shift"}}}, SECURE_ON},
      {"hold", {{"key", "x"}, {"ms", 10}}, SECURE_ON},
      {"key", {{"key", "a"}, {"modifiers", {"cmd"}}}, ""},
      {"key", {{"key", "return"}}, ""},
      {"key_down", {{"key", "a"}}, SECURE_ON},
      {"key_down", {{"key", "return"}}, ""},
      {"key_up", {{"key", "a"}}, ""},
      {"type", {{"text", ""}}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    resetHelperState();
    sim::clearEventLog();
    EXPECT_EQ(run(c.cmd, c.args), c.error);
    if (!c.error.empty()) {
      EXPECT_TRUE(sim::eventLog().empty());
    }
  }
  // "hold" decides by the modifiers held now: with control down it enters no text.
  resetHelperState();
  EXPECT_EQ(run("key_down", {{"key", "ctrl"}}), "");
  EXPECT_EQ(run("hold", {{"key", "space"}, {"ms", 10}}), "");
}

TEST_F(SecureEntryTest, OnlyTheApplicationThatTurnedItOnTurnsItOff) {
  plat::disableSecureEventInput();
  EXPECT_EQ(run("type", {{"text", "ok"}}), SECURE_ON);
  sim::setSecureInput(false);
  EXPECT_EQ(run("type", {{"text", "ok"}}), "");
  plat::enableSecureEventInput();
  EXPECT_EQ(run("type", {{"text", "ok"}}), SECURE_ON);
  plat::disableSecureEventInput();
}

// An ordinary password field turns secure keyboard entry on while it has the focus.
struct PasswordFieldTest : SynthesisTest {
  PasswordFieldTest() : SynthesisTest(focusedField(true, 0, {{"secureInput", nullptr}})) {}
};

TEST_F(PasswordFieldTest, ItsFocusTurnsSecureEntryOn) {
  EXPECT_EQ(run("type", {{"text", "hunter2"}}), SECURE_ON);
  EXPECT_EQ(run("key_down", {{"key", "h"}}), SECURE_ON);
  EXPECT_EQ(fieldValue(), "");
}

struct SecureFieldTest : SynthesisTest {
  SecureFieldTest() : SynthesisTest(focusedField(true)) {}
};

TEST_F(SecureFieldTest, RefusesAtTheFirstCharacterButNotForNonTextKeys) {
  EXPECT_TRUE(focusedIsSecureField());
  EXPECT_EQ(run("type", {{"text", "hunter2"}}), SECURE_FIELD);
  EXPECT_EQ(run("key", {{"key", "a"}, {"modifiers", {"shift"}}}), SECURE_FIELD);
  EXPECT_EQ(run("hold", {{"key", "space"}}), SECURE_FIELD);
  EXPECT_TRUE(sim::eventLog().empty());
  EXPECT_EQ(run("key", {{"key", "return"}}), "");
  EXPECT_EQ(run("key", {{"key", "v"}, {"modifiers", {"ctrl"}}}), "");
}

// A key left down types as surely as a full press; the modifiers held at that moment decide.
TEST_F(SecureFieldTest, KeyDownMeetsTheGuardAndKeyUpTypesNothing) {
  EXPECT_EQ(run("key_down", {{"key", "a"}}), SECURE_FIELD);
  EXPECT_EQ(run("key_up", {{"key", "a"}}), "");
  EXPECT_EQ(run("key_down", {{"key", "shift"}}), "");
  EXPECT_EQ(run("key_down", {{"key", "space"}}), SECURE_FIELD);
  EXPECT_EQ(run("key_up", {{"key", "shift"}}), "");
  EXPECT_EQ(fieldValue(), "");  // nothing arrived in the password field
  EXPECT_EQ(run("key_down", {{"key", "ctrl"}}), "");
  EXPECT_EQ(run("key_down", {{"key", "a"}}), "");  // control-a is a shortcut
  EXPECT_EQ(run("key_up", {{"key", "a"}}), "");
  EXPECT_EQ(run("key_up", {{"key", "ctrl"}}), "");
  EXPECT_EQ(fieldValue(), "");
}

using ProbeTest = SynthesisTest;

// The focused field is asked at characters 0, 16 and 32 only: a field that turns secure
// after character k is noticed at the next multiple of 16, and not at all after 32.
TEST_F(ProbeTest, TypeAsksTheFocusedFieldEverySixteenCharacters) {
  struct Case {
    size_t secureAfter, typed;
  } cases[] = {{1, 16}, {17, 32}, {33, 40}};
  for (auto& c : cases) {
    DesktopScope field(focusedField(false));
    sim::clearEventLog();
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
      while (!stop && typedCharacters() < c.secureAfter) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      setFocusedSubrole("AXSecureTextField");
    });
    std::string error = run("type", {{"text", std::string(40, 'q')}});
    stop = true;
    switcher.join();
    EXPECT_EQ(typedCharacters(), c.typed) << c.secureAfter;
    EXPECT_EQ(error, c.typed == 40 ? "" : SECURE_FIELD) << c.secureAfter;
  }
}

// The system-wide flag is asked before every character.
TEST_F(ProbeTest, SecureEntryTurnedOnMidwayStopsAtTheNextCharacter) {
  std::thread switcher([] {
    while (typedCharacters() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim::setSecureInput(true);
  });
  EXPECT_EQ(run("type", {{"text", std::string(100, 'q')}}), SECURE_ON);
  switcher.join();
  EXPECT_GE(typedCharacters(), 5u);
  EXPECT_LE(typedCharacters(), 8u);
  auto held = sim::held();
  EXPECT_TRUE(held.empty());  // every typed character went up again
}

struct SlowAppTest : SynthesisTest {
  SlowAppTest() : SynthesisTest(focusedField(true, 1.0)) {}
};

TEST_F(SlowAppTest, AnApplicationThatDoesNotAnswerCountsAsNoSecureField) {
  double t0 = now();
  EXPECT_FALSE(focusedIsSecureField());
  double took = now() - t0;
  EXPECT_GE(took, 0.09);
  EXPECT_LT(took, 0.5);
  EXPECT_EQ(run("type", {{"text", "ab"}}), "");
}

struct AxStringTest : SynthesisTest {
  AxStringTest()
      : SynthesisTest(focusedField(false, 0, {{"AXValue", ""}, {"AXTitle", ""}, {"AXDescription", 3},
                                              {"AXHelp", 2.5}, {"AXEnabled", true}, {"failing", {"AXRole"}}})) {}
};

TEST_F(AxStringTest, StringsAreCutNumbersPrintedAndTheRestAbsent) {
  std::string longValue;
  for (int i = 0; i < 300; ++i) longValue += "e\xCC\x81";
  sim::withDesktop([&](sim::Desktop& d) { d.apps[0].ax[0]["AXChildren"][0]["AXValue"] = longValue; });
  auto focused = axAttr(plat::axCreateSystemWide(), "AXFocusedUIElement");
  ASSERT_TRUE(focused && focused->kind == plat::AXValue::Element);
  auto& el = focused->element;
  auto value = axString(el, "AXValue");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, longValue.substr(0, 160 * 3));  // 160 characters of three bytes each
  EXPECT_EQ(axString(el, "AXTitle"), std::nullopt);       // empty
  EXPECT_EQ(axString(el, "AXDescription"), "3");
  EXPECT_EQ(axString(el, "AXHelp"), "2.5");
  EXPECT_EQ(axString(el, "AXEnabled"), std::nullopt);     // a boolean is no string
  EXPECT_EQ(axString(el, "AXRole"), std::nullopt);        // the read fails
  EXPECT_EQ(axString(el, "AXPlaceholderValue"), std::nullopt);
  EXPECT_TRUE(axAttr(el, "AXEnabled"));
  EXPECT_FALSE(axAttr(el, "AXRole"));
}

// A desktop whose secure-entry flag does not cover password fields (as X11): a plain field
// focused and a password field next in tab order, the whole patched by `patch`.
json loginForm(json patch) {
  json d = {{"secureEntryFlag", false},
            {"apps", {{{"pid", 500}, {"name", "Login"},
                       {"ax", {{{"AXRole", "AXWindow"},
                                {"AXChildren", {{{"AXRole", "AXTextField"}, {"AXTitle", "user"}, {"AXFocused", true}},
                                                {{"AXRole", "AXTextField"}, {"AXTitle", "pass"}, {"AXFocused", false},
                                                 {"AXSubrole", "AXSecureTextField"}}}}}}}}}},
            {"frontmost", 500}};
  d.merge_patch(patch);
  return d;
}

// The text each field of the login form holds.
std::pair<std::string, std::string> formValues() {
  std::pair<std::string, std::string> v;
  sim::withDesktop([&](sim::Desktop& d) {
    auto& fields = d.apps[0].ax[0]["AXChildren"];
    v.first = fields[0].value("AXValue", "");
    v.second = fields[1].value("AXValue", "");
  });
  return v;
}

using FlaglessGuardTest = SynthesisTest;

// Without the flag nothing but the guard's own look at the focus keeps text out of a password
// field: a tab anywhere in the text is followed by a fresh look, and a focus that cannot be
// checked refuses.
TEST_F(FlaglessGuardTest, RefusesWhateverWayTheTextWouldReachAPasswordField) {
  struct Case {
    const char* what;
    json desktop;
    std::string cmd;
    json args;
    std::string error, user, pass;
  } cases[] = {
      {"tab at 1", {}, "type", {{"text", "a\thunter2 secret"}}, SECURE_FIELD, "a", ""},
      {"tab at 5", {}, "type", {{"text", "alice\thunter2 secret"}}, SECURE_FIELD, "alice", ""},
      {"tab at 14", {}, "type", {{"text", "alice_in_wonde\thunter2"}}, SECURE_FIELD, "alice_in_wonde", ""},
      {"no tab", {}, "type", {{"text", "alice"}}, "", "alice", ""},
      {"accessibility unavailable", {{"permissions", {{"accessibility", false}}}}, "type", {{"text", "x"}}, BLIND, "", ""},
      {"a key of text, blind", {{"permissions", {{"accessibility", false}}}}, "key", {{"key", "x"}}, BLIND, "", ""},
      {"another program holds the keyboard", {{"secureInput", true}}, "type", {{"text", "x"}}, FOREIGN_GRAB, "", ""},
      {"a key that enters no text, grabbed", {{"secureInput", true}}, "key", {{"key", "down"}}, "", "", ""},
      {"an application that does not answer", {{"apps", {{{"pid", 500}, {"axDelay", 1.0}}}}}, "type", {{"text", "x"}},
       SECURE_FIELD, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json d = loginForm(json::object());
    if (c.desktop.contains("apps"))
      d["apps"][0]["axDelay"] = c.desktop["apps"][0]["axDelay"];
    else if (c.desktop.is_object())
      d.merge_patch(c.desktop);
    DesktopScope scope(d);
    resetHelperState();
    EXPECT_EQ(run(c.cmd, c.args), c.error);
    EXPECT_EQ(formValues(), std::make_pair(c.user, c.pass));
  }
}

// The flag's own rule still holds where it exists: the tab's password field turns secure entry
// on, which every character checks.
TEST_F(FlaglessGuardTest, WithTheFlagATabIntoAPasswordFieldStopsAtTheNextCharacter) {
  json d = loginForm({{"secureEntryFlag", true}});
  DesktopScope scope(d);
  EXPECT_EQ(run("type", {{"text", "alice\thunter2"}}), SECURE_ON);
  EXPECT_EQ(formValues(), std::make_pair(std::string("alice"), std::string()));
}

// An application without an accessibility tree has no field the guard could tell: typing goes on.
TEST_F(FlaglessGuardTest, AnApplicationWithoutAnAccessibilityTreeIsTypedInto) {
  DesktopScope scope({{"secureEntryFlag", false}, {"apps", {{{"pid", 501}, {"ax", nullptr}}}}, {"frontmost", 501}});
  EXPECT_EQ(run("type", {{"text", "ls\n"}}), "");
  EXPECT_EQ(typedCharacters(), 3u);
}

}  // namespace
