// A small text record shared by every process of the user's desktop session, replaced only by
// compare-and-set under an exclusive lock (macOS: an owner-only file in the user's home folder,
// opened without following symbolic links and locked with flock).
#pragma once
#include <string>

namespace plat {

// Largest record a backend stores.
constexpr size_t SESSION_RECORD_MAX = 16 * 1024;

// Reads the record into `current` ("" when there is none). With `desired` given, replaces it
// first when it holds exactly `*expected` (set `swapped`), all under one exclusive lock, so two
// processes never both replace the same record. False with `error` saying why when the record
// cannot be read or written: callers then act as if the worst were recorded.
bool sessionRecordSwap(const std::string* expected, const std::string* desired, std::string* current,
                       bool* swapped, std::string* error);

// The file form both file-backed backends use: `path` is opened owner-only without following a
// symbolic link, must be a regular file of this user with no access for others, and is locked
// with flock for the read and the replacement.
bool recordFileSwap(const std::string& path, const std::string* expected, const std::string* desired,
                    std::string* current, bool* swapped, std::string* error);
// Makes `dir` (one level) owner-only if this process creates it; an existing one must be this
// user's own directory, not a symbolic link, with no access for others.
bool ownerOnlyDirectory(const std::string& dir, std::string* error);

}  // namespace plat
