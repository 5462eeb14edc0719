// Per-sample update of the controller at a large real aerodrome with 50
// traffic targets, beside the floor it cannot go below: storing the same
// snapshot under the state lock; and the same update with a fresh real-traffic
// feed of 300 reports to tag the targets from, beside the update without one
// (goal: the feed adds at most 50 % to the p99). Each run reports the median
// and p99 of the single-sample times.

#include <avrel/common/log.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/responder/traffic_types.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../support/real_responder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace responder = avrel::core::responder;

struct World {
  std::unique_ptr<responder::AtcResponder> r;
  std::string ident;
  double lat = 0.0;
  double lon = 0.0;
};

World& world() {
  static World w = [] {
    World out;
    avrel::common::logging::Capture quiet;  // keeps the load's lines out of the figures
    out.r = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
    if (!out.r) {
      return out;
    }
    // The aerodrome with the most taxi nodes.
    std::size_t best = 0;
    for (const auto& e : out.r->airport_index.entries) {
      if (!e.has_taxi_network || !e.reference) {
        continue;
      }
      auto a = responder::aerodrome_by_ident(*out.r, e.ident);
      if (a && a->taxi_nodes.size() > best) {
        best = a->taxi_nodes.size();
        out.ident = e.ident;
        out.lat = e.reference->lat;
        out.lon = e.reference->lon;
      }
    }
    fmt::print("aerodrome {} with {} taxi nodes\n", out.ident, best);
    return out;
  }();
  return w;
}

responder::FlightSnapshot sample(const World& w, int i) {
  responder::FlightSnapshot s;
  s.position = responder::SnapshotPosition{w.lat + 0.00001 * (i % 50), w.lon};
  s.wind = responder::SnapshotWind{static_cast<double>((i * 7) % 360), 12.0};
  s.zulu_time_s = std::fmod(36000.0 + 0.2 * i, 86400.0);
  s.on_ground = true;
  s.callsign = "LVABC";
  s.icao_type = "B738";
  s.qnh_hpa = 1013;
  s.altimeter_inhg_hundredths = 2992;
  s.temperature_c = 15;
  s.dewpoint_c = 5;
  s.visibility_m = 9999;
  for (int t = 0; t < 50; ++t) {
    responder::TrafficTarget target;
    target.lat = w.lat + 0.01 * std::sin(t * 0.7);
    target.lon = w.lon + 0.01 * std::cos(t * 0.7);
    target.altitude_ft = 500.0 + 40.0 * t;
    s.traffic.push_back(target);
  }
  s.traffic_count = s.traffic.size();
  return s;
}

template <class Step>
void timed(benchmark::State& state, Step&& step) {
  World& w = world();
  if (!w.r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  avrel::common::logging::Capture quiet;
  responder::follow_sim_state(*w.r, sample(w, 0));  // the load itself is not measured
  std::vector<double> us;
  int i = 1;
  for (auto _ : state) {
    auto s = sample(w, i++);
    const auto t0 = std::chrono::steady_clock::now();
    step(*w.r, std::move(s));
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (us.size() % 1000 == 0) {
      quiet.clear();
    }
  }
  avrel::bench::report_median_p99(state, us);
}

void BM_FollowSimState(benchmark::State& state) {
  if (world().r && world().r->real_traffic.get()) {
    state.SkipWithError("the feed is already set; run this one before the feed's");
    return;
  }
  timed(state, [](responder::AtcResponder& r, responder::FlightSnapshot s) {
    responder::follow_sim_state(r, std::move(s));
  });
}

void BM_StoreSnapshotOnly(benchmark::State& state) {
  timed(state, [](responder::AtcResponder& r, responder::FlightSnapshot s) {
    auto g = avrel::audio::nonreentrant::lock_responder_state(r.state);
    if (g) {
      (*g)->sim = std::move(s);
    }
  });
}

// 300 reports spread over 30 NM around the aerodrome, every tenth beside one
// of the targets so that the matching has work to do; stamped now.
std::shared_ptr<responder::RealTrafficFeed> fresh_feed(const World& w) {
  responder::RealTrafficSnapshot snap;
  snap.fetched_at = std::chrono::system_clock::now();
  for (int i = 0; i < 300; ++i) {
    responder::RealTrafficReport rep;
    if (i % 10 == 0) {
      const int t = (i / 10) % 50;
      rep.latitude_deg = w.lat + 0.01 * std::sin(t * 0.7) + 0.001;
      rep.longitude_deg = w.lon + 0.01 * std::cos(t * 0.7);
      rep.altitude_ft = static_cast<std::int32_t>(500 + 40 * t + 100);
    } else {
      rep.latitude_deg = w.lat + 0.5 * std::sin(i * 1.3);
      rep.longitude_deg = w.lon + 0.5 * std::cos(i * 0.9);
      rep.altitude_ft = 1000 + 100 * i;
    }
    rep.groundspeed_kt = 120.0 + i % 200;
    rep.track_deg = static_cast<double>((i * 37) % 360);
    rep.type = i % 3 == 0 ? "B738" : "A320";
    snap.reports.push_back(std::move(rep));
  }
  auto feed = std::make_shared<responder::RealTrafficFeed>();
  feed->replace(std::move(snap));
  return feed;
}

void BM_FollowSimStateWithFeed(benchmark::State& state) {
  World& w = world();
  if (w.r && !w.r->real_traffic.get()) w.r->set_real_traffic(fresh_feed(w));
  timed(state, [](responder::AtcResponder& r, responder::FlightSnapshot s) {
    responder::follow_sim_state(r, std::move(s));
  });
}

BENCHMARK(BM_FollowSimState)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSnapshotOnly)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowSimStateWithFeed)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
