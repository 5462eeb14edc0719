// The instructor's step on every sample (coach::observe) over a two-hour
// flight at 5 Hz in proactive mode, a holding drill always running and every
// flight check live, timed sample by sample beside the responder's update
// (follow_sim_state) of the very same samples at a real aerodrome. Goal: the
// step's p99 under 50 us (1/4000 of the 200 ms sample period) and no slower
// than the update's p99.

#include <avrel/common/log.hpp>
#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/observe.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/voice_wiring.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "../support/collect_times.hpp"
#include "../support/real_responder.hpp"
#include "../support/sim_flight.hpp"

namespace {

namespace coach = avrel::copilot::coach;
namespace facts = avrel::copilot::facts;
namespace responder = avrel::core::responder;

// Two hours are 7200 s, and at 5 samples a second that makes 36,000.
constexpr int SAMPLES = 36'000;

// The two vectors grow together, so the same index in both refers to the same sample.
struct Times {
  std::vector<double> observe_us;
  std::vector<double> follow_us;
  std::size_t lines = 0;
  std::size_t drills = 0;
};

// Works on a copy, because the callers' vectors must keep their flight order. For 36,000 values
// and pct 99 the index is 36000 * 99 / 100 = 35640, which leaves 359 values above it. The clamp
// keeps pct 100 on the last element, and an empty vector gives 0.
double percentile(std::vector<double> v, int pct) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(pct) / 100)];
}

std::filesystem::path assets() {
  // The environment variable replaces the built-in assets root; the instructor folder is appended
  // in either case.
  const char* env = std::getenv("AVREL_ASSETS");
  return std::filesystem::path(env != nullptr ? env : AVREL_DEFAULT_ASSETS) / "instructor";
}

// The context the instructor step fills beside the sample: the aerodrome in
// sight with its tower, a class D zone overhead, a cleared altitude and the
// profile's fuel limits, so that every check has its inputs.
facts::CoachContext context_at(const responder::AtcResponder& r, const std::string& ident) {
  facts::CoachContext c;
  facts::CoachAerodrome a;
  a.icao = ident;
  a.name = ident;
  a.distance_nm = 3.0;
  a.runway_heading_deg = 90.0;
  a.runway = "09";
  a.tower_khz = 118'850;
  c.aerodrome = a;
  c.airspaces = {{"D", ident + " CTR", 0, 3000}, {"C", ident + " TMA", 1500, 9500}};
  c.squawk = 4721;
  c.transponder_mode = 2;
  c.assigned_squawk = 4721;
  c.vfr_squawk = 7000;
  c.cleared_altitude_ft = 3000.0;
  c.profile_max_fuel_imbalance_kg = 20.0;
  c.profile_fuel_reserve_min = 45.0;
  (void)r;
  return c;
}

Times fly(responder::AtcResponder& r, const std::string& ident, double lat, double lon) {
  Times t;
  // Room is reserved up front so that the vectors do not reallocate during the flight.
  t.observe_us.reserve(SAMPLES);
  t.follow_us.reserve(SAMPLES);
  auto tables = coach::load_callouts(assets(), coach::Language::English);
  if (!tables) {
    fmt::print(stderr, "the shipped callouts do not load: {}\n", tables.error().describe());
    // The vectors are still empty here, which main takes as a failed run.
    return t;
  }
  coach::CoachState state(std::move(*tables), coach::InstructorMode::proactive);
  // Built once and left unchanged while the aircraft moves, so the aerodrome stays 3 NM away for
  // the whole flight.
  const facts::CoachContext context = context_at(r, ident);
  avrel::bench::SimFlight flight(lat, lon, 20.0, 36'000.0);
  coach::SampleClock clock;
  avrel::common::logging::Capture quiet;
  for (int i = 0; i < SAMPLES; ++i) {
    const avrel::ipc::SimState sim = flight.next();
    const coach::CoachSample sample = coach::coach_sample(sim, clock.advance(sim.zulu_time_sec));
    // A drill is begun whenever none is running, but only in the air above 1000 ft. The drills
    // counter counts these calls, whose result is not looked at.
    if (!state.drill && !sample.on_ground && sample.height_above_ground_ft > 1000.0) {
      (void)coach::begin_drill_default(state, {coach::DrillKind::holding, false}, sample);
      ++t.drills;
    }
    // Converted before the first clock reading, so that the update is not charged for building its
    // input.
    auto snapshot = avrel::core::voice::flight_snapshot_of(avrel::core::samples::flight_picture(sim));
    const auto t0 = std::chrono::steady_clock::now();
    responder::follow_sim_state(r, std::move(snapshot));
    // One reading ends the update's span and starts the observe span, so the two are measured back
    // to back on the same sample. Storing the results comes after the last reading.
    const auto t1 = std::chrono::steady_clock::now();
    const auto lines = coach::observe(state, sample, context);
    const auto t2 = std::chrono::steady_clock::now();
    t.lines += lines.size();
    t.follow_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    t.observe_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    // Empties the captured log now and then so that it does not grow over the whole flight; this
    // is outside both timed spans.
    if (i % 1000 == 0) quiet.clear();
  }
  return t;
}

struct World {
  std::unique_ptr<responder::AtcResponder> r;
  std::string ident;
  double lat = 0.0;
  double lon = 0.0;
};

// Loaded once on first use, so main can ask for the ident again at no cost. When the data is
// absent r stays null, which the benchmark must check before flying.
World& world() {
  static World w = [] {
    World out;
    avrel::common::logging::Capture quiet;
    out.r = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
    if (!out.r) return out;
    const auto busiest = avrel::bench::busiest_aerodrome(*out.r);
    out.ident = busiest.ident;
    out.lat = busiest.lat;
    out.lon = busiest.lon;
    return out;
  }();
  return w;
}

// Stays null until the benchmark has flown. It then points at a static inside that function, so
// main may read it after the benchmark has returned.
Times* last_times = nullptr;

void BM_ObserveBesideFollowSimState(benchmark::State& state) {
  World& w = world();
  if (!w.r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  static Times times;
  for (auto _ : state) {
    times = fly(*w.r, w.ident, w.lat, w.lon);
  }
  last_times = &times;
  state.counters["observe_p50_us"] = percentile(times.observe_us, 50);
  state.counters["observe_p99_us"] = percentile(times.observe_us, 99);
  state.counters["follow_p50_us"] = percentile(times.follow_us, 50);
  state.counters["follow_p99_us"] = percentile(times.follow_us, 99);
  state.counters["lines"] = static_cast<double>(times.lines);
  state.counters["drills"] = static_cast<double>(times.drills);
}
// One iteration is a complete flight; the percentiles come from its samples and not from repeated
// runs.
BENCHMARK(BM_ObserveBesideFollowSimState)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  // Covers a benchmark that was skipped or filtered out and a flight that recorded nothing.
  // Without this, empty vectors would give 0 for both percentiles and the goal would read as met.
  if (last_times == nullptr || last_times->observe_us.empty()) return 1;
  const double observe = percentile(last_times->observe_us, 99);
  const double follow = percentile(last_times->follow_us, 99);
  // Both conditions must hold: 12 us beside an update of 30 us meets the goal, while 12 us beside
  // 10 us misses it although it is well under 50.
  const bool met = observe < 50.0 && observe <= follow;
  fmt::print("observe p99 {:.2f} us beside follow_sim_state p99 {:.2f} us at {} ({} lines, {} drills; goal: under "
             "50 us and no slower than the update) — {}\n",
             observe, follow, world().ident, last_times->lines, last_times->drills, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
