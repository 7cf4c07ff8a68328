#include "badline.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "args.h"

using nlohmann::json;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape starting at `p` (at the backslash), or -1.
int escapedUnit(std::string_view s, size_t p) {
  if (p + 6 > s.size() || s[p] != '\\' || s[p + 1] != 'u') return -1;
  int v = 0;
  for (size_t i = p + 2; i < p + 6; ++i) {
    int h = hexValue(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Length of the well-formed UTF-8 sequence at `p`, or 0.
size_t utf8Length(std::string_view s, size_t p) {
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + p), utf8proc_ssize_t(s.size() - p), &c);
  return n > 0 ? size_t(n) : 0;
}

// The line with every ill-formed piece of text replaced by U+FFFD: bytes that are not UTF-8 and
// \u escapes of lone surrogates. `changed` says whether there was any.
std::string wellFormed(std::string_view s, bool* changed) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (size_t p = 0; p < s.size();) {
    if (size_t n = utf8Length(s, p); n == 0) {
      out += "\xEF\xBF\xBD";
      *changed = true;
      ++p;
      continue;
    } else if (n > 1) {
      out.append(s.substr(p, n));
      p += n;
      continue;
    }
    const char c = s[p];
    if (c == '"') inString = !inString;
    if (!inString || c != '\\' || p + 1 >= s.size()) {
      out += c;
      ++p;
      continue;
    }
    const int unit = escapedUnit(s, p);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = escapedUnit(s, p + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(s.substr(p, 12));
        p += 12;
      } else {
        out += "\\ufffd";
        *changed = true;
        p += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
      *changed = true;
      p += 6;
    } else {
      out.append(s.substr(p, 2));  // any other escape, kept whole so an escaped quote stays inside
      p += 2;
    }
  }
  return out;
}

// Reads the top-level "id" of a line as far as it parses: enough when the id comes before the fault.
struct IdReader : json::json_sax_t {
  int depth = 0;
  bool atId = false;
  std::optional<int64_t> id;

  bool value(const json& v) {
    if (atId && v.is_number() && !id) id = integerOf(v);
    atId = false;
    return true;
  }
  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t&) override { return value(nullptr); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool open() {
    atId = false;
    ++depth;
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    atId = depth == 1 && k == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::optional<BadLine> badLineAnswer(std::string_view line) {
  bool changed = false;
  const std::string repaired = wellFormed(line, &changed);
  if (changed) {
    json req = json::parse(repaired, nullptr, false);
    if (req.is_object()) {
      auto id = req.find("id");
      if (id != req.end() && id->is_number())
        return BadLine{integerOf(*id), "bad request line: text is not well-formed Unicode (a lone surrogate or a byte "
                                       "that is not UTF-8)"};
    }
  }
  IdReader reader;
  json::sax_parse(repaired, &reader);
  if (reader.id) return BadLine{*reader.id, "bad request line: not valid JSON"};
  return std::nullopt;
}
