// Request argument readers of the commands: a wrong JSON type counts as missing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// A JSON number's integer value, fraction cut off, saturating at the 64-bit ends.
int64_t integerOf(const nlohmann::json& number);
std::optional<int64_t> integerArg(const nlohmann::json& req, const char* key);
int64_t intArg(const nlohmann::json& req, const char* key, int64_t fallback);
// A boolean, or a number that is exactly 0 or 1.
bool boolArg(const nlohmann::json& req, const char* key, bool fallback);
std::string stringArg(const nlohmann::json& req, const char* key, const std::string& fallback);
