// Typing into a real GTK entry: every string of the table arrives exactly under every layout, the
// keymap is as it was once typing has paused, and neither a held modifier nor Caps Lock changes
// what a typed character is.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <utf8proc.h>

#include "input_support.h"
#include "map_changes.h"
#include "settled_desktop.h"
#include "typing_table.h"

namespace {

using namespace input_desktop;

// One window for the file: a new one waits on the window manager, which is slow to settle after
// many keymap changes (it grabs its key bindings again on each).
Fixture& entryWindow() {
  static Fixture& app = *new Fixture({"--entry", "--focus", "entry", "--geometry", "700x80+40+40"});
  return app;
}

// With the machine loaded, so that the application reads its events late.
TEST(X11Typing, EveryStringArrivesExactlyUnderEveryLayoutAndTheKeymapIsPutBack) {
  Child hog("/bin/sh", {"-c", "while :; do :; done"});
  Fixture& app = entryWindow();
  ASSERT_TRUE(app.shown.contains("window"));
  Helper helper;
  typeTheTable(app, helper, LAYOUTS);
}

// Characters the layout lacks go on symbols the application turns back into exactly that code
// point: whole blocks typed into GTK arrive exactly, or type fails. Unassigned code points and
// the line and paragraph separators (an entry holds one line) are left out.
TEST(X11Typing, EveryCharacterOfWholeBlocksArrivesExactly) {
  setLayout("us");
  Fixture& app = entryWindow();
  Helper helper;
  const std::vector<std::pair<const char*, std::pair<char32_t, char32_t>>> blocks = {
      {"Latin-1 Supplement", {0xA0, 0xFF}},      {"Latin Extended-A", {0x100, 0x17F}},
      {"Latin Extended-B", {0x180, 0x24F}},      {"General Punctuation", {0x2000, 0x206F}},
      {"Letterlike Symbols", {0x2100, 0x214F}},  {"Control Pictures", {0x2400, 0x243F}},
      {"Enclosed Alphanumerics", {0x2460, 0x24FF}}, {"Box Drawing", {0x2500, 0x257F}},
  };
  constexpr size_t PIECE = 48;  // characters per type
  for (const auto& [name, range] : blocks) {
    std::vector<std::string> characters;
    for (char32_t cp = range.first; cp <= range.second; ++cp) {
      const auto category = utf8proc_category(utf8proc_int32_t(cp));
      if (category == UTF8PROC_CATEGORY_CN || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP) continue;
      utf8proc_uint8_t buf[4];
      characters.emplace_back(reinterpret_cast<char*>(buf), size_t(utf8proc_encode_char(utf8proc_int32_t(cp), buf)));
    }
    for (size_t at = 0; at < characters.size(); at += PIECE) {
      std::string text;
      for (size_t i = at; i < std::min(characters.size(), at + PIECE); ++i) text += characters[i];
      app.clear();
      const json reply = helper.request({{"cmd", "type"}, {"text", text}});
      ASSERT_EQ(reply.value("ok", false), true) << name << ": " << reply.dump();
      EXPECT_EQ(app.dumpWhen("entry", text).value("entry", ""), text) << name << " from U+" << std::hex << int(range.first) + 0;
    }
  }
  EXPECT_EQ(heldNow(), "");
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

// The server's auto-repeat setting: global mode and the per-key bits.
std::string repeatSetting() {
  XKeyboardState st{};
  XGetKeyboardControl(testDisplay(), &st);
  return std::to_string(st.global_auto_repeat) + std::string(st.auto_repeats, st.auto_repeats + 32);
}

TEST(X11Typing, AHeldKeyIsOnePressAndRepeatComesBackEvenAfterAKill) {
  setLayout("us");
  Fixture& app = entryWindow();
  Helper helper;
  app.clear();
  const std::string repeat = repeatSetting();
  EXPECT_EQ(helper.request({{"cmd", "hold"}, {"key", "b"}, {"ms", 1500}}).value("ok", false), true);
  helper.request({{"cmd", "key_down"}, {"key", "c"}});
  std::this_thread::sleep_for(1500ms);  // the key held as long as the hold, by the caller
  helper.request({{"cmd", "key_up"}, {"key", "c"}});
  EXPECT_EQ(app.dumpWhen("entry", "bc").value("entry", ""), "bc");
  EXPECT_EQ(repeatSetting(), repeat);

  // Killed while it holds a key: nothing repeats, and the next start gives the repeat back.
  {
    Helper killed;
    killed.send({{"cmd", "hold"}, {"key", "d"}, {"ms", 5000}});
    ASSERT_TRUE(eventually([] { return !heldNow().empty(); }));
    kill(killed.child().pid(), SIGKILL);
    killed.child().wait();
  }
  std::this_thread::sleep_for(1500ms);  // as long as a user might leave it
  Helper next;
  EXPECT_EQ(repeatSetting(), repeat);
  EXPECT_EQ(heldNow(), "");
  EXPECT_EQ(app.dumpWhen("entry", "bcd").value("entry", ""), "bcd");
}

TEST(X11Typing, AnotherClientsModifiersNeverChangeTheText) {
  Fixture& app = entryWindow();
  Helper helper;  // first: at start it releases whatever is down on the XTEST keyboard
  const std::string text = "hello, world; 1+1=2.";
  const std::vector<std::pair<std::string, std::string>> levelModifiers = {{"us", "Shift_L"},
                                                                            {"de", "ISO_Level3_Shift"}};
  for (const auto& [layout, held] : levelModifiers) {
    setLayout(layout);
    app.clear();
    std::system(("xdotool keydown " + held).c_str());
    json reply = helper.request({{"cmd", "type"}, {"text", text}});
    std::system(("xdotool keyup " + held).c_str());
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_EQ(app.dumpWhen("entry", text).value("entry", ""), text) << held << " under " << layout;
  }
  setLayout("us");
  for (const char* held : {"Control_L", "Alt_L", "Super_L"}) {
    app.clear();
    std::system((std::string("xdotool keydown ") + held).c_str());
    json reply = helper.request({{"cmd", "type"}, {"text", "xyz"}});
    std::system((std::string("xdotool keyup ") + held).c_str());
    EXPECT_EQ(reply.value("error", ""), "refused: foreign modifier held") << held << " " << reply.dump();
    helper.request({{"cmd", "type"}, {"text", "ok"}});
    EXPECT_EQ(app.dumpWhen("entry", "ok").value("entry", ""), "ok") << held;
  }
  EXPECT_EQ(heldNow(), "");
}

// Keys the layout leaves empty, as the helper counts its scratch keys.
int freeKeys() {
  XkbDescPtr desc = XkbGetMap(testDisplay(), XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
  int n = 0;
  for (int kc = desc->max_key_code; kc > desc->min_key_code && kc > 8; --kc)
    if (XkbKeyNumSyms(desc, kc) == 0 && !desc->map->modmap[kc]) ++n;
  XkbFreeKeyboard(desc, 0, True);
  return n;
}

TEST(X11Typing, ALongForeignTextTakesFewMapChangesAndTheWindowManagerKeepsUp) {
  setLayout("us");
  Fixture& app = entryWindow();
  Helper helper;
  app.clear();
  const std::string keymap = keymapText();
  const int free = freeKeys();
  ASSERT_GT(free, 0);
  // 150 characters no key of the layout gives, each once.
  std::string text;
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 150; ++cp) {
    text += char(0xE0 | (cp >> 12));
    text += char(0x80 | ((cp >> 6) & 0x3F));
    text += char(0x80 | (cp & 0x3F));
  }
  MapChanges changes;
  EXPECT_EQ(helper.request({{"cmd", "type"}, {"text", text}}, 60s).value("ok", false), true);
  EXPECT_EQ(app.dumpWhen("entry", text).value("entry", ""), text);
  ASSERT_TRUE(eventually([&] { return keymapText() == keymap; }));
  const int count = changes.take();
  const int budget = (150 + 2 * free - 1) / (2 * free) + 1;
  EXPECT_LE(count, budget) << free << " free keys";
  EXPECT_GE(count, 2);

  // The window manager has kept up: a new window is managed at once.
  const auto start = std::chrono::steady_clock::now();
  Fixture fresh({"--entry", "--geometry", "300x60+500+300"});
  ASSERT_TRUE(fresh.shown.contains("window"));
  const std::string id = std::to_string(fresh.shown["window"].get<unsigned long>());
  EXPECT_TRUE(eventually([&] { return commandOutput("xprop -id " + id + " WM_STATE").find("Normal") != std::string::npos; },
                         5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

std::u32string decoded(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// Two helpers on one display type at the same time: each claims scratch keys of its own.
TEST(X11Typing, TwoHelpersTypingAtOnceKeepTheirKeysApart) {
  setLayout("us");
  Fixture& app = entryWindow();
  app.clear();
  const std::string keymap = keymapText();
  Helper first, second;
  const std::string a = "ÀÉÎÕÜÑÇÅØÆàéîõü", b = "ПРИВЕТМЁЖЩпривет";
  const int64_t ida = first.send({{"cmd", "type"}, {"text", a}});
  // The second starts once the first is under way: each probes for a keyboard grab as it starts,
  // and the other's probe is a grab that rightly refuses the text.
  ASSERT_TRUE(eventually([&] { return !app.dump().value("entry", "").empty(); }));
  const int64_t idb = second.send({{"cmd", "type"}, {"text", b}});
  for (auto [helper, id] : {std::pair{&first, ida}, std::pair{&second, idb}}) {
    const json reply = helper->child().replyFor(id, 30s).value_or(json());
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  }
  // Interleaved in some order, but each text whole and in order.
  std::u32string got;
  eventually([&] { return (got = decoded(app.dump().value("entry", ""))).size() >= 31; });
  auto only = [&](const std::string& text) {
    const std::u32string want = decoded(text);
    std::u32string kept;
    for (char32_t cp : got)
      if (want.find(cp) != std::u32string::npos) kept += cp;
    return kept == want;
  };
  const std::string seen = app.dump().value("entry", "");
  EXPECT_EQ(got.size(), 31u) << seen;
  EXPECT_TRUE(only(a)) << seen;
  EXPECT_TRUE(only(b)) << seen;
  EXPECT_TRUE(eventually([&] { return keymapText() == keymap; }));
  EXPECT_EQ(heldNow(), "");
}

// The check for another program's keyboard grab takes the grab for a moment: keys another client
// sends meanwhile must still reach the application. Another client types a long run of one letter
// while the helper types short texts, each of which starts with that check.
TEST(X11Typing, TheGrabCheckTakesNoKeyFromAnotherClient) {
  setLayout("us");
  Fixture& app = entryWindow();
  app.clear();
  Helper helper;
  constexpr size_t LETTERS = 1500;
  std::atomic<bool> typed{false};
  std::thread other([&] {
    std::system(("xdotool type --delay 1 " + std::string(LETTERS, 'a')).c_str());
    typed = true;
  });
  int ours = 0;
  while (!typed) {
    const int64_t id = helper.send({{"cmd", "type"}, {"text", "b"}});
    const json reply = helper.child().replyFor(id, 30s).value_or(json());
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    ++ours;
    // A pause longer than a burst's, so that the next text is a new action with a check of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  other.join();
  std::string got;
  auto count = [&](char c) { return size_t(std::count(got.begin(), got.end(), c)); };
  eventually([&] { return got = app.dump().value("entry", ""), count('a') >= LETTERS && count('b') >= size_t(ours); });
  EXPECT_EQ(count('a'), LETTERS) << ours << " texts of ours; " << got;
  EXPECT_EQ(count('b'), size_t(ours)) << got;
  EXPECT_EQ(heldNow(), "");
}

}  // namespace
