#include "channel.h"

#include "toolkit.h"

#include <memory>

namespace nuv {
namespace {

// Runs on the host's event loop; env and callback are null when the environment is
// going away, and the text is then only freed.
void CallJs(Napi::Env env, Napi::Function callback, std::nullptr_t*, std::string* data) {
  std::unique_ptr<std::string> text(data);
  if (static_cast<napi_env>(env) == nullptr || callback.IsEmpty()) return;
  callback.Call({Napi::String::New(env, *text)});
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
