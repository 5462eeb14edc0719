// The keyword fast path over every transmission of the phrase corpus, and the
// expected-call classification over the same text. The rules run on every pilot
// turn before any network call, so the bar is 20 us per transcript; tokenising
// alone is the floor they are compared with. The figures are printed after
// the runs.

#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rules_corpus.hpp"

namespace {

using namespace avrel::llm;

// Read on the first call, which run() makes before its timed loop, so the reading is not timed;
// the rows then live to the end of the program, and views into them stay valid.
const std::vector<rules_test::CorpusRow>& corpus() {
  static const std::vector<rules_test::CorpusRow> rows = rules_test::read_corpus();
  return rows;
}

std::map<std::string, double>& ns_per_transcript() {
  static std::map<std::string, double> figures;
  return figures;
}

// One iteration is a whole pass over the corpus, so its time must be divided by the number of
// rows; Figures does this.
template <class Classify>
void run(benchmark::State& st, Classify classify) {
  const auto& rows = corpus();
  if (rows.empty()) {
    st.SkipWithError("no corpus rows");
    return;
  }
  for (auto _ : st) {
    for (const auto& row : rows) {
      classify(row);
    }
  }
  const auto items = st.iterations() * static_cast<std::int64_t>(rows.size());
  st.SetItemsProcessed(items);
  st.counters["transcripts_per_s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}

void fast_path(benchmark::State& st) {
  run(st, [](const rules_test::CorpusRow& row) {
    // A row without a call sign is passed as absent, not as an empty one.
    const std::optional<std::string_view> callsign =
        row.callsign.empty() ? std::nullopt : std::optional<std::string_view>(row.callsign);
    auto intent = rules::classify_fast_path(row.transcript, row.spanish, callsign);
    benchmark::DoNotOptimize(intent);
  });
}

void from_expected(benchmark::State& st) {
  // Static, so that the lambda can use it without a capture.
  static constexpr std::array<std::string_view, 3> expected = {"request_taxi", "request_takeoff", "radio_check"};
  run(st, [](const rules_test::CorpusRow& row) {
    auto intent = rules::classify_from_expected(row.transcript, row.spanish, "N172SP", expected);
    benchmark::DoNotOptimize(intent);
  });
}

void tokenise_only(benchmark::State& st) {
  run(st, [](const rules_test::CorpusRow& row) {
    auto tokens = rules::tokenize_transmission(row.transcript);
    benchmark::DoNotOptimize(tokens);
  });
}

class Figures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Aggregates are left out, as a deviation among the repetitions would otherwise pass for the
      // fastest time; an empty corpus would mean dividing by zero.
      if (r.error_occurred || r.iterations == 0 || corpus().empty() || r.run_type != Run::RT_Iteration) {
        continue;
      }
      // The unit is ns; with repetitions the fastest one stands.
      const double ns = r.GetAdjustedRealTime() / static_cast<double>(corpus().size());
      const std::string name = r.run_name.function_name;
      auto& figure = ns_per_transcript()[name];
      // A new entry starts at 0.0, which stands for no figure yet: repetitions of 900, 850 and 870
      // ns leave 850.
      figure = figure == 0.0 ? ns : std::min(figure, ns);
    }
  }
};

}  // namespace

// The default unit is nanoseconds, which ReportRuns counts on; another unit here would put the
// printed figures out of scale.
BENCHMARK(fast_path);
BENCHMARK(from_expected);
BENCHMARK(tokenise_only);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Figures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& figures = ns_per_transcript();
  // Stays 0.0 when a filter leaves tokenise_only out, and the ratio is then printed as 0.0 instead
  // of dividing by it.
  const double floor = figures.contains("tokenise_only") ? figures.at("tokenise_only") : 0.0;
  std::puts("");
  fmt::print("{} transcripts in the corpus; budget 20000 ns per transcript\n", corpus().size());
  for (const auto& [name, ns] : figures) {
    // For 1500 ns with tokenising at 500 ns: 666667 per second, 7.5 % of the budget, 3.0 x.
    fmt::print("{:<14} {:9.0f} ns per transcript ({:.0f} per second), {:5.1f} % of the budget, {:4.1f} x tokenising\n",
               name, ns, 1e9 / ns, 100.0 * ns / 20000.0, floor > 0.0 ? ns / floor : 0.0);
  }
  return 0;
}
