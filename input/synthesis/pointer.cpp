// Pointer actions (not built yet).
#include "actions.h"
#include "keys.h"

void doClick(const json&, int64_t) { throw ActionError{"click is not available yet"}; }
void doDrag(const json&, int64_t) { throw ActionError{"drag is not available yet"}; }
void doScroll(const json&, int64_t) { throw ActionError{"scroll is not available yet"}; }
