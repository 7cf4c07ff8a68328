// What the password check learns of the keyboard focus through accessibility, on X11 where no
// system-wide flag covers password fields. The focus tracker's element and role answer at once;
// the live check asks the application that has the keyboard focus (as the desktop backend says), over the bus directly (never
// behind the AT-SPI thread), which element it has focused and what that is. An application that
// does not answer in time is refused, since the keys would reach its field once it wakes.
#include <chrono>

#include "atspi.h"

namespace plat::atspi {
namespace {

// How long the live check may take in all: enough for an application that is answering, short
// enough not to slow typing.
constexpr auto LIVE_DEADLINE = std::chrono::milliseconds(150);

class Deadline {
 public:
  Deadline() : end_(std::chrono::steady_clock::now() + LIVE_DEADLINE) {}
  int left() const {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count());
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

bool hasState(uint64_t states, AtspiStateType s) { return states & (uint64_t(1) << s); }

FocusedField fieldOf(const BusObject& element, const Deadline& deadline) {
  auto role = a11yRole(element, deadline.left());
  if (!role) return FocusedField::Unreadable;
  return *role == ATSPI_ROLE_PASSWORD_TEXT ? FocusedField::Password : FocusedField::Clear;
}

// The focused element of an application, asked now. Its windows say which one is active (the one
// with the keyboard), and the active one finds its focused element in one call. Without that
// call (a toolkit without the Collection interface) the tracked element is asked whether it
// still has the focus.
FocusedField askApplication(const BusObject& app, const TrackedFocus& tracked, const Deadline& deadline) {
  auto windows = a11yChildren(app, deadline.left());
  if (!windows) return FocusedField::Unreadable;
  for (const BusObject& window : *windows) {
    auto states = a11yStates(window, deadline.left());
    if (!states) return FocusedField::Unreadable;
    if (!hasState(*states, ATSPI_STATE_ACTIVE)) continue;
    if (hasState(*states, ATSPI_STATE_FOCUSED)) return fieldOf(window, deadline);
    if (auto focused = a11yFocusedWithin(window, deadline.left()))
      return focused->name.empty() ? FocusedField::Clear : fieldOf(*focused, deadline);
    if (tracked.object.name != app.name || deadline.left() <= 0) return FocusedField::Unreadable;
    auto trackedStates = a11yStates(tracked.object, deadline.left());
    if (!trackedStates || !hasState(*trackedStates, ATSPI_STATE_FOCUSED)) return FocusedField::Unreadable;
    return fieldOf(tracked.object, deadline);
  }
  // The application holds the X focus but calls none of its windows active: it is between two
  // states (our own grab probe makes toolkits drop and regain it), so it cannot be told.
  return FocusedField::Unreadable;
}

FocusedField liveCheck(const TrackedFocus& tracked) {
  Deadline deadline;
  BusObject app;
  if (int32_t pid = keyboardFocusPid(); pid > 0) {
    auto found = a11yApplicationOf(pid, deadline.left());
    if (!found) return FocusedField::Unreadable;
    // An application without an accessibility tree (xterm, many games) has no field to tell.
    if (found->name.empty()) return FocusedField::Clear;
    app = *found;
  } else if (!tracked.object.name.empty()) {
    app = {tracked.object.name, A11Y_ROOT_PATH};
  } else {
    return FocusedField::Clear;  // no window has the keyboard
  }
  return askApplication(app, tracked, deadline);
}

}  // namespace

// The application's own answer outranks the tracker's, which may be behind it; a focus event
// that came in while the application was asked is newer than both.
FocusedField accessibilityFocusCheck(bool live) {
  const TrackedFocus tracked = atspiTrackedFocus();
  // A tracked element whose role could not be read is asked about afresh.
  if (!live && !(tracked.element && tracked.role == ATSPI_ROLE_INVALID))
    return tracked.role == ATSPI_ROLE_PASSWORD_TEXT ? FocusedField::Password : FocusedField::Clear;
  const FocusedField field = liveCheck(tracked);
  const TrackedFocus after = atspiTrackedFocus();
  if (after.gains != tracked.gains && after.role == ATSPI_ROLE_PASSWORD_TEXT) return FocusedField::Password;
  return field;
}

}  // namespace plat::atspi
