// Typing against xdotool on a real X server, side by side: the same strings under the same
// layouts into the same GTK entry. For each: whether the field ends up holding exactly the text,
// how long until it does (for a wrong result, until the typist was done), and whether anything is left held or the
// keymap changed. Starts its own desktop session when run outside one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/desktop/input_support.h"

namespace {

using namespace input_desktop;
using Clock = std::chrono::steady_clock;

struct Outcome {
  bool right = false;
  double ms = 0;
  bool clean = true;  // nothing held, keymap as before
};

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

template <typename Type>
Outcome measure(Fixture& app, const std::string& text, const std::string& keymap, Type type) {
  app.clear();
  Outcome o;
  const auto t0 = Clock::now();
  type();
  const double typed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  o.right = app.dumpWhen("entry", text, 3s).value("entry", "") == text;
  // Until the field holds the text; for a wrong result, until the typist was done.
  o.ms = o.right ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : typed;
  o.clean = eventually([&] { return heldNow().empty() && keymapText() == keymap; }, 2s);
  if (!o.clean) {
    // Leave the next round a clean keyboard whatever this typist left.
    std::system("xdotool keyup Shift_L Shift_R Control_L Control_R Alt_L Alt_R ISO_Level3_Shift >/dev/null 2>&1");
  }
  return o;
}

}  // namespace

int main(int, char** argv) {
  if (!std::getenv("NUV_DESKTOP_SESSION")) {
    const std::string script = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";
    execl(script.c_str(), script.c_str(), argv[0], (char*)nullptr);
    std::perror("desktop-session.sh");
    return 1;
  }
  Fixture app({"--entry", "--focus", "entry", "--geometry", "800x80+40+40"});
  Helper helper;
  int oursRight = 0, theirsRight = 0, oursClean = 0, theirsClean = 0, total = 0;
  double oursMs = 0, theirsMs = 0;
  std::printf("%-9s %-22s | %-16s | %-16s\n", "layout", "text", "nuv-mac-input", "xdotool type");
  for (const std::string& layout : LAYOUTS) {
    setLayout(layout);
    const std::string keymap = keymapText();
    for (const Sample& s : SAMPLES) {
      const Outcome ours = measure(app, s.text, keymap, [&] { helper.request({{"cmd", "type"}, {"text", s.text}}); });
      setLayout(layout);  // xdotool is known to leave the group changed
      const Outcome theirs = measure(app, s.text, keymap, [&] {
        std::system(("xdotool type -- " + shellQuoted(s.text) + " >/dev/null 2>&1").c_str());
      });
      setLayout(layout);
      auto cell = [](const Outcome& o) {
        char b[40];
        std::snprintf(b, sizeof b, "%s %6.0f ms%s", o.right ? "ok   " : "WRONG", o.ms, o.clean ? "" : " !");
        return std::string(b);
      };
      std::printf("%-9s %-22s | %-16s | %-16s\n", layout.c_str(), s.what, cell(ours).c_str(), cell(theirs).c_str());
      ++total;
      oursRight += ours.right, theirsRight += theirs.right;
      oursClean += ours.clean, theirsClean += theirs.clean;
      oursMs += ours.ms, theirsMs += theirs.ms;
    }
  }
  setLayout("us");
  std::printf("\nright: nuv-mac-input %d/%d, xdotool %d/%d\n", oursRight, total, theirsRight, total);
  std::printf("left clean (nothing held, keymap as before): nuv-mac-input %d/%d, xdotool %d/%d\n", oursClean, total,
              theirsClean, total);
  std::printf("time: nuv-mac-input %.1f s, xdotool %.1f s, ratio %.2f\n", oursMs / 1000, theirsMs / 1000,
              oursMs / theirsMs);
  std::printf("(\"!\" marks a typist that left something held or the keymap changed)\n");
  return 0;
}
