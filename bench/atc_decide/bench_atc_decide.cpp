// The controller's decision layer on real data:
//  - ground::decide for a taxi request at the aerodrome with the largest taxi
//    network of the real X-Plane data, from its stand farthest from the runway
//    in use; beside it the taxi-route search alone on the same two nodes
//    (what decide adds is the snapping, the naming and the answer); goal:
//    under 2 ms;
//  - claim::read_claims on a 20-word position report; beside it cutting the
//    same call into its words; goal: under 20 µs.
// The fastest of the repetitions is compared, in processor time. The
// real-data folder comes from AVREL_REALDATA, else ../shared/realdata.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>
#include <avrel/navdata/taxi.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include "../support/verdict.hpp"

namespace {

namespace fs = std::filesystem;
using namespace avrel;

// Filled once by load() and shared by both taxi benchmarks, so decide and the bare search work on
// the same pair: lat and lon are the stand's, from is the graph node nearest to it, to the node
// nearest to the runway end.
struct Setup {
  atc::AerodromeController controller;
  double lat = 0.0;
  double lon = 0.0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

// Empty until main assigns it. The taxi benchmarks dereference it unchecked, so main must stop
// before running them when load() gives nothing.
std::optional<Setup>& setup() {
  static std::optional<Setup> s;
  return s;
}

std::optional<Setup> load() {
  const char* env = std::getenv("AVREL_REALDATA");
  const fs::path root = fs::path(env != nullptr && *env != '\0' ? env : AVREL_DEFAULT_REALDATA) / "xplane";
  const fs::path apt = root / "Resources" / "default scenery" / "default apt dat" / "Earth nav data" / "apt.dat";
  auto reader = navdata::FileReader::open(apt);
  if (!reader) {
    return std::nullopt;
  }
  std::optional<navdata::AptAirport> largest;
  const auto scanned = navdata::scan_apt_file(*reader, [&](navdata::AptAirport&& a, std::uint64_t, std::uint64_t) {
    // The code below takes the first runway and walks the stands, so an aerodrome lacking either
    // is passed over. The strict comparison keeps the earlier of two equal networks: with 300, 900
    // and 900 edges the second stands.
    if (!a.runways.empty() && !a.start_locations.empty() &&
        (!largest || a.taxi_edges.size() > largest->taxi_edges.size())) {
      largest = std::move(a);
    }
  });
  if (!scanned || !largest) {
    return std::nullopt;
  }
  Setup s;
  // A reference into largest, read down to the last message, so largest must be neither moved from
  // nor reset before then.
  const auto& end = largest->runways.front().ends[0];
  s.controller = atc::ground::new_controller(*largest, atc::Language::English, end.designator);
  // Below any distance, so that the first stand is taken even when it lies 0 m from the runway
  // end.
  double farthest = -1.0;
  for (const auto& stand : s.controller.aerodrome.start_locations) {
    const double d = navdata::distance_m(stand.lat, stand.lon, end.lat, end.lon);
    if (d > farthest) {
      farthest = d;
      s.lat = stand.lat;
      s.lon = stand.lon;
    }
  }
  const auto& g = s.controller.taxi_graph;
  const auto from = navdata::taxi::nearest_node(g, s.lat, s.lon);
  const auto to = navdata::taxi::nearest_node(g, end.lat, end.lon);
  if (!from || !to) {
    return std::nullopt;
  }
  s.from = from->node;
  s.to = to->node;
  std::fprintf(stderr, "%s: %zu taxi edges, runway %s\n", s.controller.aerodrome.ident.c_str(),
               s.controller.aerodrome.taxi_edges.size(), end.designator.c_str());
  return s;
}

void decide_taxi_request(benchmark::State& state) {
  Setup& s = *setup();
  const llm::Intent intent = llm::RequestTaxi{};
  for (auto _ : state) {
    // Set back before each call, so that every iteration starts with the flag the same, whatever
    // the last call left in it.
    s.controller.atis_given = false;
    auto r = atc::ground::decide(s.controller, intent, s.lat, s.lon, "N123AB", 0, "N123AB request taxi");
    benchmark::DoNotOptimize(r);
  }
}

void taxi_route_alone(benchmark::State& state) {
  const Setup& s = *setup();
  // Built once, before the timed loop, so that only the search is measured; it carries the runway
  // in use and no width class.
  const navdata::taxi::TaxiConstraints c{{s.controller.runway_in_use}, navdata::WIDTH_CLASS_NONE};
  for (auto _ : state) {
    auto r = navdata::taxi::route(s.controller.taxi_graph, s.from, s.to, c);
    benchmark::DoNotOptimize(r);
  }
}

// Parted at spaces this gives 19 pieces, so the count of 20 rests on how claim_words cuts them;
// main counts the words again before it prints the number.
constexpr std::string_view kCall =
    "Tower LV-ABC five miles out north reaching 3000 feet inbound to land downwind runway 27 abeam the tower please";

void read_claims_20_words(benchmark::State& state) {
  const std::vector<std::string> taxiways = {"A", "B", "C", "D"};
  for (auto _ : state) {
    auto r = atc::claim::read_claims(kCall, taxiways);
    benchmark::DoNotOptimize(r);
  }
}

void words_only_20_words(benchmark::State& state) {
  for (auto _ : state) {
    auto r = atc::claim::claim_words(kCall);
    benchmark::DoNotOptimize(r);
  }
}

// Other load on the machine mostly adds time, so the lowest repetition is nearest to the real
// cost. It needs at least one value, since the result of min_element is dereferenced.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The name "min" must match the one KeepMins looks for, and the unit must stay microseconds, as
// main compares the figures with 2000 and 20 directly. The same holds for the three below.
BENCHMARK(decide_taxi_request)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(taxi_route_alone)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(read_claims_20_words)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(words_only_20_words)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);

class KeepMins : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Single repetitions and the other aggregates (mean, median, deviation) are passed over. A
      // benchmark that yields no such aggregate leaves no entry, and main then prints no verdict
      // for its pair.
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        mins[run.run_name.function_name] = run.GetAdjustedCPUTime();  // in the run's unit (µs)
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> mins;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  setup() = load();
  if (!setup()) {
    std::fprintf(stderr, "the real-data X-Plane root was not found or has no taxi network; set AVREL_REALDATA\n");
    return 1;
  }
  const std::string words = atc::claim::claim_words(kCall).size() == 20 ? "20" : "?";
  KeepMins reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& m = reporter.mins;
  avrel::bench::Verdicts verdicts;
  // A filter on the command line can leave either benchmark out; the pair is then neither printed
  // nor judged.
  if (m.contains("decide_taxi_request") && m.contains("taxi_route_alone")) {
    std::printf("decide, taxi request: %.1f us beside the taxi router alone %.1f us (goal under 2000 us): %s\n",
                m.at("decide_taxi_request"), m.at("taxi_route_alone"),
                verdicts.judge(m.at("decide_taxi_request") < 2000.0));
  }
  if (m.contains("read_claims_20_words") && m.contains("words_only_20_words")) {
    std::printf("read_claims, %s-word call: %.2f us beside cutting it into words %.2f us (goal under 20 us): %s\n",
                words.c_str(), m.at("read_claims_20_words"), m.at("words_only_20_words"),
                verdicts.judge(m.at("read_claims_20_words") < 20.0));
  }
  return verdicts.exit_code();
}
