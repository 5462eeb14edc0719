// The weather that holds at an aerodrome (the simulator's, or a real report
// when the pilot chose real ATIS weather), the ATIS information composed from
// it, the rule that issues a new letter, and the broadcast for any aerodrome.

#include <avrel/atc/common.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/operations.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/runway_wind.hpp>
#include <avrel/world/simulator.hpp>
#include <avrel/world/weather.hpp>

#include <cmath>
#include <fmt/format.h>

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;

std::uint32_t hhmm(double seconds) {
  if (!std::isfinite(seconds)) {
    return 0;
  }
  const auto minutes = common::saturating_cast<std::int64_t>(std::floor(seconds / 60.0));
  const std::int64_t of_day = ((minutes % 1440) + 1440) % 1440;
  return static_cast<std::uint32_t>((of_day / 60) * 100 + of_day % 60);
}

AerodromeWeather report_weather(const navdata::DecodedMetar& metar) {
  AerodromeWeather w;
  if (metar.qnh_hpa && std::isfinite(*metar.qnh_hpa) && *metar.qnh_hpa >= 850.0 && *metar.qnh_hpa <= 1100.0) {
    const double p = *metar.qnh_hpa;
    w.qnh_hpa = common::saturating_cast<std::uint16_t>(std::floor(p + 0.001));
    if (metar.pressure_from_altimeter) {
      const double hundredths = std::round(p / 33.86389 * 100.0);
      if (hundredths >= 2500.0 && hundredths <= 3250.0) {
        w.altimeter = common::saturating_cast<std::uint16_t>(hundredths);
      }
    } else {
      w.altimeter = atc::common::altimeter_hundredths(p);
    }
  }
  if (metar.visibility_m) {
    w.visibility_m = metar.visibility_m;
  } else if (metar.visibility_sm && std::isfinite(*metar.visibility_sm)) {
    w.visibility_m = common::saturating_cast<std::uint32_t>(std::round(*metar.visibility_sm * 1609.344));
  }
  w.temperature_c = metar.temperature_c;
  w.dewpoint_c = metar.dew_point_c;
  return w;
}

}  // namespace

atc::AtisWind magnetic_wind(double direction_true_deg, double speed_kt, std::optional<double> variation_deg) {
  const double diff = direction_true_deg - variation_deg.value_or(0.0);
  std::uint16_t direction = 360;
  if (std::isfinite(diff)) {
    double d = std::fmod(diff, 360.0);
    if (d < 0.0) {
      d += 360.0;
    }
    const auto tens = common::saturating_cast<std::uint16_t>(std::round(d / 10.0)) * 10;
    direction = tens == 0 ? 360 : static_cast<std::uint16_t>(tens);
  }
  const auto speed = common::saturating_cast<std::uint16_t>(std::round(speed_kt));
  return {direction, speed};
}

std::optional<AerodromeWeather> weather_for_aerodrome(const AtcResponder& responder, std::string_view ident) {
  if (responder.setting("atis_source") != "real") {
    return std::nullopt;
  }
  if (responder.simulator_weather != nullptr) {
    if (auto metar = responder.simulator_weather->load_simulator_reports(ident)) {
      return report_weather(*metar);
    }
  }
  if (auto store = responder.world_cache.get()) {
    if (auto metar = store->metar_for(ident)) {
      return report_weather(*metar);
    }
  }
  return std::nullopt;
}

AerodromeWeather snapshot_weather(const FlightSnapshot& s) {
  return {s.visibility_m, s.qnh_hpa, s.altimeter_inhg_hundredths, s.temperature_c, s.dewpoint_c};
}

AerodromeWeather merge_weather(const AerodromeWeather& snapshot, const std::optional<AerodromeWeather>& report) {
  if (!report) {
    return snapshot;
  }
  AerodromeWeather out = snapshot;
  if (report->visibility_m) {
    out.visibility_m = report->visibility_m;
  }
  if (report->qnh_hpa) {
    out.qnh_hpa = report->qnh_hpa;
    out.altimeter = report->altimeter;
  }
  if (report->temperature_c) {
    out.temperature_c = report->temperature_c;
  }
  if (report->dewpoint_c) {
    out.dewpoint_c = report->dewpoint_c;
  }
  return out;
}

AtisInformation atis_information_for(const navdata::AptAirport& airport, std::string_view runway,
                                     std::optional<std::string> approach, const FlightSnapshot& snapshot,
                                     const AerodromeWeather& weather) {
  AtisInformation info;
  info.runway = std::string(runway);
  info.approach = std::move(approach);
  info.visibility_m = weather.visibility_m;
  if (snapshot.ceiling_ft) {
    const std::int64_t above =
        static_cast<std::int64_t>(*snapshot.ceiling_ft) - static_cast<std::int64_t>(airport.elevation_ft);
    if (above >= 100) {
      info.ceiling_ft = static_cast<std::uint32_t>(above / 100 * 100);
      info.ceiling_overcast = snapshot.ceiling_overcast;
    }
  }
  if (airport.transition_level) {
    info.transition_level_ft = atc::common::parse_level(*airport.transition_level);
  }
  info.gust_kt = snapshot.wind_gust_kt;
  info.temperature_c = weather.temperature_c;
  info.dewpoint_c = weather.dewpoint_c;
  info.qnh_hpa = weather.qnh_hpa;
  info.altimeter = weather.altimeter;
  if (snapshot.wind) {
    auto w = magnetic_wind(snapshot.wind->direction_deg, snapshot.wind->speed_kt, snapshot.magnetic_variation_deg);
    w.speed_kt = std::min<std::uint16_t>(w.speed_kt, 999);
    info.wind = w;
  }
  info.north_american = atc::common::north_american_phraseology(airport);
  return info;
}

AtisLetterState atis_information_events(std::map<std::string, AtisLetterState>& atis, std::string_view ident,
                                        const AtisInformation& information, double now) {
  auto it = atis.find(std::string(ident));
  if (it == atis.end()) {
    AtisLetterState state;
    state.letter = 'A';
    state.report = information;
    state.issued_at = now;
    it = atis.emplace(std::string(ident), std::move(state)).first;
    const std::string letter(1, it->second.letter);
    logging::info(LOG_TARGET, "ATIS: first information of the session",
                  {{"channel", "atc"}, {"aerodrome", ident}, {"letter", letter}, {"time", hhmm(now)}});
    return it->second;
  }
  std::string changed;
  for (const auto& name : atc::station::atis_change_list(it->second.report, information)) {
    if (!changed.empty()) {
      changed += ',';
    }
    changed += name;
  }
  if (atc::station::atis_information_changed(it->second, information, now)) {
    const std::string letter(1, it->second.letter);
    logging::info(LOG_TARGET, "ATIS: new information issued",
                  {{"channel", "atc"},
                   {"aerodrome", ident},
                   {"letter", letter},
                   {"time", hhmm(it->second.issued_at)},
                   {"changed", changed}});
  }
  return it->second;
}

std::optional<AtisBroadcast> atis_broadcast(AtcResponder& responder, std::string_view ident) {
  const auto language = responder.language == 1 ? atc::Language::Spanish : atc::Language::English;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard) {
      return std::nullopt;
    }
    const ControllerState& st = **guard;
    if (st.aerodrome && flight_plans::same_ident(st.aerodrome->ident, ident)) {
      const auto it = st.atis.find(st.aerodrome->ident);
      if (it != st.atis.end()) {
        const std::string name =
            atc::station::spoken_place_name(st.aerodrome->controller.aerodrome, navdata::FrequencyKind::atis);
        return AtisBroadcast{it->second.letter, it->second.issued_at,
                             atc::station::atis_slots(name, it->second, language)};
      }
    }
  }
  auto record = aerodrome_by_ident(responder, ident);
  if (!record) {
    return std::nullopt;
  }
  const auto report = weather_for_aerodrome(responder, record->ident);
  const auto procedures = procedures_for(responder.xplane_root, record->ident);

  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  ControllerState& st = **guard;
  const FlightSnapshot snapshot = st.sim.value_or(FlightSnapshot{});
  const SnapshotWind wind = snapshot.wind.value_or(SnapshotWind{});
  const auto ends = navdata::runway_ends_for_wind(*record, wind.direction_deg, wind.speed_kt, 900.0);
  if (ends.empty() || ends.front().designator.empty()) {
    return std::nullopt;
  }
  const std::string runway = ends.front().designator;
  std::optional<std::string> approach;
  if (auto preferred = atc::operations::preferred_approach(procedures, runway)) {
    approach = preferred->kind;
  }
  const auto merged = merge_weather(snapshot_weather(snapshot), report);
  const auto information = atis_information_for(*record, runway, approach, snapshot, merged);
  const auto issued = atis_information_events(st.atis, record->ident, information, snapshot.zulu_time_s);
  const std::string name = atc::station::spoken_place_name(*record, navdata::FrequencyKind::atis);
  return AtisBroadcast{issued.letter, issued.issued_at, atc::station::atis_slots(name, issued, language)};
}

void note_atis_heard(AtcResponder& responder, std::string_view ident, char letter) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return;
  }
  (*guard)->atis_heard.insert_or_assign(std::string(ident), letter);
}

}  // namespace avrel::core::responder
