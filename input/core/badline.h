// A request line that does not parse: the answer it gets when its id can still be read, so the
// host hears of the fault at once instead of waiting for a reply that never comes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct BadLine {
  int64_t id;
  std::string error;
};

// For a line that JSON does not accept: its id (read with ill-formed text replaced, or as far as
// the line parses) and the error to answer, or nothing when no id can be found.
std::optional<BadLine> badLineAnswer(std::string_view line);
