// Accessibility: AXUIElementCreateSystemWide/CreateApplication, AXUIElementSetMessagingTimeout, AXUIElementCopyAttributeValue(s), AXValueGetValue, AXUIElementGetPid.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry.h"

namespace plat {

struct AXElementImpl;
// An AXUIElementRef; released when the last reference goes.
using AXElement = std::shared_ptr<AXElementImpl>;

// AXError codes the helpers look at (anything but success counts as "no value").
enum AXError : int32_t {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorCannotComplete = -25204,
  kAXErrorNoValue = -25212,
  kAXErrorAPIDisabled = -25211,
};

// A copied attribute value: the CFTypeRef kinds an attribute can hold.
struct AXValue {
  enum Kind { None, String, Number, Boolean, Element, ElementList, PointValue, SizeValue, Other };
  Kind kind = None;
  std::string string;        // String: UTF-8
  double number = 0;         // Number
  bool numberIsInteger = false;  // Number: an integer CFNumber prints without a fraction
  bool boolean = false;      // Boolean
  AXElement element;         // Element
  std::vector<AXElement> elements;  // ElementList
  Point point;               // PointValue (an AXValue of kAXValueCGPointType)
  Size size;                 // SizeValue (an AXValue of kAXValueCGSizeType)
};

AXElement axCreateSystemWide();
AXElement axCreateApplication(int32_t pid);
AXError axSetMessagingTimeout(const AXElement& element, float seconds);
AXError axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue* value);
AXError axGetPid(const AXElement& element, int32_t* pid);
// Up to `maxValues` elements of a list attribute ("AXChildren"), from `index` on: a reader that
// wants only a few children of a large element asks only for those.
AXError axCopyAttributeValues(const AXElement& element, const std::string& attribute, int64_t index, int64_t maxValues,
                              std::vector<AXElement>* values);

}  // namespace plat
