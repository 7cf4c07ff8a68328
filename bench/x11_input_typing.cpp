// Typing against xdotool on a real X server, side by side: the same strings under the same
// layouts into the same GTK entry. For each: whether the field ends up holding exactly the text,
// how long until it does (for a wrong result, until the typist was done), whether anything is left held or the
// keymap changed, how many keyboard-map changes other clients were told of, and how much CPU the
// window manager spent meanwhile (it grabs its key bindings again on each change). Then a browser
// row: characters per second into Chromium's text input, where the password guard asks the page's
// tree before typing, beside xdotool on the same text. Starts its own desktop session when run
// outside one.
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

// The window's title as its client sets it (_NET_WM_NAME), empty when it has none.
std::string windowTitle(Window w) {
  Display* d = testDisplay();
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 4096, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success && data)
    title.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return title;
}

// Chromium at its default flags on a page whose one text input tells what it holds in the title.
// Each typist types the same text into the emptied input; the time runs until the title holds
// all of it. Prints both rates and their ratio.
void browserRow(Helper& helper) {
  char profile[] = "/tmp/nuv-bench-chromium-XXXXXX";
  if (!mkdtemp(profile)) return;
  const std::string page =
      "data:text/html;charset=utf-8,<title>v:</title><input autofocus oninput=\"document.title='v:'+this.value\">";
  Child browser("/usr/bin/chromium", {"--no-sandbox", "--no-first-run", "--password-store=basic",
                                      std::string("--user-data-dir=") + profile, "--window-position=40,200",
                                      "--window-size=800,300", page});
  const std::string id = commandOutput("xdotool search --sync --onlyvisible --name '^v:' 2>/dev/null | head -n 1");
  const Window window = std::strtoul(id.c_str(), nullptr, 10);
  auto titleIs = [&](const std::string& text, std::chrono::milliseconds limit) {
    return eventually([&] { return windowTitle(window).rfind("v:" + text + " ", 0) == 0; }, limit);
  };
  std::system(("xdotool windowactivate --sync " + id + " >/dev/null 2>&1").c_str());
  // The table's typists may leave Caps Lock locked, which xdotool would type through.
  XkbLockModifiers(testDisplay(), XkbUseCoreKbd, LockMask, 0);
  XSync(testDisplay(), False);
  const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789 (hello world).";
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;  // code points
  auto run = [&](const std::function<void()>& type) {
    std::system("xdotool key ctrl+a BackSpace >/dev/null 2>&1");
    if (!titleIs("", 5s)) return -1.0;
    const auto t0 = Clock::now();
    type();
    if (!titleIs(text, 5s)) return -1.0;
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto ours = [&] { helper.request({{"cmd", "type"}, {"text", text}}); };
  auto theirs = [&] { std::system(("xdotool type -- " + shellQuoted(text) + " >/dev/null 2>&1").c_str()); };
  run(ours);  // the first contact wakes the page's tree
  constexpr int ROUNDS = 3;
  double oursS = 0, theirsS = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    const double a = run(ours), b = run(theirs);
    if (a < 0 || b < 0) {
      std::printf("\nbrowser (Chromium text input): the text did not arrive (%s): \"%s\"\n", a < 0 ? "nuv-mac-input" : "xdotool",
                  windowTitle(window).c_str());
      return;
    }
    oursS += a, theirsS += b;
  }
  const double oursRate = ROUNDS * characters / oursS, theirsRate = ROUNDS * characters / theirsS;
  std::printf("\nbrowser (Chromium text input, %zu characters, %d rounds): nuv-mac-input %.0f chars/s, xdotool %.0f "
              "chars/s, ratio %.2f\n",
              characters, ROUNDS, oursRate, theirsRate, oursRate / theirsRate);
  std::system((std::string("rm -rf ") + profile).c_str());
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
  windowManagerSettled();
  browserRow(helper);
  return 0;
}
