#include "sim_binding.h"

#include "../channel.h"
#include "sim.h"

#include <cmath>
#include <cstring>

namespace sim {
namespace {

// The controls are for tests, so bad arguments throw rather than answer neutrally.
bool fail(Napi::Env env, const char* what) {
  Napi::TypeError::New(env, std::string("nuvlink.sim: ") + what).ThrowAsJavaScriptException();
  return false;
}

bool readNumber(Napi::Value v, double* out) {
  if (!v.IsNumber()) return false;
  *out = v.As<Napi::Number>().DoubleValue();
  return std::isfinite(*out);
}

bool readRect(Napi::Value v, tk::Rect* out) {
  if (!v.IsObject()) return fail(v.Env(), "expected a rectangle {x, y, w, h} of finite numbers");
  Napi::Object o = v.As<Napi::Object>();
  if (!readNumber(o.Get("x"), &out->x) || !readNumber(o.Get("y"), &out->y) ||
      !readNumber(o.Get("w"), &out->w) || !readNumber(o.Get("h"), &out->h)) {
    return fail(v.Env(), "expected a rectangle {x, y, w, h} of finite numbers");
  }
  return true;
}

bool readPoint(const Napi::CallbackInfo& info, tk::Point* out) {
  if (!readNumber(info[0], &out->x) || !readNumber(info[1], &out->y)) {
    return fail(info.Env(), "expected finite x and y");
  }
  return true;
}

bool readId(const Napi::CallbackInfo& info, int* out) {
  if (!info[0].IsNumber()) return fail(info.Env(), "expected a window id");
  *out = info[0].As<Napi::Number>().Int32Value();
  return true;
}

Napi::Object rectObject(Napi::Env env, const tk::Rect& r) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("x", r.x);
  o.Set("y", r.y);
  o.Set("w", r.w);
  o.Set("h", r.h);
  return o;
}

Napi::Object styleObject(Napi::Env env, const tk::PanelStyle& s) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("styleMask", static_cast<double>(s.styleMask));
  o.Set("opaque", s.opaque);
  o.Set("hasShadow", s.hasShadow);
  o.Set("hidesOnDeactivate", s.hidesOnDeactivate);
  o.Set("becomesKeyOnlyIfNeeded", s.becomesKeyOnlyIfNeeded);
  o.Set("floatingPanel", s.floatingPanel);
  o.Set("movable", s.movable);
  o.Set("releasedWhenClosed", s.releasedWhenClosed);
  o.Set("ignoresMouseEvents", s.ignoresMouseEvents);
  o.Set("acceptsMouseMovedEvents", s.acceptsMouseMovedEvents);
  o.Set("canBecomeKey", s.canBecomeKey);
  o.Set("canBecomeMain", s.canBecomeMain);
  o.Set("fillAlpha", s.fillAlpha);
  return o;
}

Napi::Value infoObject(Napi::Env env, const WindowInfo& i) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("id", i.id);
  o.Set("kind", i.panel ? "panel" : "window");
  o.Set("frame", rectObject(env, i.frame));
  o.Set("level", static_cast<double>(i.level));
  o.Set("collectionBehavior", static_cast<double>(i.collectionBehavior));
  o.Set("ignoresMouseEvents", i.ignoresMouseEvents);
  o.Set("shown", i.shown);
  o.Set("visible", i.visible);
  o.Set("opaque", i.opaque);
  o.Set("closed", i.closed);
  o.Set("observers", static_cast<double>(i.observers));
  o.Set("styleMask", static_cast<double>(i.styleMask));
  if (i.panelStyle) o.Set("panelStyle", styleObject(env, *i.panelStyle));
  return o;
}

// An 8-byte buffer holding the content view's address, the form a host hands out.
Napi::Value handleFor(Napi::Env env, std::uintptr_t address) {
  std::uint64_t bits = address;
  return Napi::Buffer<std::uint8_t>::Copy(env, reinterpret_cast<const std::uint8_t*>(&bits), sizeof bits);
}

// createWindow(rect, {shown = true, opaque = true}?) -> {id, handle}
Napi::Value CreateWindow(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  tk::Rect frame;
  if (!readRect(info[0], &frame)) return Napi::Value();
  bool shown = true, opaque = true;
  if (info[1].IsObject()) {
    Napi::Object opts = info[1].As<Napi::Object>();
    if (opts.Get("shown").IsBoolean()) shown = opts.Get("shown").As<Napi::Boolean>();
    if (opts.Get("opaque").IsBoolean()) opaque = opts.Get("opaque").As<Napi::Boolean>();
  }
  int id = createWindow(frame, shown, opaque);
  Napi::Object out = Napi::Object::New(env);
  out.Set("id", id);
  out.Set("handle", handleFor(env, window(id)->contentView));
  return out;
}

template <bool (*Op)(int)>
Napi::Value ById(const Napi::CallbackInfo& info) {
  int id = 0;
  if (!readId(info, &id)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), Op(id));
}

Napi::Value SetFrame(const Napi::CallbackInfo& info) {
  int id = 0;
  tk::Rect frame;
  if (!readId(info, &id) || !readRect(info[1], &frame)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), setFrame(id, frame));
}

Napi::Value Window(const Napi::CallbackInfo& info) {
  int id = 0;
  if (!readId(info, &id)) return Napi::Value();
  auto w = window(id);
  return w ? infoObject(info.Env(), *w) : info.Env().Undefined();
}

Napi::Value Windows(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto all = windows();
  Napi::Array out = Napi::Array::New(env, all.size());
  for (size_t i = 0; i < all.size(); ++i) out.Set(static_cast<uint32_t>(i), infoObject(env, all[i]));
  return out;
}

Napi::Value SetScreens(const Napi::CallbackInfo& info) {
  if (!info[0].IsArray()) return fail(info.Env(), "expected an array of rectangles"), Napi::Value();
  Napi::Array list = info[0].As<Napi::Array>();
  std::vector<tk::Rect> rects(list.Length());
  for (uint32_t i = 0; i < list.Length(); ++i) {
    if (!readRect(list.Get(i), &rects[i])) return Napi::Value();
  }
  setScreens(std::move(rects));
  return info.Env().Undefined();
}

Napi::Value Screens(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto all = screens();
  Napi::Array out = Napi::Array::New(env, all.size());
  for (size_t i = 0; i < all.size(); ++i) out.Set(static_cast<uint32_t>(i), rectObject(env, all[i]));
  return out;
}

Napi::Value MouseDown(const Napi::CallbackInfo& info) {
  tk::Point at;
  if (!readPoint(info, &at)) return Napi::Value();
  std::int64_t clicks = info[2].IsNumber() ? info[2].As<Napi::Number>().Int64Value() : 1;
  return Napi::String::New(info.Env(), mouseDown(at, clicks));
}

template <std::string (*Op)(tk::Point)>
Napi::Value AtPoint(const Napi::CallbackInfo& info) {
  tk::Point at;
  if (!readPoint(info, &at)) return Napi::Value();
  return Napi::String::New(info.Env(), Op(at));
}

template <void (*Op)(double)>
Napi::Value SetSeconds(const Napi::CallbackInfo& info) {
  double s = 0;
  if (!readNumber(info[0], &s)) return fail(info.Env(), "expected a finite number"), Napi::Value();
  Op(s);
  return info.Env().Undefined();
}

Napi::Value AdvanceTime(const Napi::CallbackInfo& info) {
  double dt = 0;
  if (!readNumber(info[0], &dt)) return fail(info.Env(), "expected a finite number"), Napi::Value();
  setTime(time() + dt);
  return Napi::Number::New(info.Env(), time());
}

Napi::Value Time(const Napi::CallbackInfo& info) { return Napi::Number::New(info.Env(), time()); }

Napi::Value SetOsVersion(const Napi::CallbackInfo& info) {
  double major = 0, minor = 0;
  if (!readNumber(info[0], &major) || !readNumber(info[1], &minor)) {
    return fail(info.Env(), "expected major and minor"), Napi::Value();
  }
  setOsVersion(static_cast<long>(major), static_cast<long>(minor));
  return info.Env().Undefined();
}

// Queues a text on the event channel exactly as the toolkit's handlers do.
Napi::Value Emit(const Napi::CallbackInfo& info) {
  if (!info[0].IsString()) return fail(info.Env(), "expected a string"), Napi::Value();
  nuv::MacEmit(info[0].As<Napi::String>().Utf8Value());
  return info.Env().Undefined();
}

}  // namespace

void attachControls(Napi::Env env, Napi::Object exports) {
  Napi::Object c = Napi::Object::New(env);
  c.Set("createWindow", Napi::Function::New(env, CreateWindow, "createWindow"));
  c.Set("closeWindow", Napi::Function::New(env, ById<closeWindow>, "closeWindow"));
  c.Set("orderFront", Napi::Function::New(env, ById<orderFront>, "orderFront"));
  c.Set("orderOut", Napi::Function::New(env, ById<orderOut>, "orderOut"));
  c.Set("setFrame", Napi::Function::New(env, SetFrame, "setFrame"));
  c.Set("window", Napi::Function::New(env, Window, "window"));
  c.Set("windows", Napi::Function::New(env, Windows, "windows"));
  c.Set("setScreens", Napi::Function::New(env, SetScreens, "setScreens"));
  c.Set("screens", Napi::Function::New(env, Screens, "screens"));
  c.Set("mouseDown", Napi::Function::New(env, MouseDown, "mouseDown"));
  c.Set("mouseDragged", Napi::Function::New(env, AtPoint<mouseDragged>, "mouseDragged"));
  c.Set("mouseUp", Napi::Function::New(env, AtPoint<mouseUp>, "mouseUp"));
  c.Set("rightMouseDown", Napi::Function::New(env, AtPoint<rightMouseDown>, "rightMouseDown"));
  c.Set("setTime", Napi::Function::New(env, SetSeconds<setTime>, "setTime"));
  c.Set("advanceTime", Napi::Function::New(env, AdvanceTime, "advanceTime"));
  c.Set("time", Napi::Function::New(env, Time, "time"));
  c.Set("setDoubleClickInterval", Napi::Function::New(env, SetSeconds<setDoubleClickInterval>, "setDoubleClickInterval"));
  c.Set("setOsVersion", Napi::Function::New(env, SetOsVersion, "setOsVersion"));
  c.Set("emit", Napi::Function::New(env, Emit, "emit"));
  c.Set("desktopIconLevel", Napi::Number::New(env, static_cast<double>(DESKTOP_ICON_LEVEL)));
  exports.DefineProperty(Napi::PropertyDescriptor::Value(Napi::Symbol::For(env, "nuvlink.sim"), c, napi_default));
}

}  // namespace sim
