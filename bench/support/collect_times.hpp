#pragma once
// The console reporter, keeping each benchmark's time per iteration (in its
// own unit) by function name, so that a benchmark program can print its
// figure beside its peer and its goal once the runs are done, and its counters.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace avrel::bench {

class CollectTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      // With --benchmark_repetitions the median of the repetitions stands for
      // the benchmark (a loaded machine scatters single runs); else its one run.
      const std::string& name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !from_median.contains(name))) {
        real[name] = run.GetAdjustedRealTime();
        cpu[name] = run.GetAdjustedCPUTime();  // the measuring thread only
        for (const auto& [counter, value] : run.counters) counters[name][counter] = value.value;
        if (median) from_median.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real;
  std::map<std::string, double> cpu;
  // Each benchmark's counters (state.counters) from the same run.
  std::map<std::string, std::map<std::string, double>> counters;
  // One counter of one benchmark, or none when the benchmark did not run or set no such counter.
  std::optional<double> counter(const std::string& name, const std::string& which) const {
    const auto run = counters.find(name);
    if (run == counters.end()) return std::nullopt;
    const auto value = run->second.find(which);
    if (value == run->second.end()) return std::nullopt;
    return value->second;
  }

 private:
  std::set<std::string> from_median;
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
