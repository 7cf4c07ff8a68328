#include "keys.h"

#include <cmath>
#include <limits>

namespace {

const std::pair<const char*, uint16_t> KEY_LIST[] = {
    {"a", 0},        {"s", 1},         {"d", 2},       {"f", 3},       {"h", 4},          {"g", 5},
    {"z", 6},        {"x", 7},         {"c", 8},       {"v", 9},       {"b", 11},         {"q", 12},
    {"w", 13},       {"e", 14},        {"r", 15},      {"y", 16},      {"t", 17},         {"1", 18},
    {"2", 19},       {"3", 20},        {"4", 21},      {"6", 22},      {"5", 23},         {"=", 24},
    {"9", 25},       {"7", 26},        {"-", 27},      {"8", 28},      {"0", 29},         {"]", 30},
    {"o", 31},       {"u", 32},        {"[", 33},      {"i", 34},      {"p", 35},         {"return", 36},
    {"l", 37},       {"j", 38},        {"'", 39},      {"k", 40},      {";", 41},         {"\\", 42},
    {",", 43},       {"/", 44},        {"n", 45},      {"m", 46},      {".", 47},         {"tab", 48},
    {"space", 49},   {"`", 50},        {"backspace", 51}, {"escape", 53}, {"cmd", 55},    {"shift", 56},
    {"capslock", 57}, {"alt", 58},     {"ctrl", 59},   {"fn", 63},     {"kp_enter", 76},  {"f1", 122},
    {"f2", 120},     {"f3", 99},       {"f4", 118},    {"f5", 96},     {"f6", 97},        {"f7", 98},
    {"f8", 100},     {"f9", 101},      {"f10", 109},   {"f11", 103},   {"f12", 111},      {"f13", 105},
    {"f14", 107},    {"f15", 113},     {"f16", 106},   {"f17", 64},    {"f18", 79},       {"f19", 80},
    {"f20", 90},     {"home", 115},    {"pageup", 116}, {"delete", 117}, {"end", 119},    {"pagedown", 121},
    {"left", 123},   {"right", 124},   {"down", 125},  {"up", 126},
};

}  // namespace

const std::unordered_map<std::string, uint16_t> KEY_CODES(std::begin(KEY_LIST), std::end(KEY_LIST));

const std::unordered_map<std::string, uint64_t> MODIFIER_FLAGS = {
    {"cmd", 0x100000}, {"shift", 0x20000}, {"alt", 0x80000}, {"ctrl", 0x40000}, {"fn", 0x800000},
};

std::optional<double> numberArg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
  return std::nullopt;
}

int64_t truncToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

plat::Point point(const json& args, const char* xKey, const char* yKey) {
  auto x = numberArg(args, xKey), y = numberArg(args, yKey);
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) throw ActionError{"missing or invalid coordinates"};
  return {*x, *y};
}

plat::Point pointArray(const json* value) {
  if (!value || !value->is_array() || value->size() != 2) throw ActionError{"expected [x, y]"};
  double v[2];
  for (size_t i = 0; i < 2; ++i) {
    const json& e = (*value)[i];
    if (e.is_number())
      v[i] = e.get<double>();
    else if (e.is_boolean())
      v[i] = e.get<bool>() ? 1 : 0;
    else
      throw ActionError{"expected [x, y]"};
  }
  return {v[0], v[1]};
}

std::optional<uint64_t> modifierFlags(const std::vector<std::string>& names) {
  uint64_t flags = 0;
  for (auto& n : names) {
    auto it = MODIFIER_FLAGS.find(n);
    if (it == MODIFIER_FLAGS.end()) return std::nullopt;
    flags |= it->second;
  }
  return flags;
}

uint64_t modsArg(const json& args) {
  auto it = args.find("modifiers");
  if (it == args.end() || !it->is_array()) return 0;
  std::vector<std::string> names;
  for (auto& e : *it) {
    if (!e.is_string()) return 0;
    names.push_back(e.get<std::string>());
  }
  if (auto flags = modifierFlags(names)) return *flags;
  std::string list = "[";
  for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + json(names[i]).dump();
  throw ActionError{"unknown modifier in " + shortText(list + "]", 4 * SHORT_TEXT_BYTES)};
}

uint16_t keyCode(const std::string& name) {
  auto it = KEY_CODES.find(name);
  if (it == KEY_CODES.end()) throw ActionError{"unknown key " + shortText(name)};
  return it->second;
}

std::string shortText(const std::string& s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return s.substr(0, cut) + "... (" + std::to_string(s.size()) + " bytes)";
}
