// One frozen application never stalls the helper: it starts, answers ping and cancel, and dumps
// other applications at once while one is stopped; a dump reads only the elements it can list;
// availability follows the accessibility registry as it goes and comes.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "input/queries/queries.h"
#include "input_support.h"
#include "platform/atspi/atspi.h"

namespace {

using namespace input_desktop;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Lets a stopped process go on whatever way the test ends.
struct Stopped {
  int pid;
  explicit Stopped(int p) : pid(p) { ::kill(pid, SIGSTOP); }
  ~Stopped() { ::kill(pid, SIGCONT); }
};

TEST(AxFrozenApplication, TheHelperAnswersAtOnceAndReadsOtherApplicationsMeanwhile) {
  Fixture frozen({"--title", "Frozen", "--table", "2500", "--geometry", "400x300+100+100"});
  Fixture other({"--title", "Other", "--entry", "--geometry", "300x80+600+100"});
  const int frozenPid = frozen.shown.value("pid", 0), otherPid = other.shown.value("pid", 0);
  ASSERT_GT(frozenPid, 0);
  ASSERT_GT(otherPid, 0);
  {
    Stopped stop(frozenPid);
    const auto t0 = Clock::now();
    Helper helper;
    const double readyMs = msSince(t0);
    EXPECT_EQ(helper.ready.value("axTrusted", false), true) << helper.ready.dump();
    EXPECT_LT(readyMs, 1500) << "ready waited on the stopped application";

    const json dumpFrozen = {{"cmd", "ax_dump"}, {"pid", frozenPid}, {"maxNodes", 2000}};
    int64_t dumping = helper.send(dumpFrozen);
    std::vector<double> pings;
    for (int i = 0; i < 100; ++i) {
      if (helper.child().replyFor(dumping, std::chrono::milliseconds(0))) dumping = helper.send(dumpFrozen);
      const auto t = Clock::now();
      const json pong = helper.request({{"cmd", "ping"}});
      pings.push_back(msSince(t));
      EXPECT_EQ(pong.value("axTrusted", false), true) << pong.dump();
    }
    std::printf("ping during dumps of a stopped application: p50 %.2f ms, p99 %.2f ms, ready after %.0f ms\n",
                percentile(pings, 0.5), percentile(pings, 0.99), readyMs);
    EXPECT_LT(percentile(pings, 0.5), 150);
    const auto tc = Clock::now();
    EXPECT_EQ(helper.request({{"cmd", "cancel"}}).value("ok", false), true);
    EXPECT_LT(msSince(tc), 500);
    // Another application is read in full meanwhile.
    const json nodes = helper.request({{"cmd", "ax_dump"}, {"pid", otherPid}})["nodes"];
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const json& n) { return n.value("title", "") == "entry"; }))
        << nodes.dump();
    EXPECT_TRUE(helper.child().replyFor(dumping, 10s));
  }
  // Going on again, the application answers as before.
  Helper helper;
  json nodes;
  EXPECT_TRUE(eventually([&] {
    nodes = helper.request({{"cmd", "ax_dump"}, {"pid", frozenPid}, {"maxNodes", 50}})["nodes"];
    return nodes.size() == 50;
  }, 10s)) << nodes.dump();
}

// A dump reads the elements it lists and few more, however large the element it stops in.
TEST(AxDumpReads, OnlyTheElementsThatFitAreRead) {
  Fixture table({"--title", "Table", "--table", "2500", "--geometry", "400x300+100+100"});
  const int pid = table.shown.value("pid", 0);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return axDump(pid, 2000, 25).size() == 2000; }, 10s)) << "the table never showed";
  for (int64_t maxNodes : {12, 400, 2000}) {
    const uint64_t before = plat::atspi::axElementReads();
    const auto t0 = Clock::now();
    const json nodes = axDump(pid, maxNodes, 25);
    const double took = msSince(t0);
    const uint64_t reads = plat::atspi::axElementReads() - before;
    std::printf("ax_dump maxNodes %lld: %.1f ms, %llu element reads\n", (long long)maxNodes, took,
                (unsigned long long)reads);
    EXPECT_EQ(nodes.size(), size_t(maxNodes));
    EXPECT_LE(reads, uint64_t(maxNodes) + 4) << maxNodes;
  }
}

std::string a11yBus() {
  const std::string out = commandOutput(
      "dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress");
  const auto start = out.find_first_not_of(" \n");
  return start == std::string::npos ? "" : out.substr(start, out.find_last_not_of(" \n") - start + 1);
}

// Runs last in this file: the registry comes back, but applications that were on the bus before
// would have to register again.
TEST(AxAvailability, FollowsTheRegistryGoingAndComing) {
  Helper helper;
  ASSERT_EQ(helper.ready.value("axTrusted", false), true);
  const std::string bus = a11yBus();
  ASSERT_FALSE(bus.empty());
  // "   uint32 1234": the number is the last word.
  const std::string owner = commandOutput("dbus-send --bus='" + bus +
                                          "' --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                          "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.atspi.Registry");
  const auto end = owner.find_last_of("0123456789");
  ASSERT_NE(end, std::string::npos) << owner;
  const auto start = owner.find_last_not_of("0123456789", end);
  ASSERT_NE(start, std::string::npos) << owner;
  const int registry = std::stoi(owner.substr(start + 1, end - start));
  ASSERT_NE(commandOutput("cat /proc/" + std::to_string(registry) + "/comm").find("registr"), std::string::npos);
  auto trusted = [&] { return helper.request({{"cmd", "ping"}}).value("axTrusted", true); };
  ASSERT_EQ(::kill(registry, SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return !trusted(); }, 2s)) << "the registry's end went unnoticed";
  // Asking for it starts it again.
  std::system(("dbus-send --bus='" + bus +
               "' --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root "
               "org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1")
                  .c_str());
  EXPECT_TRUE(eventually(trusted, 2s)) << "the registry's return went unnoticed";
}

}  // namespace
