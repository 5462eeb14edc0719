// Two hours at 5 Hz (36,000 samples): taxi, climb, circuits of turns,
// descents and touchdowns, each sample through the four trackers in the order
// the instructor step calls them. Goal: the 99th percentile of one sample's
// time under 50 us, 1/4000 of the 200 ms sample period.

#include <avrel/copilot/flight_stats.hpp>
#include <avrel/copilot/state.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "../support/collect_times.hpp"
#include <optional>

namespace {

using namespace avrel::copilot::coach;

// Generates a repeatable flight and feeds it, sample by sample, to trackers that gather their
// results in one FlightStats. It is measured twice: the benchmark times whole flights, and a
// separate pass times single samples, because a percentile cannot be taken from a total. Only the
// separate pass decides the exit code.
constexpr int SAMPLES = 36'000;

std::vector<CoachSample> two_hour_flight() {
  std::vector<CoachSample> samples;
  samples.reserve(SAMPLES);
  for (int i = 0; i < SAMPLES; ++i) {
    CoachSample s;
    s.clock_s = i * 0.2;
    // At 0.2 s a sample, 300 samples make a minute. Sample 5,400 is in minute 18, on approach;
    // sample 6,000 wraps to minute 0, back on the ground.
    const int minute = (i / 300) % 20;  // a 20-minute circuit, six times
    s.on_ground = minute < 2;
    s.phase = s.on_ground ? "taxi" : (minute > 16 ? "approach" : "cruise");
    // Taxi speed climbs from 15 to 34.8 kt over 100 samples, then starts again.
    s.groundspeed_kt = s.on_ground ? 15.0 + (i % 100) * 0.2 : 110.0;
    s.indicated_airspeed_kt = s.on_ground ? s.groundspeed_kt : 95.0 + std::sin(i * 0.01) * 10.0;
    // Height changes in whole-minute steps: 200 ft in minute 2, 1,900 ft in minute 19.
    s.height_above_ground_ft = s.on_ground ? 0.0 : 200.0 + (minute - 2) * 100.0;
    s.altitude_ft = s.height_above_ground_ft + 400.0;
    s.vertical_speed_fpm = minute > 16 ? -500.0 : 300.0;
    s.bank_deg = std::sin(i * 0.003) * 65.0;
    // Flaps are out through minute 3 while the airspeed in the air swings between 85 and 105 kt,
    // around and above the 85 kt in vfe_kt.
    s.flap_ratio = minute < 4 ? 0.3 : 0.0;
    s.vne_kt = 163.0;
    s.vfe_kt = 85.0;
    s.gear_down = true;
    s.fuel_kg = 100.0 - i * 0.002;
    s.fuel_flow_kg_h = 30.0;
    s.fuel_left_kg = s.fuel_kg / 2.0;
    // The constant 3 kg between the tanks matches the kg value in the fuel-imbalance callout
    // below.
    s.fuel_right_kg = s.fuel_kg / 2.0 + 3.0;
    s.outside_air_temperature_c = 2.0;
    s.pitot_heat_on = false;
    s.visibility_sm = 10.0;
    s.cloud_layers = std::vector<CoachCloudLayer>{{1000.0, 3000.0, 0.75}};
    samples.push_back(std::move(s));
  }
  return samples;
}

const std::vector<Callout> CALLOUTS = {
    {"fuel-imbalance", "fuel-imbalance", {{"kg", "3"}, {"limit", "20"}}, Severity::caution, 60.0},
    {"fuel-reserve", "fuel-reserve", {{"minutes", "150"}, {"reserve", "45"}}, Severity::caution, 60.0},
};

void sample_through_trackers(FlightStats& stats, const CoachSample& sample, int i) {
  // The optional value is present once in 3,000 samples, that is every ten minutes, and empty
  // otherwise.
  track_flight(stats, sample, BriefedValues{55.0, 74.0, 400.0}, i % 3000 == 0 ? std::optional(310.0) : std::nullopt);
  track_callout_values(stats, sample, CALLOUTS);
  // The code is 1200 for the first 600 of every 7,000 samples, two minutes at a time, so both
  // changes of code occur during the flight.
  track_transponder(stats, sample, TransponderValues{4721, i % 7000 < 600 ? 1200u : 4721u, 2});
  track_icing(stats, sample);
}

void BM_TrackersOverTwoHours(benchmark::State& state) {
  const auto samples = two_hour_flight();
  for (auto _ : state) {
    // A new object per iteration, so no totals carry over and each flight starts from the same
    // state.
    FlightStats stats;
    for (int i = 0; i < SAMPLES; ++i) {
      sample_through_trackers(stats, samples[static_cast<std::size_t>(i)], i);
    }
    benchmark::DoNotOptimize(stats.airborne_s);
  }
  state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_TrackersOverTwoHours)->Unit(benchmark::kMillisecond);

double p99_sample_us() {
  const auto samples = two_hour_flight();
  std::vector<double> times;
  times.reserve(SAMPLES);
  FlightStats stats;
  for (int i = 0; i < SAMPLES; ++i) {
    // The clock is read around the tracker calls only; storing the result falls outside the timed
    // span.
    const auto start = std::chrono::steady_clock::now();
    sample_through_trackers(stats, samples[static_cast<std::size_t>(i)], i);
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  benchmark::DoNotOptimize(stats.airborne_s);
  std::ranges::sort(times);
  // After sorting, index 36,000 * 99 / 100 = 35,640 leaves 359 samples above it.
  return times[times.size() * 99 / 100];
}

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) {
    return 1;
  }
  // Measured after the benchmarks and whatever filter they ran with. A value of exactly 50 us
  // counts as missed.
  const double p99 = p99_sample_us();
  fmt::print("p99 per sample: {:.2f} us (goal: under 50 us) — {}\n", p99, p99 < 50.0 ? "met" : "MISSED");
  return p99 < 50.0 ? 0 : 1;
}
