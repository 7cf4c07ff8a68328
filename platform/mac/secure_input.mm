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

}  // namespace plat::mac
