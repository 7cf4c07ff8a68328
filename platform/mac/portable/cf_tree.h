// CoreFoundation values as a plain tree, and what the macOS backend makes of them: the window
// list's JSON entries and the accessibility value kinds. The .mm files walk the CF objects into
// this tree; everything after that is portable C++, built and tested on every system.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../ax.h"

namespace plat::macport {

// One CFTypeRef. Dictionary keys that are not strings are left out while walking.
struct CFNode {
  enum Kind {
    Null,        // kCFNull, or nothing
    Boolean,     // CFBoolean
    Integer,     // CFNumber of an integer type
    Real,        // CFNumber of a floating-point type
    String,      // CFString, as UTF-8
    Array,       // CFArray
    Dictionary,  // CFDictionary
    Element,     // AXUIElementRef
    AXPoint,     // AXValueRef of kAXValueCGPointType
    AXSize,      // AXValueRef of kAXValueCGSizeType
    AXOther,     // any other AXValueRef (ranges, rectangles, errors)
    Other,       // CFData, CFDate, CFURL and every other type
  };
  Kind kind = Null;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string string;
  std::string key;            // a Dictionary's value: its key
  std::vector<CFNode> items;  // Array items; Dictionary values with their keys, in the order CF gave them
  AXElement element;                                    // Element
  Point point;                                          // AXPoint
  Size size;                                            // AXSize
};

// Deeper trees are cut (their inner nodes become Other); no window or attribute value nests so deep.
constexpr int MAX_DEPTH = 16;

// A CFType as JSON, as the seam passes the window server's dictionaries: numbers stay integer or
// floating point as CF typed them, booleans stay booleans. Kinds JSON cannot hold (elements,
// AX values, data, dates) are left out of dictionaries and are null inside arrays.
nlohmann::json toJson(const CFNode& node);

// CGWindowListCopyWindowInfo's answer as the seam's window list: the array as JSON, each entry
// with exactly the keys and types the window server gave. Nothing when the answer is not an array.
std::optional<nlohmann::json> windowListJson(const CFNode& list);

// An attribute value as the seam's AXValue kinds. Arrays are element lists when every item is
// an element (an empty array is an empty list); any other array is Other.
AXValue toAXValue(const CFNode& node);

// UTF-16 code units (CFStringGetCharacters) as UTF-8; an unpaired surrogate becomes U+FFFD, so
// the text is always valid UTF-8 for the JSON writer.
std::string utf8FromUtf16(const char16_t* units, size_t length);

}  // namespace plat::macport
