// CoreFoundation trees into JSON and accessibility values.
#include "cf_tree.h"

namespace plat::macport {

nlohmann::json toJson(const CFNode& node) {
  switch (node.kind) {
    case CFNode::Boolean:
      return node.boolean;
    case CFNode::Integer:
      return node.integer;
    case CFNode::Real:
      return node.real;
    case CFNode::String:
      return node.string;
    case CFNode::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const CFNode& item : node.items) out.push_back(toJson(item));
      return out;
    }
    case CFNode::Dictionary: {
      nlohmann::json out = nlohmann::json::object();
      for (const CFNode& value : node.items) {
        nlohmann::json v = toJson(value);
        if (!v.is_null()) out[value.key] = std::move(v);
      }
      return out;
    }
    default:
      return nullptr;
  }
}

std::optional<nlohmann::json> windowListJson(const CFNode& list) {
  if (list.kind != CFNode::Array) return std::nullopt;
  return toJson(list);
}

AXValue toAXValue(const CFNode& node) {
  AXValue v;
  switch (node.kind) {
    case CFNode::Null:
      v.kind = AXValue::None;
      break;
    case CFNode::String:
      v.kind = AXValue::String;
      v.string = node.string;
      break;
    case CFNode::Integer:
      v.kind = AXValue::Number;
      v.number = double(node.integer);
      v.numberIsInteger = true;
      break;
    case CFNode::Real:
      v.kind = AXValue::Number;
      v.number = node.real;
      break;
    case CFNode::Boolean:
      v.kind = AXValue::Boolean;
      v.boolean = node.boolean;
      break;
    case CFNode::Element:
      v.kind = node.element ? AXValue::Element : AXValue::Other;
      v.element = node.element;
      break;
    case CFNode::Array:
      v.kind = AXValue::ElementList;
      for (const CFNode& item : node.items) {
        if (item.kind != CFNode::Element || !item.element) {
          v.kind = AXValue::Other;
          v.elements.clear();
          break;
        }
        v.elements.push_back(item.element);
      }
      break;
    case CFNode::AXPoint:
      v.kind = AXValue::PointValue;
      v.point = node.point;
      break;
    case CFNode::AXSize:
      v.kind = AXValue::SizeValue;
      v.size = node.size;
      break;
    default:
      v.kind = AXValue::Other;
      break;
  }
  return v;
}

std::string utf8FromUtf16(const char16_t* units, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace plat::macport
