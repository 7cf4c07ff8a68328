// Action arguments and the keyboard vocabulary: ActionError, the argument readers, KEY_CODES and MODIFIER_FLAGS.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

using json = nlohmann::json;

// The one error of the action code; "cancelled" means cancelled while running.
struct ActionError {
  std::string message;
};

extern const std::unordered_map<std::string, uint16_t> KEY_CODES;
extern const std::unordered_map<std::string, uint64_t> MODIFIER_FLAGS;

// A number argument: a JSON number, or a boolean as 1 or 0.
std::optional<double> numberArg(const json& args, const char* key);
// Truncates toward zero, saturating at the ends of the 64-bit range.
int64_t truncToInt64(double v);

plat::Point point(const json& args, const char* xKey = "x", const char* yKey = "y");
plat::Point pointArray(const json* value);
std::optional<uint64_t> modifierFlags(const std::vector<std::string>& names);
uint64_t modsArg(const json& args);
uint16_t keyCode(const std::string& name);

// What an error quotes of a name it got: the name itself, or its first bytes and its length, so a
// huge argument never comes back whole.
constexpr size_t SHORT_TEXT_BYTES = 64;
std::string shortText(const std::string& s, size_t maxBytes = SHORT_TEXT_BYTES);
