// The AT-SPI thread and the focus tracker, against a real GTK window on the desktop session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/atspi/atspi.h"
#include "support/child.h"

namespace {

using namespace std::chrono_literals;
using namespace plat;
using namespace plat::atspi;
using testing_support::Child;

struct Seen {
  std::string name;
  int pid = 0;
  AtspiRole role = ATSPI_ROLE_INVALID;
};

// What the tracker holds now, read on the AT-SPI thread.
std::optional<Seen> focusedNow() {
  AXElement element = atspiFocused();
  if (!element) return std::nullopt;
  auto seen = std::make_shared<Seen>();
  bool done = atspiRun([element, seen] {
    AtspiAccessible* a = atspiAccessible(element);
    if (gchar* name = atspi_accessible_get_name(a, nullptr)) {
      seen->name = name;
      g_free(name);
    }
    seen->pid = int(atspi_accessible_get_process_id(a, nullptr));
    seen->role = atspi_accessible_get_role(a, nullptr);
  }, 2.0);
  if (!done) return std::nullopt;
  return *seen;
}

// Polls the tracker until it names `field` (focus events arrive asynchronously).
std::optional<Seen> waitForFocus(const std::string& field) {
  std::optional<Seen> seen;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = focusedNow();
    if (seen && seen->name == field) return seen;
    std::this_thread::sleep_for(50ms);
  }
  return seen;
}

TEST(AtspiFocus, ReportsTheFocusedFieldOfAWindowAndFollowsItsChanges) {
  Child fixture(testing_support::binPath("nuv-gtk-fixture"),
                {"--title", "Focus", "--entry", "--password", "--text", "--focus", "password"});
  auto shown = fixture.readJson(15s);
  ASSERT_TRUE(shown && shown->contains("pid")) << fixture.stderrText();
  ASSERT_TRUE(atspiAvailable());

  // Focused before the tracker started: found by looking, not from an event.
  auto seen = waitForFocus("password");
  ASSERT_TRUE(seen) << "nothing focused";
  EXPECT_EQ(seen->name, "password");
  EXPECT_EQ(seen->pid, (*shown)["pid"].get<int>());
  EXPECT_EQ(seen->role, ATSPI_ROLE_PASSWORD_TEXT);

  // Changes arrive as focus events; the window itself agrees on where the focus went.
  for (auto [keys, field, role] : {std::tuple<std::string, std::string, AtspiRole>{"shift+Tab", "entry", ATSPI_ROLE_TEXT},
                                   {"Tab Tab", "text", ATSPI_ROLE_TEXT}}) {
    ASSERT_EQ(std::system(("xdotool key --delay 50 " + keys).c_str()), 0);
    seen = waitForFocus(field);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, field) << "after " << keys;
    EXPECT_EQ(seen->role, role);
    fixture.write("dump\n");
    auto dump = fixture.readJson(5s);
    ASSERT_TRUE(dump);
    EXPECT_EQ((*dump)["focus"], field);
  }

  // The window closes: what the tracker still holds answers for no process any more.
  fixture.closeStdin();
  fixture.wait(5s);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((seen = focusedNow()) && seen->pid == (*shown)["pid"].get<int>() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(seen && seen->pid == (*shown)["pid"].get<int>())
      << "the closed window's field is still reported focused";
}

TEST(AtspiThread, CallersWaitOnlyTheirOwnTimeOutAndWorkStaysInOrderUnlessAbandoned) {
  ASSERT_TRUE(atspiAvailable());
  ASSERT_TRUE(atspiRun([] {}, 30.0));  // the thread is idle: the next work starts at once
  auto order = std::make_shared<std::vector<int>>();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(atspiRun([order] {
    std::this_thread::sleep_for(600ms);
    order->push_back(1);
  }, 0.1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms) << "the caller waited for slow work";
  // Work whose caller gave up before it could start is never run.
  EXPECT_FALSE(atspiRun([order] { order->push_back(9); }, 0.1));
  // Work queued behind it runs after it; a call from the AT-SPI thread itself runs at once.
  bool nested = false;
  EXPECT_TRUE(atspiRun([order, &nested] {
    order->push_back(2);
    nested = atspiRun([order] { order->push_back(3); }, 0.1) && onAtspiThread();
  }, 5.0));
  EXPECT_TRUE(nested);
  EXPECT_EQ(*order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
