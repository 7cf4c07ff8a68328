#include "channel.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/clock.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "helper.h"
#include "state.h"

std::mutex outLock;
int outFd = 1;

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool finiteEverywhere(const json& v) {
  switch (v.type()) {
    case json::value_t::number_float: return std::isfinite(v.get<double>());
    case json::value_t::object:
      for (auto& [k, e] : v.items())
        if (!finiteEverywhere(e)) return false;
      return true;
    case json::value_t::array:
      for (auto& e : v)
        if (!finiteEverywhere(e)) return false;
      return true;
    case json::value_t::binary:
    case json::value_t::discarded: return false;
    default: return true;
  }
}

}  // namespace

bool serializeMessage(const json& message, std::string* line) {
  if (!message.is_object() || !finiteEverywhere(message)) return false;
  try {
    *line = message.dump();  // strict: invalid UTF-8 throws
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

namespace {

void unserializable() {
  static const char MSG[] = "nuv-mac-input: unserializable response\n";
  (void)!::write(2, MSG, sizeof MSG - 1);
}

// Plain printable ASCII without a quote or backslash is its own JSON string text.
bool needsNoEscape(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return true;
}

void writeLine(std::string line) {
  line += '\n';  // one write for the line and its line feed, under the lock
  std::lock_guard<std::mutex> l(outLock);
  if (!writeAll(outFd, line.data(), line.size())) {
    // The host is gone: let go of everything, then end while still holding the lock so
    // nothing else is written.
    // Stop the running action first, so it does not press anything after the release.
    state.bump();
    releaseAllNow();
    plat::exitNow(0);
  }
}

}  // namespace

void send(const json& message) {
  std::string line;
  if (!serializeMessage(message, &line)) return unserializable();
  writeLine(std::move(line));
}

bool serializeReplyWithText(int64_t id, const json& extra, const char* key, const std::string& text,
                            std::string* line) {
  json m = extra.is_object() ? extra : json::object();
  m.erase(key);
  m["id"] = id;
  m["ok"] = true;
  if (!needsNoEscape(text)) {
    m[key] = text;
    return serializeMessage(m, line);
  }
  std::string rest;
  if (!serializeMessage(m, &rest)) return false;
  std::string head = json(key).dump();
  line->clear();
  line->reserve(head.size() + text.size() + rest.size() + 4);
  line->append("{").append(head).append(":\"").append(text).append("\",").append(rest, 1, std::string::npos);
  return true;
}

void replyWithText(int64_t id, const json& extra, const char* key, const std::string& text) {
  std::string line;
  if (!serializeReplyWithText(id, extra, key, text, &line)) return unserializable();
  writeLine(std::move(line));
}

void reply(int64_t id, const json& extra) {
  json m = extra.is_object() ? extra : json::object();
  m["id"] = id;
  m["ok"] = true;
  send(m);
}

void replyError(int64_t id, const std::string& message, const json& extra) {
  json m = extra.is_object() ? extra : json::object();
  m["id"] = id;
  m["ok"] = false;
  m["error"] = message;
  send(m);
}

void log(const std::string& message) {
  std::string line = "nuv-mac-input: " + message + "\n";
  (void)!::write(2, line.data(), line.size());
}

double now() { return plat::systemUptime(); }

json permissions(bool prompt) {
  json p = json::object();
  p["axTrusted"] = plat::axIsProcessTrustedWithOptions(prompt);
  bool post = plat::preflightPostEventAccess();
  if (!post && prompt) post = plat::requestPostEventAccess();
  p["postEventAccess"] = post;
  p["screenCaptureAccess"] = plat::preflightScreenCaptureAccess();
  return p;
}
