#include "dispatch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "args.h"
#include "badline.h"
#include "channel.h"
#include "helper.h"
#include "input/queries/queries.h"
#include "input/synthesis/keys.h"
#include "input/synthesis/post.h"
#include "platform/process.h"
#include "platform/secure_input.h"
#include "platform/session_record.h"
#include "platform/workspace.h"
#include "runner.h"
#include "state.h"
#include "watcher.h"

namespace {

void cmdPing(int64_t id) {
  json extra = permissions(false);
  extra["version"] = HELPER_VERSION;
  extra["pid"] = plat::processIdentifier();
  extra["macos"] = plat::operatingSystemVersionString();
  reply(id, extra);
}

void cmdKeys(int64_t id) {
  std::vector<std::string> names;
  for (auto& [name, code] : KEY_CODES) names.push_back(name);
  std::sort(names.begin(), names.end());
  reply(id, json{{"keys", names}});
}

void cmdWatch(int64_t id, const json& req) {
  if (!boolArg(req, "enabled", false)) {
    watcher.disarm();
    reply(id);
    return;
  }
  bool before;
  {
    std::lock_guard<std::mutex> l(state.lock);
    before = state.lockedOut;
    state.lockedOut = false;
  }
  if (auto error = watcher.arm()) {
    {
      std::lock_guard<std::mutex> l(state.lock);
      state.lockedOut = state.lockedOut || before;
    }
    replyError(id, *error);
    return;
  }
  reply(id, json{{"mode", "tap"}});
}

// Beyond the host's vocabulary: the takeover record that every program driving this desktop
// shares. Read it, or replace it when it still holds "expect" (both strings). Off the reader,
// since the lock may be another process's for a moment.
void cmdTakeoverRecord(int64_t id, const json& req) {
  auto expect = req.find("expect");
  auto record = req.find("record");
  const bool swap = expect != req.end() && expect->is_string() && record != req.end() && record->is_string();
  std::string expected = swap ? expect->get<std::string>() : "";
  std::string desired = swap ? record->get<std::string>() : "";
  if (desired.size() > plat::SESSION_RECORD_MAX) return replyError(id, "takeover record too large");
  queryQueue.async([id, swap, expected = std::move(expected), desired = std::move(desired)] {
    std::string current, error;
    bool swapped = false;
    if (!plat::sessionRecordSwap(swap ? &expected : nullptr, swap ? &desired : nullptr, &current, &swapped, &error))
      return replyError(id, "takeover record failed: " + error);
    json answer{{"record", current}, {"swapped", swapped}};
    std::string line;
    if (!serializeMessage(answer, &line)) return replyError(id, "takeover record failed: it is not UTF-8 text");
    reply(id, answer);
  });
}

// The queued half of "cancel" and "release_all": runs once the actions before it are done.
void queueReleaseAndReply(int64_t id) {
  actionQueue.async([id] {
    releaseAllNow();
    reply(id);
  });
}

bool route(int64_t id, const std::string& cmd, const json& req) {
  if (cmd == "ping") {
    cmdPing(id);
  } else if (cmd == "permissions") {
    reply(id, permissions(boolArg(req, "prompt", false)));
  } else if (cmd == "frontmost") {
    reply(id, frontmost());
  } else if (cmd == "app") {
    auto app = appByPid(intArg(req, "pid", -1));
    reply(id, json{{"app", app ? *app : json(nullptr)}});
  } else if (cmd == "windows") {
    reply(id, json{{"windows", listWindows()}});
  } else if (cmd == "window") {
    auto w = findWindow(intArg(req, "windowId", -1));
    reply(id, json{{"window", w ? *w : json(nullptr)}});
  } else if (cmd == "displays") {
    reply(id, json{{"displays", listDisplays()}});
  } else if (cmd == "cursor") {
    plat::Point p = currentCursor();
    reply(id, json{{"x", p.x}, {"y", p.y}});
  } else if (cmd == "keys") {
    cmdKeys(id);
  } else if (cmd == "screenshot") {
    if (plat::operatingSystemVersion().majorVersion < 14) {
      replyError(id, "screenshot needs macOS 14");
    } else {
      plat::runDetached([id, req] { screenshot(id, req); }, "nuv.screenshot");
    }
  } else if (cmd == "ax_dump") {
    int64_t pid = intArg(req, "pid", -1);
    int64_t maxNodes = std::clamp<int64_t>(intArg(req, "maxNodes", 400), 1, 2000);
    int64_t maxDepth = std::clamp<int64_t>(intArg(req, "maxDepth", 25), 1, 60);
    queryQueue.async([id, pid, maxNodes, maxDepth] {
      double t0 = now();
      json nodes = axDump(pid, maxNodes, maxDepth);
      double t1 = now();
      reply(id, json{{"nodes", std::move(nodes)}, {"ms", truncToInt64((t1 - t0) * 1000)}});
    });
  } else if (cmd == "ax_focused") {
    queryQueue.async([id] { reply(id, json{{"element", axFocused()}}); });
  } else if (cmd == "watch") {
    cmdWatch(id, req);
  } else if (cmd == "takeover_record") {
    cmdTakeoverRecord(id, req);
  } else if (cmd == "cancel") {
    cancelActions("cancelled");
    queueReleaseAndReply(id);
  } else if (cmd == "test_user_event" && TEST_COMMANDS) {
    postTestUserEvent(stringArg(req, "kind", "key"));
    reply(id, json{{"at", now()}});
  } else if (cmd == "test_secure_input" && TEST_COMMANDS) {
    if (boolArg(req, "enabled", false))
      plat::enableSecureEventInput();
    else
      plat::disableSecureEventInput();
    reply(id, json{{"enabled", plat::isSecureEventInputEnabled()}, {"at", now()}});
  } else if (cmd == "release_all") {
    cancelActions("cancelled");
    releaseAllNow();
    queueReleaseAndReply(id);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void handle(std::string_view line) {
  json req = json::parse(line.begin(), line.end(), nullptr, false);
  auto id = req.is_object() ? req.find("id") : req.end();
  auto cmd = req.is_object() ? req.find("cmd") : req.end();
  if (req.is_discarded() || !req.is_object() || id == req.end() || !id->is_number() || cmd == req.end() ||
      !cmd->is_string()) {
    log("bad request line");
    if (req.is_discarded()) {
      if (auto bad = badLineAnswer(line)) replyError(bad->id, bad->error);
    }
    return;
  }
  const int64_t rid = integerOf(*id);
  const std::string name = cmd->get<std::string>();
  if (ACTIONS.count(name)) {
    int64_t generation = state.generation();
    {
      std::lock_guard<std::mutex> l(state.lock);
      state.pendingActions.insert(rid);
    }
    actionQueue.async([rid, name, req = std::move(req), generation] {
      runAction(rid, name, req, generation);
      std::lock_guard<std::mutex> l(state.lock);
      state.pendingActions.erase(rid);
    });
    return;
  }
  if (!route(rid, name, req)) replyError(rid, "unknown command " + shortText(name));
}
