// What the instructor does with an intercom request to call a station: the
// whole recognition (normalising, the relay and question tests, the station,
// the topic in its steps, the details). The peer is one whole-word pass of
// every phrase table over the same normalised text, the least any reading by
// these tables can cost; the goal is to stay within three times it. The
// figures are printed after the runs.

#include <avrel/core/responder/radio_intent.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tables.hpp"
#include "../support/verdict.hpp"

namespace {

namespace ri = avrel::core::responder::radio_intent;
namespace table = ri::table;

// About twenty words each, as pilots ask on the intercom.
constexpr std::string_view kCalls[] = {
    "can you ask the tower for taxi to the holding point of runway two three we are ready at stand P1",
    "please call San Fernando ground and tell them we request start up with information Bravo for a local flight",
    "ask them for a climb to flight level one two zero and tell them we are twelve miles north of the field",
    "could you request the ILS approach for runway two nine and let them know we have the field in sight now",
    "tell the tower we are on the downwind leg for runway zero five and we would like a touch and go please",
    "pedile a la torre que nos autorice a rodar hasta el punto de espera de la pista dos tres por favor",
    "avisale a superficie que estamos listos para la puesta en marcha con la información Bravo para vuelo local",
    "pedile subir a nivel ciento veinte y decile que estamos a doce millas al norte del aeródromo de San Fernando",
    "podés pedirle la aproximación ILS a la pista dos nueve y avisale que tenemos la pista a la vista ahora mismo",
    "decile a la torre que estamos en el tramo con el viento de la pista cero cinco para un toque y motor",
};

// The workload of the peer pass, and so the yardstick for the goal. A table that recognise()
// starts to use but that is not listed here raises the measured ratio without raising the peer's
// cost.
const ri::PhraseTable kEveryTable[] = {
    table::relay, table::request_verbs, table::addressees, table::facilities, table::tower_words,
    table::ground_words, table::questions, table::obligations, table::polite_requests, table::transmit_words,
    table::in_sight, table::startup, table::again, table::rodaje_station, table::cancel_verbs,
    table::emergency_or_priority, table::approach_words, table::request_words, table::traffic_in_sight,
    table::emergency_topic, table::readback_topic, table::say_again_topic, table::radio_check_topic,
    table::acknowledge_topic, table::frequency_change_topic, table::close_plan_topic, table::startup_topic,
    table::touch_and_go_topic, table::runway_crossing_topic, table::zone_transit_topic, table::entry_words,
    table::downwind_topic, table::final_topic, table::vacated_topic, table::position_topic,
    table::position_at_topic, table::level_change_words, table::level_words, table::inbound_topic,
    table::taxi_topic, table::clearance_topic, table::clearance_not_takeoff, table::ready_topic,
    table::traffic_topic, table::qnh_topic, table::wind_topic, table::destination_topic_leads,
    table::runway_mention, table::squawk_not, table::squawk_words, table::squawk_code_words, table::pushback_not,
    table::pushback_words, table::own_ice_protection, table::deicing_words, table::approach_under_way,
    table::approach_word, table::approach_without_kind, table::destination_leads, table::cancel_phrases,
    table::none_words, table::second_words, table::yes_words};

// Best time per call in nanoseconds, keyed by benchmark function name. Figures fills it while the
// benchmarks run and main reads it afterwards; being a sorted map, it prints every_table_once
// before recognise.
std::map<std::string, double>& ns_per_call() {
  static std::map<std::string, double> figures;
  return figures;
}

// One iteration covers all ten calls; the division down to a single call happens in Figures. The
// raw text goes in, so normalising is part of the measured time.
void recognise(benchmark::State& st) {
  for (auto _ : st) {
    for (std::string_view call : kCalls) {
      auto intent = ri::recognise(call);
      benchmark::DoNotOptimize(intent);
    }
  }
}

void every_table_once(benchmark::State& st) {
  std::vector<std::string> normalised;
  // Normalised outside the timed loop, so the peer pays for matching alone.
  for (std::string_view call : kCalls) normalised.push_back(ri::normalise_words(call));
  for (auto _ : st) {
    for (const std::string& n : normalised) {
      int found = 0;
      // Every table is tried even after one has matched. Summing the hits and handing the sum to
      // DoNotOptimize keeps the compiler from dropping the searches.
      for (const ri::PhraseTable& t : kEveryTable) found += ri::contains_any(n, t) ? 1 : 0;
      benchmark::DoNotOptimize(found);
    }
  }
}

// Stands in for the default console reporter, so it passes the runs on to the base class to keep
// the usual table and then records its own figures.
class Figures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Failed runs have no usable time, and with repetitions the library also reports aggregates
      // such as mean and median, which must not be mixed with the measured runs.
      if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
      // The adjusted time is per iteration in the benchmark's display unit, nanoseconds by
      // default, so setting another Unit on a registration would break this figure. An iteration
      // of 50,000 ns over ten calls gives 5,000 ns per call.
      const double ns = r.GetAdjustedRealTime() / static_cast<double>(std::size(kCalls));
      auto& figure = ns_per_call()[r.run_name.function_name];
      // A new key starts at 0.0, which means no figure yet. After that the fastest repetition
      // wins: 5,200 then 4,900 leaves 4,900.
      figure = figure == 0.0 ? ns : std::min(figure, ns);
    }
  }
};

}  // namespace

BENCHMARK(recognise);
BENCHMARK(every_table_once);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown flag ends the program before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Figures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& figures = ns_per_call();
  // A benchmark filter can leave the peer out. Its time is then 0.0, the ratio prints as 0.00 and
  // no verdict is given. The lookup goes by function name, so renaming every_table_once has to be
  // repeated here and in the loop below.
  const double peer = figures.contains("every_table_once") ? figures.at("every_table_once") : 0.0;
  std::puts("");
  fmt::print("{} calls of about 20 words; goal: within 3 x one pass of every table\n", std::size(kCalls));
  avrel::bench::Verdicts verdicts;
  for (const auto& [name, ns] : figures) {
    // The peer is printed as its own reference line, at 1.00 x, but is not judged.
    const bool judged = name != "every_table_once" && peer > 0.0;
    // With a peer of 2,000 ns, a recognise of 5,000 ns prints 2.50 x and meets the limit of 6,000
    // ns.
    fmt::print("{:<18} {:8.0f} ns per call, {:4.2f} x one pass of every table{}{}\n", name, ns,
               peer > 0.0 ? ns / peer : 0.0, judged ? " — " : "", judged ? verdicts.judge(ns <= 3.0 * peer) : "");
  }
  return verdicts.exit_code();
}
