// Per-sample update of the controller at a large real aerodrome with 50
// traffic targets, beside the floor it cannot go below: storing the same
// snapshot under the state lock; and the same update with a fresh real-traffic
// feed of 300 reports to tag the targets from, beside the update without one
// (goal: the feed adds at most 50 % to the p99). Then, beside the same
// floor, a sample's radar step and unprompted calls with 64 targets, airborne
// on the aerodrome's approach frequency (goal: within 25x); and the proactive
// loop's tick with 50 simulator aircraft beside the update on the very same
// samples (goal: p99 no higher), and the same with the chatter on
// (`traffic` busy) over a fresh picture of 300 real aircraft, and heard on
// the tower (shown without a goal: the tower's own work joins). Each run
// reports the median and p99 of the single-sample times.

#include <avrel/common/log.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/core/ambient/ambient.hpp>
#include <avrel/core/ambient/real_traffic.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/responder/radar.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/responder/traffic_types.hpp>
#include <avrel/core/responder/unprompted.hpp>
#include <avrel/core/voice/voice_wiring.hpp>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"
#include "../support/real_responder.hpp"
#include "../support/sim_flight.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <tuple>
#include <functional>
#include <memory>

namespace {

namespace responder = avrel::core::responder;

struct World {
  std::shared_ptr<responder::AtcResponder> r;
  std::string ident;
  double lat = 0.0;
  double lon = 0.0;
  double elevation_ft = 0.0;
  std::int32_t approach_khz = 0;
  std::int32_t tower_khz = 0;
};

World& world() {
  static World w = [] {
    World out;
    avrel::common::logging::Capture quiet;  // keeps the load's lines out of the figures
    out.r = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
    if (!out.r) {
      return out;
    }
    const auto busiest = avrel::bench::busiest_aerodrome(*out.r);
    const std::size_t best = busiest.taxi_nodes;
    out.ident = busiest.ident;
    out.lat = busiest.lat;
    out.lon = busiest.lon;
    if (auto a = responder::aerodrome_by_ident(*out.r, out.ident)) {
      out.elevation_ft = a->elevation_ft;
      for (const auto& f : a->frequencies) {
        if (f.kind == avrel::navdata::FrequencyKind::approach || f.kind == avrel::navdata::FrequencyKind::departure) {
          out.approach_khz = static_cast<std::int32_t>(f.khz);
          break;
        }
      }
      if (const auto* tower = a->frequency_of_kind(avrel::navdata::FrequencyKind::tower)) {
        out.tower_khz = static_cast<std::int32_t>(tower->khz);
      }
    }
    fmt::print("aerodrome {} with {} taxi nodes, approach {} kHz\n", out.ident, best, out.approach_khz);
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

// Each benchmark's median and p99 (us) by name, for the lines after the runs.
struct Figures {
  double p50 = 0.0;
  double p99 = 0.0;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}

// The tick's and the update's single-sample times over one flight, by the
// tick benchmark's name.
struct InTurn {
  std::vector<double> tick_us;
  std::vector<double> follow_us;
};
std::map<std::string, InTurn>& in_turn() {
  static std::map<std::string, InTurn> f;
  return f;
}

Figures keep(benchmark::State& state, const std::string& name, std::vector<double>& us) {
  avrel::bench::report_median_p99(state, us);
  Figures f{state.counters["median_us"], state.counters["p99_us"]};
  figures()[name] = f;
  return f;
}

template <class Step>
void timed(benchmark::State& state, const std::string& name, Step&& step) {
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
  keep(state, name, us);
}

void BM_FollowSimState(benchmark::State& state) {
  timed(state, "BM_FollowSimState", [](responder::AtcResponder& r, responder::FlightSnapshot s) {
    responder::follow_sim_state(r, std::move(s));
  });
}

void BM_StoreSnapshotOnly(benchmark::State& state) {
  timed(state, "BM_StoreSnapshotOnly", [](responder::AtcResponder& r, responder::FlightSnapshot s) {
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

// The update with the feed beside the update without it, on the very same
// samples, taken in turn (which goes first alternates) by two responders
// loaded afresh for the pair: both meet the same load and the same timer
// interrupts at the same moments, and both start from the same state. Enough
// samples that the p99 is not one interrupt's luck.
void BM_FollowSimStateWithFeed(benchmark::State& state) {
  World& w = world();
  if (!w.r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  avrel::common::logging::Capture quiet;
  std::shared_ptr<responder::AtcResponder> plain = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
  std::shared_ptr<responder::AtcResponder> fed = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
  if (!plain || !fed) {
    state.SkipWithError("the real data is absent");
    return;
  }
  fed->set_real_traffic(fresh_feed(w));
  // The load itself is not measured.
  responder::follow_sim_state(*plain, sample(w, 0));
  responder::follow_sim_state(*fed, sample(w, 0));
  std::vector<double> plain_us;
  std::vector<double> fed_us;
  const auto time = [](responder::AtcResponder& r, responder::FlightSnapshot s, std::vector<double>& us) {
    const auto t0 = std::chrono::steady_clock::now();
    responder::follow_sim_state(r, std::move(s));
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  };
  int i = 1;
  for (auto _ : state) {
    auto s = sample(w, i);
    auto copy = s;
    if (i % 2 == 0) {
      time(*plain, std::move(s), plain_us);
      time(*fed, std::move(copy), fed_us);
    } else {
      time(*fed, std::move(copy), fed_us);
      time(*plain, std::move(s), plain_us);
    }
    ++i;
    if (fed_us.size() % 1000 == 0) {
      quiet.clear();
    }
  }
  const Figures beside = keep(state, "follow_sim_state beside the feed", plain_us);
  keep(state, "BM_FollowSimStateWithFeed", fed_us);
  state.counters["without_p50_us"] = beside.p50;
  state.counters["without_p99_us"] = beside.p99;
}

// Airborne 12 NM out at 3,000 ft, circling, COM1 on the aerodrome's approach
// frequency, 64 targets round the aerodrome.
responder::FlightSnapshot airborne_sample(const World& w, int i) {
  responder::FlightSnapshot s = sample(w, i);
  const double a = i * 0.002;
  s.position = responder::SnapshotPosition{w.lat + 0.2 * std::sin(a), w.lon + 0.2 * std::cos(a)};
  s.on_ground = false;
  s.phase = "Cruise";
  s.altitude_ft = w.elevation_ft + 3000.0;
  s.height_agl_ft = 3000.0;
  s.groundspeed_kt = 120.0;
  s.heading_deg = std::fmod(90.0 - a * 57.29577951308232 + 720.0, 360.0);
  s.com1_khz = w.approach_khz;
  s.transponder_code = 4721;
  s.altitude_reporting = true;
  s.traffic.clear();
  for (int t = 0; t < 64; ++t) {
    responder::TrafficTarget target;
    target.lat = w.lat + 0.15 * std::sin(t * 0.7 + a);
    target.lon = w.lon + 0.15 * std::cos(t * 0.7 + a);
    target.altitude_ft = w.elevation_ft + 1500.0 + 50.0 * t;
    s.traffic.push_back(target);
  }
  s.traffic_count = s.traffic.size();
  return s;
}

// The calls follow_sim_state does not make itself, in the order the loop asks them.
std::size_t radar_and_unprompted(responder::AtcResponder& r, const responder::FlightSnapshot& s) {
  std::size_t calls = 0;
  responder::radar_unit_for_frequency(r, s);
  calls += responder::radar::unprompted_radar_call(r).has_value();
  calls += responder::unprompted_qnh_update(r).has_value();
  calls += responder::unprompted_runway_change(r).has_value();
  calls += responder::unprompted_traffic_information(r).has_value();
  calls += responder::departure_handoff(r).has_value();
  calls += responder::unprompted_go_around(r).has_value();
  calls += responder::release_held_clearances(r).has_value();
  return calls;
}

void BM_StoreAirborneSnapshotOnly(benchmark::State& state) {
  World& w = world();
  if (!w.r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  std::vector<double> us;
  int i = 0;
  for (auto _ : state) {
    auto s = airborne_sample(w, i++);
    const auto t0 = std::chrono::steady_clock::now();
    auto g = avrel::audio::nonreentrant::lock_responder_state(w.r->state);
    if (g) (*g)->sim = std::move(s);
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  keep(state, "BM_StoreAirborneSnapshotOnly", us);
}

// The snapshot stored as the floor stores it, then the radar step and the
// unprompted calls on it; the two are timed together.
void BM_RadarAndUnpromptedCalls(benchmark::State& state) {
  World& w = world();
  if (!w.r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  avrel::common::logging::Capture quiet;
  std::vector<double> us;
  std::size_t calls = 0;
  int i = 0;
  for (auto _ : state) {
    auto s = airborne_sample(w, i++);
    const auto t0 = std::chrono::steady_clock::now();
    {
      auto g = avrel::audio::nonreentrant::lock_responder_state(w.r->state);
      if (g) (*g)->sim = s;
    }
    calls += radar_and_unprompted(*w.r, s);
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (us.size() % 1000 == 0) quiet.clear();
  }
  state.counters["calls"] = static_cast<double>(calls);
  keep(state, "BM_RadarAndUnpromptedCalls", us);
}

// 300 real aircraft within 30 NM of the aerodrome, some close in on the
// approach, stamped on a clock that stays still: fresh for the whole run.
struct ChatterPicture {
  avrel::common::ManualClock clock;
  asio::io_context io;
  std::shared_ptr<avrel::core::ambient::real_traffic::RealTraffic> picture;

  explicit ChatterPicture(const World& w) {
    namespace rt = avrel::core::ambient::real_traffic;
    picture = std::make_shared<rt::RealTraffic>(nullptr, rt::FetchContext{io.get_executor(), &clock, nullptr});
    std::vector<rt::RealAircraft> aircraft;
    for (int i = 0; i < 300; ++i) {
      rt::RealAircraft a;
      a.hex = fmt::format("a{:05x}", i);
      a.flight = fmt::format("ARG{}", 1000 + i);
      a.aircraft_type = i % 3 == 0 ? "B738" : "A320";
      const double spread = i % 4 == 0 ? 0.05 : 0.4;
      a.lat = w.lat + spread * std::sin(i * 1.3);
      a.lon = w.lon + spread * std::cos(i * 0.9);
      a.altitude_ft = static_cast<std::int32_t>(w.elevation_ft + 800 + 40 * (i % 100));
      a.on_ground = i % 25 == 0;
      a.baro_rate_fpm = i % 2 == 0 ? -600.0 : 300.0;
      aircraft.push_back(std::move(a));
    }
    std::lock_guard hold(picture->snapshot()->lock);
    picture->snapshot()->store(rt::TrafficSnapshot{clock.now(), std::move(aircraft)});
  }
};

// The voice as the tick meets it when the frequency is heard: an exchange
// handed over with its words to make is kept, and its words are made after
// the timed tick, as the product's voice makes them on its own strand.
class HeardExchanges final : public avrel::core::ambient::UnpromptedVoice {
 public:
  void speak_proactive(avrel::atc::ControllerResponse) override {}
  void speak_exchange(std::vector<avrel::core::ambient::PhantomLine> lines) override {
    if (!lines.empty()) ++exchanges;
    last = std::move(lines);
  }
  void speak_exchange_made_by(std::function<std::vector<avrel::core::ambient::PhantomLine>()> make) override {
    pending = std::move(make);
  }
  // The voice's own work, outside the tick.
  void say_pending() {
    if (!pending) return;
    speak_exchange(pending());
    pending = nullptr;
  }
  std::size_t exchanges = 0;
  std::vector<avrel::core::ambient::PhantomLine> last;
  std::function<std::vector<avrel::core::ambient::PhantomLine>()> pending;
};

// The sample worker's order on each simulator sample: the responder takes
// it, then the proactive loop ticks; both timed, the tick against the update.
// `heard`: COM1 on the aerodrome's tower with a voice attached, so each
// exchange is handed over with its words to make, as in the product; the
// tower's own work then runs in the tick as well.
// One flight, a sample each time `more()` says so: the single-sample times of
// the update and of the tick in the flight's order, and how many exchanges
// were heard.
template <class More>
InTurn fly_ticks(const World& w, bool chatter, bool heard_on_tower, More&& more, std::size_t& exchanges) {
  // The lines the product's default filter writes are built; the debug
  // ones it drops cost no more here than there.
  avrel::common::logging::Capture quiet(avrel::common::logging::DEFAULT_LEVEL);
  avrel::core::ambient::AmbientParts parts;
  parts.responder = w.r;
  std::optional<ChatterPicture> picture;
  if (chatter) {
    picture.emplace(w);
    parts.real_traffic = picture->picture;
    parts.real_traffic_on = [] { return true; };
    parts.traffic_setting = [] { return std::string("busy"); };
    parts.executor = picture->io.get_executor();
    parts.seed = 42;
  }
  auto heard = std::make_shared<HeardExchanges>();
  const bool on_tower = heard_on_tower && w.tower_khz > 0;
  if (on_tower) parts.voice = heard;
  avrel::core::ambient::Ambient ambient(std::move(parts));
  avrel::bench::SimFlight flight(w.lat, w.lon, w.elevation_ft, 36'000.0);
  std::vector<double> tick_us;
  std::vector<double> follow_us;
  while (more()) {
    auto sim = flight.next();
    if (on_tower) sim.radios.com1_hz = static_cast<std::int32_t>(w.tower_khz) * 1000;
    auto snapshot = avrel::core::voice::flight_snapshot_of(avrel::core::samples::flight_picture(sim));
    const auto t0 = std::chrono::steady_clock::now();
    responder::follow_sim_state(*w.r, std::move(snapshot));
    const auto t1 = std::chrono::steady_clock::now();
    avrel::core::ambient::tick(ambient, sim);
    const auto t2 = std::chrono::steady_clock::now();
    follow_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    tick_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    heard->say_pending();
    if (tick_us.size() % 1000 == 0) quiet.clear();
  }
  exchanges = on_tower ? heard->exchanges : 0;
  return InTurn{std::move(tick_us), std::move(follow_us)};
}

constexpr int FLIGHT_SAMPLES = 36'000;
constexpr int FLIGHTS = 5;  // flights per tick verdict, the benchmark's included

void ambient_tick_beside_follow(benchmark::State& state, const std::string& name, bool chatter, bool heard_on_tower) {
  World& w = world();
  if (!w.r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  std::size_t exchanges = 0;
  InTurn flown = fly_ticks(w, chatter, heard_on_tower, [&] { return state.KeepRunning(); }, exchanges);
  in_turn()[name] = flown;
  const Figures follow = keep(state, "follow_sim_state beside " + name, flown.follow_us);
  keep(state, name, flown.tick_us);
  state.counters["follow_p50_us"] = follow.p50;
  state.counters["follow_p99_us"] = follow.p99;
  if (heard_on_tower && w.tower_khz > 0) state.counters["exchanges_heard"] = static_cast<double>(exchanges);
}

// What the chatter's due sample costs under the state lock: the decision
// alone, beside the whole exchange with its words, on two generators of the
// same seed in turn, every sample due.
void BM_ChatterDecisionBesideWholeExchange(benchmark::State& state) {
  World& w = world();
  const auto aerodrome = w.r ? responder::aerodrome_by_ident(*w.r, w.ident) : std::nullopt;
  if (!aerodrome || aerodrome->runways.empty()) {
    state.SkipWithError("the real data is absent");
    return;
  }
  namespace traffic = avrel::atc::traffic;
  const std::string runway = aerodrome->runways.front().ends[0].designator;
  auto generator = [&] {
    traffic::SimulatedTraffic g = traffic::new_traffic_state(42, *aerodrome, avrel::atc::Language::English, runway, "ar");
    g.conditions.situation = 2;
    g.conditions.qnh_hpa = 1013;
    g.chatter_level = 2;
    for (int i = 0; i < 8; ++i) {
      if (auto h = traffic::heard_aircraft(fmt::format("a{:05x}", i), fmt::format("ARG{}", 1000 + i), std::nullopt, i % 2 == 0)) {
        g.heard.push_back(std::move(*h));
      }
    }
    return g;
  };
  traffic::SimulatedTraffic decided = generator();
  traffic::SimulatedTraffic whole = generator();
  std::vector<double> decision_us;
  std::vector<double> whole_us;
  double now = 1000.0;
  for (auto _ : state) {
    now += 1.0;
    decided.next_due = now;
    whole.next_due = now;
    decided.pending_final.reset();
    whole.pending_final.reset();
    const auto t0 = std::chrono::steady_clock::now();
    auto plan = traffic::decide_exchange(decided, now);
    const auto t1 = std::chrono::steady_clock::now();
    auto exchange = traffic::next_exchange(whole, now);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plan);
    benchmark::DoNotOptimize(exchange);
    decision_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    whole_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const Figures whole_figures = keep(state, "the whole exchange", whole_us);
  keep(state, "BM_ChatterDecisionBesideWholeExchange", decision_us);
  state.counters["whole_p50_us"] = whole_figures.p50;
  state.counters["whole_p99_us"] = whole_figures.p99;
}

BENCHMARK(BM_FollowSimState)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSnapshotOnly)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreAirborneSnapshotOnly)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadarAndUnpromptedCalls)->Iterations(5000)->Unit(benchmark::kMicrosecond);
void BM_AmbientTickBesideFollowSimState(benchmark::State& state) {
  ambient_tick_beside_follow(state, "BM_AmbientTickBesideFollowSimState", false, false);
}

void BM_AmbientTickWithChatterBesideFollowSimState(benchmark::State& state) {
  ambient_tick_beside_follow(state, "BM_AmbientTickWithChatterBesideFollowSimState", true, false);
}

void BM_AmbientTickWithChatterHeardOnTheTower(benchmark::State& state) {
  ambient_tick_beside_follow(state, "BM_AmbientTickWithChatterHeardOnTheTower", true, true);
}

BENCHMARK(BM_AmbientTickBesideFollowSimState)->Iterations(FLIGHT_SAMPLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AmbientTickWithChatterBesideFollowSimState)->Iterations(FLIGHT_SAMPLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AmbientTickWithChatterHeardOnTheTower)->Iterations(FLIGHT_SAMPLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowSimStateWithFeed)->Iterations(20'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatterDecisionBesideWholeExchange)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const auto& f = figures();
  const auto at = [&](const std::string& name) { return f.contains(name) ? f.at(name) : Figures{}; };
  bool met = true;
  if (f.contains("BM_FollowSimState")) {
    const Figures u = at("BM_FollowSimState");
    fmt::print("follow_sim_state p99 {:.1f} us (goal: under 1000 us)\n", u.p99);
    met = met && u.p99 < 1000.0;
  }
  if (f.contains("BM_FollowSimStateWithFeed")) {
    const Figures feed = at("BM_FollowSimStateWithFeed");
    const Figures beside = at("follow_sim_state beside the feed");
    fmt::print("with the 300-report feed p99 {:.1f} us beside {:.1f} us without it on the same samples, in turn: "
               "{:.2f}x (goal: at most 1.5x)\n",
               feed.p99, beside.p99, feed.p99 / beside.p99);
    met = met && feed.p99 <= 1.5 * beside.p99;
  }
  if (f.contains("BM_RadarAndUnpromptedCalls") && f.contains("BM_StoreAirborneSnapshotOnly")) {
    const Figures calls = at("BM_RadarAndUnpromptedCalls");
    const Figures floor = at("BM_StoreAirborneSnapshotOnly");
    const double ratio = calls.p50 / floor.p50;
    fmt::print("radar step and unprompted calls: median {:.2f} us, p99 {:.2f} us beside storing the snapshot "
               "median {:.3f} us, p99 {:.3f} us: {:.1f}x the median (goal: within 25x)\n",
               calls.p50, calls.p99, floor.p50, floor.p99, ratio);
    met = met && ratio <= 25.0;
  }
  if (f.contains("BM_ChatterDecisionBesideWholeExchange")) {
    const Figures decision = at("BM_ChatterDecisionBesideWholeExchange");
    const Figures whole = at("the whole exchange");
    fmt::print("the chatter's due sample: the decision median {:.2f} us, p99 {:.2f} us beside the whole exchange "
               "median {:.2f} us, p99 {:.2f} us\n",
               decision.p50, decision.p99, whole.p50, whole.p99);
  }
  for (const auto& [name, what, chatter] :
       {std::tuple<std::string, std::string_view, bool>{"BM_AmbientTickBesideFollowSimState", "", false},
        {"BM_AmbientTickWithChatterBesideFollowSimState", " with the chatter", true}}) {
    if (!f.contains(name)) continue;
    const Figures tick = at(name);
    const Figures follow = at("follow_sim_state beside " + name);
    // Judged on whole flights: the benchmark's and more flown afresh, each
    // its two sides in turn on the same samples, a p99 ratio per flight and
    // the median of those the verdict, so one flight's burst of load does not
    // decide it (a part of a flight would not do: the chatter's dear samples
    // fall unevenly over its rounds).
    std::vector<double> tick_p99{avrel::bench::p99(in_turn().at(name).tick_us)};
    std::vector<double> follow_p99{avrel::bench::p99(in_turn().at(name).follow_us)};
    for (int flight = 1; flight < FLIGHTS; ++flight) {
      std::size_t left = FLIGHT_SAMPLES;
      std::size_t exchanges = 0;
      const InTurn flown = fly_ticks(world(), chatter, false, [&] { return left-- > 0; }, exchanges);
      tick_p99.push_back(avrel::bench::p99(flown.tick_us));
      follow_p99.push_back(avrel::bench::p99(flown.follow_us));
    }
    const auto flights = avrel::bench::judge_pairs(tick_p99, follow_p99);
    fmt::print("ambient::tick{} median {:.2f} us, p99 {:.2f} us beside follow_sim_state on the same samples median "
               "{:.2f} us, p99 {:.2f} us: p99 {:.2f}x ({}; the benchmark's flight {:.2f}x; goal: tick p99 no higher)\n",
               what, tick.p50, tick.p99, follow.p50, follow.p99, flights.ratio,
               avrel::bench::pairs_note(flights, "flights"), tick.p99 / follow.p99);
    met = met && flights.pairs > 0 && flights.ratio <= 1.0;
  }
  // Heard on the tower the tick also does the tower's own work, so this one
  // is shown beside the update for what it is, without a goal of its own.
  if (f.contains("BM_AmbientTickWithChatterHeardOnTheTower")) {
    const Figures tick = at("BM_AmbientTickWithChatterHeardOnTheTower");
    const Figures follow = at("follow_sim_state beside BM_AmbientTickWithChatterHeardOnTheTower");
    fmt::print("ambient::tick with the chatter heard on the tower (its words made after the tick, as by the voice) "
               "median {:.2f} us, p99 {:.2f} us beside follow_sim_state median {:.2f} us, p99 {:.2f} us: p99 {:.2f}x\n",
               tick.p50, tick.p99, follow.p50, follow.p99, tick.p99 / follow.p99);
  }
  return met ? 0 : 1;
}
