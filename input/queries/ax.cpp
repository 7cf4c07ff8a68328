// Accessibility dumps (not built yet).
#include "queries.h"

json axDump(int64_t, int64_t, int64_t) { return json::array(); }
json axFocused() { return json::object(); }
