// Window, display, application, screenshot and accessibility queries.
#pragma once
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"
#include "platform/workspace.h"

using json = nlohmann::json;

json rectDict(const plat::Rect& rect);
std::optional<json> windowInfo(const json& entry);
json listWindows();
std::optional<json> findWindow(int64_t windowId);
json listDisplays();
json appInfo(const std::optional<plat::RunningApplication>& app);
std::optional<json> appByPid(int64_t pid);
json frontmost();

// Runs as its own task and sends exactly one reply for `id`.
void screenshot(int64_t id, const json& request);

json axDump(int64_t pid, int64_t maxNodes, int64_t maxDepth);
json axFocused();
