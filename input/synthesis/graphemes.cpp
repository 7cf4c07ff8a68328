#include "graphemes.h"

#include <utf8proc.h>

#include <algorithm>

namespace {

// Calls `cut(start, length)` for each cluster, stopping early when it returns false.
template <class F>
void walkClusters(std::string_view text, F cut) {
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto n = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t start = 0, pos = 0;
  utf8proc_int32_t prev = -1;
  utf8proc_int32_t breakState = 0;
  while (pos < n) {
    utf8proc_int32_t c;
    utf8proc_ssize_t len = utf8proc_iterate(s + pos, n - pos, &c);
    bool invalid = len <= 0;
    if (invalid) len = 1;
    // An invalid byte breaks on both sides; otherwise the Unicode rules decide.
    bool boundary = prev < 0 || invalid || utf8proc_grapheme_break_stateful(prev, c, &breakState);
    if (boundary && pos > start) {
      if (!cut(size_t(start), size_t(pos - start))) return;
      start = pos;
    }
    if (invalid) {
      if (!cut(size_t(pos), 1)) return;
      start = pos + 1;
      prev = -1;
      breakState = 0;
    } else {
      prev = c;
    }
    pos += len;
  }
  if (pos > start) cut(size_t(start), size_t(pos - start));
}

}  // namespace

std::vector<std::string> graphemeClusters(std::string_view text) {
  std::vector<std::string> out;
  walkClusters(text, [&](size_t at, size_t len) {
    out.emplace_back(text.substr(at, len));
    return true;
  });
  return out;
}

std::string firstGraphemes(std::string_view text, size_t limit) {
  size_t count = 0, end = 0;
  walkClusters(text, [&](size_t at, size_t len) {
    if (count == limit) return false;
    ++count;
    end = at + len;
    return true;
  });
  return std::string(text.substr(0, end));
}

std::u16string utf16Units(std::string_view text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto n = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t pos = 0; pos < n;) {
    utf8proc_int32_t c;
    utf8proc_ssize_t len = utf8proc_iterate(s + pos, n - pos, &c);
    if (len <= 0) {
      c = 0xFFFD;
      len = 1;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    pos += len;
  }
  return out;
}

std::vector<std::u16string> unitPieces(std::u16string_view units, size_t maxUnits) {
  maxUnits = std::max<size_t>(maxUnits, 2);  // room for a surrogate pair
  std::vector<std::u16string> out;
  for (size_t at = 0; at < units.size();) {
    size_t take = std::min(maxUnits, units.size() - at);
    // Never between the two halves of a surrogate pair.
    if (at + take < units.size() && units[at + take - 1] >= 0xD800 && units[at + take - 1] <= 0xDBFF &&
        units[at + take] >= 0xDC00 && units[at + take] <= 0xDFFF)
      --take;
    out.emplace_back(units.substr(at, take));
    at += take;
  }
  return out;
}
