// Keyboard actions: key, key_down, key_up, hold and type.
#include <algorithm>
#include <optional>
#include <mutex>
#include <string>

#include "actions.h"
#include "graphemes.h"
#include "guard.h"
#include "input/core/channel.h"
#include "input/core/helper.h"
#include "input/core/state.h"
#include "keys.h"
#include "platform/clock.h"
#include "post.h"

namespace {

constexpr double KEY_PRESS_S = 0.020, KEY_PAUSE_S = 0.030, CHAR_PAUSE_S = 0.008;
constexpr double HOLD_SLICE_S = 0.010;
constexpr uint16_t RETURN_CODE = 36, TAB_CODE = 48, UNICODE_KEY_CODE = 0;

std::string keyArg(const json& args) {
  auto it = args.find("key");
  if (it == args.end() || !it->is_string()) throw ActionError{"missing key"};
  return it->get<std::string>();
}

// The flag bit of a modifier key name, 0 for any other key.
uint64_t modifierBit(const std::string& name) {
  auto it = MODIFIER_FLAGS.find(name);
  return it == MODIFIER_FLAGS.end() ? 0 : it->second;
}

uint64_t heldModsNow() {
  std::lock_guard<std::mutex> l(state.lock);
  return state.heldMods;
}

void checkGeneration(int64_t generation) {
  if (state.generation() != generation) throw ActionError{"cancelled"};
}

// A key is recorded as held before it goes down and until its release has been posted, so a
// release of all held input at any moment in between (the helper ending, say) knows of it.
void recordKey(uint16_t code, bool held) {
  std::lock_guard<std::mutex> l(state.lock);
  if (held)
    state.heldKeys.insert(code);
  else
    state.heldKeys.erase(code);
}

// The same for the length of one press, of a key that key_down may already hold: that record stays.
class PressRecord {
 public:
  explicit PressRecord(uint16_t code) : code_(code) {
    std::lock_guard<std::mutex> l(state.lock);
    added_ = state.heldKeys.insert(code).second;
  }
  ~PressRecord() {
    if (added_) recordKey(code_, false);
  }
  PressRecord(const PressRecord&) = delete;
  PressRecord& operator=(const PressRecord&) = delete;

 private:
  uint16_t code_;
  bool added_ = false;
};

void pressKey(uint16_t code) {
  PressRecord pressed(code);
  postKey(code, true, heldModsNow());
  postKey(code, false, heldModsNow());
}

// One character as Unicode text on key code 0, without modifiers whatever is held. A character
// longer than one event carries (long emoji and combining sequences) goes in several presses.
void typeUnicode(const std::string& character) {
  for (const std::u16string& units : unitPieces(utf16Units(character), plat::kEventUnicodeMaxUnits)) {
    PressRecord pressed(UNICODE_KEY_CODE);
    for (bool down : {true, false}) {
      plat::Event* e = plat::eventCreateKeyboard(eventSource, UNICODE_KEY_CODE, down);
      if (!e) continue;
      plat::eventKeyboardSetUnicodeString(e, units.size(), units.data());
      plat::eventSetFlags(e, 0);
      post(e);
      plat::eventRelease(e);
    }
  }
}

// Where the system merges every client's modifiers into our events (X11), a Control, Alt or
// Super that someone else holds would turn the text into shortcuts.
void refuseForeignShortcutModifiers() {
  static const uint64_t shortcutFlags = MODIFIER_FLAGS.at("ctrl") | MODIFIER_FLAGS.at("alt") | MODIFIER_FLAGS.at("cmd");
  if (plat::eventSourceForeignFlags(eventSource) & shortcutFlags) throw ActionError{"refused: foreign modifier held"};
}

}  // namespace

void doKey(const json& args, int64_t generation) {
  const std::string name = keyArg(args);
  const uint16_t code = keyCode(name);
  const uint64_t mods = modsArg(args);
  if (entersText(name, mods)) checkSecureInput(true);
  // A tab or a return may move the focus: a `type` right after it waits for the application to
  // show that it handled the key.
  std::optional<FocusMove> move;
  takeFocusMove();
  if (code == TAB_CODE || code == RETURN_CODE) move = focusMoveBefore(code == TAB_CODE ? "\t" : "\n", false);
  const int64_t repeat = std::clamp<int64_t>(truncToInt64(numberArg(args, "repeat").value_or(1)), 1, 100);
  const uint64_t bit = modifierBit(name);
  withModifiers(mods, [&] {
    for (int64_t i = 0; i < repeat; ++i) {
      checkGeneration(generation);
      if (bit) {
        // A modifier key pressed alone: only its flag changes, and heldMods stays as it is.
        postFlagsChanged(code, heldModsNow() | bit);
        plat::sleepFor(KEY_PRESS_S);
        postFlagsChanged(code, heldModsNow());
      } else {
        PressRecord pressed(code);
        postKey(code, true, heldModsNow());
        plat::sleepFor(KEY_PRESS_S);
        postKey(code, false, heldModsNow());
      }
      if (!sleepChecked(KEY_PAUSE_S, generation)) throw ActionError{"cancelled"};
    }
  });
  if (move) rememberFocusMove(std::move(*move));
}

namespace {

// One half of a key press with the held-input bookkeeping: a modifier key changes the held
// modifier flags and posts flags-changed; any other key is recorded as held until its release.
void pressOrRelease(const json& args, bool down) {
  const std::string name = keyArg(args);
  const uint16_t code = keyCode(name);
  uint64_t flags;
  if (const uint64_t bit = modifierBit(name)) {
    {
      std::lock_guard<std::mutex> l(state.lock);
      flags = down ? (state.heldMods |= bit) : (state.heldMods &= ~bit);
    }
    postFlagsChanged(code, flags);
    return;
  }
  if (down) recordKey(code, true);
  postKey(code, down, heldModsNow());
  if (!down) recordKey(code, false);
}

}  // namespace

// A key left down enters its text as surely as a full press, so it meets the guard by the rule
// "hold" uses: the modifiers held at this moment decide. A release enters nothing.
void doKeyDown(const json& args) {
  const std::string name = keyArg(args);
  (void)keyCode(name);
  if (entersText(name, heldModsNow())) checkSecureInput(true);
  pressOrRelease(args, true);
}

void doKeyUp(const json& args) { pressOrRelease(args, false); }

void doHold(const json& args, int64_t generation) {
  double duration = 500;
  if (auto ms = numberArg(args, "ms")) duration = *ms;
  duration = std::max(std::min(duration, HOLD_MAX_MS), 10.0);
  if (auto key = args.find("key"); key != args.end() && key->is_string()) {
    if (entersText(key->get<std::string>(), heldModsNow())) checkSecureInput(true);
  }
  pressOrRelease(args, true);
  const double deadline = now() + duration / 1000;
  // The key is let go on every path once it is down.
  for (double t = now(); t < deadline; t = now()) {
    if (state.generation() != generation) {
      doKeyUp(args);
      throw ActionError{"cancelled"};
    }
    plat::sleepFor(std::min(deadline - t, HOLD_SLICE_S));
  }
  const bool current = state.generation() == generation;
  doKeyUp(args);
  if (!current) throw ActionError{"cancelled"};
}

void doType(const json& args, int64_t generation) {
  auto it = args.find("text");
  if (it == args.end() || !it->is_string()) throw ActionError{"missing text"};
  const std::vector<std::string> characters = graphemeClusters(it->get_ref<const std::string&>());
  if (characters.size() > size_t(TYPE_MAX_CHARS))
    throw ActionError{"text too long (at most " + std::to_string(TYPE_MAX_CHARS) + " characters per type)"};
  const std::u16string units = utf16Units(it->get_ref<const std::string&>());
  plat::eventSourceExpectText(eventSource, units.size(), units.data());
  // A tab, a return or a click just before this text, or a tab or line break inside it, may move
  // the focus, and browsers move it only once another process has handled the key: the next
  // character waits for the application to show it handled that input, then the full check runs.
  std::optional<FocusMove> move = takeFocusMove();
  double moveSince = move ? move->endedAt : 0;
  for (size_t i = 0; i < characters.size(); ++i) {
    checkGeneration(generation);
    refuseForeignShortcutModifiers();
    if (move) {
      // An application whose tree sleeps is woken first: until then it shows nothing of its input.
      checkSecureInput(true);
      awaitFocusMove(*move, moveSince, generation);
    }
    checkSecureInput(i % SECURE_AX_EVERY == 0, move.has_value());
    move.reset();
    const std::string& c = characters[i];
    if (movesFocus(c)) move = focusMoveBefore(c == "\t" ? "\t" : "\n", false);
    if (c == "\n" || c == "\r")
      pressKey(RETURN_CODE);
    else if (c == "\t")
      pressKey(TAB_CODE);
    else
      typeUnicode(c);
    if (move) moveSince = now();
    if (!sleepChecked(CHAR_PAUSE_S, generation)) throw ActionError{"cancelled"};
  }
  // Text that ends in a tab or a line break: the next text waits as after a key.
  if (move) rememberFocusMove(std::move(*move));
}
