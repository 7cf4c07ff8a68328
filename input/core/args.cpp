#include "args.h"

#include <limits>

#include "input/synthesis/keys.h"

using nlohmann::json;

int64_t integerOf(const json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return truncToInt64(v.get<double>());
}

std::optional<int64_t> integerArg(const json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !it->is_number()) return std::nullopt;
  return integerOf(*it);
}

int64_t intArg(const json& req, const char* key, int64_t fallback) {
  return integerArg(req, key).value_or(fallback);
}

bool boolArg(const json& req, const char* key, bool fallback) {
  auto it = req.find(key);
  if (it == req.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) {
    double d = it->get<double>();
    if (d == 0) return false;
    if (d == 1) return true;
  }
  return fallback;
}

std::string stringArg(const json& req, const char* key, const std::string& fallback) {
  auto it = req.find(key);
  return it != req.end() && it->is_string() ? it->get<std::string>() : fallback;
}
