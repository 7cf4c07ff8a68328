// Screenshots (not built yet).
#include "input/core/channel.h"
#include "queries.h"

void screenshot(int64_t id, const json&) { replyError(id, "screenshot failed: not available yet"); }
