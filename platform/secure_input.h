// Carbon secure event input: IsSecureEventInputEnabled, EnableSecureEventInput, DisableSecureEventInput.
#pragma once

namespace plat {

bool isSecureEventInputEnabled();
void enableSecureEventInput();
void disableSecureEventInput();

}  // namespace plat
