// The AT-SPI2 thread (libatspi is single-threaded) and the focus tracker fed by its focus events,
// since AT-SPI has no "focused element" call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <thread>

#include "atspi.h"

namespace plat::atspi {
namespace {

// libatspi's own bound on each of its D-Bus calls. It is process-wide, so callers' time-outs are
// kept on our side (atspiRun); this only stops one hung application from holding the thread long.
constexpr int kAtspiCallTimeoutMs = 1500;

std::atomic<std::thread::id> g_threadId;
std::atomic<bool> g_initialised{false};  // atspi_init succeeded; set before the thread is ready

std::mutex& focusLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
AXElement& focused() {  // under focusLock; the last reference is only ever dropped on the AT-SPI thread
  static AXElement& e = *new AXElement;
  return e;
}
// The focused element's role, read when it took the focus (the application is answering then) and
// followed through role changes, so that the password check needs no trip to an application that
// may be busy. Under focusLock.
AtspiRole g_focusedRole = ATSPI_ROLE_INVALID;
BusObject g_focusedObject;  // under focusLock
uint64_t g_focusGains = 0;  // under focusLock
// When the focused element said it lost the focus, with nothing else focused since. Our own
// keyboard-grab probe makes toolkits report a loss and a regain of the same element; the element
// stays tracked for a moment so that the pair never leaves a password field looking unfocused.
// Under focusLock.
std::optional<std::chrono::steady_clock::time_point> g_focusLostAt;
constexpr auto FOCUS_LOSS_GRACE = std::chrono::seconds(1);

// Signs that applications handled input, in the order they arrived, each numbered: focus gains,
// caret moves and insertions (with their text). A key that may move the focus is followed until
// one of these shows that the application has handled it. Under focusLock.
struct Echo {
  uint64_t seq;
  EchoKind kind;
  std::string text;
  BusObject object;  // the element that gained the focus
  bool document = false;  // a web page's document: what a browser focuses while it moves the focus
};
std::deque<Echo> g_echoes;
uint64_t g_echoSeq = 0;
constexpr size_t MAX_ECHOES = 512;

void noteEcho(EchoKind kind, std::string text = {}, BusObject object = {}, bool document = false) {  // under focusLock
  g_echoes.push_back({++g_echoSeq, kind, std::move(text), std::move(object), document});
  if (g_echoes.size() > MAX_ECHOES) g_echoes.pop_front();
}

AtspiRole roleOf(AtspiAccessible* a) {
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(a, &error);
  if (error) role = ATSPI_ROLE_INVALID;
  g_clear_error(&error);
  return role;
}

BusObject busObjectOf(AtspiAccessible* a) {
  auto* o = reinterpret_cast<AtspiObject*>(a);
  if (!o || !o->app || !o->app->bus_name || !o->path) return {};
  return {o->app->bus_name, o->path};
}

void setFocused(AtspiAccessible* a) {
  AXElement element = atspiElement(a);
  AtspiRole role = roleOf(a);
  BusObject object = busObjectOf(a);
  std::lock_guard<std::mutex> l(focusLock());
  std::swap(focused(), element);  // the old one is dropped here, on the AT-SPI thread
  g_focusedRole = role;
  g_focusedObject = object;
  ++g_focusGains;
  g_focusLostAt.reset();
  noteEcho(EchoKind::FocusGain, {}, std::move(object),
           role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME);
}

void onFocusEvent(AtspiEvent* event, void*) {
  if (!event || !event->source) return;
  if (event->detail1) {
    setFocused(event->source);
    return;
  }
  std::lock_guard<std::mutex> l(focusLock());
  if (atspiAccessible(focused()) == event->source && !g_focusLostAt) g_focusLostAt = std::chrono::steady_clock::now();
}

void onTextInserted(AtspiEvent* event, void*) {
  if (!event) return;
  std::string text;
  if (G_VALUE_HOLDS_STRING(&event->any_data))
    if (const gchar* s = g_value_get_string(&event->any_data)) text = s;
  std::lock_guard<std::mutex> l(focusLock());
  noteEcho(EchoKind::Insertion, std::move(text));
}

void onCaretMoved(AtspiEvent* event, void*) {
  if (!event) return;
  std::lock_guard<std::mutex> l(focusLock());
  noteEcho(EchoKind::CaretMove);
}

// A field can become a password field while focused (an entry told to hide its text).
void onRoleEvent(AtspiEvent* event, void*) {
  if (!event || !event->source) return;
  {
    std::lock_guard<std::mutex> l(focusLock());
    if (atspiAccessible(focused()) != event->source) return;
  }
  AtspiRole role = roleOf(event->source);
  std::lock_guard<std::mutex> l(focusLock());
  if (atspiAccessible(focused()) == event->source) g_focusedRole = role;
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  bool has = set && atspi_state_set_contains(set, state);
  if (set) g_object_unref(set);
  return has;
}

// The focused element inside one window, through the Collection interface: one call.
AtspiAccessible* focusedWithin(AtspiAccessible* window) {
  if (hasState(window, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(window));
  AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
  if (!collection) return nullptr;
  AtspiStateSet* states = atspi_state_set_new(nullptr);
  atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
  AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                              nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                                              ATSPI_Collection_MATCH_NONE, FALSE);
  GError* error = nullptr;
  GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  AtspiAccessible* found = nullptr;
  if (matches) {
    if (matches->len > 0) found = static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0)));
    for (guint i = 0; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
  }
  g_clear_error(&error);
  g_object_unref(rule);
  g_object_unref(states);
  g_object_unref(collection);
  return found;
}

// The focused element in an application's active windows, or null.
AtspiAccessible* focusedInApplication(AtspiAccessible* app) {
  int windows = atspi_accessible_get_child_count(app, nullptr);
  for (int j = 0; j < windows; ++j) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, j, nullptr);
    if (!window) continue;
    AtspiAccessible* found = hasState(window, ATSPI_STATE_ACTIVE) ? focusedWithin(window) : nullptr;
    g_object_unref(window);
    if (found) return found;
  }
  return nullptr;
}

// Focus events only tell of changes: at start, look for the focused element in the active
// windows, first of the application that has the keyboard, so that one not answering elsewhere
// holds the search up only when the focus is not found there.
void findInitialFocus() {
  const int32_t keyboardPid = keyboardFocusPid();
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return;
  GError* error = nullptr;
  int apps = atspi_accessible_get_child_count(desktop, &error);
  AtspiAccessible* found = nullptr;
  for (int pass = keyboardPid > 0 ? 0 : 1; !error && !found && pass < 2; ++pass)
    for (int i = 0; !found && i < apps; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!app) continue;
      const bool keyboards = int32_t(atspi_accessible_get_process_id(app, nullptr)) == keyboardPid;
      if (keyboards == (pass == 0)) found = focusedInApplication(app);
      g_object_unref(app);
    }
  if (found) {
    // An event that arrived meanwhile is newer than what the search saw; events are only handled
    // on this thread, so nothing can arrive between the check and the setting.
    bool none;
    {
      std::lock_guard<std::mutex> l(focusLock());
      none = !focused();
    }
    if (none) setFocused(found);
    g_object_unref(found);
  }
  g_clear_error(&error);
  g_object_unref(desktop);
}

// Where libatspi would look for the accessibility bus. Without a session bus it would autolaunch
// one outside any session, so then accessibility counts as off.
bool busKnown() {
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session && *session) return true;
  return desktopHooks().busAddress && !desktopHooks().busAddress().empty();
}

void threadMain(std::shared_ptr<std::promise<void>> ready) {
  g_threadId = std::this_thread::get_id();
  if (busKnown() && atspi_init() <= 1) {
    atspi_set_timeout(kAtspiCallTimeoutMs, 2 * kAtspiCallTimeoutMs);
    AtspiEventListener* listener = atspi_event_listener_new(onFocusEvent, nullptr, nullptr);
    atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
    AtspiEventListener* roles = atspi_event_listener_new(onRoleEvent, nullptr, nullptr);
    atspi_event_listener_register(roles, "object:property-change:accessible-role", nullptr);
    AtspiEventListener* inserted = atspi_event_listener_new(onTextInserted, nullptr, nullptr);
    atspi_event_listener_register(inserted, "object:text-changed:insert", nullptr);
    AtspiEventListener* caret = atspi_event_listener_new(onCaretMoved, nullptr, nullptr);
    atspi_event_listener_register(caret, "object:text-caret-moved", nullptr);
    g_initialised = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer) -> gboolean {
      findInitialFocus();
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
  }
  // libatspi delivers its D-Bus traffic through the default main context, run here for good.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  ready->set_value();
  g_main_loop_run(loop);
}

void startThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto ready = std::make_shared<std::promise<void>>();
    auto started = ready->get_future();
    std::thread(threadMain, ready).detach();
    started.wait();
  });
}

struct Job {
  std::function<void()> work;
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting: the work is not started
};

gboolean runJob(gpointer data) {
  auto& job = *static_cast<std::shared_ptr<Job>*>(data);
  {
    std::lock_guard<std::mutex> l(job->lock);
    if (job->abandoned) return G_SOURCE_REMOVE;
  }
  job->work();
  std::lock_guard<std::mutex> l(job->lock);
  job->done = true;
  job->cv.notify_all();
  return G_SOURCE_REMOVE;
}

DesktopHooks g_hooks;  // set at connect, before any other thread starts

}  // namespace

void setDesktopHooks(const DesktopHooks& hooks) { g_hooks = hooks; }
const DesktopHooks& desktopHooks() { return g_hooks; }

int32_t keyboardFocusPid() { return g_hooks.focusedPid ? g_hooks.focusedPid() : 0; }

AtspiElement::AtspiElement(AtspiAccessible* a) : accessible(static_cast<AtspiAccessible*>(g_object_ref(a))) {}

AtspiElement::~AtspiElement() {
  if (onAtspiThread()) {
    g_object_unref(accessible);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer a) -> gboolean {
    g_object_unref(a);
    return G_SOURCE_REMOVE;
  }, accessible, nullptr);
}

AXElement atspiElement(AtspiAccessible* accessible) {
  if (!accessible) return nullptr;
  return std::make_shared<AtspiElement>(accessible);
}

AtspiAccessible* atspiAccessible(const AXElement& element) {
  auto* e = dynamic_cast<AtspiElement*>(element.get());
  return e ? e->accessible : nullptr;
}

bool onAtspiThread() { return g_threadId.load() == std::this_thread::get_id(); }

bool atspiRun(const std::function<void()>& work, double timeoutSeconds) {
  if (onAtspiThread()) {
    work();
    return true;
  }
  startThread();
  if (!g_initialised) return false;
  auto job = std::make_shared<Job>();
  job->work = work;
  g_idle_add_full(G_PRIORITY_DEFAULT, runJob, new std::shared_ptr<Job>(job),
                  [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
  std::unique_lock<std::mutex> l(job->lock);
  if (job->cv.wait_for(l, std::chrono::duration<double>(std::max(0.0, timeoutSeconds)), [&] { return job->done; }))
    return true;
  job->abandoned = true;
  return false;
}

// From the bus's own record of its names: no application is asked, so this never waits on one.
bool atspiAvailable() {
  startThread();  // the focus tracker starts with the first question about accessibility
  return a11yBusAvailable();
}

AXElement atspiFocused() { return atspiFocused(nullptr); }

AXElement atspiFocused(AtspiRole* role) {
  startThread();
  std::lock_guard<std::mutex> l(focusLock());
  if (role) *role = g_focusedRole;
  if (g_focusLostAt && std::chrono::steady_clock::now() - *g_focusLostAt > FOCUS_LOSS_GRACE) {
    if (role) *role = ATSPI_ROLE_INVALID;
    return nullptr;
  }
  return focused();
}

void noteWoken() {
  std::lock_guard<std::mutex> l(focusLock());
  noteEcho(EchoKind::Woken);
}

uint64_t echoMark() {
  startThread();
  std::lock_guard<std::mutex> l(focusLock());
  return g_echoSeq;
}

bool echoedSince(uint64_t mark, const BusObject& focusedAtMark, const std::string& inserted, bool caretCounts) {
  std::lock_guard<std::mutex> l(focusLock());
  for (auto it = g_echoes.rbegin(); it != g_echoes.rend() && it->seq > mark; ++it) {
    if (it->kind == EchoKind::Woken) return true;
    // A late event for the element that already had the focus shows nothing of this input.
    // Nor does the page's document, which a browser focuses on the way (while a page handles the
    // old field's blur).
    if (it->kind == EchoKind::FocusGain && !it->document &&
        (focusedAtMark.name.empty() || !(it->object == focusedAtMark)))
      return true;
    if (it->kind == EchoKind::CaretMove && caretCounts) return true;
    // Browsers report insertions together ("one\n" for the key that added the line break).
    if (it->kind == EchoKind::Insertion && !inserted.empty() && it->text.find(inserted) != std::string::npos) return true;
  }
  return false;
}

TrackedFocus atspiTrackedFocus() {
  startThread();
  TrackedFocus out;
  std::lock_guard<std::mutex> l(focusLock());
  out.gains = g_focusGains;
  if (g_focusLostAt && std::chrono::steady_clock::now() - *g_focusLostAt > FOCUS_LOSS_GRACE) return out;
  out.element = focused();
  if (out.element) out.role = g_focusedRole, out.object = g_focusedObject;
  return out;
}

}  // namespace plat::atspi
