// CoreFoundation values into the portable tree (CFGetTypeID, CFStringGetCharacters, CFNumberGetValue,
// CFArrayGetValueAtIndex, CFDictionaryGetKeysAndValues, AXValueGetValue) and back (Foundation objects).
#include "mac.h"

#include <vector>

namespace plat::mac {

AXElement adoptElement(AXUIElementRef CF_CONSUMED created) {
  if (!created) return nullptr;
  return std::make_shared<MacAXElement>(created);
}

std::string utf8Of(CFStringRef text) {
  if (!text) return {};
  CFIndex length = CFStringGetLength(text);
  std::u16string units(size_t(length), u'\0');
  CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
  return macport::utf8FromUtf16(units.data(), units.size());
}

std::string utf8Of(NSString* text) { return utf8Of((__bridge CFStringRef)text); }

SCError errorOf(NSError* error, const char* fallback) {
  NSString* description = error.localizedDescription;
  SCError out{description ? utf8Of(description) : std::string(fallback)};
  if (error) {
    out.domain = utf8Of(error.domain);
    out.code = int64_t(error.code);
  }
  return out;
}

namespace {

macport::CFNode axValueNode(AXValueRef value) {
  macport::CFNode n;
  n.kind = macport::CFNode::AXOther;
  switch (AXValueGetType(value)) {
    case kAXValueTypeCGPoint: {
      CGPoint p = CGPointZero;
      if (AXValueGetValue(value, kAXValueTypeCGPoint, &p)) {
        n.kind = macport::CFNode::AXPoint;
        n.point = Point{p.x, p.y};
      }
      break;
    }
    case kAXValueTypeCGSize: {
      CGSize s = CGSizeZero;
      if (AXValueGetValue(value, kAXValueTypeCGSize, &s)) {
        n.kind = macport::CFNode::AXSize;
        n.size = Size{s.width, s.height};
      }
      break;
    }
    default:
      break;
  }
  return n;
}

}  // namespace

macport::CFNode nodeOf(CFTypeRef value, int depth) {
  macport::CFNode n;
  if (!value) return n;
  if (depth <= 0) {
    n.kind = macport::CFNode::Other;
    return n;
  }
  CFTypeID type = CFGetTypeID(value);
  if (type == CFNullGetTypeID()) {
    n.kind = macport::CFNode::Null;
  } else if (type == CFBooleanGetTypeID()) {
    n.kind = macport::CFNode::Boolean;
    n.boolean = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  } else if (type == CFNumberGetTypeID()) {
    auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      n.kind = macport::CFNode::Real;
      CFNumberGetValue(number, kCFNumberFloat64Type, &n.real);
    } else {
      n.kind = macport::CFNode::Integer;
      CFNumberGetValue(number, kCFNumberSInt64Type, &n.integer);
    }
  } else if (type == CFStringGetTypeID()) {
    n.kind = macport::CFNode::String;
    n.string = utf8Of(static_cast<CFStringRef>(value));
  } else if (type == CFArrayGetTypeID()) {
    n.kind = macport::CFNode::Array;
    auto array = static_cast<CFArrayRef>(value);
    CFIndex count = CFArrayGetCount(array);
    n.items.reserve(size_t(count));
    for (CFIndex i = 0; i < count; ++i) n.items.push_back(nodeOf(CFArrayGetValueAtIndex(array, i), depth - 1));
  } else if (type == CFDictionaryGetTypeID()) {
    n.kind = macport::CFNode::Dictionary;
    auto dict = static_cast<CFDictionaryRef>(value);
    CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
      CFTypeRef key = keys[size_t(i)];
      if (!key || CFGetTypeID(key) != CFStringGetTypeID()) continue;
      macport::CFNode item = nodeOf(values[size_t(i)], depth - 1);
      item.key = utf8Of(static_cast<CFStringRef>(key));
      n.items.push_back(std::move(item));
    }
  } else if (type == AXUIElementGetTypeID()) {
    n.kind = macport::CFNode::Element;
    n.element = adoptElement(static_cast<AXUIElementRef>(CFRetain(value)));
  } else if (type == AXValueGetTypeID()) {
    n = axValueNode(static_cast<AXValueRef>(value));
  } else {
    n.kind = macport::CFNode::Other;
  }
  return n;
}

id objectOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return @(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return [NSNumber numberWithLongLong:value.get<long long>()];
    case nlohmann::json::value_t::number_unsigned:
      return [NSNumber numberWithUnsignedLongLong:value.get<unsigned long long>()];
    case nlohmann::json::value_t::number_float:
      return @(value.get<double>());
    case nlohmann::json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      NSString* text = [[NSString alloc] initWithBytes:s.data() length:s.size() encoding:NSUTF8StringEncoding];
      return text ?: (id)[NSNull null];
    }
    case nlohmann::json::value_t::array: {
      NSMutableArray* out = [NSMutableArray arrayWithCapacity:value.size()];
      for (const auto& item : value) [out addObject:objectOf(item)];
      return out;
    }
    case nlohmann::json::value_t::object: {
      NSMutableDictionary* out = [NSMutableDictionary dictionaryWithCapacity:value.size()];
      for (const auto& [key, item] : value.items()) {
        NSString* k = [[NSString alloc] initWithBytes:key.data() length:key.size() encoding:NSUTF8StringEncoding];
        if (k) out[k] = objectOf(item);
      }
      return out;
    }
    default:
      return [NSNull null];
  }
}

void onMainThread(void (^work)(void)) {
  if ([NSThread isMainThread]) {
    work();
    return;
  }
  dispatch_sync(dispatch_get_main_queue(), work);
}

}  // namespace plat::mac
