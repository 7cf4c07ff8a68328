/*
 * Turns the window handle that JavaScript passes in into a toolkit window, then drops that window
 * to desktop level or reports its level. Both exports start with the same lookup, and a null
 * result ends them before any toolkit call that takes a window. No state is kept here between
 * calls, so the handle is looked up afresh each time.
 */
#include "windows.h"

#include <cstring>
#include <string>

namespace nuv {

tk::Window WindowFrom(Napi::Value value) {
  // An export called with no argument arrives here as undefined.
  if (value.IsEmpty() || value.IsUndefined()) return nullptr;
  napi_env env = value.Env();
  bool isBuffer = false;
  if (napi_is_buffer(env, value, &isBuffer) != napi_ok) {
    Napi::Error::New(env).ThrowAsJavaScriptException();
    return nullptr;
  }
  if (!isBuffer) return nullptr;
  // napi_get_buffer_info, unlike the typed-array query, also answers for a DataView.
  void* data = nullptr;
  size_t length = 0;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) {
    Napi::Error::New(env).ThrowAsJavaScriptException();
    return nullptr;
  }
  // Fewer than 8 bytes would make the copy below read past the buffer; in a longer one only the
  // first 8 count.
  if (data == nullptr || length < 8) return nullptr;
  std::uint64_t handle = 0;
  std::memcpy(&handle, data, sizeof handle);  // native byte order, any alignment
  return tk::windowForHandle(handle);
}

Napi::Value SetDesktopLevel(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object result = Napi::Object::New(env);
  tk::Window window = WindowFrom(info[0]);
  if (window == nullptr) {
    result.Set("ok", false);
    result.Set("failure", "no_window");
    return result;
  }
  // Asked every time: the system owns this number.
  std::int64_t wanted = tk::desktopWindowLevel();
  tk::setWindowLevel(window, wanted);
  tk::setCollectionBehavior(window, DESKTOP_COLLECTION_BEHAVIOR);  // replaces, not combines
  tk::setIgnoresMouseEvents(window, true);
  tk::OsVersion os = tk::osVersion();
  result.Set("ok", true);
  result.Set("wanted", static_cast<double>(wanted));
  // Read back after the change instead of copied from `wanted`, so the caller can compare the two.
  result.Set("level", static_cast<double>(tk::windowLevel(window)));
  result.Set("os", std::to_string(os.major) + "." + std::to_string(os.minor));
  return result;
}

Napi::Value WindowLevel(const Napi::CallbackInfo& info) {
  tk::Window window = WindowFrom(info[0]);
  double level = window ? static_cast<double>(tk::windowLevel(window)) : -1.0;
  return Napi::Number::New(info.Env(), level);
}

}  // namespace nuv
