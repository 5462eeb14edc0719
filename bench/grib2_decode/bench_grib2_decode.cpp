// The 44-message GFS answer decoded by our decoder (from memory, and read from
// its file), beside eccodes' grib_get_data decoding and printing the same
// file as a whole process, and beside a memcpy of the same bytes. Wall time
// is compared, since eccodes' run is another process.

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "avrel/world/grib2.hpp"
#include "../support/verdict.hpp"

// Handed to posix_spawnp below, so the child tool runs with this process's environment.
extern char** environ;

namespace {

namespace grib2 = avrel::world::grib2;

const char* const FILE_PATH = AVREL_GFS44;

// A file that cannot be opened gives an empty string rather than an error, so main checks the
// decoded field count before any benchmark runs.
std::string read_file() {
  std::ifstream in(FILE_PATH, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The file is read on the first call and kept for the life of the process. main calls this before
// the benchmarks, so the disk read falls outside their timings.
const std::string& bytes() {
  static const std::string b = read_file();
  return b;
}

void BM_ours_from_memory(benchmark::State& state) {
  for (auto _ : state) {
    auto fields = grib2::decode(bytes());
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes().size()));
}

void BM_ours_from_file(benchmark::State& state) {
  for (auto _ : state) {
    // Goes past the copy kept by bytes(), so every iteration pays for opening and reading the file
    // as well as decoding it.
    const std::string b = read_file();
    auto fields = grib2::decode(b);
    benchmark::DoNotOptimize(fields);
  }
}

void BM_memcpy(benchmark::State& state) {
  std::vector<char> out(bytes().size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes().data(), bytes().size());
    // Makes the compiler treat the copied bytes as observed; without it the memcpy, whose result
    // is not read, could be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes().size()));
}

// grib_get_data FILE > /dev/null, start to exit.
bool run_grib_get_data() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output; its error stream is still inherited, so the
  // tool's complaints stay visible. The mode 0 has no effect because nothing is created.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // argv needs writable char pointers, which string literals do not give, so both arguments live
  // in local strings that outlast the spawn call.
  std::string tool = "grib_get_data", file = FILE_PATH;
  char* argv[] = {tool.data(), file.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "grib_get_data", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as a failure, as does a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_eccodes_grib_get_data(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_grib_get_data()) {
      state.SkipWithError("grib_get_data is not installed or failed");
      break;
    }
  }
}

BENCHMARK(BM_ours_from_memory)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ours_from_file)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The child's processor time is not charged to this process, so real time is the measure that
// includes its work.
BENCHMARK(BM_eccodes_grib_get_data)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Aggregates such as means and failed runs are left out, so a skipped eccodes run has no
      // entry and main prints no ratio for it.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // The adjusted time is per iteration in the run's own unit; 1500 in microseconds becomes
        // 1500 * 1e-6 = 0.0015 s. With repetitions the last one overwrites the earlier ones.
        real_[run.benchmark_name()] = run.GetAdjustedRealTime() * multiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> seconds(const std::string& prefix) const {
    for (const auto& [name, t] : real_) {
      // Matched by prefix because the library appends options to the name, as in
      // BM_memcpy/real_time.
      if (name.rfind(prefix, 0) == 0) return t;
    }
    return std::nullopt;
  }

 private:
  static double multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1.0;
    }
    return 1.0;
  }
  std::map<std::string, double> real_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto check = grib2::decode(bytes());
  if (!check || check->size() != 44) {
    std::fprintf(stderr, "%s does not decode to 44 fields\n", FILE_PATH);
    return 1;
  }
  std::size_t points = 0;
  for (const auto& f : *check) points += f.values.size();
  fmt::print("{}: {} bytes, {} messages, {} points\n", FILE_PATH, bytes().size(), check->size(), points);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto eccodes = reporter.seconds("BM_eccodes_grib_get_data");
  const auto copy = reporter.seconds("BM_memcpy");
  fmt::print("\nwall time per decode of the file (goal: ours below eccodes)\n");
  avrel::bench::Verdicts verdicts;
  for (const char* ours : {"BM_ours_from_memory", "BM_ours_from_file"}) {
    const auto t = reporter.seconds(ours);
    // A benchmark left out by a command-line filter has no time and gets no line.
    if (!t) continue;
    // Adding 3 steps over the "BM_" prefix.
    fmt::print("  {:<20} {:>10.1f} us", ours + 3, *t * 1e6);
    if (eccodes) fmt::print("   {:>8.5f} x eccodes — {}", *t / *eccodes, verdicts.judge(*t < *eccodes));
    if (copy) fmt::print("   {:>8.1f} x memcpy", *t / *copy);
    fmt::print("\n");
  }
  if (eccodes) fmt::print("  {:<20} {:>10.1f} us (whole process, printing to /dev/null)\n", "eccodes", *eccodes * 1e6);
  if (copy) fmt::print("  {:<20} {:>10.3f} us\n", "memcpy", *copy * 1e6);
  return verdicts.exit_code();
}
