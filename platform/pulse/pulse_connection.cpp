// The connection to the sound server: one threaded main loop and one context for the process,
// and the server's clients as applications that a content filter can name.
#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <mutex>

#include "pulse.h"

namespace plat::pulse {
namespace {

pa_threaded_mainloop* g_loop = nullptr;  // started once, never stopped
pa_context* g_context = nullptr;         // the current context; replaced after a failure
bool g_wasReady = false;                 // the current context reached READY
std::function<void(const std::string&)>& g_lost = *new std::function<void(const std::string&)>;
DesktopHooks g_hooks;  // set at connect, before any other thread starts

void contextState(pa_context* c, void*) {
  pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) g_wasReady = true;
  if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && g_wasReady && c == g_context && g_lost) {
    g_wasReady = false;
    g_lost(pa_strerror(pa_context_errno(c)));
  }
  pa_threaded_mainloop_signal(g_loop, 0);
}

}  // namespace

void setDesktopHooks(const DesktopHooks& hooks) { g_hooks = hooks; }

ApplicationIdOf desktopApplicationIdOf() {
  auto hook = g_hooks.applicationIdOf;
  return [hook](int32_t pid) -> std::optional<std::string> { return hook ? hook(pid) : std::nullopt; };
}

pa_threaded_mainloop* loop() {
  static std::once_flag started;
  std::call_once(started, [] {
    g_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(g_loop, "nuv.pulse");
    pa_threaded_mainloop_start(g_loop);
  });
  return g_loop;
}

LoopLock::LoopLock() { pa_threaded_mainloop_lock(loop()); }
LoopLock::~LoopLock() { pa_threaded_mainloop_unlock(g_loop); }

pa_context* context(std::string* why) {
  if (g_context && pa_context_get_state(g_context) == PA_CONTEXT_READY) return g_context;
  if (g_context) {
    pa_context_set_state_callback(g_context, nullptr, nullptr);
    pa_context_disconnect(g_context);
    pa_context_unref(g_context);
    g_context = nullptr;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "nuv");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "nuv.audio");
  g_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(g_loop), "nuv", props);
  pa_proplist_free(props);
  g_wasReady = false;
  pa_context_set_state_callback(g_context, contextState, nullptr);
  // Never start a server of our own: a desktop without one has nothing to record.
  if (pa_context_connect(g_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (why) *why = pa_strerror(pa_context_errno(g_context));
    return nullptr;
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(g_context);
    if (state == PA_CONTEXT_READY) return g_context;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      if (why) *why = pa_strerror(pa_context_errno(g_context));
      return nullptr;
    }
    pa_threaded_mainloop_wait(g_loop);
  }
}

void onContextLost(std::function<void(const std::string& why)> handler) {
  LoopLock lock;
  g_lost = std::move(handler);
}

// ---- The server's clients.
namespace {

std::optional<std::string> property(const pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

StreamFacts factsOf(const pa_proplist* p) {
  StreamFacts f;
  f.applicationId = property(p, PA_PROP_APPLICATION_ID);
  f.processBinary = property(p, PA_PROP_APPLICATION_PROCESS_BINARY);
  if (auto pid = property(p, PA_PROP_APPLICATION_PROCESS_ID)) {
    char* end = nullptr;
    long v = std::strtol(pid->c_str(), &end, 10);
    if (end && !*end && v > 0 && v <= INT32_MAX) f.processId = int32_t(v);
  }
  return f;
}

namespace {

struct Listing {
  std::vector<std::pair<StreamFacts, std::string>> clients;  // facts and application.name
  int pending = 0;
};

void collect(Listing* l, const pa_proplist* p) {
  l->clients.emplace_back(factsOf(p), property(p, PA_PROP_APPLICATION_NAME).value_or(""));
}

void listedClient(pa_context*, const pa_client_info* i, int eol, void* u) {
  auto* l = static_cast<Listing*>(u);
  if (eol) {
    --l->pending;
    pa_threaded_mainloop_signal(g_loop, 0);
  } else if (i) {
    collect(l, i->proplist);
  }
}

void listedSinkInput(pa_context*, const pa_sink_input_info* i, int eol, void* u) {
  auto* l = static_cast<Listing*>(u);
  if (eol) {
    --l->pending;
    pa_threaded_mainloop_signal(g_loop, 0);
  } else if (i) {
    collect(l, i->proplist);  // a stream may carry an application.id its client does not
  }
}

}  // namespace

std::vector<SCRunningApplication> soundClientApplications() {
  Listing listing;
  {
    LoopLock lock;
    pa_context* c = context(nullptr);
    if (!c) return {};
    pa_operation* ops[2] = {pa_context_get_client_info_list(c, listedClient, &listing),
                            pa_context_get_sink_input_info_list(c, listedSinkInput, &listing)};
    for (pa_operation* op : ops)
      if (op) ++listing.pending;
    // A lost connection cancels the operations; their callbacks then never come.
    while (listing.pending > 0) {
      bool running = false;
      for (pa_operation* op : ops) running |= op && pa_operation_get_state(op) == PA_OPERATION_RUNNING;
      if (!running) break;
      pa_threaded_mainloop_wait(g_loop);
    }
    for (pa_operation* op : ops)
      if (op) pa_operation_unref(op);
  }
  // Application ids may ask the display and /proc: outside the loop's lock.
  std::vector<SCRunningApplication> apps;
  for (auto& [facts, name] : listing.clients) {
    if (!facts.processId || *facts.processId <= 0) continue;  // modules of the server itself
    for (auto& id : idsOf(facts, desktopApplicationIdOf())) {
      bool known = false;
      for (auto& a : apps) known |= a.processID == *facts.processId && a.bundleIdentifier == id;
      if (!known) apps.push_back(SCRunningApplication{*facts.processId, id, name});
    }
  }
  return apps;
}

// The capture service's content on this desktop. Applications that only play sound have no
// window, so when every window is asked for (as the audio capture does), the sound server's
// clients are listed too; a screenshot's on-screen query does not pay for the extra round trip.
void getShareableContentWithSoundClients(ShareableContentQuery windows, bool excludingDesktopWindows,
                                         bool onScreenWindowsOnly, ShareableContentHandler handler) {
  if (onScreenWindowsOnly) return windows(excludingDesktopWindows, onScreenWindowsOnly, std::move(handler));
  windows(excludingDesktopWindows, onScreenWindowsOnly,
          [handler = std::move(handler)](std::shared_ptr<const SCShareableContent> content, std::optional<SCError> error) {
            if (error || !content) return handler(std::move(content), std::move(error));
            auto more = std::make_shared<SCShareableContent>(*content);
            for (auto& app : soundClientApplications()) {
              bool known = false;
              for (auto& a : more->applications)
                known |= a.processID == app.processID && a.bundleIdentifier == app.bundleIdentifier;
              if (!known) more->applications.push_back(std::move(app));
            }
            handler(std::move(more), std::nullopt);
          });
}

}  // namespace plat::pulse
