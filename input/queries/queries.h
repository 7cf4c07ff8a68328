// Window, display, application, screenshot and accessibility queries.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ax.h"
#include "platform/geometry.h"
#include "platform/image.h"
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
// Base64 text (standard alphabet, padded, no line breaks) of the JPEG; nothing when encoding fails.
std::optional<std::string> jpegBase64(const plat::Image& image, double quality);
// The 32 x 18 grey fingerprint as 1152 lower-case hex digits; nothing when it cannot be drawn.
std::optional<std::string> thumbHex(const plat::Image& image);
std::string base64Encode(const uint8_t* data, size_t size);
// Text boxes of the recogniser mapped into `rect` (top-left origin, y downwards).
json ocrBoxes(const plat::Image& image, const plat::Rect& rect, bool accurate);

std::optional<plat::Rect> axFrame(const plat::AXElement& element);
json axNode(const plat::AXElement& element, int64_t depth, int64_t parent);
json axDump(int64_t pid, int64_t maxNodes, int64_t maxDepth);
json axFocused();
