// A flight-plan page of 200 plans read the way the service link reads it
// (the envelope's `data` as value trees, then each plan from its tree) beside
// the same 200 plans read straight from JSON text through the same table, as
// the cached list is. Goal: the tree path within 1.5x of the text path.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "avrel/common/json.hpp"
#include "avrel/efb/records_flight_plan.hpp"
#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"
#include "../support/verdict.hpp"

namespace json = avrel::common::json;
namespace efb = avrel::efb;

namespace {

// Compares two ways of turning one generated JSON page into flight plans: through an envelope of
// value trees, or directly from the text with a table. Both start from the same static string, and
// both are wrapped in small functions that the benchmarks and the paired runs share, so the two
// measurements time the same work. main gives its verdict on the pairs and shows the ratio of the
// separate benchmarks only for comparison.
struct PlanList {
  std::vector<efb::FlightPlan> plans;
};
// Maps the "data" member of the page onto plans. The "page" member beside it has no field in this
// table.
constexpr auto plan_list_table =
    json::record<PlanList>("struct PlanList", json::field<&PlanList::plans, json::ListOf<efb::flight_plan_table>>("data"));

// Doubled braces in the format string come out as single ones. Plan 61 gets the id fp-61, the
// callsign FG061 and the minute 01, since 61 % 60 is 1. The route has an airway that is absent,
// one that is given and one that is null, so the three forms are all read.
std::string plans_json() {
  std::string out = "[";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(
        R"({{"id":"fp-{0}","title":"Plan {0}","callsign":"FG{0:03}","flightRules":"V","flightType":"G",)"
        R"("aircraftType":"C172","wakeTurbulenceCategory":"L","equipment":"SDFGY","surveillance":"S",)"
        R"("departure":"LFPN","eobt":"0930","departureDate":"2026-05-01","cruisingSpeed":"N0110",)"
        R"("cruisingLevel":"A035","routeOverride":null,"route":[{{"designator":"PON"}},)"
        R"({{"designator":"ROU","airway":"UN871"}},{{"designator":"DVL","airway":null}}],)"
        R"("destination":"LFRG","eet":"0105","alternate":"LFRK","secondAlternate":null,)"
        R"("supplementary":{{"endurance":"0400","personsOnBoard":"2","pilotInCommand":"Dupont",)"
        R"("aircraftColourAndMarkings":"white"}},"status":"filed","updatedAt":"2026-04-30T12:{1:02}:00Z"}})",
        i, i % 60);
  }
  return out + "]";
}

const std::string& page_text() {
  static const std::string text = R"({"data":)" + plans_json() + R"(,"page":{"nextCursor":"c2"}})";
  return text;
}

// One read of each path.
void page_through_value_tree(const std::string& text) {
  // The text must be a valid page with a data member, as the results are dereferenced straight
  // away.
  auto envelope = json::read_envelope<json::ValueList>(text);
  // The trees are moved into the conversion, so the envelope must not be used for its data
  // afterwards.
  auto plans = efb::flight_plans_from_values(std::move(*envelope->data));
  benchmark::DoNotOptimize(plans.data());
}

void plans_from_json_text(const std::string& text) {
  // Goes from text to typed plans in one call, with no value trees handed over in between.
  auto list = json::read_record_text(text, plan_list_table);
  benchmark::DoNotOptimize(list->plans.data());
}

void BM_PageThroughValueTree(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) page_through_value_tree(text);
  // The 200 must follow the loop count in plans_json, or the items per second come out wrong.
  state.SetItemsProcessed(state.iterations() * 200);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_PlansFromJsonText(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) plans_from_json_text(text);
  state.SetItemsProcessed(state.iterations() * 200);
  // Counts the whole page, as the other benchmark does, so the two byte rates can be compared.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_PageThroughValueTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlansFromJsonText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double tree = reporter.cpu["BM_PageThroughValueTree"];
  const double text = reporter.cpu["BM_PlansFromJsonText"];
  avrel::bench::Verdicts verdicts;
  // Both times must be above zero, as tree / text is printed below; otherwise no comparison is
  // made.
  if (tree > 0 && text > 0) {
    // Judged on back-to-back pairs of the two: run one after the other, they
    // meet different loads.
    const auto p = avrel::bench::paired(
        [](std::size_t n) {
          // page_text() returns the string that already exists, so calling it inside the loop adds
          // next to nothing to either side.
          for (std::size_t i = 0; i < n; ++i) page_through_value_tree(page_text());
        },
        [](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) plans_from_json_text(page_text());
        });
    // Nanoseconds divided by 1000 give microseconds: 600,000 ns prints as 600 us.
    std::printf("\nthe page through value trees %.0f us beside the same plans from JSON text %.0f us: %.2fx "
                "(%s; the benchmarks alone %.2fx; goal: within 1.5x) — %s\n",
                p.a_ns / 1000.0, p.b_ns / 1000.0, p.ratio, avrel::bench::pairs_note(p).c_str(), tree / text,
                verdicts.judge(p.ratio <= 1.5));
  }
  return verdicts.exit_code();
}
