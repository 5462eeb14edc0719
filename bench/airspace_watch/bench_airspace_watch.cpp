// One airborne sample of the proactive loop's own rules (variation, the wind
// it works with, the period of the day, traffic ahead of 50 targets, and
// airspace_context over 1,000 fifty-point volumes), beside one pass of
// AirspaceVolume::contains over the same volumes at the same points: the goal
// is at most 1.5x.

#include <avrel/atc/common.hpp>
#include <avrel/atc/proactive.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/navdata/airspace.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"

namespace {

namespace as = avrel::navdata::airspace;
namespace proactive = avrel::atc::proactive;

constexpr double kLat = -34.56;
constexpr double kLon = -58.79;
constexpr int kPoints = 64;  // positions along a track, cycled

// 1,000 fifty-point rings of 3 to 12 NM, as a terminal area's file holds
// them: ten stacked round the track (the aircraft inside a few at a time, as
// in a control zone under its TMA layers), the rest spread over two degrees
// either way, their boxes overlapping the track's now and then; controlled
// classes and others mixed.
std::vector<as::AirspaceVolume> volumes() {
  std::vector<as::AirspaceVolume> out;
  const char* classes[] = {"C", "D", "CTR", "R", "E", "A", "P", "B", "Q", "G"};
  for (int i = 0; i < 1000; ++i) {
    const bool near = i % 100 == 0;
    const double clat = near ? kLat + 0.02 * std::sin(i) : kLat + 2.0 * std::sin(i * 1.7);
    const double clon = near ? kLon + 0.02 * std::cos(i) : kLon + 2.0 * std::cos(i * 0.9);
    const double r_deg = (3.0 + (i % 10)) / 60.0;
    std::vector<avrel::navdata::LatLon> ring;
    for (int p = 0; p < 50; ++p) {
      const double a = p * 2.0 * 3.141592653589793 / 50.0;
      ring.push_back({clat + r_deg * std::sin(a), clon + r_deg * std::cos(a) / std::cos(clat * 0.0174533)});
    }
    const auto cls = as::parse_openair_class(classes[(i / 100 + i) % 10]);
    as::VerticalLimit lower{as::VerticalLimit::Kind::Msl, 1000 * (i % 3), 0};
    as::VerticalLimit upper{as::VerticalLimit::Kind::FlightLevel, 0, static_cast<std::uint16_t>(65 + i % 50)};
    out.push_back(as::AirspaceVolume::make(fmt::format("AREA {}", i), cls, std::move(ring), lower, upper));
  }
  return out;
}

struct Point {
  double lat;
  double lon;
  double altitude_ft;
};

std::vector<Point> track() {
  std::vector<Point> out;
  for (int i = 0; i < kPoints; ++i) {
    out.push_back({kLat + 0.002 * i, kLon + 0.0015 * i, 1500.0 + 60.0 * i});
  }
  return out;
}

std::vector<proactive::TrafficPoint> traffic() {
  std::vector<proactive::TrafficPoint> out;
  for (int t = 0; t < 50; ++t) {
    out.push_back({kLat + 0.03 * std::sin(t * 0.7), kLon + 0.03 * std::cos(t * 0.7), 150.0 + 12.0 * t});
  }
  return out;
}

avrel::atc::RunwayGeometry runway() {
  avrel::atc::RunwayGeometry g;
  g.threshold_lat = kLat;
  g.threshold_lon = kLon;
  g.heading_true = 120.0;
  g.length_m = 2000.0;
  return g;
}

// The proactive rules along the track, one point a step; a new flight
// through the same area at the track's end.
struct ProactiveRules {
  std::vector<as::AirspaceVolume> vols = volumes();
  std::vector<Point> points = track();
  std::vector<proactive::TrafficPoint> targets = traffic();
  avrel::atc::RunwayGeometry rwy = runway();
  avrel::atc::clearance::AirspaceWatch watch;
  std::size_t i = 0;
  std::size_t triggers = 0;

  void step() {
    const Point& p = points[i++ % points.size()];
    if (i % points.size() == 0) watch = {};
    const double variation = proactive::magnetic_variation(112.0, 120.0);
    benchmark::DoNotOptimize(proactive::watch_wind(210.0, 14.0, variation));
    benchmark::DoNotOptimize(proactive::day_period(0.0, 50'000.0, p.lon));
    benchmark::DoNotOptimize(proactive::traffic_ahead(rwy, targets, 20.0));
    const auto trigger = avrel::atc::clearance::airspace_context(watch, p.lat, p.lon, p.altitude_ft, vols, 3000);
    triggers += trigger.has_value() ? 1U : 0U;
    benchmark::DoNotOptimize(trigger);
  }
};

// One contains pass over every volume at each point of the same track.
struct ContainsOnePass {
  std::vector<as::AirspaceVolume> vols = volumes();
  std::vector<Point> points = track();
  std::size_t i = 0;

  void step() {
    const Point& p = points[i++ % points.size()];
    const auto alt = static_cast<std::int32_t>(std::round(p.altitude_ft));
    std::size_t inside = 0;
    for (const auto& v : vols) inside += v.contains(p.lat, p.lon, alt) == as::Containment::Inside ? 1U : 0U;
    benchmark::DoNotOptimize(inside);
  }
};

void BM_ProactiveRulesWithAirspaceContext(benchmark::State& state) {
  ProactiveRules rules;
  for (auto _ : state) rules.step();
  state.counters["triggers"] = static_cast<double>(rules.triggers);
}
BENCHMARK(BM_ProactiveRulesWithAirspaceContext);

void BM_ContainsOnePass(benchmark::State& state) {
  ContainsOnePass pass;
  for (auto _ : state) pass.step();
}
BENCHMARK(BM_ContainsOnePass);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  // Both run on the measuring thread alone: its CPU time is the work done,
  // the wall time also holds what a loaded machine took away.
  const auto rules = reporter.cpu.find("BM_ProactiveRulesWithAirspaceContext");
  const auto peer = reporter.cpu.find("BM_ContainsOnePass");
  if (rules == reporter.cpu.end() || peer == reporter.cpu.end() || peer->second <= 0.0) return 0;  // filtered
  // Judged on back-to-back pairs of the two: run one after the other, they
  // meet different loads.
  ProactiveRules ours;
  ContainsOnePass theirs;
  const auto p = avrel::bench::paired(
      [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) ours.step();
      },
      [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) theirs.step();
      });
  fmt::print("proactive rules with airspace_context {:.0f} ns beside one contains pass {:.0f} ns: {:.2f}x ({}; the "
             "benchmarks alone {:.2f}x, wall {:.2f}x; goal: at most 1.5x) — {}\n",
             p.a_ns, p.b_ns, p.ratio, avrel::bench::pairs_note(p), rules->second / peer->second,
             reporter.real.at("BM_ProactiveRulesWithAirspaceContext") / reporter.real.at("BM_ContainsOnePass"),
             p.ratio <= 1.5 ? "met" : "MISSED");
  return p.ratio <= 1.5 ? 0 : 1;
}
