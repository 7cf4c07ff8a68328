// The accessibility bus spoken to directly through GDBus, beside libatspi's single thread: calls
// may be made from any thread at once, each with its own deadline, so a reader waits only on the
// application it asks, never behind another. Whether accessibility is there at all is kept
// current from the bus's name-owner changes, so asking costs nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "accessibility.h"

namespace plat::atspi {

// Where an application's own accessible lives.
inline constexpr const char* A11Y_ROOT_PATH = "/org/a11y/atspi/accessible/root";

// An object on the accessibility bus: its owner's unique bus name and its object path.
struct BusObject {
  std::string name, path;
  bool operator==(const BusObject&) const = default;
};

// a11yBusAvailable: accessibility.h.

// A method call on the accessibility bus, answered within `timeoutMs` or not at all (nullptr).
// The reply must have `replyType`. The caller unrefs the reply.
GVariant* a11yCall(const BusObject& to, const char* interface, const char* method, GVariant* parameters,
                   const char* replyType, int timeoutMs);

// Several calls sent at once, their answers awaited together within `timeoutMs` in all: the
// round trips overlap. A call not answered in time keeps a null reply. The caller unrefs replies.
struct BusCall {
  BusObject to;
  const char* interface;
  const char* method;
  GVariant* parameters;  // floating, or null
  const char* replyType;
  GVariant* reply = nullptr;
};
void a11yCallAll(std::vector<BusCall>& calls, int timeoutMs);

// The process that owns a unique bus name (cached); 0 when the bus does not say in time.
int32_t a11yPidOfName(const std::string& name, int timeoutMs);

// ---- Reads on the accessibility interfaces. Each returns nothing when the owner does not answer
// within `timeoutMs`.
std::optional<std::vector<BusObject>> a11yChildren(const BusObject& o, int timeoutMs);
std::optional<uint32_t> a11yRole(const BusObject& o, int timeoutMs);
std::optional<uint64_t> a11yStates(const BusObject& o, int timeoutMs);  // bit n: AtspiStateType n
uint64_t a11yStatesOf(GVariant* getStateReply);                         // the same from a reply "(au)"
// The first descendant (or the object itself) with the focused state, through the Collection
// interface: one call to the application. An empty name: nothing there has the focus.
std::optional<BusObject> a11yFocusedWithin(const BusObject& o, int timeoutMs);
// The registry's applications.
std::optional<std::vector<BusObject>> a11yApplications(int timeoutMs);
// The application of a process, all asked within `timeoutMs`: an empty name when the process has
// none on the bus, nothing when the registry or the bus did not answer in time.
std::optional<BusObject> a11yApplicationOf(int32_t pid, int timeoutMs);

}  // namespace plat::atspi
