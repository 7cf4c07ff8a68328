// The input helper's process-wide globals, created once at start-up and never replaced.
#pragma once
#include <cstdint>
#include <string>

#include "platform/events.h"
#include "platform/queue.h"

class HelperState;
class Watcher;

extern const std::string HELPER_VERSION;
// Stored as the user data of every synthetic event; the watcher ignores events carrying it.
constexpr int64_t NUV_EVENT_TAG = 0x4E55564D4143494E;  // "NUVMACIN"
constexpr int TYPE_MAX_CHARS = 200;
constexpr double HOLD_MAX_MS = 3000;
constexpr int SECURE_AX_EVERY = 16;
extern const std::string LOCKED_OUT_ERROR;
extern const std::string SECURE_INPUT_ERROR;

extern bool TEST_COMMANDS;
extern plat::EventSource* eventSource;  // may be null: events are then created without a source
extern HelperState& state;
extern Watcher& watcher;
extern plat::WorkQueue& actionQueue;
extern plat::WorkQueue& queryQueue;

// Start-up steps up to the reader thread (idempotent; in-process tests call it alone).
void initHelper();
// The whole start-up: initHelper, the watch for ending signals, the reader thread, "ready", then
// the main run loop.
[[noreturn]] void runHelper();
