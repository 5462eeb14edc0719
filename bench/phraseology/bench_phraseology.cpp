// One render of the shipped taxi clearance with six slots (callsign, runway,
// taxiways, hold_short, qnh, squawk), from the compiled template and from the
// whole lookup, variant choice and render path, beside fmt writing the same
// sentence from six arguments. The goal is under 10 µs per render.

#include <avrel/phraseology/catalog.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include "../support/verdict.hpp"

namespace {

using namespace avrel::phraseology;

// In nanoseconds, the default time unit of the benchmarks registered below without a Unit call. A
// Unit added to one of them would make its comparison with this goal wrong.
constexpr double kGoalNs = 10'000.0;

const Catalog& catalog() {
  // Runs once, on the first call, which main makes before the benchmarks start, so reading the
  // corpus is in no timing. A failed load is only printed here; main then stops if the clearance
  // is absent.
  static const Catalog c = [] {
    Catalog loaded;
    if (auto r = loaded.load_dir(AVREL_PHRASE_SEED); !r) {
      std::fprintf(stderr, "%s\n", r.error().describe().c_str());
    }
    return loaded;
  }();
  return c;
}

const SlotMap& slots() {
  static const SlotMap s = {{"callsign", "Lima Victor Alfa Bravo Charlie"},
                            {"runway", "one three"},
                            {"taxiways", "Alfa, Bravo, Charlie"},
                            {"hold_short", "three one"},
                            {"qnh", "QNH one zero one three"},
                            {"squawk", "four three two one"}};
  return s;
}

// Dereferenced unchecked: main has already looked up the same four keys and exits on null.
const Entry& entry() { return *catalog().lookup("taxi-clearance", "en", "ICAO", "_base"); }

void render_compiled(benchmark::State& st) {
  // Bound outside the loop, so the lookup is not timed here.
  const Template& t = entry().compiled;
  for (auto _ : st) {
    auto out = template_::render(t, slots());
    benchmark::DoNotOptimize(out);
  }
}

void lookup_pick_render(benchmark::State& st) {
  float draw = 0.0F;
  for (auto _ : st) {
    const Entry* e = catalog().lookup("taxi-clearance", "en", "ICAO", "ar");
    // Cycles through about 0.1, 0.2 up to 0.9 and then 0.0, so successive renders pick with
    // different draws, all below 1.
    draw = draw >= 0.9F ? 0.0F : draw + 0.1F;
    auto out = template_::render(e->pick_variant(draw, {"established"}), slots());
    benchmark::DoNotOptimize(out);
  }
}

void fmt_same_sentence(benchmark::State& st) {
  const SlotMap& s = slots();
  // The six map lookups happen before the loop, leaving only the formatting in the peer's time.
  const std::string& callsign = s.at("callsign");
  const std::string& runway = s.at("runway");
  const std::string& taxiways = s.at("taxiways");
  const std::string& hold = s.at("hold_short");
  const std::string& qnh = s.at("qnh");
  const std::string& squawk = s.at("squawk");
  for (auto _ : st) {
    // The same literal stands in main, which compares only its own copy with the rendered
    // clearance; change both together.
    auto out = fmt::format("{}, taxi to holding point runway {} via {}, hold short of runway {}, {}, squawk {}.",
                           callsign, runway, taxiways, hold, qnh, squawk);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(render_compiled);
BENCHMARK(lookup_pick_render);
BENCHMARK(fmt_same_sentence);

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the median is reported after the single runs and overwrites them under
      // the same function name; without them, the one iteration run is kept.
      if (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
        // GetAdjustedCPUTime is in the run's time unit (ns by default).
        times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    // The base class prints the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
  // Empty when the benchmark was filtered out on the command line or ended in an error; main then
  // leaves out its line.
  std::optional<double> ns(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? std::nullopt : std::optional<double>(it->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Entry* e = catalog().lookup("taxi-clearance", "en", "ICAO", "_base");
  if (e == nullptr) {
    std::fprintf(stderr, "the shipped corpus has no taxi-clearance\n");
    return 1;
  }
  auto sample = template_::render(e->compiled, slots());
  const std::string peer = fmt::format("{}, taxi to holding point runway {} via {}, hold short of runway {}, {}, squawk {}.",
                                       slots().at("callsign"), slots().at("runway"), slots().at("taxiways"),
                                       slots().at("hold_short"), slots().at("qnh"), slots().at("squawk"));
  // Both sides must give the same bytes before anything is timed, or the ratio would compare
  // different work.
  if (!sample || *sample != peer) {
    std::fprintf(stderr, "the rendered clearance differs from the fmt sentence\n");
    return 1;
  }
  fmt::print("sentence ({} bytes): {}\n", sample->size(), *sample);

  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto ours = reporter.ns("render_compiled");
  const auto path = reporter.ns("lookup_pick_render");
  const auto floor = reporter.ns("fmt_same_sentence");
  fmt::print("\nper render (CPU time; goal under {:.0f} µs)\n", kGoalNs / 1000.0);
  avrel::bench::Verdicts verdicts;
  // Strictly under the goal: 9,999 ns meets it, 10,000 ns does not. The fmt peer gets no verdict.
  if (ours) fmt::print("  render              {:8.3f} µs  {}\n", *ours / 1000.0, verdicts.judge(*ours < kGoalNs));
  if (path) fmt::print("  lookup+pick+render  {:8.3f} µs  {}\n", *path / 1000.0, verdicts.judge(*path < kGoalNs));
  if (floor) fmt::print("  fmt::format (peer)  {:8.3f} µs\n", *floor / 1000.0);
  // For example, 2,000 ns beside 500 ns prints 4.00; the check on zero guards the division.
  if (ours && floor && *floor > 0) fmt::print("  render / fmt        {:8.2f}\n", *ours / *floor);
  return verdicts.exit_code();
}
