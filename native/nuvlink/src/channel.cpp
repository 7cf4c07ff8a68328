#include "channel.h"

#include "toolkit.h"

#include <memory>

namespace nuv {
namespace {

// Runs on the host's event loop; env and callback are null once the environment is gone,
// and the text is then only freed. While the environment is being torn down, Node still
// drains the queue through here but refuses to run JavaScript: the raw calls below then
// answer with a status, which is ignored, so the text is dropped. node-addon-api's wrappers
// would turn that status into a JavaScript exception, and throwing is fatal at that point.
// An exception from the host's callback stays pending for Node to report as uncaught.
void CallJs(Napi::Env env, Napi::Function callback, std::nullptr_t*, std::string* data) {
  std::unique_ptr<std::string> text(data);
  if (static_cast<napi_env>(env) == nullptr || callback.IsEmpty()) return;
  napi_value argument = nullptr;
  napi_value self = nullptr;
  if (napi_create_string_utf8(env, text->data(), text->size(), &argument) != napi_ok) return;
  if (napi_get_undefined(env, &self) != napi_ok) return;
  napi_call_function(env, self, callback, 1, &argument, nullptr);
}

using Tsfn = Napi::TypedThreadSafeFunction<std::nullptr_t, std::string, CallJs>;

// Only the JavaScript thread touches these, so they need no lock.
Tsfn g_macTsfn;
bool g_macTsfnSet = false;

}  // namespace

Napi::Value OnEvents(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsFunction()) {
    Napi::TypeError::New(env, "onEvents: expected a callback function").ThrowAsJavaScriptException();
    return Napi::Value();
  }
  if (g_macTsfnSet) return Napi::Boolean::New(env, false);
  // A failed creation leaves the exception pending and an empty handle; later events drop.
  g_macTsfn = Tsfn::New(env, info[0].As<Napi::Function>(), "nuvlink-mac", 0, 1);
  // Unreferenced: an idle channel must never keep the host's loop alive.
  g_macTsfn.Unref(env);
  g_macTsfnSet = true;
  return Napi::Boolean::New(env, true);
}

Napi::Value DoubleClickMs(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), tk::doubleClickInterval() * 1000.0);
}

void MacEmit(std::string json) {
  if (!g_macTsfnSet || static_cast<napi_threadsafe_function>(g_macTsfn) == nullptr) return;
  auto* copy = new std::string(std::move(json));
  if (g_macTsfn.NonBlockingCall(copy) != napi_ok) delete copy;
}

}  // namespace nuv
