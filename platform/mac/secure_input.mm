// Carbon secure event input: IsSecureEventInputEnabled, EnableSecureEventInput, DisableSecureEventInput.
#import <Carbon/Carbon.h>

#include "mac.h"

namespace plat::mac {

bool isSecureEventInputEnabled() {
  @autoreleasepool {
    return IsSecureEventInputEnabled();
  }
}

// The system counts enables and disables per process; the test command pairs them.
void enableSecureEventInput() {
  @autoreleasepool {
    (void)EnableSecureEventInput();
  }
}

void disableSecureEventInput() {
  @autoreleasepool {
    (void)DisableSecureEventInput();
  }
}

// The system turns secure keyboard entry on while a secure text field has the focus.
FocusedField focusedFieldNow(bool) { return FocusedField::CoveredByFlag; }

// Not followed here yet: the secure-entry flag is read again before every character.
uint64_t inputEchoMark() { return 0; }
InputHandled inputHandledSince(uint64_t, const std::string&, bool) { return InputHandled::NotNeeded; }

}  // namespace plat::mac
