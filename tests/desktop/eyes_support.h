// What the desktop tests of windows, displays, screenshots and accessibility share: the helper
// and the GTK fixture over pipes, the desktop's own tools as the oracle, and decoded screenshots.
#pragma once
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"

namespace eyes_test {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::Child;

// A command's standard output ("" when it fails to start).
inline std::string sh(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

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

using Rgb = std::array<int, 3>;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || rgb.empty()) return {-1000, -1000, -1000};
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

inline std::string base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) break;
    acc = (acc << 6) | v;
    if ((bits += 6) >= 8) out += char((acc >> (bits -= 8)) & 0xFF);
  }
  return out;
}

inline Picture decode(const json& reply) {
  Picture p;
  if (!reply.contains("data")) return p;
  std::string jpeg = base64Decode(reply["data"].get<std::string>());
  tjhandle tj = tjInitDecompress();
  int sub = 0, space = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(tj, bytes, jpeg.size(), &p.width, &p.height, &sub, &space) == 0) {
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    if (tjDecompress2(tj, bytes, jpeg.size(), p.rgb.data(), p.width, 0, p.height, TJPF_RGB, 0) != 0) p.rgb.clear();
  }
  tjDestroy(tj);
  return p;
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
