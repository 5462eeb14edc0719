// The chatter step of the tick: the real-traffic request, the level, the
// live-density refresh, the list of real aircraft the generator may use, the
// situation, and the generator's next exchange. It runs under the state lock;
// the picture's and the density cell's locks are taken inside it, briefly.

#include <avrel/core/ambient/chatter.hpp>

#include <cmath>
#include <utility>

#include <avrel/atc/common.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/navdata/apt.hpp>

#include "watch_steps.hpp"

namespace avrel::core::ambient {

namespace logging = common::logging;

namespace {

constexpr double kShortFinalBelowFt = 700.0;
constexpr double kShortFinalWithinNm = 3.0;
constexpr float kRainingAbove = 0.05F;  // compared as the simulator gives it
constexpr double kFeetPerMetreChatter = 3.28084;
constexpr double kDayFromHour = 7.0;
constexpr double kNightFromHour = 19.0;

std::optional<std::uint16_t> chatter_knots(float value) noexcept {
  const double v = static_cast<double>(value);
  if (!std::isfinite(v) || v < 0.0) return std::nullopt;
  return common::saturating_cast<std::uint16_t>(std::round(v));
}

std::optional<std::uint16_t> chatter_hhmm(float zulu_s) noexcept {
  const double z = static_cast<double>(zulu_s);
  if (!std::isfinite(z) || z < 0.0) return std::nullopt;
  const double hours = std::floor(z / 3600.0);
  // The remainder of the hour by subtraction, exact whenever `hours` is (the
  // simulator's single-precision times always make it so); fmod, a call on
  // every sample otherwise, only for a quotient rounded up over the hour.
  const double in_hour = z - hours * 3600.0;
  const double minutes = std::floor((in_hour >= 0.0 && in_hour < 3600.0 ? in_hour : std::fmod(z, 3600.0)) / 60.0);
  const double hhmm = hours * 100.0 + minutes;
  if (hhmm >= 65536.0) return std::nullopt;
  return common::saturating_cast<std::uint16_t>(hhmm);
}

// The local hour: the simulator's local time when above 0, else the zulu
// time shifted by the longitude.
std::optional<bool> chatter_daytime(float local_s, float zulu_s, double lon) noexcept {
  const double local = static_cast<double>(local_s);
  double hour = local > 0.0 ? local / 3600.0 : static_cast<double>(zulu_s) / 3600.0 + lon / 15.0;
  if (!std::isfinite(hour)) return std::nullopt;
  // The simulator's local time is within the day already; only a zulu time
  // shifted past either end by the longitude needs the remainder.
  if (!(hour >= 0.0 && hour < 24.0)) hour = std::fmod(hour, 24.0);
  if (hour < 0.0) hour += 24.0;
  return hour >= kDayFromHour && hour < kNightFromHour;
}

std::uint8_t chatter_where(const ipc::SimState& state, const SituationPlace& place) noexcept {
  if (place.on_runway) return 3;
  if (state.aircraft.on_ground) return 1;
  const double agl_ft = static_cast<double>(state.position.agl_m) * FEET_PER_METRE;
  if (agl_ft < kShortFinalBelowFt && place.reference &&
      navdata::distance_nm(state.position.latitude_deg, state.position.longitude_deg, place.reference->lat,
                           place.reference->lon) <= kShortFinalWithinNm) {
    return 3;
  }
  return 2;
}

// The list of real aircraft the generator may lend callsigns from, taken
// in only when a new snapshot arrives and emptied once when it goes stale.
void chatter_real_list(Ambient& ambient, AerodromeWatch& watch, const std::optional<navdata::LatLon>& reference,
                       const ipc::SimState& state, common::Instant mono) {
  const auto& picture = ambient.parts().real_traffic;
  const std::optional<common::Instant> fresh =
      picture ? real_traffic::fresh_snapshot_time(*picture, mono) : std::nullopt;
  if (!fresh) {
    if (watch.real_traffic_stamp) {
      watch.real_traffic_stamp.reset();
      watch.traffic.heard.clear();
    }
    return;
  }
  if (watch.real_traffic_stamp == fresh) return;
  watch.real_traffic_stamp = fresh;
  std::vector<atc::traffic::HeardAircraft> heard;
  if (reference) {
    const std::optional<std::uint16_t> qnh = atc::common::qnh_hpa(state.weather.qnh_pa);
    const std::optional<double> qnh_hpa = qnh ? std::optional<double>(*qnh) : std::nullopt;
    for (auto& close_by :
         real_traffic::nearby_sorted(*picture, reference->lat, reference->lon,
                                     static_cast<double>(watch.aerodrome.elevation_ft), qnh_hpa, mono)) {
      heard.push_back(std::move(close_by.heard));
    }
  }
  watch.traffic.heard = std::move(heard);
  // On this sample, which already reads the new picture, rather than on the
  // one an exchange comes on.
  atc::traffic::order_heard_aircraft(watch.traffic);
}

// Steps 4 and 5: the world's level, and the density refresh stamped before
// its task starts, so a slow task never has a twin.
std::optional<ChatterLevel> chatter_level_now(Ambient& ambient, std::optional<ChatterLevel> setting,
                                              const std::optional<navdata::LatLon>& reference,
                                              const steps::WatchSample& s, common::Instant mono,
                                              const std::string& ident) {
  if (!setting) return std::nullopt;
  const AmbientParts& parts = ambient.parts();
  if (parts.live_traffic) {
    std::optional<ChatterLevel> level = setting;
    bool refresh = false;
    // A poisoned cell reads as empty and is never stamped: the setting's level, no refresh.
    parts.density->with([&](world::Density& cell) {
      level = world_level(setting, true, cell, {}, s.now);
      if (!cell.level || !density_fresh(cell, s.now)) {
        cell = world::Density{s.now, level};
        refresh = true;
      }
    });
    if (refresh && parts.executor) {
      world::livetraffic::spawn_fetch_density(parts.executor, parts.live_traffic, ident, s.lat, s.lon, s.now,
                                              parts.density);
    }
    return level;
  }
  real_traffic::CountWithin count;
  if (reference && parts.real_traffic) {
    count = real_traffic::count_within_nm(*parts.real_traffic, reference->lat, reference->lon, LEVEL_RADIUS_NM, mono);
  }
  return world_level(setting, false, {}, count, s.now);
}

}  // namespace

std::optional<ChatterLevel> setting_level(std::string_view traffic) noexcept {
  if (traffic == "quiet") return ChatterLevel::Quiet;
  if (traffic == "normal") return ChatterLevel::Normal;
  if (traffic == "busy") return ChatterLevel::Busy;
  return std::nullopt;
}

bool density_fresh(const world::Density& cell, double now) noexcept {
  const double age = now - cell.stamped_at_s;
  return age >= 0.0 && age < DENSITY_REFRESH_S;
}

std::optional<ChatterLevel> world_level(std::optional<ChatterLevel> setting, bool live_client,
                                        const world::Density& cell, const real_traffic::CountWithin& count,
                                        double now) noexcept {
  if (!setting) return std::nullopt;
  if (live_client) return cell.level && density_fresh(cell, now) ? cell.level : setting;
  return count.fresh ? std::optional<ChatterLevel>(world::livetraffic::class_of(count.count)) : setting;
}

std::optional<std::vector<atc::traffic::TrafficCloudLayer>> cloud_summary(
    const std::optional<std::vector<ipc::CloudLayer>>& layers) {
  if (!layers) return std::nullopt;
  std::vector<atc::traffic::TrafficCloudLayer> out;
  for (const ipc::CloudLayer& l : *layers) {
    const double base = static_cast<double>(l.base_msl_m);
    if (!(l.coverage > 0.0F) || !std::isfinite(base)) continue;
    atc::traffic::TrafficCloudLayer layer;
    layer.base_ft = common::saturating_cast<std::uint32_t>(base * kFeetPerMetreChatter);
    if (l.tops_msl_m && std::isfinite(*l.tops_msl_m)) {
      layer.has_tops = true;
      layer.tops_ft = common::saturating_cast<std::uint32_t>(static_cast<double>(*l.tops_msl_m) * kFeetPerMetreChatter);
    }
    layer.coverage = l.coverage;
    out.push_back(layer);
  }
  return out;
}

ChatterSituation chatter_situation(const ipc::SimState& state, const SituationPlace& place) {
  const ipc::Weather& w = state.weather;
  ChatterSituation c;
  c.cloud_layers = cloud_summary(w.clouds);
  if (std::isfinite(w.visibility_sm) && w.visibility_sm >= 0.0F) c.visibility_sm = w.visibility_sm;
  if (std::isfinite(w.temperature_c)) c.temperature_c = w.temperature_c;
  c.wind_kt = chatter_knots(w.wind_speed_kt);
  c.gust_kt = chatter_knots(w.wind_gust_kt);
  c.qnh_hpa = atc::common::qnh_hpa(w.qnh_pa);
  c.time_hhmm = chatter_hhmm(state.zulu_time_sec);
  c.precipitation = w.precipitation_ratio > kRainingAbove;
  c.transit_armed = place.transit_armed;
  c.hold = place.transit_open || place.now < place.quiet_until;
  c.daytime = chatter_daytime(state.local_time_sec, state.zulu_time_sec, state.position.longitude_deg);
  c.situation = chatter_where(state, place);
  return c;
}

std::vector<PhantomLine> phantom_lines(std::vector<atc::traffic::TrafficTransmission> exchange) {
  std::vector<PhantomLine> out;
  out.reserve(exchange.size());
  for (auto& t : exchange) {
    out.push_back(PhantomLine{std::move(t.template_id), std::move(t.slots), t.from_controller, std::move(t.station),
                              t.voice, t.language == atc::Language::Spanish});
  }
  return out;
}

void chatter_new_aerodrome(Ambient& ambient, LoopState& loop) {
  AerodromeWatch& watch = *loop.watch;
  const atc::Language language = ambient.parts().spanish ? atc::Language::Spanish : atc::Language::English;
  watch.traffic = atc::traffic::new_traffic_state(ambient.parts().seed, watch.aerodrome, language, loop.runway,
                                             region_for(ambient, loop.aerodrome));
  watch.real_traffic_stamp.reset();
  if (ambient.parts().responder) {
    responder::set_traffic_callsigns(*ambient.parts().responder, watch.traffic.registrations);
  }
}

void chatter_hold_generator(LoopState& loop, double until) {
  if (!loop.watch) return;
  auto& due = loop.watch->traffic.next_due;
  if (due && *due < until) due = until;
}

namespace steps {

void chatter_step(Ambient& ambient, LoopState& loop, const WatchSample& s, const ipc::SimState& state,
                  double quiet_until, std::optional<ChatterExchange>& exchange) {
  const AmbientParts& parts = ambient.parts();
  AerodromeWatch& watch = *loop.watch;
  // One monotonic reading for the picture's freshness through the step.
  const common::Instant mono = parts.real_traffic ? real_traffic::picture_now(*parts.real_traffic) : common::Instant{};
  // 1. Real traffic, asked for on every sample; its back-off spaces the fetches.
  if (parts.real_traffic) {
    const bool on = parts.real_traffic_on && parts.real_traffic_on();
    real_traffic::request_fetch(*parts.real_traffic, on, s.lat, s.lon, mono);
  }
  // 2. and 3.
  const std::optional<navdata::LatLon> reference = navdata::airport_reference_point(watch.aerodrome);
  const std::optional<ChatterLevel> setting =
      setting_level(parts.traffic_setting ? parts.traffic_setting() : std::string());
  // 4. and 5.
  const std::optional<ChatterLevel> level = chatter_level_now(ambient, setting, reference, s, mono, loop.aerodrome);
  // Each change of level is logged: a silent frequency says why in the log.
  const std::string_view level_name = level ? world::chatter_level_name(*level) : std::string_view("off");
  if (watch.logged_level != level_name) {
    watch.logged_level = level_name;
    logging::info(kLogTarget, "simulated traffic",
                  {{"channel", "atc"}, {"airport", loop.aerodrome}, {"level", level_name}});
  }
  // 6.
  chatter_real_list(ambient, watch, reference, state, mono);
  // 7. The situation, the wind, the runway and its status with the own aircraft first.
  atc::traffic::SimulatedTraffic& generator = watch.traffic;
  SituationPlace place;
  place.now = s.now;
  place.quiet_until = quiet_until;
  place.transit_armed = loop.transit_armed;
  place.transit_open = loop.transit_open;
  place.on_runway = loop.location.last && std::holds_alternative<navdata::position::OnRunway>(*loop.location.last);
  place.reference = reference;
  generator.conditions = chatter_situation(state, place);
  generator.wind_direction_deg = s.wind.direction_deg;
  generator.wind_speed_kt = s.wind.speed_kt;
  generator.runway_in_use = loop.runway;
  // Worked out only on the samples the generator may read it: it costs a
  // runway geometry of its own on every sample otherwise.
  const bool may_come = atc::traffic::exchange_may_come(generator, s.now);
  if (watch.geometry && may_come) {
    atc::traffic_info::OwnRunwayView own;
    own.lat = s.lat;
    own.lon = s.lon;
    own.height_ft = s.height_agl_ft;
    own.ground_speed_kt = static_cast<double>(state.position.groundspeed_ms) * 1.943844;
    own.on_ground = s.on_ground;
    own.takeoff_cleared = watch.watcher.takeoff_cleared;
    // The other aircraft's status is the watcher's, worked out this sample.
    const auto mine = atc::traffic_info::own_runway_position(*watch.geometry, own);
    if (mine == atc::traffic_info::RunwayOccupancy::Clear) watcher_runway_status(loop, state);
    generator.runway_occupancy = mine != atc::traffic_info::RunwayOccupancy::Clear ? mine : watch.watcher.runway_status;
  }
  // 8. The generator is asked only past the instructor's hold and any quiet
  // period: its follow-on call to an aircraft on final does not wait on the
  // situation's hold, and the frequency stays quiet after an emergency.
  if (!level) return;
  if (s.now < loop.chatter_hold) {
    // Logged once a hold: the first sample it keeps the traffic off.
    if (loop.logged_hold != loop.chatter_hold) {
      loop.logged_hold = loop.chatter_hold;
      logging::info(kLogTarget, "simulated traffic held for the instructor on the frequency",
                    {{"channel", "atc"}, {"for_s", loop.chatter_hold - s.now}});
    }
    return;
  }
  if (s.now < quiet_until) {
    atc::traffic::hold_due_exchange(generator, s.now);
    return;
  }
  generator.chatter_level = static_cast<std::uint8_t>(*level);
  // Nothing due and no follow-on call waiting: the generator would only find
  // that out again.
  if (!may_come && generator.next_due) return;
  // Decided into the caller's room: the plan is not moved on its way out.
  atc::traffic::ExchangePlan& plan = exchange.emplace().plan;
  if (!atc::traffic::decide_exchange(generator, s.now, plan)) {
    exchange.reset();
    return;
  }
  // One sequence for the circuit: behind the pilot's aircraft once the tower
  // has sequenced it, else ahead of it in the pilot's own.
  if (atc::traffic::sequences_in_circuit(plan)) {
    if (watch.watcher.sequence_given) {
      plan.behind_own_aircraft = true;
    } else {
      atc::clearance::note_circuit_traffic(watch.watcher, s.now);
    }
  }
  exchange->level = *level;
}

}  // namespace steps

void chatter_hand_over(Ambient& ambient, ChatterExchange&& exchange) {
  const bool heard = ambient.parts().voice && ambient.parts().responder &&
                     responder::com1_on_aerodrome_station(*ambient.parts().responder);
  const bool logged = logging::enabled(logging::Level::debug, kLogTarget);
  if (!heard && !logged) return;
  auto make = [words = ambient.exchange_words(), exchange = std::move(exchange)]() {
    std::vector<atc::traffic::TrafficTransmission> lines;
    {
      std::lock_guard hold(words->lock);
      lines = atc::traffic::exchange_words(exchange.plan, words->cache);
    }
    if (lines.empty()) return std::vector<PhantomLine>{};
    logging::debug(kLogTarget, "traffic exchange",
                   {{"channel", "atc"},
                    {"first", lines.front().template_id},
                    {"level", world::chatter_level_name(exchange.level)},
                    {"lines", static_cast<std::uint64_t>(lines.size())}});
    return phantom_lines(std::move(lines));
  };
  // Logged, every exchange is put into words here, heard or not; heard only,
  // the voice makes the words of the one it takes, off the sample's path.
  if (logged) {
    auto lines = make();
    if (heard && !lines.empty()) ambient.parts().voice->speak_exchange(std::move(lines));
    return;
  }
  ambient.parts().voice->speak_exchange_made_by(std::move(make));
}

}  // namespace avrel::core::ambient
