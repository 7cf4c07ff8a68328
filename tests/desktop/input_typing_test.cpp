// Typing into a real GTK entry: every string of the table arrives exactly under every layout, the
// keymap is as it was once typing has paused, and neither a held modifier nor Caps Lock changes
// what a typed character is.
#include <gtest/gtest.h>

#include "input_support.h"
#include "settled_desktop.h"

namespace {

using namespace input_desktop;

// One window for the file: a new one waits on the window manager, which is slow to settle after
// many keymap changes (it grabs its key bindings again on each).
Fixture& entryWindow() {
  static Fixture& app = *new Fixture({"--entry", "--focus", "entry", "--geometry", "700x80+40+40"});
  return app;
}

TEST(X11Typing, EveryStringArrivesExactlyUnderEveryLayoutAndTheKeymapIsPutBack) {
  Fixture& app = entryWindow();
  ASSERT_TRUE(app.shown.contains("window"));
  Helper helper;
  for (const std::string& layout : LAYOUTS) {
    setLayout(layout);
    const std::string keymap = keymapText();
    ASSERT_FALSE(keymap.empty());
    for (const Sample& s : SAMPLES) {
      app.clear();
      json reply = helper.request({{"cmd", "type"}, {"text", s.text}});
      EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
      EXPECT_EQ(app.dumpWhen("entry", s.text).value("entry", ""), s.text) << s.what << " under " << layout;
    }
    EXPECT_TRUE(eventually([&] { return keymapText() == keymap; })) << "keymap changed under " << layout;
    EXPECT_EQ(heldNow(), "") << layout;
  }
  setLayout("us");
}

TEST(X11Typing, HeldModifiersAndCapsLockChangeNoTypedCharacter) {
  setLayout("us");
  Fixture& app = entryWindow();
  Helper helper;
  app.clear();
  helper.request({{"cmd", "type"}, {"text", "xy"}});
  for (const char* modifier : {"ctrl", "cmd", "alt"}) {
    helper.request({{"cmd", "key_down"}, {"key", modifier}});
    // Ctrl+A would select everything and the next letter would replace it.
    helper.request({{"cmd", "type"}, {"text", "aé"}});
    helper.request({{"cmd", "key_up"}, {"key", modifier}});
  }
  EXPECT_EQ(app.dumpWhen("entry", "xyaéaéaé").value("entry", ""), "xyaéaéaé");
  // A modifier held from key_down is down again after the text, so a named key gets it.
  helper.request({{"cmd", "key_down"}, {"key", "ctrl"}});
  helper.request({{"cmd", "type"}, {"text", "b"}});
  helper.request({{"cmd", "key"}, {"key", "a"}});  // select all, as a shortcut should
  helper.request({{"cmd", "key_up"}, {"key", "ctrl"}});
  helper.request({{"cmd", "type"}, {"text", "z"}});
  EXPECT_EQ(app.dumpWhen("entry", "z").value("entry", ""), "z");

  // Caps Lock changes no typed character and stays locked.
  auto capsLocked = [] {
    XkbStateRec st{};
    XkbGetState(testDisplay(), XkbUseCoreKbd, &st);
    return (st.locked_mods & LockMask) != 0;
  };
  std::system("xdotool key Caps_Lock");
  ASSERT_TRUE(eventually(capsLocked));
  helper.request({{"cmd", "type"}, {"text", "abc Äß п"}});
  EXPECT_EQ(app.dumpWhen("entry", "zabc Äß п").value("entry", ""), "zabc Äß п");
  EXPECT_TRUE(capsLocked());
  std::system("xdotool key Caps_Lock");
  EXPECT_EQ(heldNow(), "");
}

TEST(X11Typing, NamedKeysFollowTheLayoutsSymbols) {
  Fixture& app = entryWindow();
  Helper helper;
  // On azerty the key named "q" is where US has "a", and on a Cyrillic layout no key gives it:
  // the key pressed is the one giving the symbol, so the shortcut selects all either way.
  for (const std::string layout : {"fr", "ru", "us,ru@2"}) {
    setLayout(layout);
    app.clear();
    helper.request({{"cmd", "type"}, {"text", "old"}});
    helper.request({{"cmd", "key"}, {"key", "a"}, {"modifiers", {"cmd"}}});
    helper.request({{"cmd", "key"}, {"key", "q"}});
    helper.request({{"cmd", "key"}, {"key", "m"}, {"modifiers", {"shift"}}});
    helper.request({{"cmd", "key"}, {"key", "1"}});
    EXPECT_EQ(app.dumpWhen("entry", "qM1").value("entry", ""), "qM1") << layout;
  }
  setLayout("us");
  EXPECT_EQ(heldNow(), "");
}

}  // namespace
