// Module registration: the export table the host sees, in its fixed order.
#include "channel.h"
#include "hit_panels.h"
#include "occlusion.h"
#include "windows.h"

#include "toolkit.h"

#include <napi.h>

namespace {

using namespace nuv;

// A failing Set leaves its exception pending and registration goes on with the next one.
Napi::Object Init(Napi::Env env, Napi::Object exports) {
  tk::selectToolkit(env);  // by NUV_PLATFORM; never fails the load
  // Functions are made without a name: the host sees them only under their export keys.
  exports.Set("platform", Napi::String::New(env, tk::currentToolkit().system));
  exports.Set("setDesktopLevel", Napi::Function::New(env, SetDesktopLevel));
  exports.Set("windowLevel", Napi::Function::New(env, WindowLevel));
  exports.Set("onEvents", Napi::Function::New(env, OnEvents));
  exports.Set("hitPanel", Napi::Function::New(env, HitPanel));
  exports.Set("hitPanelClose", Napi::Function::New(env, HitPanelClose));
  exports.Set("hitPanelSlots", Napi::Number::New(env, HIT_PANEL_SLOTS));
  exports.Set("observeOcclusion", Napi::Function::New(env, ObserveOcclusion));
  exports.Set("doubleClickMs", Napi::Function::New(env, DoubleClickMs));
  // Test controls of the toolkit, under a symbol so the nine keys stay the table.
  if (tk::currentToolkit().attachControls) tk::currentToolkit().attachControls(env, exports);
  // Which toolkit loaded, and why none did, for the checks that must tell the real one from
  // the fallback; also under a symbol, not an export.
  Napi::Object loaded = Napi::Object::New(env);
  loaded.Set("name", Napi::String::New(env, tk::currentToolkit().name));
  if (!tk::toolkitError().empty()) loaded.Set("error", Napi::String::New(env, tk::toolkitError()));
  exports.DefineProperty(
      Napi::PropertyDescriptor::Value(Napi::Symbol::For(env, "nuvlink.toolkit"), loaded, napi_default));
  return exports;
}

}  // namespace

NODE_API_MODULE(nuvlink, Init)
