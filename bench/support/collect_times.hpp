#pragma once
// The console reporter, keeping each benchmark's time per iteration (in its
// own unit) by function name, so that a benchmark program can print its
// figure beside its peer and its goal once the runs are done.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace avrel::bench {

class CollectTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (!run.error_occurred) {
        real[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();  // the measuring thread only
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real;
  std::map<std::string, double> cpu;
};

// Reads Google Benchmark's command line, runs the benchmarks it names through
// `reporter` and shuts the library down; false, having run nothing, when the
// command line holds arguments the library does not know.
inline bool run_benchmarks(int argc, char** argv, CollectTimes& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace avrel::bench
