// Typed text through the real helper arrives in the focused field of the simulated desktop,
// read back the way the host reads it ("ax_focused").
#include <gtest/gtest.h>

#include "support/child.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string HELPER = binPath("nuv-mac-input");

// The built-in desktop's focused element: Notes' text area.
const std::string START = "Buy milk and bread";

TEST(Typing, TheTextArrivesInTheFocusedField) {
  Child h(HELPER);
  ASSERT_TRUE(h.eventNamed("ready"));
  int id = 0;
  auto focusedValue = [&] {
    h.send({{"id", ++id}, {"cmd", "ax_focused"}});
    auto r = h.replyFor(id);
    return r ? (*r)["element"].value("value", std::string("(none)")) : "(no reply)";
  };
  ASSERT_EQ(focusedValue(), START);
  struct Case {
    const char* what;
    json request;
    std::string arrives;
  } cases[] = {
      {"emoji with a skin tone", {{"cmd", "type"}, {"text", " \U0001F44D\U0001F3FD"}}, " \U0001F44D\U0001F3FD"},
      {"a family of four", {{"cmd", "type"}, {"text", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"}},
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
      {"a flag", {{"cmd", "type"}, {"text", "\U0001F1E9\U0001F1EA"}}, "\U0001F1E9\U0001F1EA"},
      {"combining marks", {{"cmd", "type"}, {"text", "e\u0301a\u0308"}}, "e\u0301a\u0308"},
      {"a line feed", {{"cmd", "type"}, {"text", "x\ny"}}, "x\ny"},
      {"a shifted key", {{"cmd", "key"}, {"key", "q"}, {"modifiers", {"shift"}}}, "Q"},
      {"a shortcut", {{"cmd", "key"}, {"key", "v"}, {"modifiers", {"cmd"}}}, ""},
      {"a key held and let go", {{"cmd", "key_down"}, {"key", "2"}}, "2"},
      {"its release", {{"cmd", "key_up"}, {"key", "2"}}, ""},
  };
  std::string expected = START;
  for (auto& c : cases) {
    json request = c.request;
    request["id"] = ++id;
    h.send(request);
    auto r = h.replyFor(id);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ((*r)["ok"], true) << c.what << ": " << r->dump();
    expected += c.arrives;
    EXPECT_EQ(focusedValue(), expected) << c.what;
  }
  h.closeStdin();
  EXPECT_EQ(h.wait(), 0);
}

}  // namespace
