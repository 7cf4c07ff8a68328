// Runs the registered benchmarks and keeps each one's time per iteration, so a program can
// print ratios of runs measured side by side in the same process.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace eyes {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // CPU time suits single-threaded work on a machine shared with other jobs; work done in
  // child processes needs wall time.
  explicit RatioReporter(bool cpuTime) : cpuTime_(cpuTime) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto& r : runs) {
      // With repetitions, the median of the rounds (reported after them) is the figure kept.
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type != Run::RT_Iteration && !median) || r.error_occurred) continue;
      std::string name = r.run_name.str();
      // Fixed iteration and repetition counts decorate the name.
      for (const char* part : {"/iterations:", "/repeats:"})
        if (size_t at = name.find(part); at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
      double t = cpuTime_ ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      seconds[name] = t / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  // Seconds per iteration, or 0 when the run did not happen.
  double at(const std::string& name) const {
    auto it = seconds.find(name);
    return it == seconds.end() ? 0 : it->second;
  }
  void ratio(const std::string& label, const std::string& a, const std::string& b, const char* target = "") const {
    double x = at(a), y = at(b);
    if (x > 0 && y > 0)
      std::printf("  %-58s %7.2f  %s\n", label.c_str(), x / y, target);
    else
      std::printf("  %-58s (not measured)\n", label.c_str());
  }
  std::map<std::string, double> seconds;

 private:
  bool cpuTime_;
};

inline RatioReporter run(int argc, char** argv, bool cpuTime) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(cpuTime);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (same run, %s time):\n", cpuTime ? "CPU" : "wall");
  return reporter;
}

}  // namespace eyes
