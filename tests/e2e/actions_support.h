// For the action tests over pipes: the simulated desktop's event log file, read back as rows
// and folded into what the desktop still holds.
#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"

namespace testing_support {

inline std::vector<json> logLines(const std::string& path) { return readJsonLines(path); }

// Waits until the log has a line that `match` accepts.
inline bool logShows(const std::string& path, const std::function<bool(const json&)>& match,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (auto& e : logLines(path))
      if (match(e)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// What the desktop holds once every logged event has had its effect.
struct Held {
  std::set<int> keys, buttons;
  uint64_t modifiers = 0;
  bool empty() const { return keys.empty() && buttons.empty() && modifiers == 0; }
  std::string text() const {
    std::string s = "keys";
    for (int k : keys) s += " " + std::to_string(k);
    s += "; buttons";
    for (int b : buttons) s += " " + std::to_string(b);
    return s + "; modifiers " + std::to_string(modifiers);
  }
};

inline Held heldAfter(const std::vector<json>& log) {
  Held h;
  for (auto& e : log) {
    int type = e["type"];
    switch (type) {
      case 10: h.keys.insert(e["key"].get<int>()); break;
      case 11: h.keys.erase(e["key"].get<int>()); break;
      case 12: h.modifiers = e["flags"]; break;
      case 1: h.buttons.insert(0); break;
      case 3: h.buttons.insert(1); break;
      case 25: h.buttons.insert(e["button"].get<int>()); break;
      case 2: h.buttons.erase(0); break;
      case 4: h.buttons.erase(1); break;
      case 26: h.buttons.erase(e["button"].get<int>()); break;
      default: break;
    }
  }
  return h;
}

// One readable row per logged event.
inline std::string row(const json& e) {
  int type = e["type"];
  char flags[24];
  std::snprintf(flags, sizeof flags, "%#llx", static_cast<unsigned long long>(e["flags"].get<uint64_t>()));
  std::string f = e["flags"] == 0 ? "0" : flags;
  auto n = [](const json& v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v.get<double>());
    return std::string(b);
  };
  switch (type) {
    case 10: case 11:
      return std::string(type == 10 ? "keydown " : "keyup ") + std::to_string(e["key"].get<int>()) +
             (e.contains("unicode") ? " \"" + e["unicode"].get<std::string>() + "\"" : "") + " flags " + f;
    case 12: return "flagschanged " + std::to_string(e["key"].get<int>()) + " flags " + f;
    case 22:
      return "scroll " + std::to_string(e["wheel1"].get<int>()) + "," + std::to_string(e["wheel2"].get<int>()) +
             " at " + n(e["x"]) + "," + n(e["y"]) + " flags " + f;
    default:
      return "mouse " + std::to_string(type) + " button " + std::to_string(e["button"].get<int>()) + " click " +
             std::to_string(e["clickState"].get<int>()) + " at " + n(e["x"]) + "," + n(e["y"]) + " flags " + f;
  }
}

}  // namespace testing_support
