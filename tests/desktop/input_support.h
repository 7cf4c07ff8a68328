// For the X11 input tests and benchmarks: the helper and the GTK fixture over pipes, keyboard
// layouts, and what the X server itself says is held down and what its keymap is.
#pragma once
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace input_desktop {

using namespace std::chrono_literals;
using testing_support::Child;
using testing_support::commandOutput;
using testing_support::json;

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// A connection of the test's own, for asking the server what it holds.
inline Display* testDisplay() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

// The whole keyboard map as the server compiles it.
inline std::string keymapText() { return commandOutput("xkbcomp -xkb \"$DISPLAY\" - 2>/dev/null"); }

// What the server reports held: keys, buttons and modifiers; empty when nothing is.
inline std::string heldNow() {
  Display* d = testDisplay();
  std::string held;
  char keys[32];
  XQueryKeymap(d, keys);
  for (int kc = 0; kc < 256; ++kc)
    if (keys[kc / 8] & (1 << (kc % 8))) held += " key " + std::to_string(kc);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  for (int b = 1; b <= 5; ++b)
    if (mask & (Button1Mask << (b - 1))) held += " button " + std::to_string(b);
  XkbStateRec st{};
  XkbGetState(d, XkbUseCoreKbd, &st);
  if (st.base_mods | st.latched_mods) held += " modifiers " + std::to_string(st.base_mods | st.latched_mods);
  return held;
}

// A layout for setxkbmap; "us,ru@2" also switches to the second group.
inline void setLayout(const std::string& spec) {
  const auto at = spec.find('@');
  const std::string layout = spec.substr(0, at);
  std::system(("setxkbmap -layout " + layout + " -option ''").c_str());
  Display* d = testDisplay();
  XkbLockGroup(d, XkbUseCoreKbd, at == std::string::npos ? 0 : std::stoi(spec.substr(at + 1)) - 1);
  XSync(d, False);
}

// Waits until the window manager has handled all that was sent before: it answers a desktop
// switch only after the keyboard map changes queued ahead of it. It reads the whole map again on
// each change, so typing many strings under many layouts leaves it busy well after the test.
inline bool windowManagerSettled(std::chrono::milliseconds limit = 120s) {
  auto desktop = [] { return commandOutput("xdotool get_desktop"); };
  const std::string was = desktop();
  if (was.empty()) return false;
  for (const std::string& to : {std::string(was == "0\n" ? "1" : "0"), was.substr(0, was.find('\n'))}) {
    std::system(("xdotool set_desktop " + to).c_str());
    if (!eventually([&] { return desktop() == to + "\n"; }, limit)) return false;
  }
  return true;
}

// nuv-mac-input on the session's X server, with the test commands.
class Helper {
 public:
  explicit Helper(std::map<std::string, std::optional<std::string>> env = {})
      : child_(testing_support::binPath("nuv-mac-input"), {}, withDefaults(std::move(env))) {
    ready = child_.eventNamed("ready", 10s).value_or(json());
  }
  json request(json r, std::chrono::milliseconds timeout = 10s) {
    r["id"] = ++id_;
    child_.send(r);
    return child_.replyFor(id_, timeout).value_or(json{{"timedOut", true}});
  }
  // Sends without waiting; the reply is read with replyFor.
  int64_t send(json r) {
    r["id"] = ++id_;
    child_.send(r);
    return id_;
  }
  Child& child() { return child_; }
  json ready;

 private:
  static std::map<std::string, std::optional<std::string>> withDefaults(
      std::map<std::string, std::optional<std::string>> env) {
    env.emplace("NUV_PLATFORM", "x11");
    env.emplace("NUV_MAC_INPUT_TEST", "1");
    return env;
  }
  Child child_;
  int64_t id_ = 0;
};

// The GTK fixture, shown, active and with its first field focused.
class Fixture {
 public:
  explicit Fixture(std::vector<std::string> args, const char* program = "nuv-gtk-fixture")
      : child_(testing_support::binPath(program), args) {
    shown = child_.readJson(30s).value_or(json());
    if (shown.contains("window")) {
      std::system(("xdotool windowactivate --sync " + std::to_string(shown["window"].get<unsigned long>()) +
                   " >/dev/null 2>&1")
                      .c_str());
    }
  }
  json dump() {
    child_.write("dump\n");
    for (;;) {
      auto line = child_.readJson(5s);
      if (!line) return json();
      if (line->contains("focus")) return *line;
      events.push_back(*line);
    }
  }
  // The dump once `field` holds `text`, or the last dump after the time-out.
  json dumpWhen(const std::string& field, const std::string& text, std::chrono::milliseconds limit = 3s) {
    json last;
    eventually([&] {
      last = dump();
      return last.value(field, "") == text;
    }, limit);
    return last;
  }
  // One command line to the fixture ("focus entry", "menu").
  void send(const std::string& line) { child_.write(line + "\n"); }
  // Blocks the fixture's main loop for `ms`, starting at once.
  void stall(int ms) { child_.write("stall " + std::to_string(ms) + "\n"); }
  void clear() {
    child_.write("clear\n");
    dumpWhen("entry", "");
  }
  // The window's top-left corner on the root window.
  std::pair<int, int> origin() {
    Display* d = testDisplay();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, Window(shown["window"].get<unsigned long>()), DefaultRootWindow(d), 0, 0, &x, &y,
                          &child);
    return {x, y};
  }
  // Event lines ({"event":...}) read so far, and any that arrive within `wait`.
  std::vector<json> takeEvents(std::chrono::milliseconds wait = 300ms) {
    while (auto line = child_.readJson(wait)) {
      if (line->contains("event")) events.push_back(*line);
    }
    std::vector<json> out;
    out.swap(events);
    return out;
  }
  json shown;
  std::vector<json> events;

 private:
  Child child_;
};

// The text table: what xdotool is known to get wrong, and what a keyboard layout cannot type.
struct Sample {
  const char* what;
  const char* text;
};
inline const std::vector<Sample> SAMPLES = {
    {"ASCII punctuation", "Hello, World! (a+b)*c=[x]; {y}: \"q\" 'z' ~`^|\\/@#$%&_<>?"},
    {"letters azerty moves", "QUICK Mode AZERTY qwerty 0123456789"},
    {"accented capitals", "ÀÉÎÕÜ ÑÇ ÅØÆŒ àéîõü"},
    {"sharp s", "Straße ẞ"},
    {"emoji with skin tone", "👍🏽 👋🏿"},
    {"flags", "🇩🇪🇯🇵"},
    {"ZWJ sequences", "👨‍👩‍👧‍👦 🧑‍💻"},
    {"combining marks", "e\u0301 a\u0308 n\u0303 o\u0302\u0323"},
    {"CJK", "中文 日本語 한국어"},
    {"Cyrillic capitals", "Привет, МИР! Ёё"},
};
inline const std::vector<std::string> LAYOUTS = {"us", "de", "fr", "ru", "us,ru", "us,ru@2"};

}  // namespace input_desktop
