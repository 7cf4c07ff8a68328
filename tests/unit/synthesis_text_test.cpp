// Text cut for key events, with no backend: what a Mac's CI runs too.
// portable: plain text rules, no backend
#include <gtest/gtest.h>

#include "input/synthesis/graphemes.h"

namespace {

// What one key event can carry: at most 20 UTF-16 units, never half a surrogate pair, nothing
// lost or reordered.
TEST(Text, LongCharactersArePiecesOfWholeCodePoints) {
  auto repeat = [](const std::u16string& unit, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  struct Case {
    const char* what;
    std::u16string units;
    std::vector<size_t> sizes;
  } cases[] = {
      {"ASCII", repeat(u"a", 45), {20, 20, 5}},
      {"a flag", u"🇩🇪", {4}},
      {"a family with skin tones",
       u"👨🏻‍👩🏽‍👧🏿‍👦🏾", {19}},
      {"a long combining sequence", u"e" + repeat(u"́", 25), {20, 6}},
      {"supplementary combining marks across the cut", u"a" + repeat(u"𝅧", 10), {19, 2}},
      {"nothing", u"", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pieces = unitPieces(c.units, 20);
    std::vector<size_t> sizes;
    std::u16string joined;
    for (auto& p : pieces) {
      sizes.push_back(p.size());
      joined += p;
      EXPECT_FALSE(p.front() >= 0xDC00 && p.front() <= 0xDFFF) << "starts with the second half of a pair";
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(joined, c.units);
  }
}

}  // namespace
