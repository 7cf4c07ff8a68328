// Carbon secure event input: IsSecureEventInputEnabled, EnableSecureEventInput, DisableSecureEventInput.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

bool isSecureEventInputEnabled();
void enableSecureEventInput();
void disableSecureEventInput();

// What the platform itself can tell of the keyboard focus, for a platform whose secure-entry flag
// does not cover every password field. Where the flag covers them (macOS) the answer is always
// CoveredByFlag, and the accessibility read is the guard's second sign, a failed read meaning no
// password field.
enum class FocusedField {
  CoveredByFlag,
  Clear,        // no password field: nothing focused, another kind of field, or an application
                // that publishes no accessibility tree
  Password,     // a password field has the focus
  Unreadable,   // the focused application is on the accessibility bus but did not say in time
                // what has the focus
  Blind,        // accessibility is unavailable: the focus cannot be checked
  ForeignGrab,  // another program holds the keyboard
  Waking,       // the focused application can publish a tree but has not shown one yet (a dormant
                // browser, or one joining the bus): it is being woken, ask again shortly
  NotOnBus,     // the focused application can publish a tree but did not join the bus in time
  NoFocusShown, // the focused application's tree, woken, still shows nothing focused
};
// `live`: ask the focused application now (the full check, and the first check after a key that
// may have moved the focus); otherwise answer from what the platform already knows.
FocusedField focusedFieldNow(bool live);

// Whether the application with the keyboard has shown that it handled input that may move the
// focus (a tab, a return, a click): take a mark before posting the input, then ask. Shown takes a
// sign that this input alone can cause, received after the mark: a focus change, the insertion of
// exactly `inserted` (when not empty), or a caret move when `caretCounts` (a click). NotNeeded
// where there is nothing to wait for: the platform's flag covers the fields, or the application
// cannot publish a tree.
enum class InputHandled { NotNeeded, Shown, NotYet };
uint64_t inputEchoMark();
InputHandled inputHandledSince(uint64_t mark, const std::string& inserted, bool caretCounts);

}  // namespace plat
