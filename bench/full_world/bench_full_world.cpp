// The per-sample paths on a pilot's whole world: the real data's X-Plane
// folder with its default aerodromes replaced by the full-size apt.dat (about
// 34,000 aerodromes; see ../support/full_world.hpp), beside the real data as
// shipped (about 160). At each of a few real aerodromes a flight as the
// plug-in samples it (taxi, take-off, circuits, 50 aircraft around):
//  - the controller's per-sample update (follow_sim_state) on both worlds, on
//    the very same samples, in turn (which goes first alternates); goal: the
//    full world's median and mean within 2x of the shipped world's. The p99
//    and p99.9 are shown: the samples that rebuild the radio directory (by
//    age or after 3 NM, about one in a hundred) sit right at the p99, which
//    then jumps between them and the rest from run to run;
//  - the instructor's step on the full world, its picture refreshed on every
//    fifth sample; goal: the refresh's median under 20 us (its p99 shown);
//  - the nearest aerodromes (5 NM, 12 at most, the controller's pick) at every
//    position of the flights and at a spread of the world's aerodromes;
//    goal: under 1 us a search.
// Without the full-size apt.dat (install flightgear-data-base or set
// AVREL_FULL_APT_DAT) it prints one line and succeeds.
//
// `bench_full_world --only IDENT` flies at that aerodrome alone, for a
// profiler (perf record) to see the flights without the other places.

#include <avrel/common/log.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/voice_wiring.hpp>
#include <avrel/platform/file_io.hpp>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>


#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/full_world.hpp"
#include "../support/real_responder.hpp"
#include "../support/silent_instructor.hpp"
#include "../support/sim_flight.hpp"

namespace {

namespace fs = std::filesystem;
namespace responder = avrel::core::responder;
using Clock = std::chrono::steady_clock;

constexpr int SAMPLES = 12'000;  // 40 minutes at 5 Hz: two rounds of the flight

double percentile(std::vector<double> v, int pct) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(pct) / 100)];
}

// Per mille.
double percentile_tenths(std::vector<double> v, std::size_t per_mille) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, v.size() * per_mille / 1000)];
}

double us_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

struct Place {
  std::string ident;
  double lat = 0.0;
  double lon = 0.0;
  double elevation_ft = 0.0;
};

// The shipped aerodrome with the largest taxi network, then a few others of
// other regions, each where both worlds hold it.
std::vector<Place> places(const responder::AtcResponder& shipped, const responder::AtcResponder& full) {
  std::vector<std::string> idents{avrel::bench::busiest_aerodrome(shipped).ident};
  for (const char* other : {"SAEZ", "SADF", "KSEA", "KSFO", "EGLL"}) {
    if (std::ranges::find(idents, other) == idents.end()) idents.emplace_back(other);
  }
  std::vector<Place> out;
  for (const auto& ident : idents) {
    const auto* a = shipped.airport_index.entry(ident);
    if (a == nullptr || !a->reference || full.airport_index.entry(ident) == nullptr) continue;
    double elevation = 0.0;
    if (auto record = responder::aerodrome_by_ident(shipped, ident)) elevation = record->elevation_ft;
    out.push_back({ident, a->reference->lat, a->reference->lon, elevation});
  }
  return out;
}

responder::FlightSnapshot snapshot_of(const avrel::ipc::SimState& sim) {
  return avrel::core::voice::flight_snapshot_of(avrel::core::samples::flight_picture(sim));
}

struct UpdateTimes {
  std::vector<double> shipped_us;
  std::vector<double> full_us;
};

// Each world's own responder, fresh for the place, so both start from the
// same state.
UpdateTimes update_on_both(const fs::path& shipped_root, const fs::path& full_root, const Place& place) {
  UpdateTimes t;
  avrel::common::logging::Capture quiet;
  const auto shipped = avrel::bench::load_real_responder_at(shipped_root);
  const auto full = avrel::bench::load_real_responder_at(full_root);
  if (!shipped || !full) return t;
  avrel::bench::SimFlight flight(place.lat, place.lon, place.elevation_ft, 36'000.0);
  for (int i = 0; i < SAMPLES; ++i) {
    const auto sim = flight.next();
    const auto time = [&](responder::AtcResponder& r, std::vector<double>& us) {
      auto s = snapshot_of(sim);
      const auto t0 = Clock::now();
      responder::follow_sim_state(r, std::move(s));
      us.push_back(us_between(t0, Clock::now()));
    };
    if (i % 2 == 0) {
      time(*shipped, t.shipped_us);
      time(*full, t.full_us);
    } else {
      time(*full, t.full_us);
      time(*shipped, t.shipped_us);
    }
    if (i % 1000 == 0) quiet.clear();
  }
  return t;
}

// The instructor's refresh samples (every fifth) on the full world, and
// every position the flight passed.
std::vector<double> refresh_on_full(const fs::path& full_root, const Place& place,
                                    std::vector<avrel::navdata::LatLon>& positions) {
  std::vector<double> refresh_us;
  avrel::common::logging::Capture quiet;
  const std::shared_ptr<responder::AtcResponder> full = avrel::bench::load_real_responder_at(full_root);
  if (!full) return refresh_us;
  asio::io_context io;  // never run: nothing is said without a voice
  const auto state = avrel::bench::silent_instructor(full, io, AVREL_DEFAULT_ASSETS);
  if (!state) return refresh_us;
  avrel::bench::SimFlight flight(place.lat, place.lon, place.elevation_ft, 36'000.0);
  for (int i = 0; i < SAMPLES; ++i) {
    const auto sim = flight.next();
    positions.push_back({sim.position.latitude_deg, sim.position.longitude_deg});
    responder::follow_sim_state(*full, snapshot_of(sim));
    const auto t0 = Clock::now();
    avrel::core::instructor::on_sample(*state, sim);
    const double us = us_between(t0, Clock::now());
    if (i % 5 == 0) refresh_us.push_back(us);
    if (i % 1000 == 0) quiet.clear();
  }
  return refresh_us;
}

// The fastest of five passes over the positions, per search.
double nearest_us(const avrel::navdata::AirportIndex& index, const std::vector<avrel::navdata::LatLon>& at) {
  double best = 1e300;
  for (int pass = 0; pass < 5 && !at.empty(); ++pass) {
    const auto t0 = Clock::now();
    for (const auto& p : at) benchmark::DoNotOptimize(index.nearest(p.lat, p.lon, 5.0, 12));
    best = std::min(best, us_between(t0, Clock::now()) / static_cast<double>(at.size()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 2 && std::string(argv[1]) == "--only" ? argv[2] : "";
  const auto full_apt_dat = avrel::bench::full_size_apt_dat();
  if (!full_apt_dat) {
    fmt::print("no full-size apt.dat on this machine (install flightgear-data-base or set AVREL_FULL_APT_DAT): "
               "the full-world figures are left out\n");
    return 0;
  }
  const fs::path shipped_root = avrel::bench::real_xplane_root(AVREL_DEFAULT_REALDATA);
  std::error_code ec;
  const fs::path scratch = fs::temp_directory_path(ec) / fmt::format("avrel-bench-full-world-{}", avrel::platform::file_io::process_id());
  const auto full_root = avrel::bench::full_world_root(shipped_root, *full_apt_dat, scratch);
  struct Remove {
    fs::path at;
    ~Remove() {
      std::error_code e;
      fs::remove_all(at, e);
    }
  } remove{scratch};
  std::shared_ptr<responder::AtcResponder> shipped;
  std::shared_ptr<responder::AtcResponder> full;
  {
    avrel::common::logging::Capture quiet;
    shipped = avrel::bench::load_real_responder_at(shipped_root);
    if (full_root) full = avrel::bench::load_real_responder_at(*full_root);
  }
  if (!shipped || !full) {
    fmt::print(stderr, "the real data or the full-size world does not load\n");
    return 1;
  }
  fmt::print("full-size apt.dat {}: {} aerodromes beside the shipped world's {}\n", full_apt_dat->string(),
             full->airport_index.entries.size(), shipped->airport_index.entries.size());

  bool missed = false;
  const auto verdict = [&missed](bool met) {
    missed = missed || !met;
    return met ? "met" : "MISSED";
  };
  std::vector<avrel::navdata::LatLon> positions;
  for (const Place& place : places(*shipped, *full)) {
    if (!only.empty() && place.ident != only) continue;
    const UpdateTimes u = update_on_both(shipped_root, *full_root, place);
    const auto mean = [](const std::vector<double>& v) {
      double sum = 0.0;
      for (const double x : v) sum += x;
      return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    const double full_median = percentile(u.full_us, 50);
    const double shipped_median = percentile(u.shipped_us, 50);
    const double full_mean = mean(u.full_us);
    const double shipped_mean = mean(u.shipped_us);
    fmt::print("{}: follow_sim_state on the full world median {:.2f} us, mean {:.2f} us (p99 {:.2f}, p99.9 {:.2f}) "
               "beside the shipped world median {:.2f} us, mean {:.2f} us (p99 {:.2f}, p99.9 {:.2f}) on the same "
               "samples: median {:.2f}x, mean {:.2f}x (goal: within 2x of the shipped world): {}\n",
               place.ident, full_median, full_mean, percentile(u.full_us, 99), percentile_tenths(u.full_us, 999),
               shipped_median, shipped_mean, percentile(u.shipped_us, 99), percentile_tenths(u.shipped_us, 999),
               full_median / shipped_median, full_mean / shipped_mean,
               verdict(!u.full_us.empty() && full_median <= 2.0 * shipped_median && full_mean <= 2.0 * shipped_mean));
    const auto refresh = refresh_on_full(*full_root, place, positions);
    const double median = percentile(refresh, 50);
    fmt::print("{}: the instructor's picture refresh on the full world median {:.2f} us, p99 {:.2f} us "
               "(goal: median under 20 us): {}\n",
               place.ident, median, percentile(refresh, 99), verdict(!refresh.empty() && median < 20.0));
  }
  std::vector<avrel::navdata::LatLon> spread;
  for (std::size_t i = 0; i < full->airport_index.entries.size(); i += 97) {
    if (const auto& r = full->airport_index.entries[i].reference) spread.push_back({r->lat + 0.03, r->lon - 0.02});
  }
  const double along = nearest_us(full->airport_index, positions);
  const double world = nearest_us(full->airport_index, spread);
  fmt::print("AirportIndex::nearest (5 NM, 12) on the full world {:.3f} us along the flights, {:.3f} us at {} "
             "aerodromes spread over the world (goal: under 1 us): {}\n",
             along, world, spread.size(), verdict(along < 1.0 && world < 1.0));
  std::string load;
  std::ifstream("/proc/loadavg") >> load;
  fmt::print("(load average {} on {} processors)\n", load, std::thread::hardware_concurrency());
  return missed ? 1 : 0;
}
