#include "runner.h"

#include <algorithm>
#include <exception>

#include "channel.h"
#include "helper.h"
#include "input/synthesis/actions.h"
#include "input/synthesis/keys.h"
#include "input/synthesis/post.h"
#include "platform/permissions.h"
#include "state.h"

// The host's ten actions and ours: mouse_down, mouse_up and focus_window.
const std::set<std::string> ACTIONS = {"move",     "click", "drag", "scroll",   "key",        "key_down", "key_up",
                                       "hold",     "type",  "wait", "mouse_down", "mouse_up", "focus_window"};
const std::string POST_EVENT_ERROR = "refused: this process may not post events (grant Accessibility)";

namespace {

int64_t elapsedMs(double t0) { return truncToInt64((now() - t0) * 1000); }

void runWait(const json& args, int64_t generation) {
  double ms = 500;
  if (auto it = args.find("ms"); it != args.end() && it->is_number()) ms = it->get<double>();
  ms = std::clamp(ms, 0.0, 10000.0);
  if (!sleepChecked(ms / 1000, generation)) throw ActionError{"cancelled"};
}

void perform(const std::string& cmd, const json& args, int64_t generation) {
  if (cmd == "move") return moveTo(point(args));
  if (cmd == "click") return doClick(args, generation);
  if (cmd == "drag") return doDrag(args, generation);
  if (cmd == "scroll") return doScroll(args, generation);
  if (cmd == "key") return doKey(args, generation);
  if (cmd == "key_down") return doKeyDown(args);
  if (cmd == "key_up") return doKeyUp(args);
  if (cmd == "hold") return doHold(args, generation);
  if (cmd == "type") return doType(args, generation);
  if (cmd == "wait") return runWait(args, generation);
  if (cmd == "mouse_down") return doMouseDown(args, generation);
  if (cmd == "mouse_up") return doMouseUp(args, generation);
  if (cmd == "focus_window") return doFocusWindow(args);
  throw ActionError{"unknown action " + cmd};
}

}  // namespace

void runAction(int64_t id, const std::string& cmd, const json& args, int64_t generation) {
  if (isLockedOut()) {
    replyError(id, LOCKED_OUT_ERROR, json{{"at", now()}});
    return;
  }
  if (state.generation() != generation) {
    replyError(id, cancelReasonNow(), json{{"at", now()}});
    return;
  }
  // Without post-event access the system drops synthetic events without a word: asked as the
  // permission object asks, so that such an action is refused rather than answered as done.
  if (cmd != "wait" && !plat::preflightPostEventAccess()) {
    replyError(id, POST_EVENT_ERROR, json{{"at", now()}});
    return;
  }
  const double t0 = now();
  try {
    perform(cmd, args, generation);
  } catch (const ActionError& e) {
    std::string m = e.message == "cancelled" ? cancelReasonNow() : e.message;
    json extra = json::object();
    extra["at"] = now();
    extra["ms"] = elapsedMs(t0);
    replyError(id, m, extra);
    return;
  } catch (const std::exception& e) {
    replyError(id, e.what());
    return;
  }
  reply(id, json{{"ms", elapsedMs(t0)}});
}
