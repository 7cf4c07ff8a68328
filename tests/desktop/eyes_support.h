// What the desktop tests of windows, displays, screenshots and accessibility share: the helper
// and the GTK fixture over pipes, the desktop's own tools as the oracle, and decoded screenshots.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/picture.h"

namespace eyes_test {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::Child;
using testing_support::commandOutput;
using testing_support::Picture;
using testing_support::Rgb;
using testing_support::decode;

// The helper on the real desktop, and one request at a time to it.
class Helper {
 public:
  Helper() : child_(testing_support::binPath("nuv-mac-input"), {}, {{"NUV_PLATFORM", "x11"}, {"NUV_MAC_INPUT_TEST", "1"}}) {
    ready_ = child_.eventNamed("ready", 10s).has_value();
  }
  bool ready() const { return ready_; }
  json ask(json request, std::chrono::milliseconds timeout = 10s) {
    request["id"] = ++id_;
    child_.send(request);
    auto reply = child_.replyFor(id_, timeout);
    return reply ? *reply : json{{"ok", false}, {"error", "no reply"}};
  }
  std::string stderrText() { return child_.stderrText(); }

 private:
  Child child_;
  int64_t id_ = 0;
  bool ready_ = false;
};

// One nuv-gtk-fixture window, up and shown.
struct Window {
  std::unique_ptr<Child> child;
  int pid = 0;
  unsigned long id = 0;
  explicit Window(const std::vector<std::string>& args) {
    child = std::make_unique<Child>(testing_support::binPath("nuv-gtk-fixture"), args);
    if (auto shown = child->readJson(15s); shown && shown->contains("pid")) {
      pid = (*shown)["pid"];
      id = (*shown)["window"];
    }
  }
  bool up() const { return pid > 0; }
};

// Polls until `done` holds or the time runs out (the window manager and toolkits answer later).
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// Within JPEG's error of a flat colour.
inline bool near(const Rgb& a, const Rgb& b, int tolerance = 40) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

inline std::string describe(const Rgb& c) {
  return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

}  // namespace eyes_test
