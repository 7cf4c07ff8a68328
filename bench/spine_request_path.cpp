// The request path in process: parse, route and serialise a "ping", and a "wait" of 0 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "input/core/channel.h"
#include "input/core/dispatch.h"
#include "input/core/helper.h"
#include "input/core/runner.h"
#include "input/core/state.h"

namespace {

void setUp() {
  static bool once = [] {
    initHelper();
    outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return true;
  }();
  (void)once;
}

void BM_PingHandle(benchmark::State& s) {
  setUp();
  const std::string line = R"({"id":12345,"cmd":"ping"})";
  for (auto _ : s) handle(line);
}
BENCHMARK(BM_PingHandle);

// The dispatcher queues actions; this runs the same parse and the runner on this thread.
void BM_WaitZero(benchmark::State& s) {
  setUp();
  const std::string line = R"({"id":12345,"cmd":"wait","ms":0})";
  for (auto _ : s) {
    json req = json::parse(line);
    runAction(req["id"].get<int64_t>(), req["cmd"].get<std::string>(), req, state.generation());
  }
}
BENCHMARK(BM_WaitZero);

void BM_SerialiseReply(benchmark::State& s) {
  json m = {{"id", 12345}, {"ok", true}, {"ms", 0}};
  std::string line;
  for (auto _ : s) {
    serializeMessage(m, &line);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_SerialiseReply);

}  // namespace

BENCHMARK_MAIN();
