// Conversion throughput of nuv-audio-tap against a memcpy of the same output bytes, measured side by
// side in one run, for 10 ms and 100 ms buffers of the layouts the capture service delivers.
// Targets at 10 ms: interleaved stereo at least 0.8 x memcpy, planar stereo 0.5 x, mono 0.4 x.
// Interleaved stereo is already what the helper writes, so it is passed on without a copy: its
// figure is the fixed cost of a conversion (the media calls) against copying the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "audio/tap.h"
#include "platform/sim/audio_sim.h"

using nlohmann::json;

namespace {

struct Layout {
  const char* name;
  json keys;
  double target;
};

const Layout LAYOUTS[] = {
    {"interleaved stereo", {{"interleaved", true}}, 0.8},
    {"planar stereo", json::object(), 0.5},
    {"planar mono", {{"channels", 1}}, 0.4},
    {"interleaved mono", {{"interleaved", true}, {"channels", 1}}, 0.4},
    {"interleaved 6 channels", {{"interleaved", true}, {"channels", 6}}, 0.0},
};
const long FRAMES[] = {480, 4800};

// Keeps the median CPU time (in ns) of every benchmark by name (the machine is shared: medians of CPU time
// are steadier than single wall-clock runs), and prints as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
        seconds[r.run_name.function_name] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// The media calls a conversion makes, without the conversion: what the platform itself costs.
bool mediaCalls(plat::CMSampleBuffer* buffer) {
  auto* asbd = plat::audioFormatDescriptionGetStreamBasicDescription(plat::sampleBufferGetFormatDescription(buffer));
  alignas(plat::AudioBufferList) std::byte space[plat::audioBufferListSize(8)];
  plat::CMBlockBuffer* block = nullptr;
  bool ok = asbd && plat::sampleBufferGetNumSamples(buffer) > 0 &&
            plat::sampleBufferGetAudioBufferListWithRetainedBlockBuffer(
                buffer, nullptr, reinterpret_cast<plat::AudioBufferList*>(space), sizeof space, 0, &block) == 0;
  plat::blockBufferRelease(block);
  return ok;
}

std::string caseName(const char* kind, const Layout& layout, long frames) {
  return std::string(kind) + "/" + layout.name + "/" + std::to_string(frames / 48) + "ms";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (auto& layout : LAYOUTS)
    for (long frames : FRAMES) {
      json keys = layout.keys;
      keys["frames"] = frames;
      std::shared_ptr<plat::CMSampleBuffer> buffer = sim::makeSampleBuffer(keys, 0);
      size_t bytes = size_t(frames) * tap::CHANNELS * sizeof(float);
      // The memcpy baseline runs right before its conversion so both see the same machine load.
      auto repeat = [](benchmark::internal::Benchmark* b) { b->Repetitions(5)->ReportAggregatesOnly(true); };
      repeat(benchmark::RegisterBenchmark(caseName("memcpy", layout, frames).c_str(), [bytes](benchmark::State& state) {
        std::vector<char> from(bytes, 1), to(bytes);
        for (auto _ : state) {
          std::memcpy(to.data(), from.data(), bytes);
          benchmark::DoNotOptimize(to.data());
          benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
      }));
      repeat(benchmark::RegisterBenchmark(caseName("convert", layout, frames).c_str(), [buffer, bytes](benchmark::State& state) {
        tap::Samples samples;  // reused, as the sink does
        for (auto _ : state) {
          benchmark::DoNotOptimize(tap::interleavedFloat32(buffer.get(), samples));
          benchmark::DoNotOptimize(samples.data());
          benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
      }));
      repeat(benchmark::RegisterBenchmark(caseName("media calls", layout, frames).c_str(), [buffer](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(mediaCalls(buffer.get()));
      }));
    }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf("\nconversion throughput relative to memcpy of the same output bytes (higher is better);\n"
              "the last column leaves out the simulated media calls every conversion makes\n");
  std::printf("%-24s %6s %9s %7s %-13s %10s %9s\n", "layout", "buffer", "x memcpy", "target", "", "media ns",
              "x w/o them");
  for (auto& layout : LAYOUTS)
    for (long frames : FRAMES) {
      double m = collector.seconds[caseName("memcpy", layout, frames)];
      double c = collector.seconds[caseName("convert", layout, frames)];
      double calls = collector.seconds[caseName("media calls", layout, frames)];
      if (m <= 0 || c <= 0) continue;
      double ratio = m / c;
      // The targets are for the service's usual 10 ms buffers; 100 ms ones are shown for comparison.
      double goal = frames == 480 ? layout.target : 0;
      std::string target = goal ? std::to_string(goal).substr(0, 3) + "x" : "-";
      const char* verdict = goal == 0 ? "" : ratio >= goal ? "ok" : "BELOW TARGET";
      std::printf("%-24s %4ldms %9.2f %7s %-13s %10.1f %9.2f\n", layout.name, frames / 48, ratio, target.c_str(), verdict,
                  calls, c > calls ? m / (c - calls) : 0.0);
    }
  benchmark::Shutdown();
}
