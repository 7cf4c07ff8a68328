// Argument readers, the key tables, text walking and the text-entry rule.
#include <gtest/gtest.h>

#include <set>

#include "input/synthesis/graphemes.h"
#include "input/synthesis/guard.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;

namespace {

TEST(Readers, PointTakesTwoFiniteNumbers) {
  struct Case {
    json args;
    std::string error;  // "" when a point comes back
    double x = 0, y = 0;
  } cases[] = {
      {{{"x", 10.5}, {"y", -3}}, "", 10.5, -3},
      {{{"x", true}, {"y", 0}}, "", 1, 0},
      {{{"x", 10}, {"y", "20"}}, "missing or invalid coordinates"},
      {{{"x", 10}}, "missing or invalid coordinates"},
      {{{"x", 1e308 * 10}, {"y", 0}}, "missing or invalid coordinates"},
      {{{"x", nullptr}, {"y", 0}}, "missing or invalid coordinates"},
  };
  for (auto& c : cases) {
    plat::Point p;
    EXPECT_EQ(failure([&] { p = point(c.args); }), c.error) << c.args;
    if (c.error.empty()) {
      EXPECT_EQ(p.x, c.x);
      EXPECT_EQ(p.y, c.y);
    }
  }
}

TEST(Readers, PointArrayTakesExactlyTwoNumbers) {
  json good = {1.5, 2};
  plat::Point p = pointArray(&good);
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.y, 2);
  for (json bad : {json{1, 2, 3}, json{1, "2"}, json{1}, json::array(), json("1,2"), json{{"x", 1}}}) {
    EXPECT_EQ(failure([&] { pointArray(&bad); }), "expected [x, y]") << bad;
  }
  EXPECT_EQ(failure([&] { pointArray(nullptr); }), "expected [x, y]");
}

TEST(Readers, ModifiersAreOredOrRefusedWithTheWholeList) {
  EXPECT_EQ(modifierFlags({"cmd", "shift"}), 0x120000u);
  EXPECT_EQ(modifierFlags({}), 0u);
  EXPECT_EQ(modifierFlags({"cmd", "meta"}), std::nullopt);
  struct Case {
    json args;
    uint64_t flags;
    std::string error;
  } cases[] = {
      {json::object(), 0, ""},
      {{{"modifiers", "cmd"}}, 0, ""},
      {{{"modifiers", {"cmd", 3}}}, 0, ""},
      {{{"modifiers", {"cmd", "cmd"}}}, 0x100000, ""},
      {{{"modifiers", {"alt", "ctrl", "fn"}}}, 0x80000 | 0x40000 | 0x800000, ""},
      {{{"modifiers", {"Cmd"}}}, 0, "unknown modifier in [\"Cmd\"]"},
      {{{"modifiers", {"cmd", "meta"}}}, 0, "unknown modifier in [\"cmd\", \"meta\"]"},
  };
  for (auto& c : cases) {
    uint64_t f = 0;
    EXPECT_EQ(failure([&] { f = modsArg(c.args); }), c.error) << c.args;
    EXPECT_EQ(f, c.flags) << c.args;
  }
}

TEST(Readers, KeyCodesAreTheUsAnsiTable) {
  EXPECT_EQ(KEY_CODES.size(), 88u);
  std::set<uint16_t> codes;
  for (auto& [name, code] : KEY_CODES) codes.insert(code);
  EXPECT_EQ(codes.size(), 88u);  // no two names share a key
  const std::pair<const char*, uint16_t> spots[] = {
      {"a", 0},   {"return", 36}, {"kp_enter", 76}, {"delete", 117}, {"backspace", 51}, {"f17", 64},
      {"\\", 42}, {"`", 50},      {"cmd", 55},      {"fn", 63},      {"up", 126},       {"f18", 79},
  };
  for (auto& [name, code] : spots) EXPECT_EQ(keyCode(name), code) << name;
  for (const char* bad : {"Return", "Enter", "cmd+t", "", "enter"})
    EXPECT_EQ(failure([&] { keyCode(bad); }), std::string("unknown key ") + bad);
  for (auto& [name, flag] : MODIFIER_FLAGS) EXPECT_TRUE(KEY_CODES.count(name)) << name;
}

// A huge name comes back as a short prefix and its length, never cut inside a character.
TEST(Readers, ErrorsQuoteAShortPrefixOfAHugeName) {
  const std::string huge(1 << 20, 'k');
  EXPECT_EQ(failure([&] { keyCode(huge); }), "unknown key " + std::string(64, 'k') + "... (1048576 bytes)");
  const std::string accents = "a" + [] { std::string s; for (int i = 0; i < 40; ++i) s += "\xc3\xa9"; return s; }();
  EXPECT_EQ(failure([&] { keyCode(accents); }), "unknown key " + accents.substr(0, 63) + "... (81 bytes)");
  const std::string exact(64, 'k');
  EXPECT_EQ(failure([&] { keyCode(exact); }), "unknown key " + exact);
  const std::string mods = failure([&] { modsArg(json{{"modifiers", {huge}}}); });
  EXPECT_LT(mods.size(), 300u);
  EXPECT_EQ(mods.rfind("unknown modifier in [\"kkk", 0), 0u) << mods.substr(0, 80);
}

TEST(Readers, NumbersAcceptBooleansAndHugeValuesSaturate) {
  json args = {{"t", true}, {"f", false}, {"s", "1"}, {"big", 1e30}, {"small", -1e30}, {"frac", -2.7}};
  EXPECT_EQ(numberArg(args, "t"), 1.0);
  EXPECT_EQ(numberArg(args, "f"), 0.0);
  EXPECT_EQ(numberArg(args, "s"), std::nullopt);
  EXPECT_EQ(numberArg(args, "none"), std::nullopt);
  EXPECT_EQ(truncToInt64(*numberArg(args, "big")), INT64_MAX);
  EXPECT_EQ(truncToInt64(*numberArg(args, "small")), INT64_MIN);
  EXPECT_EQ(truncToInt64(*numberArg(args, "frac")), -2);
}

TEST(Text, ClustersAreUserPerceivedCharacters) {
  struct Case {
    std::string text;
    size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"e\xCC\x81", 1},                                      // e + combining acute
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family (ZWJ)
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},              // thumbs up, skin tone
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},  // two flags
      {"\r\n", 1},
      {"\n\r", 2},
      {"a\xFF" "b", 3},                                      // an invalid byte stands alone
  };
  for (auto& c : cases) EXPECT_EQ(graphemeClusters(c.text).size(), c.count) << c.text;
  EXPECT_EQ(utf16Units("\xF0\x9F\x91\x8D"), u"\U0001F44D");
  EXPECT_EQ(utf16Units("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(firstGraphemes("e\xCC\x81" "e\xCC\x81" "x", 2), "e\xCC\x81" "e\xCC\x81");
}

TEST(Text, EntersTextRule) {
  struct Case {
    const char* key;
    uint64_t flags;
    bool enters;
  } cases[] = {
      {"a", 0, true},        {"space", 0, true},      {"a", 0x20000, true},  {"a", 0x80000 | 0x800000, true},
      {"a", 0x100000, false}, {"a", 0x40000, false},  {"space", 0x40000, false},
      {"return", 0, false},  {"tab", 0, false},       {"f5", 0, false},      {"backspace", 0, false},
      {"\xC3\xA9", 0, true},  // é: one character, two bytes
      {"ab", 0, false},
  };
  for (auto& c : cases) EXPECT_EQ(entersText(c.key, c.flags), c.enters) << c.key << " " << c.flags;
}

}  // namespace
