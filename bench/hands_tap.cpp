// The watcher's tap callback on the events it lets pass at once (the helper's own, a type it
// does not watch, any event while disarmed), beside a bare out-of-line function call, in one
// run. Target: under 100 ns per event.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "input/core/helper.h"
#include "input/core/watcher.h"

namespace {

// Keeps the CPU time of every benchmark by name (nanoseconds, the unit they are registered
// with), and prints as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) nanoseconds[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

[[gnu::noinline]] plat::Event* bareCall(void*, uint32_t, plat::Event* event, void*) {
  benchmark::ClobberMemory();
  return event;
}

plat::Event* makeEvent(uint32_t type, int64_t tag) {
  plat::Event* e = plat::eventCreateMouse(nullptr, type, {1, 1}, 0);
  plat::eventSetIntegerValueField(e, plat::kFieldEventSourceUserData, tag);
  return e;
}

struct Case {
  const char* name;
  uint32_t type;
  int64_t tag;
};
const Case CASES[] = {
    {"own tagged mouse move", plat::kEventMouseMoved, NUV_EVENT_TAG},
    {"unwatched mouse up", plat::kEventLeftMouseUp, 0},
    {"user scroll while disarmed", plat::kEventScrollWheel, 0},
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  initHelper();
  watcher.disarm();
  plat::Event* baseline = makeEvent(plat::kEventMouseMoved, 0);
  benchmark::RegisterBenchmark("bare function call", [baseline](benchmark::State& s) {
    auto* volatile fn = &bareCall;
    for (auto _ : s) benchmark::DoNotOptimize(fn(nullptr, plat::kEventMouseMoved, baseline, nullptr));
  })->Unit(benchmark::kNanosecond);
  for (auto& c : CASES) {
    plat::Event* e = makeEvent(c.type, c.tag);
    benchmark::RegisterBenchmark((std::string("tap callback: ") + c.name).c_str(), [e, c](benchmark::State& s) {
      auto* volatile fn = &watchTapCallback;
      for (auto _ : s) benchmark::DoNotOptimize(fn(nullptr, c.type, e, nullptr));
    })->Unit(benchmark::kNanosecond);
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  double bare = collector.nanoseconds["bare function call"];
  std::printf("\ntap callback per event, beside a bare function call (target: under 100 ns)\n");
  std::printf("%-32s %10s %12s  %s\n", "event", "ns", "x bare call", "");
  for (auto& c : CASES) {
    auto it = collector.nanoseconds.find(std::string("tap callback: ") + c.name);
    if (it == collector.nanoseconds.end()) continue;
    double ns = it->second;
    std::printf("%-32s %10.1f %12.1f  %s\n", c.name, ns, bare > 0 ? ns / bare : 0.0,
                ns < 100 ? "ok" : "ABOVE TARGET");
  }
  benchmark::Shutdown();
}
