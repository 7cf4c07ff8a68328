// How close the helper's waits come to their nominal length, on the simulated desktop's clock:
// "wait" 200 ms through the runner, the 20 ms button press of a click and the 8 ms pause after
// each typed character, 50 runs each. Target: 95th-percentile error under 2 ms on an idle machine.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "input/core/channel.h"
#include "input/core/helper.h"
#include "input/core/runner.h"
#include "input/core/state.h"
#include "input/synthesis/actions.h"
#include "platform/sim/sim.h"

namespace {

constexpr int RUNS = 50;

void report(const char* what, double nominalMs, std::vector<double> actualMs) {
  std::vector<double> error;
  for (double a : actualMs) error.push_back(a - nominalMs);
  std::sort(error.begin(), error.end());
  double median = error[error.size() / 2];
  double p95 = error[std::min(error.size() - 1, size_t(error.size() * 0.95))];
  std::printf("%-28s %8.1f %10.3f %10.3f %10.3f  %s\n", what, nominalMs, median, p95, error.back(),
              p95 < 2 ? "ok" : "ABOVE TARGET");
}

std::vector<double> waitRuns() {
  std::vector<double> out;
  const json args = {{"id", 1}, {"cmd", "wait"}, {"ms", 200}};
  for (int i = 0; i < RUNS; ++i) {
    double t0 = now();
    runAction(1, "wait", args, state.generation());
    out.push_back((now() - t0) * 1000);
  }
  return out;
}

std::vector<double> clickPressRuns() {
  std::vector<double> out;
  for (int i = 0; i < RUNS; ++i) {
    sim::clearEventLog();
    doClick({{"x", 10}, {"y", 10}}, state.generation());
    auto log = sim::eventLog();  // move, down, up
    out.push_back((log[2].t - log[1].t) * 1000);
  }
  return out;
}

std::vector<double> characterPauseRuns() {
  sim::clearEventLog();
  doType({{"text", std::string(RUNS + 1, 'x')}}, state.generation());
  auto log = sim::eventLog();  // down, up per character
  std::vector<double> out;
  for (int i = 0; i < RUNS; ++i) out.push_back((log[2 * i + 2].t - log[2 * i + 1].t) * 1000);
  return out;
}

}  // namespace

int main() {
  initHelper();
  outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::printf("wait accuracy over %d runs each: actual minus nominal, milliseconds\n", RUNS);
  std::printf("%-28s %8s %10s %10s %10s\n", "wait", "nominal", "median", "p95", "max");
  report("\"wait\" 200 (runner)", 200, waitRuns());
  report("click press", 20, clickPressRuns());
  report("pause after a character", 8, characterPauseRuns());
  std::printf("(the character pause includes the secure-input check before the next character)\n");
}
