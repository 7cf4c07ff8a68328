// The password guard in a GTK 4 application nobody here wrote (Debian's gtk4-demo): its memory map
// shows a toolkit that publishes a tree, its password entry refuses text and its plain entry takes
// it exactly. What the entries hold is read by the test itself, over the accessibility bus.
#include <gtest/gtest.h>

#include "platform/atspi/atspi.h"  // before Xlib's macros
#include "input_support.h"

namespace {

using namespace input_desktop;

const char* const DEMO = "/usr/bin/gtk4-demo";

struct Unref {
  void operator()(void* object) const { if (object) g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// The application of `pid` on the accessibility bus, or null.
Accessible applicationOf(pid_t pid) {
  Accessible desktop(atspi_get_desktop(0));
  const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (int i = 0; i < count; ++i) {
    Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (app && pid_t(atspi_accessible_get_process_id(app.get(), nullptr)) == pid) return app;
  }
  return nullptr;
}

// The focused element under `a`, or null.
Accessible focusedUnder(AtspiAccessible* a, int depth = 0) {
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
  if (states) g_object_unref(states);
  if (focused) return Accessible(static_cast<AtspiAccessible*>(g_object_ref(a)));
  if (depth > 20) return nullptr;
  const int count = atspi_accessible_get_child_count(a, nullptr);
  for (int i = 0; i < count; ++i) {
    Accessible child(atspi_accessible_get_child_at_index(a, i, nullptr));
    if (!child) continue;
    if (Accessible found = focusedUnder(child.get(), depth + 1)) return found;
  }
  return nullptr;
}

// How many characters a text element holds (a password entry shows one mark for each), and its text.
std::pair<int, std::string> contents(AtspiAccessible* a) {
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (!text) return {-1, ""};
  const int count = atspi_text_get_character_count(text, nullptr);
  gchar* s = count > 0 ? atspi_text_get_text(text, 0, count, nullptr) : nullptr;
  std::string out = s ? s : "";
  g_free(s);
  g_object_unref(text);
  return {count, out};
}

// One demo of gtk4-demo, shown, active, with its first entry focused as the test itself sees it.
struct Demo {
  explicit Demo(const std::string& name) : child(DEMO, {"--run=" + name}) {
    window = commandOutput("xdotool search --sync --onlyvisible --pid " + std::to_string(child.pid()) + " | head -n 1");
    std::system(("xdotool windowactivate --sync " + window + " >/dev/null 2>&1").c_str());
    eventually([&] {
      if (!app) app = applicationOf(child.pid());
      if (app) entry = focusedUnder(app.get());
      return bool(entry);
    }, 20s);
  }
  Child child;
  std::string window;
  Accessible app, entry;
};

TEST(Gtk4Guard, PasswordEntryRefusesTextAndPlainEntryTakesItExactly) {
  ASSERT_EQ(atspi_init() <= 1, true);
  setLayout("us");
  Helper helper;
  {
    Demo demo("password_entry");
    ASSERT_TRUE(demo.entry) << "no focused entry in the password demo";
    ASSERT_EQ(atspi_accessible_get_role(demo.entry.get(), nullptr), ATSPI_ROLE_PASSWORD_TEXT);
    EXPECT_EQ(plat::atspi::publishesTree(demo.child.pid()), plat::atspi::Publishes::Yes);
    const json reply = helper.request({{"cmd", "type"}, {"text", "hunter2"}});
    EXPECT_EQ(reply.value("error", ""), "refused: secure input: keyboard focus is in a password field") << reply.dump();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(contents(demo.entry.get()).first, 0) << "characters reached the password entry";
  }
  {
    Demo demo("entry_undo");
    ASSERT_TRUE(demo.entry) << "no focused entry in the entry demo";
    const std::string text = "Héllo wörld 123 €½ ✓";
    const json reply = helper.request({{"cmd", "type"}, {"text", text}});
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_TRUE(eventually([&] { return contents(demo.entry.get()).second == text; }))
        << "the entry holds \"" << contents(demo.entry.get()).second << "\"";
  }
}

}  // namespace
