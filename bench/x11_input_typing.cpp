// Typing against xdotool on a real X server, side by side: the same strings under the same
// layouts into the same GTK entry. For each: whether the field ends up holding exactly the text,
// how long until it does (for a wrong result, until the typist was done), whether anything is left held or the
// keymap changed, how many keyboard-map changes other clients were told of, and how much CPU the
// window manager spent meanwhile (it grabs its key bindings again on each change). Starts its own
// desktop session when run outside one.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/desktop/input_support.h"
#include "tests/desktop/map_changes.h"

namespace {

using namespace input_desktop;
using Clock = std::chrono::steady_clock;

struct Outcome {
  bool right = false;
  double ms = 0;
  bool clean = true;  // nothing held, keymap as before
  int changes = 0;    // keyboard-map changes told to other clients
  double wmCpu = 0;   // the window manager's CPU seconds until it answers again
};

// The window manager of this session: the openbox whose DISPLAY is ours.
int windowManagerPid() {
  const std::string want = std::string("DISPLAY=") + std::getenv("DISPLAY");
  DIR* proc = opendir("/proc");
  int found = 0;
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "openbox") continue;
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
    for (std::string var; std::getline(env, var, '\0');)
      if (var == want) found = pid;
  }
  if (proc) closedir(proc);
  return found;
}

double cpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; rest >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / double(sysconf(_SC_CLK_TCK));
}

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

template <typename Type>
Outcome measure(Fixture& app, const std::string& text, const std::string& keymap, MapChanges& changes, int wm,
                Type type) {
  app.clear();
  windowManagerSettled();
  changes.take();
  const double cpu0 = cpuSeconds(wm);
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
  windowManagerSettled();
  o.changes = changes.take();
  o.wmCpu = cpuSeconds(wm) - cpu0;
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
  MapChanges changes;
  const int wm = windowManagerPid();
  int oursChanges = 0, theirsChanges = 0;
  double oursCpu = 0, theirsCpu = 0;
  int oursRight = 0, theirsRight = 0, oursClean = 0, theirsClean = 0, total = 0;
  double oursMs = 0, theirsMs = 0;
  std::printf("%-9s %-22s | %-30s | %-30s\n", "layout", "text", "nuv-mac-input", "xdotool type");
  for (const std::string& layout : LAYOUTS) {
    setLayout(layout);
    const std::string keymap = keymapText();
    for (const Sample& s : SAMPLES) {
      const Outcome ours = measure(app, s.text, keymap, changes, wm, [&] { helper.request({{"cmd", "type"}, {"text", s.text}}); });
      setLayout(layout);  // xdotool is known to leave the group changed
      const Outcome theirs = measure(app, s.text, keymap, changes, wm, [&] {
        std::system(("xdotool type -- " + shellQuoted(s.text) + " >/dev/null 2>&1").c_str());
      });
      setLayout(layout);
      auto cell = [](const Outcome& o) {
        char b[64];
        std::snprintf(b, sizeof b, "%s %6.0f ms %3d chg %5.2f s%s", o.right ? "ok   " : "WRONG", o.ms, o.changes,
                      o.wmCpu, o.clean ? "" : " !");
        return std::string(b);
      };
      std::printf("%-9s %-22s | %-30s | %-30s\n", layout.c_str(), s.what, cell(ours).c_str(), cell(theirs).c_str());
      ++total;
      oursRight += ours.right, theirsRight += theirs.right;
      oursClean += ours.clean, theirsClean += theirs.clean;
      oursMs += ours.ms, theirsMs += theirs.ms;
      oursChanges += ours.changes, theirsChanges += theirs.changes;
      oursCpu += ours.wmCpu, theirsCpu += theirs.wmCpu;
    }
  }
  setLayout("us");
  std::printf("\nright: nuv-mac-input %d/%d, xdotool %d/%d\n", oursRight, total, theirsRight, total);
  std::printf("left clean (nothing held, keymap as before): nuv-mac-input %d/%d, xdotool %d/%d\n", oursClean, total,
              theirsClean, total);
  std::printf("time: nuv-mac-input %.1f s, xdotool %.1f s, ratio %.2f\n", oursMs / 1000, theirsMs / 1000,
              oursMs / theirsMs);
  std::printf("keymap changes per text: nuv-mac-input %.2f, xdotool %.2f\n", double(oursChanges) / total,
              double(theirsChanges) / total);
  std::printf("window manager CPU (pid %d): nuv-mac-input %.2f s, xdotool %.2f s, ratio %.2f\n", wm, oursCpu, theirsCpu,
              theirsCpu > 0 ? oursCpu / theirsCpu : 0.0);
  std::printf("(\"chg\": keymap changes told to other clients; then the window manager's CPU)\n");
  std::printf("(\"!\" marks a typist that left something held or the keymap changed)\n");
  return 0;
}
