// Keyboard actions (not built yet).
#include "actions.h"
#include "keys.h"

void doKey(const json&, int64_t) { throw ActionError{"key is not available yet"}; }
void doKeyDown(const json&) { throw ActionError{"key_down is not available yet"}; }
void doKeyUp(const json&) { throw ActionError{"key_up is not available yet"}; }
void doHold(const json&, int64_t) { throw ActionError{"hold is not available yet"}; }
void doType(const json&, int64_t) { throw ActionError{"type is not available yet"}; }
