// The helper's host killed at a random moment of an action that holds input: both of the helper's
// pipes close at once, its reader meets the end of input while a reply fails to go out. Once the
// helper has exited, the X server (asked directly, not through any helper) must hold no key, no
// button and no modifier, and its keyboard map and auto-repeat must be as they were.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "input_support.h"
#include "settled_desktop.h"

namespace {

using namespace input_desktop;

// The keyboard map and the auto-repeat settings, as the server has them now.
struct Keyboard {
  int first = 0, per = 0;
  std::vector<KeySym> syms;
  std::string repeats;  // 32 bytes of per-key bits, then the global mode

  static Keyboard now() {
    Display* d = testDisplay();
    Keyboard k;
    int last = 0;
    XDisplayKeycodes(d, &k.first, &last);
    KeySym* s = XGetKeyboardMapping(d, KeyCode(k.first), last - k.first + 1, &k.per);
    if (s) {
      k.syms.assign(s, s + (last - k.first + 1) * k.per);
      XFree(s);
    }
    XKeyboardState st{};
    XGetKeyboardControl(d, &st);
    k.repeats.assign(st.auto_repeats, st.auto_repeats + 32);
    k.repeats += char(st.global_auto_repeat);
    return k;
  }

  // What differs from `before`, one phrase per key; empty when nothing does.
  std::string changesSince(const Keyboard& before) const {
    std::string out;
    if (per != before.per || syms.size() != before.syms.size()) return " the map's shape";
    for (size_t i = 0; i < syms.size(); ++i)
      if (syms[i] != before.syms[i]) {
        char b[64];
        std::snprintf(b, sizeof b, " key %d level %d maps 0x%lx (was 0x%lx)", first + int(i) / per, int(i) % per,
                      syms[i], before.syms[i]);
        out += b;
      }
    for (int kc = 0; kc < 256; ++kc) {
      const bool was = before.repeats[size_t(kc / 8)] & (1 << (kc % 8)), is = repeats[size_t(kc / 8)] & (1 << (kc % 8));
      if (was != is) out += " repeat " + std::string(is ? "on" : "off") + " for key " + std::to_string(kc);
    }
    if (repeats[32] != before.repeats[32]) out += " global repeat " + std::to_string(int(repeats[32]));
    return out;
  }
};

struct Scenario {
  const char* name;
  std::vector<json> requests;
  double spanMs;  // the host is killed at a moment drawn evenly from [0, spanMs] after sending
};

// The exit status of a process that became ours when its parent died, or nothing if it is still
// running after `limit` (it is then killed).
std::optional<int> reapOrphan(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0) return std::nullopt;  // not ours: the test could not adopt it
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

TEST(X11HostKilled, NothingStaysHeldWhateverMomentTheHostDies) {
  // The helper outlives its killed host for a moment: it becomes this process's child, so its
  // end can be waited for and its exit status read.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("NUV_TEST_SEED")) seed = unsigned(std::strtoul(s, nullptr, 10));
  std::printf("seed %u (NUV_TEST_SEED=%u repeats this run)\n", seed, seed);
  std::mt19937 random(seed);

  // Typing lands in a plain window; the guard lets text into an application without an
  // accessibility tree.
  Fixture target({"--geometry", "700x300+60+120"}, "nuv-xlib-fixture");
  ASSERT_TRUE(target.shown.contains("window"));
  const auto [ox, oy] = target.origin();
  const Keyboard before = Keyboard::now();
  ASSERT_FALSE(before.syms.empty());
  ASSERT_EQ(heldNow(), "");

  // Letters of the layout and characters it lacks, so that scratch keys are mapped while typing.
  std::string text;
  for (int i = 0; i < 6; ++i) text += "Typing ΩЖ€ ñ and ßœ, 12 — ";
  // How long the text takes here: the host may die anywhere in it.
  double typeMs = 0;
  {
    Helper h;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(h.request({{"cmd", "type"}, {"text", text}}, 60s).value("ok", false), true);
    typeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    h.child().closeStdin();
    ASSERT_EQ(h.child().wait(10s), 0);
  }
  ASSERT_EQ(Keyboard::now().changesSince(before), "");

  const std::vector<Scenario> scenarios = {
      {"key_down",
       {{{"cmd", "key_down"}, {"key", "shift"}}, {{"cmd", "key_down"}, {"key", "a"}}, {{"cmd", "key_down"}, {"key", "f5"}}},
       150},
      {"drag",
       {{{"cmd", "drag"}, {"from", {ox + 40, oy + 40}}, {"to", {ox + 600, oy + 250}}, {"durationMs", 600},
         {"modifiers", {"alt"}}}},
       800},
      {"type", {{{"cmd", "type"}, {"text", text}}}, typeMs + 300},
      {"hold", {{{"cmd", "hold"}, {"key", "shift"}, {"ms", 800}}, {{"cmd", "hold"}, {"key", "b"}, {"ms", 600}}}, 1500},
  };

  constexpr int TRIALS = 32;
  std::map<std::string, int> failed;
  int failures = 0;
  for (int trial = 0; trial < TRIALS; ++trial) {
    const Scenario& sc = scenarios[size_t(trial) % scenarios.size()];
    const double at = std::uniform_real_distribution<double>(0, sc.spanMs)(random);
    SCOPED_TRACE(std::string(sc.name) + ", killed after " + std::to_string(int(at)) + " ms");

    Child host(testing_support::binPath("nuv-host-fixture"), {testing_support::binPath("nuv-mac-input")},
               {{"NUV_PLATFORM", "x11"}});
    const json started = host.readJson(10s).value_or(json());
    ASSERT_TRUE(started.contains("pid")) << started.dump();
    const pid_t helper = started["pid"].get<pid_t>();
    ASSERT_TRUE(host.eventNamed("ready", 10s)) << host.stderrText();
    int id = 0;
    for (json r : sc.requests) {
      r["id"] = ++id;
      host.send(r);
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(at));
    kill(host.pid(), SIGKILL);
    host.wait(5s);

    // Restoring the keymap waits up to 2 s for the focused client: a few seconds in all.
    const auto status = reapOrphan(helper, 6s);
    std::string fault;
    if (!status)
      fault = " the helper did not exit";
    else if (*status != 0)
      fault = " exit status " + std::to_string(*status);
    const std::string held = heldNow(), changed = Keyboard::now().changesSince(before);
    if (!held.empty()) fault += " held:" + held;
    if (!changed.empty()) fault += " keyboard:" + changed;
    std::printf("trial %2d %-8s killed after %4d ms: %s\n", trial, sc.name, int(at), fault.empty() ? "clean" : fault.c_str());
    std::fflush(stdout);
    if (fault.empty()) continue;
    ++failures;
    ++failed[sc.name];
    ADD_FAILURE() << fault << "\nhelper's standard error: " << host.stderrText();
    // The next helper's start-up lets go of what a killed run left down and puts its keys back.
    Helper tidy;
    tidy.child().closeStdin();
    tidy.child().wait(10s);
    eventually([&] { return heldNow().empty() && Keyboard::now().changesSince(before).empty(); });
  }
  std::printf("%d of %d trials left input held or the keyboard changed (seed %u)", failures, TRIALS, seed);
  for (auto& [name, n] : failed) std::printf("; %s %d", name.c_str(), n);
  std::printf("\n");
}

}  // namespace
