#include "guard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "graphemes.h"
#include "input/core/channel.h"
#include "input/core/helper.h"
#include "input/core/state.h"
#include "keys.h"
#include "platform/secure_input.h"

namespace {

constexpr float SECURE_PROBE_TIMEOUT = 0.1f;  // seconds an application may take to answer
// How often an application being woken is asked again (the platform bounds the whole wait).
constexpr double WAKE_POLL_S = 0.05;
constexpr double UNREADABLE_RETRY_S = 1.0;
// How long an application may take to show that it handled a key or click that may move the
// focus (browsers handle keys in another process), and how often it is asked.
constexpr double FOCUS_MOVE_BOUND_S = 2.0, FOCUS_MOVE_POLL_S = 0.005;
// A click on the field that already has the focus shows nothing at all, and agents click a field
// before typing as a rule: after this long the full check decides instead.
constexpr double CLICK_MOVE_BOUND_S = 1.0;
constexpr size_t AX_STRING_MAX_CHARS = 160;
constexpr uint64_t COMMAND_FLAG = 0x100000, CONTROL_FLAG = 0x40000;

std::mutex g_moveLock;
std::optional<FocusMove> g_lastMove;  // under g_moveLock

std::string numberText(const plat::AXValue& v) {
  if (v.numberIsInteger && std::isfinite(v.number)) return std::to_string(truncToInt64(v.number));
  if (std::isnan(v.number)) return "nan";
  if (std::isinf(v.number)) return v.number > 0 ? "inf" : "-inf";
  // The shortest text that reads back as the same double.
  char buf[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v.number);
    if (std::strtod(buf, nullptr) == v.number) break;
  }
  return buf;
}

}  // namespace

// Where the platform's flag does not cover password fields (X11), the guard refuses whenever it
// cannot tell: accessibility unavailable, or the focused application not answering in time.
void checkSecureInput(bool ax, bool focusMayHaveMoved) {
  // Built only when refusing: this runs before every character.
  const auto passwordField = [] { return ActionError{SECURE_INPUT_ERROR + ": keyboard focus is in a password field"}; };
  if (plat::isSecureEventInputEnabled())
    throw ActionError{SECURE_INPUT_ERROR + ": secure keyboard entry is on (a password field has focus)"};
  plat::FocusedField field = plat::focusedFieldNow(ax || focusMayHaveMoved);
  // An application that can publish a tree but has not yet is being woken: wait for it,
  // cancellably. One that did not answer in time (a loaded machine, a busy application), or shows
  // no focused element (a browser between two fields), is asked again for a moment before the
  // refusal: nothing is typed until it has answered.
  const int64_t generation = state.generation();
  const double asked = now();
  const auto undecided = [](plat::FocusedField f) {
    return f == plat::FocusedField::Unreadable || f == plat::FocusedField::NoFocusShown;
  };
  while (field == plat::FocusedField::Waking || (undecided(field) && now() - asked < UNREADABLE_RETRY_S)) {
    if (!sleepChecked(WAKE_POLL_S, generation)) throw ActionError{"cancelled"};
    field = plat::focusedFieldNow(true);
  }
  switch (field) {
    case plat::FocusedField::CoveredByFlag:
      if (ax && focusedIsSecureField()) throw passwordField();
      return;
    case plat::FocusedField::Clear:
      return;
    case plat::FocusedField::Password:
    case plat::FocusedField::Unreadable:
      throw passwordField();
    case plat::FocusedField::Blind:
      if (typesWithoutAccessibility()) return;
      throw ActionError{SECURE_INPUT_ERROR + ": the focused field cannot be checked (accessibility unavailable)"};
    case plat::FocusedField::ForeignGrab:
      throw ActionError{SECURE_INPUT_ERROR + ": another program holds the keyboard"};
    case plat::FocusedField::NotOnBus:
      throw ActionError{SECURE_INPUT_ERROR +
                        ": the focused application can publish an accessibility tree but has not joined the bus"};
    case plat::FocusedField::NoFocusShown:
      throw ActionError{SECURE_INPUT_ERROR + ": the focused application shows no focused element"};
    case plat::FocusedField::Waking:
      break;
  }
  throw passwordField();
}

FocusMove focusMoveBefore(std::string inserted, bool caretCounts) {
  return FocusMove{plat::inputEchoMark(), std::move(inserted), caretCounts, 0};
}

void awaitFocusMove(const FocusMove& move, double since, int64_t generation) {
  for (;;) {
    if (plat::inputHandledSince(move.mark, move.inserted, move.caretCounts) != plat::InputHandled::NotYet) return;
    if (move.caretCounts && now() - since > CLICK_MOVE_BOUND_S) return;
    if (now() - since > FOCUS_MOVE_BOUND_S)
      throw ActionError{SECURE_INPUT_ERROR + ": the application did not show that it handled the input that may move the focus"};
    if (!sleepChecked(FOCUS_MOVE_POLL_S, generation)) throw ActionError{"cancelled"};
  }
}

void rememberFocusMove(FocusMove move) {
  move.endedAt = now();
  std::lock_guard<std::mutex> l(g_moveLock);
  g_lastMove = std::move(move);
}

std::optional<FocusMove> takeFocusMove() {
  std::lock_guard<std::mutex> l(g_moveLock);
  std::optional<FocusMove> move;
  std::swap(move, g_lastMove);
  if (move && now() - move->endedAt > FOCUS_MOVE_BOUND_S) return std::nullopt;
  return move;
}

bool typesWithoutAccessibility() {
  static const bool waived = [] {
    const char* v = std::getenv("NUV_TYPE_WITHOUT_ACCESSIBILITY");
    return v && std::string(v) == "1";
  }();
  return waived;
}

bool focusedIsSecureField() {
  plat::AXElement systemWide = plat::axCreateSystemWide();
  plat::axSetMessagingTimeout(systemWide, SECURE_PROBE_TIMEOUT);
  auto focused = axAttr(systemWide, "AXFocusedUIElement");
  if (!focused || focused->kind != plat::AXValue::Element || !focused->element) return false;
  auto subrole = axString(focused->element, "AXSubrole");
  return subrole && *subrole == "AXSecureTextField";
}

bool movesFocus(const std::string& c) { return c == "\t" || c == "\n" || c == "\r" || c == "\r\n"; }

bool entersText(const std::string& key, uint64_t flags) {
  if (flags & (COMMAND_FLAG | CONTROL_FLAG)) return false;
  return key == "space" || graphemeClusters(key).size() == 1;
}

std::optional<plat::AXValue> axAttr(const plat::AXElement& element, const std::string& name) {
  plat::AXValue v;
  if (plat::axCopyAttributeValue(element, name, &v) != plat::kAXErrorSuccess || v.kind == plat::AXValue::None)
    return std::nullopt;
  return v;
}

std::optional<std::string> axString(const plat::AXElement& element, const std::string& name) {
  auto v = axAttr(element, name);
  if (!v) return std::nullopt;
  return axStringOf(*v);
}

std::optional<std::string> axStringOf(const plat::AXValue& v) {
  if (v.kind == plat::AXValue::String) {
    if (v.string.empty()) return std::nullopt;
    return firstGraphemes(v.string, AX_STRING_MAX_CHARS);
  }
  if (v.kind == plat::AXValue::Number) return numberText(v);
  return std::nullopt;
}
