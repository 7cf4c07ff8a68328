// The secure-input guard: refuses to enter text while a password is being typed, and the two
// small accessibility readers shared with the accessibility dump.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ax.h"

// Fails with ActionError when secure keyboard entry is on or, when `ax` is true, when the
// focused element is a secure text field. Where the platform's flag does not cover password
// fields, also when another program holds the keyboard or the focus cannot be checked; `ax` or
// `focusMayHaveMoved` then ask the focused application now rather than going by what the
// platform already knows.
void checkSecureInput(bool ax, bool focusMayHaveMoved = false);
// Input that may move the keyboard focus (a tab, a return, a click) and what would show that the
// application has handled it: take the mark before posting the input.
struct FocusMove {
  uint64_t mark = 0;
  std::string inserted;      // the text the key inserts where it does not move the focus
  bool caretCounts = false;  // a click: a caret move shows it handled; and a click that shows
                             // nothing (one on the field that already has the focus) is let
                             // through to the full check once the bound has passed
  double endedAt = 0;        // when the action that posted it ended
};
FocusMove focusMoveBefore(std::string inserted, bool caretCounts);
// Waits until the application shows it has handled `move`, cancellably; refuses a key that it has
// not within FOCUS_MOVE_BOUND_S of `since` (a click: CLICK_MOVE_BOUND_S, then no refusal).
void awaitFocusMove(const FocusMove& move, double since, int64_t generation);
// The last key or click that may have moved the focus, kept for a `type` that follows it at once;
// taking it clears it.
void rememberFocusMove(FocusMove move);
std::optional<FocusMove> takeFocusMove();
// Whether the user chose to type without accessibility where it is needed to find password
// fields (NUV_TYPE_WITHOUT_ACCESSIBILITY=1).
bool typesWithoutAccessibility();
// Whether typing `character` may move the keyboard focus (tab and line breaks).
bool movesFocus(const std::string& character);
// True only when the focused element's subrole reads exactly "AXSecureTextField".
bool focusedIsSecureField();
// Whether pressing `key` with the modifier `flags` would enter text.
bool entersText(const std::string& key, uint64_t flags);
// The attribute's value, or nothing when the read fails.
std::optional<plat::AXValue> axAttr(const plat::AXElement& element, const std::string& name);
// A string attribute cut to 160 user-perceived characters, or a number's decimal text;
// nothing for an empty string, any other value or a failed read.
std::optional<std::string> axString(const plat::AXElement& element, const std::string& name);
// The same for a value already read.
std::optional<std::string> axStringOf(const plat::AXValue& value);
