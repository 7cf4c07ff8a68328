// The accessibility bus through GDBus (atspi_bus.h). One thread of our own keeps the connection
// and follows the registry's name owner; calls are made on the callers' threads, GDBus being
// thread-safe, each with its own deadline.
#include "atspi_bus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "accessibility.h"

#include <atspi/atspi.h>

namespace plat::atspi {
namespace {

// The well-known name whose owner decides whether accessibility counts as available. The name
// filter on NameOwnerChanged, the start request, the ownership question and the list of
// applications all use this one string, so they cannot drift apart.
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr guint RECONNECT_MS = 500;
// The longest a caller waits in connectionRef for the first attempt to end. Once `tried` is set it
// stays set, so later callers get the present connection, or null, without this wait, even while
// the bus is being reconnected.
constexpr auto FIRST_CONNECT_WAIT = std::chrono::seconds(2);

// State shared between the bus thread, which replaces the connection, and the callers' threads,
// which borrow it. `connection` and `tried` belong to `lock`, and `pids` to `pidLock`, so a pid
// lookup does not contend with taking the connection. `registry` is atomic because it is written
// and read without a lock. `context` is set before the bus thread starts and does not change
// afterwards.
struct Bus {
  std::mutex lock;
  std::condition_variable cv;
  GDBusConnection* connection = nullptr;  // a reference of ours, under lock
  bool tried = false;                     // the first connection attempt is over
  std::atomic<bool> registry{false};
  GMainContext* context = nullptr;
  std::mutex pidLock;
  std::map<std::string, int32_t> pids;  // unique names never change owner
};
// Allocated and not deleted: the bus thread is detached and may still use it while static objects
// are being destroyed at exit.
Bus& g_bus = *new Bus;

// Folds null and "" into one empty string, so callers need a single empty() test for an unset
// variable, a blank one or a blank reply.
std::string nonEmpty(const char* s) { return s && *s ? s : ""; }

// Where the desktop says its accessibility bus is (on X11 the property the bus launcher sets on
// the root window).
std::string addressFromDesktop() {
  auto hook = desktopHooks().busAddress;
  return hook ? hook() : "";
}

// Toolkits that publish their tree only while assistive technology is on (Qt, Chromium and
// Electron) follow org.a11y.Status IsEnabled: it is switched on once, the standard way.
void enableAccessibility(GDBusConnection* session) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  // Besides freeing the error this sets the pointer back to null, which GLib requires before the
  // same variable is passed to the second call.
  g_clear_error(&error);
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool on = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  if (on) return;
  reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  g_clear_error(&error);
  if (reply) g_variant_unref(reply);
}

// The session bus, when there is one; GDBus would otherwise start one of its own outside any
// session.
GDBusConnection* openSession() {
  const std::string address = nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  // A private connection rather than GLib's shared one, so closeSession may close it without
  // cutting off other users of the session bus in this process.
  GDBusConnection* session = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  return session;
}

void closeSession(GDBusConnection* session) {
  g_dbus_connection_close_sync(session, nullptr, nullptr);
  g_object_unref(session);
}

void switchAccessibilityOn() {
  if (GDBusConnection* session = openSession()) {
    enableAccessibility(session);
    closeSession(session);
  }
}

// Where libatspi looks, in its order: the environment, the desktop (the X root), the session bus's launcher.
std::string busAddress() {
  std::string address = nonEmpty(std::getenv("AT_SPI_BUS_ADDRESS"));
  if (address.empty()) address = addressFromDesktop();
  // The session bus is opened just when neither the environment nor the desktop gave an address.
  // Every failure below ends in an empty string, which connectBus takes as "no bus yet" and tries
  // again later.
  if (!address.empty()) return address;
  GDBusConnection* session = openSession();
  if (!session) return address;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_clear_error(&error);
  if (reply) {
    const gchar* s = nullptr;
    g_variant_get(reply, "(&s)", &s);
    address = nonEmpty(s);
    g_variant_unref(reply);
  }
  closeSession(session);
  return address;
}

void connectBus();

gboolean reconnect(gpointer) {
  connectBus();
  return G_SOURCE_REMOVE;
}

void retryLater() {
  // Attached to the bus thread's own context, so connectBus runs there again; g_timeout_add would
  // use the default context, which this thread does not run. The timer fires once, and connectBus
  // arms the next one itself if it fails.
  GSource* source = g_timeout_source_new(RECONNECT_MS);
  g_source_set_callback(source, reconnect, nullptr, nullptr);
  g_source_attach(source, g_bus.context);
  // The context holds its own reference to the attached source, so ours can go at once.
  g_source_unref(source);
}

void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer) {
  const gchar *name = nullptr, *from = nullptr, *to = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &from, &to);
  // An empty new owner means that the name was given up: ("org.a11y.atspi.Registry", ":1.4", "")
  // sets the flag to false, and ("org.a11y.atspi.Registry", "", ":1.9") sets it to true.
  if (name && std::string(name) == REGISTRY) g_bus.registry = to && *to;
}

void onClosed(GDBusConnection* connection, gboolean, GError*, gpointer) {
  {
    std::lock_guard<std::mutex> l(g_bus.lock);
    // Reacts just to the connection in use, so our reference is given back once and one retry is
    // armed. Callers that took their own reference in connectionRef can finish with the closed
    // connection; their calls simply fail.
    if (g_bus.connection != connection) return;
    g_bus.connection = nullptr;
  }
  g_bus.registry = false;
  g_object_unref(connection);
  retryLater();
}

// On the bus thread: connects, follows the registry, and tries again while there is no bus.
void connectBus() {
  GDBusConnection* connection = nullptr;
  const std::string address = busAddress();
  if (!address.empty()) {
    GError* error = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
  }
  if (connection) {
    // Losing this bus must not end the process; with exit-on-close set, GDBus would raise SIGTERM.
    // onClosed handles the loss instead.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Subscribed before the ownership question below, so a change between the two is not missed.
    // The signals are queued to this thread's context and run after connectBus returns, so a newer
    // change overwrites the answer stored here, not the other way round.
    g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                       "/org/freedesktop/DBus", REGISTRY, G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, nullptr,
                                       nullptr);
    g_signal_connect(connection, "closed", G_CALLBACK(onClosed), nullptr);
    // The bus starts the registry on first demand; a session just begun may not have asked yet.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "StartServiceByName",
                                                  g_variant_new("(su)", REGISTRY, 0u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_clear_error(&error);
    if (reply) g_variant_unref(reply);
    reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", REGISTRY), G_VARIANT_TYPE("(b)"),
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_clear_error(&error);
    // Stays FALSE when the bus does not answer. That is not final: the connection is kept, and a
    // later owner change turns the flag on without a reconnect.
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_bus.registry = owned;
  }
  {
    // Published after `registry` is set, so a caller woken from its first wait does not see a
    // connection with the flag still at its initial false. `tried` is set on failure too,
    // otherwise callers would sit out the full wait when there is no bus.
    std::lock_guard<std::mutex> l(g_bus.lock);
    g_bus.connection = connection;
    g_bus.tried = true;
  }
  g_bus.cv.notify_all();
  if (!connection) retryLater();
  // After the first answer is out, so that asking for availability never waits on the launcher.
  static bool switchedOn = false;
  // One attempt per process, whatever came of it. The plain static needs no lock, because
  // connectBus runs on the bus thread alone.
  if (!switchedOn) switchAccessibilityOn(), switchedOn = true;
}

// Started by the first caller that needs a connection. The context is made the thread's default
// before connectBus runs, because GDBus delivers signals to the context that was the default when
// the connection was made and subscribed; the loop then dispatches them, along with the retry
// timer.
void startBusThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_bus.context = g_main_context_new();
    std::thread([] {
      g_main_context_push_thread_default(g_bus.context);
      connectBus();
      GMainLoop* loop = g_main_loop_new(g_bus.context, FALSE);
      g_main_loop_run(loop);
    }).detach();
  });
}

// Gives the caller a reference of its own, taken under the lock, so that onClosed can drop ours in
// the middle of a call without freeing the connection. The caller must unref it; null means there
// is no bus now.
GDBusConnection* connectionRef() {
  startBusThread();
  std::unique_lock<std::mutex> l(g_bus.lock);
  g_bus.cv.wait_for(l, FIRST_CONNECT_WAIT, [] { return g_bus.tried; });
  return g_bus.connection ? static_cast<GDBusConnection*>(g_object_ref(g_bus.connection)) : nullptr;
}

// Takes over the reply and unrefs it. A null reply gives nullopt, while an empty array gives an
// empty list, and callers rely on that difference between "no answer" and "none". The strings
// point into the reply, so they are copied before it is released.
std::optional<std::vector<BusObject>> objectList(GVariant* reply) {
  if (!reply) return std::nullopt;
  std::vector<BusObject> out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const gchar *name = nullptr, *path = nullptr;
  while (g_variant_iter_loop(iter, "(&s&o)", &name, &path)) out.push_back({name, path});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

}  // namespace

// A connection alone is not enough: the registry must have an owner as well. No message is sent,
// so after the first connection attempt this costs a lock and an atomic read.
bool a11yBusAvailable() {
  GDBusConnection* connection = connectionRef();
  if (!connection) return false;
  g_object_unref(connection);
  return g_bus.registry;
}

GVariant* a11yCall(const BusObject& to, const char* interface, const char* method, GVariant* parameters,
                   const char* replyType, int timeoutMs) {
  GDBusConnection* connection = connectionRef();
  // A spent deadline must stop here, since GDBus reads a time-out of -1 as its own long default.
  // The send would have consumed floating parameters, so they are sunk and released on this path
  // to keep ownership the same for the caller.
  if (!connection || timeoutMs <= 0) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    if (connection) g_object_unref(connection);
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, to.name.c_str(), to.path.c_str(), interface, method, parameters,
                                                replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                timeoutMs, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(connection);
  return reply;
}

namespace {

struct Batch {
  std::vector<BusCall>* calls;
  size_t pending = 0;
};

// Allocated for each call and deleted by onAnswer, which runs once per call, whether it was
// answered, failed or timed out.
struct Answer {
  Batch* batch;
  size_t index;
};

void onAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GError* error = nullptr;
  (*answer->batch->calls)[answer->index].reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  g_clear_error(&error);
  // Needs no atomic: the callbacks run inside a11yCallAll's own loop, on the thread that also
  // reads the count.
  --answer->batch->pending;
  delete answer;
}

}  // namespace

// Sends everything before waiting, with the same time-out on each call: three calls with 100 ms
// end after about 100 ms, not 300. Parameters are consumed on every path, so the same entries must
// not be sent again. An empty list returns without waiting.
void a11yCallAll(std::vector<BusCall>& calls, int timeoutMs) {
  GDBusConnection* connection = connectionRef();
  if (!connection || timeoutMs <= 0) {
    for (BusCall& c : calls)
      if (c.parameters) g_variant_unref(g_variant_ref_sink(c.parameters));
    if (connection) g_object_unref(connection);
    return;
  }
  // The answers come to a context of this call's own, so that nothing else runs meanwhile.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Batch batch{&calls, calls.size()};
  for (size_t i = 0; i < calls.size(); ++i) {
    BusCall& c = calls[i];
    g_dbus_connection_call(connection, c.to.name.c_str(), c.to.path.c_str(), c.interface, c.method, c.parameters,
                           c.replyType ? G_VARIANT_TYPE(c.replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs,
                           nullptr, onAnswer, new Answer{&batch, i});
  }
  // Every call ends by its answer or by its own time-out.
  while (batch.pending > 0) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(connection);
}

// The lock is not held during the bus call, so a slow answer does not block lookups of other
// names. Two threads may then ask for the same name, and both store the same pid. A failure
// returns 0 and is not cached, so the next call asks again.
int32_t a11yPidOfName(const std::string& name, int timeoutMs) {
  {
    std::lock_guard<std::mutex> l(g_bus.pidLock);
    if (auto it = g_bus.pids.find(name); it != g_bus.pids.end()) return it->second;
  }
  GVariant* reply = a11yCall({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)", timeoutMs);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  std::lock_guard<std::mutex> l(g_bus.pidLock);
  g_bus.pids[name] = int32_t(pid);
  return int32_t(pid);
}

std::optional<std::vector<BusObject>> a11yChildren(const BusObject& o, int timeoutMs) {
  return objectList(a11yCall(o, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))", timeoutMs));
}

std::optional<std::vector<BusObject>> a11yApplications(int timeoutMs) {
  return a11yChildren({REGISTRY, A11Y_ROOT_PATH}, timeoutMs);
}

// `pid` must be above 0, because a failed lookup gives 0 and would match it. All steps share one
// deadline: of 150 ms, a list that took 40 leaves 110 for the owners.
std::optional<BusObject> a11yApplicationOf(int32_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto left = [&] {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
  };
  auto apps = a11yApplications(left());
  if (!apps) return std::nullopt;
  for (const BusObject& app : *apps) {
    const int32_t owner = a11yPidOfName(app.name, left());
    if (owner == pid) return BusObject{app.name, app.path.empty() ? A11Y_ROOT_PATH : app.path};
    // With time left, a 0 means that this one owner could not be found, and the search goes on.
    // With none left the answer is unknown, not "absent". Cached names still resolve after the
    // deadline, so they can still match.
    if (owner == 0 && left() <= 0) return std::nullopt;
  }
  return BusObject{};
}

std::optional<uint32_t> a11yRole(const BusObject& o, int timeoutMs) {
  GVariant* reply = a11yCall(o, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)", timeoutMs);
  if (!reply) return std::nullopt;
  guint32 role = 0;
  g_variant_get(reply, "(u)", &role);
  g_variant_unref(reply);
  return role;
}

std::optional<uint64_t> a11yStates(const BusObject& o, int timeoutMs) {
  GVariant* reply = a11yCall(o, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)", timeoutMs);
  if (!reply) return std::nullopt;
  uint64_t states = a11yStatesOf(reply);
  g_variant_unref(reply);
  return states;
}

// Leaves the reply to the caller. The first word holds states 0 to 31 and the second 32 to 63:
// {0x1000, 0x2} gives bits 12 and 33. A missing word leaves its bits clear, and words past the
// second are ignored.
uint64_t a11yStatesOf(GVariant* reply) {
  uint64_t states = 0;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(au)", &iter);
  guint32 word = 0;
  for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) states |= uint64_t(word) << (32 * i);
  g_variant_iter_free(iter);
  return states;
}

std::optional<BusObject> a11yFocusedWithin(const BusObject& o, int timeoutMs) {
  // The state set travels as two 32-bit words, low one first, the same layout that a11yStatesOf
  // reads. ATSPI_STATE_FOCUSED is 12, so the words are 4096 and 0.
  const uint64_t focused = uint64_t(1) << ATSPI_STATE_FOCUSED;
  GVariantBuilder states, attributes, roles, interfaces;
  g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
  g_variant_builder_add(&states, "i", gint32(focused & 0xFFFFFFFFu));
  g_variant_builder_add(&states, "i", gint32(focused >> 32));
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_init(&roles, G_VARIANT_TYPE("ai"));
  for (int i = 0; i < 4; ++i) g_variant_builder_add(&roles, "i", 0);
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
  // The states are the one criterion filled in; attributes and interfaces are empty and the roles
  // all zero. The order and types must match the signature exactly, and g_variant_new consumes the
  // four builders.
  GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, gint32(ATSPI_Collection_MATCH_ALL), &attributes,
                                 gint32(ATSPI_Collection_MATCH_NONE), &roles, gint32(ATSPI_Collection_MATCH_NONE),
                                 &interfaces, gint32(ATSPI_Collection_MATCH_NONE), FALSE);
  GVariant* parameters =
      g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, guint32(ATSPI_Collection_SORT_ORDER_CANONICAL), gint32(1), TRUE);
  auto list = objectList(a11yCall(o, "org.a11y.atspi.Collection", "GetMatches", parameters, "(a(so))", timeoutMs));
  if (!list) return std::nullopt;
  return list->empty() ? BusObject{} : list->front();
}

}  // namespace plat::atspi
