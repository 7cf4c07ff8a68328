#include "channel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "platform/clock.h"
#include "platform/permissions.h"
#include "platform/queue.h"
#include "helper.h"
#include "shutdown.h"

std::mutex outLock;
int outFd = 1;

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The host may hand over a non-blocking pipe: a full one is a slow host, not a gone one.
        pollfd w{fd, POLLOUT, 0};
        ::poll(&w, 1, -1);
        continue;
      }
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

// Event lines handed over by threads that must never wait for the host (the tap's). Whoever
// next holds outLock writes them ahead of its own line, so a reply written after an event
// was handed over always follows it on the wire.
std::mutex& pendingLock = *new std::mutex;
std::condition_variable& pendingReady = *new std::condition_variable;
std::string& pendingLines = *new std::string;
bool pendingWriterStarted = false;

std::string takePending() {
  std::lock_guard<std::mutex> l(pendingLock);
  std::string lines;
  lines.swap(pendingLines);
  return lines;
}

// Under outLock.
void writeLocked(const std::string& lines) {
  if (lines.empty()) return;
  // The host is gone: the helper ends, and this thread keeps the lock so nothing else is written.
  if (!writeAll(outFd, lines.data(), lines.size())) shutDown(0);
}

void pendingWriter() {
  plat::setCurrentThreadName("nuv.mac-input.events");
  for (;;) {
    {
      std::unique_lock<std::mutex> l(pendingLock);
      pendingReady.wait(l, [] { return !pendingLines.empty(); });
    }
    std::lock_guard<std::mutex> out(outLock);
    writeLocked(takePending());
  }
}

void writeLine(std::string line) {
  line += '\n';  // one write for the line and its line feed, under the lock
  std::lock_guard<std::mutex> l(outLock);
  std::string lines = takePending();
  if (lines.empty())
    writeLocked(line);
  else
    writeLocked(lines + line);
}

}  // namespace

void send(const json& message) {
  std::string line;
  if (!serializeMessage(message, &line)) return unserializable();
  writeLine(std::move(line));
}

void sendWithoutWaiting(const json& message) {
  std::string line;
  if (!serializeMessage(message, &line)) return unserializable();
  {
    std::lock_guard<std::mutex> l(pendingLock);
    pendingLines += line;
    pendingLines += '\n';
    if (!pendingWriterStarted) {
      pendingWriterStarted = true;
      std::thread(pendingWriter).detach();
    }
  }
  pendingReady.notify_one();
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
  line->reserve(head.size() + text.size() + rest.size() + 5);  // and the line feed: a large line is not copied again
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
