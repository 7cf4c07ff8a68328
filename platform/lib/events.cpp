// Event records: what CGEventCreate* and the CGEventGet/Set* field calls do to an event.
#include <algorithm>

#include "lib.h"

namespace plat::lib {

EventRecord* newEventRecord(EventSource* source, uint32_t type) {
  auto* e = new EventRecord;
  e->type = type;
  if (source) e->fields[kFieldEventSourceUserData] = record(source)->userData;
  return e;
}

void eventSourceSetUserData(EventSource* source, int64_t userData) {
  if (source) record(source)->userData = userData;
}

void eventSourceRelease(EventSource* source) { delete source; }
void eventRelease(Event* event) { delete event; }
uint32_t eventGetType(const Event* e) { return record(e)->type; }
void eventSetType(Event* e, uint32_t type) { record(e)->type = type; }
uint64_t eventGetFlags(const Event* e) { return record(e)->flags; }
void eventSetFlags(Event* e, uint64_t flags) { record(e)->flags = flags; }

int64_t eventGetIntegerValueField(const Event* e, uint32_t field) {
  auto& fields = record(e)->fields;
  auto it = fields.find(field);
  return it == fields.end() ? 0 : it->second;
}

void eventSetIntegerValueField(Event* e, uint32_t field, int64_t value) { record(e)->fields[field] = value; }
Point eventGetLocation(const Event* e) { return record(e)->location; }
void eventSetLocation(Event* e, Point location) { record(e)->location = location; }

// Events that carry their own text and flags need nothing of the sort.
void eventSourceExpectText(EventSource*, size_t, const char16_t*) {}
uint64_t eventSourceForeignFlags(EventSource*) { return 0; }
void eventSourceReleaseHeld(EventSource*) {}

void eventKeyboardSetUnicodeString(Event* e, size_t length, const char16_t* units) {
  // Cut where the real system cuts, so that callers who rely on more are caught here too.
  record(e)->unicode = std::u16string(units, std::min(length, kEventUnicodeMaxUnits));
}

}  // namespace plat::lib
