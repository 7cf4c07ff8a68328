// The pointer and keyboard actions; each returns when done or raises ActionError.
#pragma once
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

// Holds the modifiers of `flags` down around `body`, releasing them in reverse order on every exit.
void withModifiers(uint64_t flags, const std::function<void()>& body);

void doClick(const json& args, int64_t generation);
void doDrag(const json& args, int64_t generation);
void doScroll(const json& args, int64_t generation);
// Beyond the host's vocabulary: a button pressed or released on its own, and a window brought forward.
void doMouseDown(const json& args, int64_t generation);
void doMouseUp(const json& args, int64_t generation);
void doFocusWindow(const json& args);
void doKey(const json& args, int64_t generation);
void doKeyDown(const json& args);
void doKeyUp(const json& args);
void doHold(const json& args, int64_t generation);
void doType(const json& args, int64_t generation);
