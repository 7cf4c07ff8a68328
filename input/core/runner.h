// The action runner: the lock-out and cancellation gates, timing, and the one reply of each action.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

extern const std::set<std::string> ACTIONS;
// The refusal of an action that would post events when this process may not.
extern const std::string POST_EVENT_ERROR;

// Runs on actionQueue only; always writes exactly one reply for `id`.
void runAction(int64_t id, const std::string& cmd, const nlohmann::json& args, int64_t generation);
