// Carbon: secure event input of the HIToolbox text services.
#pragma once
#include "../ApplicationServices/ApplicationServices.h"

extern "C" {
// True while some process has secure keyboard entry on.
Boolean IsSecureEventInputEnabled(void);
// Reference-counted per process: each enable needs its disable.
OSStatus EnableSecureEventInput(void);
OSStatus DisableSecureEventInput(void);
}
