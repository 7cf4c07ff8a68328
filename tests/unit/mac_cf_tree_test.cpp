// The macOS backend's CoreFoundation conversions: window-list dictionaries into the JSON entries
// the helper's window records are read from, and attribute values into the accessibility kinds.
// portable: plain conversions; the window records' rectangles go through the seam
#include <gtest/gtest.h>

#include "input/queries/queries.h"
#include "platform/handles.h"
#include "platform/mac/portable/cf_tree.h"

using plat::macport::CFNode;

namespace {

CFNode integer(int64_t v) {
  CFNode n;
  n.kind = CFNode::Integer;
  n.integer = v;
  return n;
}
CFNode real(double v) {
  CFNode n;
  n.kind = CFNode::Real;
  n.real = v;
  return n;
}
CFNode boolean(bool v) {
  CFNode n;
  n.kind = CFNode::Boolean;
  n.boolean = v;
  return n;
}
CFNode string(const std::string& v) {
  CFNode n;
  n.kind = CFNode::String;
  n.string = v;
  return n;
}
CFNode of(CFNode::Kind kind) {
  CFNode n;
  n.kind = kind;
  return n;
}
CFNode keyed(std::string key, CFNode value) {
  value.key = std::move(key);
  return value;
}
CFNode dict(std::vector<CFNode> entries) {
  CFNode n;
  n.kind = CFNode::Dictionary;
  n.items = std::move(entries);
  return n;
}
CFNode array(std::vector<CFNode> items) {
  CFNode n;
  n.kind = CFNode::Array;
  n.items = std::move(items);
  return n;
}

// One entry as the window server gives it: SInt32 and SInt64 numbers, a Float32 alpha, CGFloat
// bounds, a CFBoolean on-screen flag, and keys the helper does not read.
CFNode windowEntry() {
  return dict({keyed("kCGWindowNumber", integer(4711)),
               keyed("kCGWindowOwnerPID", integer(512)),
               keyed("kCGWindowLayer", integer(0)),
               keyed("kCGWindowAlpha", real(1.0)),
               keyed("kCGWindowBounds", dict({keyed("Height", real(420)), keyed("Width", real(640.5)),
                                              keyed("X", real(-1280)), keyed("Y", real(25))})),
               keyed("kCGWindowIsOnscreen", boolean(true)),
               keyed("kCGWindowOwnerName", string("Notes")),
               keyed("kCGWindowName", string("Grüße – 日本")),
               keyed("kCGWindowMemoryUsage", integer(1186632)),
               keyed("kCGWindowSharingState", integer(1)),
               keyed("kCGWindowStoreType", integer(1))});
}

struct AXElementStub : plat::AXElementImpl {};

}  // namespace

TEST(MacWindowList, EntriesBecomeTheHelpersWindowRecords) {
  auto list = plat::macport::windowListJson(array({windowEntry()}));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  auto record = windowInfo((*list)[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, json::parse(R"({"id":4711,"pid":512,"layer":0,"alpha":1.0,
      "bounds":{"x":-1280.0,"y":25.0,"w":640.5,"h":420.0},"onScreen":true,"owner":"Notes","title":"Grüße – 日本"})"));
  // Integers stay integers and the alpha stays floating point, as the records print them.
  EXPECT_TRUE((*list)[0]["kCGWindowNumber"].is_number_integer());
  EXPECT_TRUE((*list)[0]["kCGWindowAlpha"].is_number_float());
  EXPECT_TRUE((*list)[0]["kCGWindowIsOnscreen"].is_boolean());
}

TEST(MacWindowList, MissingAndForeignValuesFallBackAsTheRecordSays) {
  struct Case {
    const char* name;
    std::vector<CFNode> entries;
    const char* record;  // nullptr: the entry gives no record
  };
  CFNode bounds = dict({keyed("X", integer(0)), keyed("Y", integer(0)), keyed("Width", integer(10)),
                        keyed("Height", integer(20))});
  std::vector<Case> cases = {
      {"minimal entry",
       {keyed("kCGWindowNumber", integer(1)), keyed("kCGWindowOwnerPID", integer(2)), keyed("kCGWindowBounds", bounds)},
       R"({"id":1,"pid":2,"layer":0,"alpha":1,"bounds":{"x":0,"y":0,"w":10,"h":20},"onScreen":false})"},
      {"off screen, half transparent, empty title",
       {keyed("kCGWindowNumber", integer(1)), keyed("kCGWindowOwnerPID", integer(2)), keyed("kCGWindowBounds", bounds),
        keyed("kCGWindowIsOnscreen", boolean(false)), keyed("kCGWindowAlpha", real(0.5)),
        keyed("kCGWindowLayer", integer(25)), keyed("kCGWindowName", string(""))},
       R"({"id":1,"pid":2,"layer":25,"alpha":0.5,"bounds":{"x":0,"y":0,"w":10,"h":20},"onScreen":false,"title":""})"},
      {"values of kinds JSON cannot hold are left out",
       {keyed("kCGWindowNumber", integer(1)), keyed("kCGWindowOwnerPID", integer(2)), keyed("kCGWindowBounds", bounds),
        keyed("kCGWindowName", of(CFNode::Other)), keyed("kCGWindowAlpha", of(CFNode::Null))},
       R"({"id":1,"pid":2,"layer":0,"alpha":1,"bounds":{"x":0,"y":0,"w":10,"h":20},"onScreen":false})"},
      {"no number", {keyed("kCGWindowOwnerPID", integer(2)), keyed("kCGWindowBounds", bounds)}, nullptr},
      {"bounds not a dictionary",
       {keyed("kCGWindowNumber", integer(1)), keyed("kCGWindowOwnerPID", integer(2)),
        keyed("kCGWindowBounds", string("{0, 0, 10, 20}"))},
       nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = plat::macport::windowListJson(array({dict(c.entries)}));
    ASSERT_TRUE(list);
    auto record = windowInfo((*list)[0]);
    if (!c.record) {
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, json::parse(c.record));
  }
}

TEST(MacWindowList, OnlyAnArrayIsAList) {
  EXPECT_FALSE(plat::macport::windowListJson(dict({})));
  EXPECT_FALSE(plat::macport::windowListJson(of(CFNode::Null)));
  auto empty = plat::macport::windowListJson(array({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, json::array());
  // Items of other kinds stay in the list, so the reader can see it is not a list of dictionaries.
  auto mixed = plat::macport::windowListJson(array({windowEntry(), integer(3)}));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->size(), 2u);
}

TEST(MacAXValues, EachCFKindBecomesItsSeamKind) {
  auto element = std::make_shared<AXElementStub>();
  CFNode el = of(CFNode::Element);
  el.element = element;
  CFNode point = of(CFNode::AXPoint);
  point.point = {12.5, -3};
  CFNode size = of(CFNode::AXSize);
  size.size = {100, 40};
  struct Case {
    const char* name;
    CFNode node;
    plat::AXValue::Kind kind;
  };
  std::vector<Case> cases = {
      {"null", of(CFNode::Null), plat::AXValue::None},
      {"string", string("Save"), plat::AXValue::String},
      {"integer", integer(3), plat::AXValue::Number},
      {"real", real(0.25), plat::AXValue::Number},
      {"boolean", boolean(false), plat::AXValue::Boolean},
      {"element", el, plat::AXValue::Element},
      {"element without a reference", of(CFNode::Element), plat::AXValue::Other},
      {"list of elements", array({el, el}), plat::AXValue::ElementList},
      {"empty list", array({}), plat::AXValue::ElementList},
      {"list holding a string", array({el, string("x")}), plat::AXValue::Other},
      {"point", point, plat::AXValue::PointValue},
      {"size", size, plat::AXValue::SizeValue},
      {"range or rectangle value", of(CFNode::AXOther), plat::AXValue::Other},
      {"dictionary", dict({}), plat::AXValue::Other},
      {"data", of(CFNode::Other), plat::AXValue::Other},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::macport::toAXValue(c.node).kind, c.kind);
  }
  plat::AXValue v = plat::macport::toAXValue(integer(3));
  EXPECT_TRUE(v.numberIsInteger);
  EXPECT_EQ(v.number, 3);
  v = plat::macport::toAXValue(real(0.25));
  EXPECT_FALSE(v.numberIsInteger);
  EXPECT_EQ(v.number, 0.25);
  v = plat::macport::toAXValue(array({el, el}));
  ASSERT_EQ(v.elements.size(), 2u);
  EXPECT_EQ(v.elements[1].get(), element.get());
  v = plat::macport::toAXValue(point);
  EXPECT_EQ(v.point.x, 12.5);
  EXPECT_EQ(v.point.y, -3);
  v = plat::macport::toAXValue(size);
  EXPECT_EQ(v.size.width, 100);
  EXPECT_EQ(v.size.height, 40);
  EXPECT_EQ(plat::macport::toAXValue(string("Grüße")).string, "Grüße");
}

TEST(MacText, Utf16BecomesValidUtf8) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string utf8;
  };
  std::vector<Case> cases = {
      {"ascii", u"Save", "Save"},
      {"two and three bytes", u"é–日", "é–日"},
      {"surrogate pair", u"a\U0001F44Db", "a👍b"},
      {"lone high surrogate at the end", std::u16string(u"x") + char16_t(0xD83D), "x\xEF\xBF\xBD"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC4D)) + u"y", "\xEF\xBF\xBDy"},
      {"high surrogate before a letter", std::u16string(1, char16_t(0xD83D)) + u"z", "\xEF\xBF\xBDz"},
      {"empty", u"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = plat::macport::utf8FromUtf16(c.units.data(), c.units.size());
    EXPECT_EQ(out, c.utf8);
    EXPECT_NO_THROW((void)json(out).dump());
  }
}
