// A cached airspace list of 300 volumes × 2,000 boundary points (about 10 MB)
// read through `read_volumes`, and through the world cache's load of the same
// entry file, beside nlohmann-json's DOM parse of the same bytes.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/world/records.hpp"
#include "avrel/world/world_cache.hpp"
#include "../support/verdict.hpp"

namespace {

namespace json = avrel::common::json;
namespace world = avrel::world;

// The seed is fixed, so each call builds the same list. `document()` and `BM_cache_read_airspace`
// call it separately and still measure equal content.
std::vector<world::Volume> volumes() {
  std::vector<world::Volume> out;
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    // The shift by 11 leaves 53 bits, which a double holds exactly, and the divisor is 2^53, so
    // the result lies in [0, 1).
    return static_cast<double>((z ^ (z >> 31U)) >> 11U) / 9007199254740992.0;
  };
  for (int v = 0; v < 300; ++v) {
    world::Volume vol;
    vol.name = fmt::format("BUENOS AIRES TMA {}", v);
    vol.kind = static_cast<std::uint8_t>(v % 8);
    // Volumes 0, 3, 6 and so on keep the default class, so the readers meet both forms. Volume 7
    // is given class 0, which is a class that was set.
    if (v % 3 != 0) vol.icao_class = static_cast<std::uint8_t>(v % 7);
    vol.lower = {static_cast<std::int64_t>(v * 100), 1, 1};
    vol.upper = {195, 6, 2};
    // Three decimals (about 100 m), as a trimmed boundary keeps them: about 10 MB in all.
    auto coordinate = [&](double whole) { return std::round((whole - next()) * 1000.0) / 1000.0; };
    for (int p = 0; p < 2000; ++p) vol.boundary.push_back({coordinate(-34.0), coordinate(-58.0)});
    out.push_back(std::move(vol));
  }
  return out;
}

const std::string& document() {
  // Built on the first call and kept until exit. `main` makes that call before the benchmarks run,
  // so generating and writing the text is never timed.
  static const std::string text = [] {
    json::Writer w;
    world::write_volumes(w, volumes());
    return w.take();
  }();
  return text;
}

void BM_read_volumes(benchmark::State& st) {
  const std::string& doc = document();
  for (auto _ : st) {
    // A new reader for each pass starts again at the head of the text; making it, and destroying
    // the result, count towards the time.
    json::Reader r(doc);
    auto got = world::read_volumes(r);
    benchmark::DoNotOptimize(got);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(doc.size()));
}

// The process id keeps simultaneous runs in separate directories. The destructor uses the
// `error_code` overload, so a failed removal does not throw.
struct CacheDir {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("avrel-bench-airspace-" + std::to_string(::getpid()));
  ~CacheDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_cache_read_airspace(benchmark::State& st) {
  // Declared before the cache, so it is destroyed after it and the directory outlives the cache
  // object.
  CacheDir dir;
  avrel::common::cache::WorldCache cache(dir.root);
  const auto list = volumes();
  if (!world::world_cache::write_airspace(cache, "bench", list, 1)) {
    st.SkipWithError("the cache entry could not be written");
    return;
  }
  // The rate is based on the entry file's own size, which need not equal that of `document()`.
  const auto size = std::filesystem::file_size(cache.namespaced_entry_path("airspace", "bench"));
  for (auto _ : st) {
    auto got = world::world_cache::read_airspace(cache, "bench");
    benchmark::DoNotOptimize(got);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(size));
}

void BM_nlohmann_dom(benchmark::State& st) {
  const std::string& doc = document();
  for (auto _ : st) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(doc.size()));
}

BENCHMARK(BM_read_volumes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cache_read_airspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_dom)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Aggregates and failed runs are left out. With repetitions the last one replaces the
      // earlier ones under the same name. The times are per iteration in the benchmark's unit; all
      // three register milliseconds, so the ratios have no unit.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> cpu(const std::string& name) const {
    auto it = cpu_.find(name);
    return it == cpu_.end() ? std::nullopt : std::optional<double>(it->second);
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  json::Reader check(document());
  // Checked once before timing, because the benchmark loops never look at whether their reads
  // succeeded.
  auto list = world::read_volumes(check);
  if (!list || list->size() != 300) {
    std::fprintf(stderr, "the airspace list does not read back\n");
    return 1;
  }
  fmt::print("airspace list: {} bytes, {} volumes of {} points\n", document().size(), list->size(),
             list->front().boundary.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto theirs = reporter.cpu("BM_nlohmann_dom");
  fmt::print("\nours / nlohmann DOM (CPU time; at most 1 meets the goal)\n");
  avrel::bench::Verdicts verdicts;
  for (const char* ours : {"BM_read_volumes", "BM_cache_read_airspace"}) {
    const auto t = reporter.cpu(ours);
    // A benchmark that was filtered out or failed has no time, so its line and verdict are
    // skipped. `ours + 3` drops the `BM_` prefix. For example, 12 ms against 40 ms prints 0.300
    // and passes `true` to the judge.
    if (t && theirs) fmt::print("  {:<24} {:.3f} — {}\n", ours + 3, *t / *theirs, verdicts.judge(*t <= *theirs));
  }
  return verdicts.exit_code();
}
