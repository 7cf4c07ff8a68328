// Test controls of the X11 toolkit under Symbol.for('nuvlink.x11test'): plain top-level windows
// that belong to this process, made on a connection of their own as a host's toolkit would
// make them, and an XSETTINGS manager for the double-click time.
#include "x11tk.h"

#include <napi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace tk::x11 {
namespace {

// The "host toolkit's" connection, opened on first use and kept.
xcb_connection_t* g_host = nullptr;
xcb_screen_t* g_hostScreen = nullptr;
std::map<xcb_window_t, int>& g_presses = *new std::map<xcb_window_t, int>;
xcb_window_t g_settingsOwner = XCB_NONE;

bool fail(Napi::Env env, const char* what) {
  Napi::TypeError::New(env, std::string("nuvlink.x11test: ") + what).ThrowAsJavaScriptException();
  return false;
}

bool hostConnection(Napi::Env env) {
  if (g_host && !xcb_connection_has_error(g_host)) return true;
  int screen = 0;
  g_host = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(g_host)) return fail(env, "cannot open the display");
  auto it = xcb_setup_roots_iterator(xcb_get_setup(g_host));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  g_hostScreen = it.data;
  return true;
}

xcb_atom_t intern(const char* name) {
  auto* r = xcb_intern_atom_reply(g_host, xcb_intern_atom(g_host, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// Every event the host connection has: presses are counted per window.
void drainHost() {
  std::free(xcb_get_input_focus_reply(g_host, xcb_get_input_focus(g_host), nullptr));  // a round trip
  while (xcb_generic_event_t* e = xcb_poll_for_event(g_host)) {
    if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
      ++g_presses[reinterpret_cast<xcb_button_press_event_t*>(e)->event];
    }
    std::free(e);
  }
}

bool viewableOnHost(xcb_window_t w) {
  auto* a = xcb_get_window_attributes_reply(g_host, xcb_get_window_attributes(g_host, w), nullptr);
  bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return yes;
}

// Whether the window manager, if one runs, lists `w` among its clients.
bool listedOnHost(xcb_window_t w) {
  xcb_atom_t list = intern("_NET_CLIENT_LIST");
  auto* r = xcb_get_property_reply(
      g_host, xcb_get_property(g_host, 0, g_hostScreen->root, list, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
  if (r == nullptr) return true;
  bool yes = r->format != 32;  // no list: no window manager to wait for
  auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
  for (int i = 0; !yes && i < xcb_get_property_value_length(r) / 4; ++i) yes = ids[i] == w;
  std::free(r);
  return yes;
}

// Until the window is on screen and managed, as a host's window is once it has been shown.
void waitShown(xcb_window_t w) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!(viewableOnHost(w) && listedOnHost(w)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

double number(Napi::Object o, const char* key, double fallback) {
  Napi::Value v = o.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().DoubleValue() : fallback;
}

// createWindow({x, y, w, h} in root pixels, {type: "normal" | "desktop", map = true, title}?)
//   -> {id, handle}: a top-level window of this process, with _NET_WM_PID, taking button presses.
Napi::Value CreateWindow(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsObject()) return fail(env, "expected {x, y, w, h}"), Napi::Value();
  if (!hostConnection(env)) return Napi::Value();
  Napi::Object r = info[0].As<Napi::Object>();
  Napi::Object opts = info[1].IsObject() ? info[1].As<Napi::Object>() : Napi::Object::New(env);
  bool map = !opts.Get("map").IsBoolean() || opts.Get("map").As<Napi::Boolean>().Value();
  std::string type = opts.Get("type").IsString() ? opts.Get("type").As<Napi::String>().Utf8Value() : "normal";
  std::string title = opts.Get("title").IsString() ? opts.Get("title").As<Napi::String>().Utf8Value() : "nuvlink test";

  xcb_window_t id = xcb_generate_id(g_host);
  std::uint32_t values[] = {g_hostScreen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(g_host, XCB_COPY_FROM_PARENT, id, g_hostScreen->root, static_cast<std::int16_t>(number(r, "x", 0)),
                    static_cast<std::int16_t>(number(r, "y", 0)), static_cast<std::uint16_t>(number(r, "w", 100)),
                    static_cast<std::uint16_t>(number(r, "h", 100)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(g_host, XCB_PROP_MODE_REPLACE, id, intern("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(g_host, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                      title.data());
  xcb_atom_t kind = intern(type == "desktop" ? "_NET_WM_WINDOW_TYPE_DESKTOP" : "_NET_WM_WINDOW_TYPE_NORMAL");
  xcb_change_property(g_host, XCB_PROP_MODE_REPLACE, id, intern("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &kind);
  // Placed where asked.
  std::uint32_t hints[18] = {1 | 2, static_cast<std::uint32_t>(number(r, "x", 0)),
                             static_cast<std::uint32_t>(number(r, "y", 0))};
  xcb_change_property(g_host, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      hints);
  if (map) xcb_map_window(g_host, id);
  xcb_flush(g_host);
  if (map) waitShown(id);

  std::uint64_t bits = id;
  Napi::Object out = Napi::Object::New(env);
  out.Set("id", static_cast<double>(id));
  out.Set("handle", Napi::Buffer<std::uint8_t>::Copy(env, reinterpret_cast<const std::uint8_t*>(&bits), sizeof bits));
  return out;
}

template <void (*Op)(xcb_window_t)>
Napi::Value ById(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return fail(env, "expected a window id"), Napi::Value();
  if (!hostConnection(env)) return Napi::Value();
  Op(static_cast<xcb_window_t>(info[0].As<Napi::Number>().Int64Value()));
  xcb_flush(g_host);
  return env.Undefined();
}

void destroyOp(xcb_window_t w) {
  xcb_destroy_window(g_host, w);
  std::free(xcb_get_input_focus_reply(g_host, xcb_get_input_focus(g_host), nullptr));
}
void mapOp(xcb_window_t w) {
  xcb_map_window(g_host, w);
  xcb_flush(g_host);
  waitShown(w);
}

// presses(id): button presses the window has received so far.
Napi::Value Presses(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return fail(env, "expected a window id"), Napi::Value();
  if (!hostConnection(env)) return Napi::Value();
  drainHost();
  return Napi::Number::New(env, g_presses[static_cast<xcb_window_t>(info[0].As<Napi::Number>().Int64Value())]);
}

// doubleClickSetting(ms | null): this process becomes the XSETTINGS manager with
// Net/DoubleClickTime = ms, or stops being it.
Napi::Value DoubleClickSetting(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!hostConnection(env)) return Napi::Value();
  if (g_settingsOwner != XCB_NONE) {
    xcb_destroy_window(g_host, g_settingsOwner);  // the selection goes with its owner
    g_settingsOwner = XCB_NONE;
  }
  if (info[0].IsNumber()) {
    std::int32_t ms = info[0].As<Napi::Number>().Int32Value();
    g_settingsOwner = xcb_generate_id(g_host);
    xcb_create_window(g_host, XCB_COPY_FROM_PARENT, g_settingsOwner, g_hostScreen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Little-endian settings: order, serial, count, then one integer setting.
    std::string name = "Net/DoubleClickTime";
    std::string data(12, '\0');
    data[8] = 1;
    std::string entry(4, '\0');
    entry[2] = static_cast<char>(name.size());
    entry += name;
    entry.append((4 - name.size() % 4) % 4, '\0');
    entry.append(4, '\0');  // last-change serial
    for (int i = 0; i < 4; ++i) entry += static_cast<char>((static_cast<std::uint32_t>(ms) >> (8 * i)) & 0xff);
    data += entry;
    xcb_atom_t settings = intern("_XSETTINGS_SETTINGS");
    xcb_change_property(g_host, XCB_PROP_MODE_REPLACE, g_settingsOwner, settings, settings, 8, data.size(),
                        data.data());
    std::string selection = "_XSETTINGS_S" + std::to_string(conn().screenNumber);
    xcb_set_selection_owner(g_host, g_settingsOwner, intern(selection.c_str()), XCB_CURRENT_TIME);
  }
  std::free(xcb_get_input_focus_reply(g_host, xcb_get_input_focus(g_host), nullptr));
  return env.Undefined();
}

}  // namespace

void attachTestControls(napi_env rawEnv, napi_value rawExports) {
  Napi::Env env(rawEnv);
  Napi::Object exports(rawEnv, rawExports);
  Napi::Object c = Napi::Object::New(env);
  c.Set("createWindow", Napi::Function::New(env, CreateWindow, "createWindow"));
  c.Set("destroyWindow", Napi::Function::New(env, ById<destroyOp>, "destroyWindow"));
  c.Set("mapWindow", Napi::Function::New(env, ById<mapOp>, "mapWindow"));
  c.Set("presses", Napi::Function::New(env, Presses, "presses"));
  c.Set("doubleClickSetting", Napi::Function::New(env, DoubleClickSetting, "doubleClickSetting"));
  exports.DefineProperty(Napi::PropertyDescriptor::Value(Napi::Symbol::For(env, "nuvlink.x11test"), c, napi_default));
}

}  // namespace tk::x11
