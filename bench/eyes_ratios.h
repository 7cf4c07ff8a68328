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
    for (auto& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        std::string name = r.benchmark_name();
        name = name.substr(0, name.find("/iterations:"));  // fixed iteration counts decorate the name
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
