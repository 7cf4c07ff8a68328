// The response channel: one JSON object per line on standard output, diagnostics on standard error.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

extern std::mutex outLock;
// Where replies go: standard output, or a pipe in in-process tests.
extern int outFd;

// Writes one message line; never fails to its caller (a broken output ends the process).
void send(const json& message);
// Hands the message to a writer and returns at once, whatever the host is doing; the message
// still goes out before any line that is sent after this call returns.
void sendWithoutWaiting(const json& message);
void reply(int64_t id, const json& extra = json::object());
void replyError(int64_t id, const std::string& message, const json& extra = json::object());
void log(const std::string& message);
double now();
json permissions(bool prompt);
// The compact line for a message, or nothing when it holds a value JSON cannot carry.
bool serializeMessage(const json& message, std::string* line);

// A success reply with one more string member, `key`, whose text is spliced into the line as
// it is when it needs no JSON escaping (Base64 never does); other text takes the general path.
// Saves a full escape pass over a screenshot's megabytes.
bool serializeReplyWithText(int64_t id, const json& extra, const char* key, const std::string& text,
                            std::string* line);
void replyWithText(int64_t id, const json& extra, const char* key, const std::string& text);
