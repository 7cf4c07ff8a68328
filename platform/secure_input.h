// Carbon secure event input: IsSecureEventInputEnabled, EnableSecureEventInput, DisableSecureEventInput.
#pragma once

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
};
// `live`: ask the focused application now (the full check, and the first check after a key that
// may have moved the focus); otherwise answer from what the platform already knows.
FocusedField focusedFieldNow(bool live);

}  // namespace plat
