// What the password check learns of the keyboard focus through accessibility, where no
// system-wide flag covers password fields. The focus tracker's element and role answer at once;
// the live check asks the application that has the keyboard focus (as the desktop backend says),
// over the bus directly (never behind the AT-SPI thread), which element it has focused and what
// that is. An application that does not answer in time is refused, since the keys would reach its
// field once it wakes. An application is judged by what it can publish: one whose toolkit has a
// bridge to the bus but shows no focused element, or is not on the bus yet, is woken and asked
// again within a budget of its own, and refused when it still cannot be told.
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "atspi.h"

namespace plat::atspi {
namespace {

// How long the live check may take in all: enough for an application that is answering, short
// enough not to slow typing.
constexpr auto LIVE_DEADLINE = std::chrono::milliseconds(150);
// How long an application that can publish a tree may take, from the first time it is met with the
// keyboard, to join the bus and show its focused element once woken. Browsers join 0.1-0.3 s after
// accessibility is switched on and publish their pages' trees within a few hundred ms of a read.
constexpr auto WAKE_BUDGET = std::chrono::milliseconds(3000);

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

bool isDocument(uint32_t role) { return role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME; }

// A focused web document with nothing focused inside it is no answer: a browser shows it so while
// it moves the focus between fields, and Firefox, started while accessibility was off, shows only
// it until the focus changes after it joined the bus, whatever field has the focus (a password
// field included). Only a document that is itself edited (a rich editor's frame) is a field.
FocusedField fieldOf(const BusObject& element, const Deadline& deadline) {
  auto role = a11yRole(element, deadline.left());
  if (!role) return FocusedField::Unreadable;
  if (isDocument(*role)) {
    auto states = a11yStates(element, deadline.left());
    if (!states) return FocusedField::Unreadable;
    return hasState(*states, ATSPI_STATE_EDITABLE) ? FocusedField::Clear : FocusedField::NoFocusShown;
  }
  return *role == ATSPI_ROLE_PASSWORD_TEXT ? FocusedField::Password : FocusedField::Clear;
}

// The focused element within `window`, looking inside a focused document: Firefox calls the page's
// document focused as well as the field in it, and the document comes first. An empty name:
// nothing there has the focus; nothing: no answer in time.
std::optional<BusObject> focusedWithin(const BusObject& window, const Deadline& deadline) {
  auto focused = a11yFocusedWithin(window, deadline.left());
  for (int depth = 0; focused && !focused->name.empty() && depth < 4; ++depth) {
    auto role = a11yRole(*focused, deadline.left());
    if (!role) return std::nullopt;
    if (!isDocument(*role)) break;
    auto inner = a11yFocusedWithin(*focused, deadline.left());
    if (!inner) return std::nullopt;
    if (inner->name.empty() || *inner == *focused) break;
    focused = inner;
  }
  return focused;
}

// What an application's active window (the one with the keyboard) says has the focus, asked now:
// the window itself or the element within it, found in one call; an empty name when nothing there
// has the focus. Nothing when an answer did not come in time, no window is active, or the active
// one cannot find its focused element (`active` then names it).
std::optional<BusObject> activeFocus(const BusObject& app, const Deadline& deadline,
                                     std::optional<BusObject>* active = nullptr) {
  auto windows = a11yChildren(app, deadline.left());
  if (!windows) return std::nullopt;
  for (const BusObject& window : *windows) {
    auto states = a11yStates(window, deadline.left());
    if (!states) return std::nullopt;
    if (!hasState(*states, ATSPI_STATE_ACTIVE)) continue;
    if (active) *active = window;
    if (hasState(*states, ATSPI_STATE_FOCUSED)) return window;
    return focusedWithin(window, deadline);
  }
  return std::nullopt;
}

// The focused element of an application, asked now. Without the one call that finds it (a toolkit
// without the Collection interface) the tracked element is asked whether it still has the focus.
FocusedField askApplication(const BusObject& app, const TrackedFocus& tracked, const Deadline& deadline) {
  std::optional<BusObject> active;
  if (auto focused = activeFocus(app, deadline, &active))
    return focused->name.empty() ? FocusedField::NoFocusShown : fieldOf(*focused, deadline);
  // No answer in time; or the application holds the X focus but calls none of its windows active:
  // it is between two states (our own grab probe makes toolkits drop and regain it), so it cannot
  // be told.
  if (!active) return FocusedField::Unreadable;
  if (tracked.object.name != app.name || deadline.left() <= 0) return FocusedField::Unreadable;
  auto trackedStates = a11yStates(tracked.object, deadline.left());
  if (!trackedStates || !hasState(*trackedStates, ATSPI_STATE_FOCUSED)) return FocusedField::Unreadable;
  return fieldOf(tracked.object, deadline);
}

// The read that makes a dormant tree publish itself: browsers build their pages' trees once a
// client asks an element of theirs for its properties (its name and attributes).
void wake(const BusObject& app, int timeoutMs) {
  auto windows = a11yChildren(app, timeoutMs);
  if (!windows) return;
  std::vector<BusCall> calls;
  for (const BusObject& window : *windows)
    calls.push_back({window, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", "org.a11y.atspi.Accessible"),
                     "(a{sv})"});
  a11yCallAll(calls, timeoutMs);
  for (auto& call : calls)
    if (call.reply) g_variant_unref(call.reply);
}

// When each process that can publish a tree was first met with the keyboard, so that its budget
// runs once.
struct Contact {
  std::chrono::steady_clock::time_point first;
  bool woken = false;  // the wake read was made
  bool shown = false;  // and the tree has shown a focused element since
};
std::mutex& g_contactLock = *new std::mutex;
std::map<int32_t, Contact>& g_contacts = *new std::map<int32_t, Contact>;

// A process's contact, begun now when it is the first question. Under g_contactLock.
Contact& contactOf(int32_t pid) {
  return g_contacts.try_emplace(pid, Contact{std::chrono::steady_clock::now()}).first->second;
}

// Whether the process's budget still lasts.
bool inBudget(int32_t pid) {
  std::lock_guard<std::mutex> l(g_contactLock);
  return std::chrono::steady_clock::now() - contactOf(pid).first < WAKE_BUDGET;
}

// While the budget lasts the answer is Waking; after it, `final`.
FocusedField withinBudget(int32_t pid, FocusedField final) { return inBudget(pid) ? FocusedField::Waking : final; }

// Wakes an application once per contact; true when this call did.
bool wakeOnce(int32_t pid) {
  std::lock_guard<std::mutex> l(g_contactLock);
  return !std::exchange(contactOf(pid).woken, true);
}

// The first focused element a woken tree shows is a sign that the tree was built after the input
// that preceded it.
void noteShown(int32_t pid) {
  {
    std::lock_guard<std::mutex> l(g_contactLock);
    auto it = g_contacts.find(pid);
    if (it == g_contacts.end() || !it->second.woken || it->second.shown) return;
    it->second.shown = true;
  }
  noteWoken();
}

FocusedField liveCheck(const TrackedFocus& tracked) {
  Deadline deadline;
  const int32_t pid = keyboardFocusPid();
  // A window has the keyboard, but whose it is cannot be known.
  if (pid < 0) return FocusedField::Unreadable;
  if (pid == 0) {
    if (tracked.object.name.empty()) return FocusedField::Clear;  // no window has the keyboard
    return askApplication({tracked.object.name, A11Y_ROOT_PATH}, tracked, deadline);
  }
  const Publishes publishes = publishesTree(pid);
  auto found = a11yApplicationOf(pid, deadline.left());
  if (!found) return FocusedField::Unreadable;
  if (found->name.empty()) {
    // An application that cannot publish a tree (xterm, many games) has no field to tell.
    if (publishes == Publishes::No) return FocusedField::Clear;
    return withinBudget(pid, FocusedField::NotOnBus);
  }
  const FocusedField field = askApplication(*found, tracked, deadline);
  if (field == FocusedField::Password || field == FocusedField::Clear) noteShown(pid);
  if (field != FocusedField::NoFocusShown) return field;
  if (publishes == Publishes::No) return FocusedField::Clear;
  if (wakeOnce(pid)) wake(*found, std::max(1, deadline.left()));
  return withinBudget(pid, FocusedField::NoFocusShown);
}

}  // namespace

// The application's own answer outranks the tracker's, which may be behind it; a focus event
// that came in while the application was asked is newer than both.
FocusedField accessibilityFocusCheck(bool live) {
  const TrackedFocus tracked = atspiTrackedFocus();
  // A tracked element whose role could not be read is asked about afresh, and so is an empty
  // tracker: the application may hold a tree it has not published yet.
  // The tracker speaks only for the application that has the keyboard: another one (a browser
  // whose tree sleeps) may have taken it without a focus event.
  // A tracked document is asked about too: it is no answer by itself.
  if (!live && tracked.element && tracked.role != ATSPI_ROLE_INVALID && !isDocument(tracked.role)) {
    const int32_t pid = keyboardFocusPid();
    if (pid == 0 || (pid > 0 && a11yPidOfName(tracked.object.name, int(LIVE_DEADLINE.count())) == pid))
      return tracked.role == ATSPI_ROLE_PASSWORD_TEXT ? FocusedField::Password : FocusedField::Clear;
  }
  const FocusedField field = liveCheck(tracked);
  const TrackedFocus after = atspiTrackedFocus();
  if (after.gains != tracked.gains && after.role == ATSPI_ROLE_PASSWORD_TEXT) return FocusedField::Password;
  return field;
}

// The element focused when each mark was taken, asked of the application itself; the last few.
std::mutex& g_markLock = *new std::mutex;
std::map<uint64_t, BusObject>& g_markFocus = *new std::map<uint64_t, BusObject>;

// The element the application with the keyboard calls focused now; empty when it cannot say.
BusObject focusedObjectNow() {
  Deadline deadline;
  const int32_t pid = keyboardFocusPid();
  if (pid <= 0) return {};
  auto app = a11yApplicationOf(pid, deadline.left());
  if (!app || app->name.empty()) return {};
  return activeFocus(*app, deadline).value_or(BusObject{});
}

uint64_t inputEchoMark() {
  if (!a11yBusAvailable()) return 0;
  const uint64_t mark = echoMark();
  BusObject focused = focusedObjectNow();
  std::lock_guard<std::mutex> l(g_markLock);
  g_markFocus[mark] = std::move(focused);
  while (g_markFocus.size() > 16) g_markFocus.erase(g_markFocus.begin());
  return mark;
}

InputHandled inputHandledSince(uint64_t mark, const std::string& inserted, bool caretCounts) {
  // Without accessibility there is nothing to see (the guard refuses unless the user waived it).
  if (!a11yBusAvailable()) return InputHandled::NotNeeded;
  const int32_t pid = keyboardFocusPid();
  if (pid > 0 && publishesTree(pid) == Publishes::No) return InputHandled::NotNeeded;
  BusObject focusedAtMark;
  {
    std::lock_guard<std::mutex> l(g_markLock);
    if (auto it = g_markFocus.find(mark); it != g_markFocus.end()) focusedAtMark = it->second;
  }
  return echoedSince(mark, focusedAtMark, inserted, caretCounts) ? InputHandled::Shown : InputHandled::NotYet;
}

}  // namespace plat::atspi
