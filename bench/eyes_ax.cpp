// "ax_dump" of 2000 nodes from the simulated desktop: 10 windows, each with 20 groups of 10 leaves.
#include "eyes_ratios.h"
#include "input/queries/queries.h"
#include "platform/sim/sim.h"

namespace {

// Gives process 5 a tree of 10 windows, 200 groups and 2000 leaves, 2210 elements in all, so even
// the larger dump stops at its node limit and not at the end of the tree.
void loadTree() {
  nlohmann::json windows = nlohmann::json::array();
  for (int w = 0; w < 10; ++w) {
    nlohmann::json groups = nlohmann::json::array();
    for (int g = 0; g < 20; ++g) {
      nlohmann::json leaves = nlohmann::json::array();
      for (int l = 0; l < 10; ++l)
        leaves.push_back({{"AXRole", "AXButton"}, {"AXTitle", "Button " + std::to_string(l)}, {"AXEnabled", true},
                          {"AXPosition", {l * 20, g * 20}}, {"AXSize", {18, 18}}, {"AXValue", l}});
      groups.push_back({{"AXRole", "AXGroup"}, {"AXDescription", "group"}, {"AXChildren", leaves}});
    }
    windows.push_back({{"AXRole", "AXWindow"}, {"AXTitle", "Window " + std::to_string(w)}, {"AXChildren", groups}});
  }
  std::string error;
  sim::loadDescription({{"apps", {{{"pid", 5}, {"ax", windows}}}}}, &error);
}

// The tree is loaded before the timed loop. The "nodes" counter shows how many nodes the last dump
// returned, a check that the limit was reached.
void dump(benchmark::State& s, int64_t maxNodes) {
  loadTree();
  size_t n = 0;
  for (auto _ : s) n = axDump(5, maxNodes, 60).size();
  s.counters["nodes"] = double(n);
}

// The dump is taken once outside the loop, so only turning it into text is timed.
void serialise(benchmark::State& s) {
  loadTree();
  nlohmann::json nodes = axDump(5, 2000, 60);
  for (auto _ : s) benchmark::DoNotOptimize(nodes.dump());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ax_dump 2000 nodes", dump, 2000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ax_dump 400 nodes", dump, 400)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reply line of 2000 nodes", serialise)->Unit(benchmark::kMillisecond);
  // Ratios use CPU time. The names given to them must equal the registered ones, or the line reads
  // "not measured".
  auto r = eyes::run(argc, argv, true);
  r.ratio("2000 nodes / 400 nodes (linear would be 5)", "ax_dump 2000 nodes", "ax_dump 400 nodes");
  r.ratio("2000-node dump / its reply line", "ax_dump 2000 nodes", "reply line of 2000 nodes");
  return 0;
}
