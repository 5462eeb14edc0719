// METAR reports decoded per second over the real corpus (realdata/metar/metar.txt),
// beside the metar-taf-parser oracle (node, tests/navdata/metar-oracle) timed as
// a whole process over the same file in the same run. The real-data folder comes
// from AVREL_REALDATA, else ../shared/realdata beside the source tree.

#include <avrel/navdata/metar.hpp>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset, so the built-in folder is used instead of an
// empty path.
fs::path source_dir() {
  const char* source = std::getenv("AVREL_SOURCE_DIR");
  return fs::path(source != nullptr && *source != '\0' ? source : AVREL_DEFAULT_SOURCE_DIR);
}

std::optional<fs::path> corpus_path() {
  fs::path base;
  if (const char* env = std::getenv("AVREL_REALDATA"); env != nullptr && *env != '\0') {
    base = env;
  } else {
    base = source_dir() / ".." / "shared" / "realdata";
  }
  const fs::path p = base / "metar" / "metar.txt";
  std::error_code ec;
  // With the error code this overload does not throw: a path that cannot be examined counts as no
  // corpus.
  if (fs::is_regular_file(p, ec)) {
    return p;
  }
  return std::nullopt;
}

// Read once and kept, so file access stays out of the repeated passes. Without a corpus the list
// is empty, which the benchmark and main both test before using it.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    if (const auto p = corpus_path()) {
      std::ifstream in(*p);
      std::string line;
      while (std::getline(in, line)) {
        out.push_back(line);
      }
    }
    return out;
  }();
  return lines;
}

void BM_DecodeMetarCorpus(benchmark::State& state) {
  const auto& lines = corpus();
  if (lines.empty()) {
    state.SkipWithError("the real METAR corpus was not found; set AVREL_REALDATA");
    return;
  }
  std::size_t decoded = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      auto m = avrel::navdata::decode_metar(line);
      // Counts successes over all iterations, so the counter below divides by them. If 990 of
      // 1,000 lines decode in each of 5 iterations, 4,950 / 5 gives 990, while the items processed
      // are all 5,000.
      decoded += m ? 1U : 0U;
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["decoded"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
}


// Reports per second of the node oracle over the whole corpus, process start
// included (that is how a caller would pay for it); none when node or the
// oracle's packages are missing.
std::optional<double> oracle_rate(const fs::path& corpus_file, std::size_t reports) {
  const fs::path oracle = source_dir() / "tests" / "navdata" / "metar-oracle";
  std::error_code ec;
  if (!fs::exists(oracle / "node_modules" / "metar-taf-parser", ec)) {
    return std::nullopt;
  }
  // The quotes keep paths with spaces whole in the shell; a path must not itself contain a single
  // quote. The output is thrown away, so no terminal is timed.
  const std::string cmd = fmt::format("node '{}' < '{}' > /dev/null", (oracle / "oracle.js").string(), corpus_file.string());
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The shell also returns non-zero when it cannot find node, so that case ends here as no rate.
  if (rc != 0 || took.count() <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(reports) / took.count();
}

// Makes whole passes until at least one second has gone by, so the clock is read once per pass and
// each report weighs the same. The corpus must not be empty, which main makes sure of.
double own_rate() {
  const auto& lines = corpus();
  std::size_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> took{};
  do {
    for (const std::string& line : lines) {
      auto m = avrel::navdata::decode_metar(line);
      benchmark::DoNotOptimize(m);
    }
    n += lines.size();
    took = std::chrono::steady_clock::now() - start;
  } while (took.count() < 1.0);
  return static_cast<double>(n) / took.count();
}

}  // namespace

BENCHMARK(BM_DecodeMetarCorpus)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto p = corpus_path();
  // Absent data is not a failure: the program still ends with 0, as it does when the oracle cannot
  // run.
  if (!p || corpus().empty()) {
    fmt::print("the real METAR corpus was not found; no comparison with the oracle.\n");
    return 0;
  }
  // Measured afresh, so the comparison does not depend on which benchmarks the command line
  // selected.
  const double ours = own_rate();
  const auto theirs = oracle_rate(*p, corpus().size());
  fmt::print("decode_metar: {:.0f} reports/s over {} reports\n", ours, corpus().size());
  if (theirs) {
    fmt::print("metar-taf-parser (node, whole process): {:.0f} reports/s\n", *theirs);
    // An oracle at 5,000 reports/s asks for at least 100,000 here. Only a missed goal makes the
    // exit code 1.
    const bool met = ours >= 20.0 * *theirs;
    fmt::print("ratio: {:.1f}x (goal: at least 20x) — {}\n", ours / *theirs, met ? "met" : "MISSED");
    return met ? 0 : 1;
  }
  fmt::print("metar-taf-parser oracle not available (run npm ci in tests/navdata/metar-oracle)\n");
  return 0;
}
