// The takeoff briefing's data from what the intercom handler gathered, and
// the departure route from the runway and the first fix.

#include <avrel/copilot/instructor.hpp>

#include <cmath>

#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::instructor {
namespace {

// Assembles the takeoff briefing data and chooses between a straight-out departure, a turn and an
// unknown one. briefing_data converts true runway heading and wind to magnetic by subtracting the
// variation, then passes the runway heading to departure_route, which does the same for the
// bearing to the first fix. All these angles go through briefing_circle, which returns 0 up to but
// not including 360; its last test catches a tiny negative angle that rounds up to exactly 360
// when a turn is added. Missing inputs become empty fields or figures without a source, not
// errors.
double briefing_circle(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d < 0.0) d += 360.0;
  return d >= 360.0 ? 0.0 : d;
}

// Rejects NaN, infinities and out-of-range coordinates before any distance or bearing is computed
// from them.
bool briefing_fix_usable(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

// Text made only of white space gives an empty string, which callers treat as absent.
std::string briefing_trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\n\r\f\v");
  return std::string(s.substr(first, last - first + 1));
}

// The member pointer lets one function serve every profile figure, heights included. A missing
// aircraft, a missing value, zero, a negative number and NaN all give the figure without a source.
briefing::Figure briefing_speed(const std::optional<FleetSpeeds>& fleet, std::optional<double> FleetSpeeds::*field) {
  if (!fleet) return briefing::Figure::none();
  const auto& v = (*fleet).*field;
  if (!v || !(*v > 0.0)) return briefing::Figure::none();
  return briefing::Figure{*v, briefing::FigureSource::efb_profile};
}

// The controller's rules win whenever they are known; the plan's text decides only when they are
// not. The mixed-rules letters Y and Z count as IFR, so " Y " is trimmed, lower-cased and read as
// IFR.
FlightRules briefing_rules(const BriefingInputs& in) {
  if (!in.plan_rules || briefing_trim(*in.plan_rules).empty()) return in.controller_rules;
  if (in.controller_rules != FlightRules::unknown) return in.controller_rules;
  std::string text = briefing_trim(*in.plan_rules);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "i" || text == "y" || text == "z" || text == "ifr") return FlightRules::ifr;
  if (text == "v" || text == "vfr") return FlightRules::vfr;
  return FlightRules::unknown;
}

}  // namespace

// The runway heading must be magnetic, because it is compared with a magnetic bearing. Without a
// heading, a departure position or a usable fix the answer is DepartureUnknown.
briefing::DepartureRoute departure_route(const BriefingInputs& in, bool runway_heading_known,
                                         double magnetic_runway_heading_deg) {
  if (!runway_heading_known || !in.departure_position) return briefing::DepartureUnknown{};
  const navdata::LatLon from = *in.departure_position;
  const double variation = in.magnetic_variation_deg.value_or(0.0);
  std::optional<double> bearing;
  std::optional<std::string> toward;
  briefing::FigureSource source = briefing::FigureSource::navigator;

  const NavigatorFix* fix = nullptr;
  for (std::size_t i = 0; i < in.navigator.size(); ++i) {
    const auto& e = in.navigator[i];
    // Entries at exactly 0/0 are passed over wherever they stand, and an entry of kind 1 only in
    // first place. The first one left is the sole navigator candidate: if it is unusable or within
    // 1 nm, the plan's fix is tried, not the next entry.
    const bool origin = e.lat == 0.0 && e.lon == 0.0;
    if (i == 0 && (e.kind == 1 || origin)) continue;
    if (origin) continue;
    fix = &e;
    break;
  }
  if (fix != nullptr && briefing_fix_usable(fix->lat, fix->lon) &&
      navdata::distance_nm(from.lat, from.lon, fix->lat, fix->lon) > 1.0) {
    bearing = briefing_circle(navdata::initial_bearing_deg(from.lat, from.lon, fix->lat, fix->lon) - variation);
    // A blank ident leaves toward empty, so the turn keeps its heading but names no fix.
    if (auto name = briefing_trim(fix->ident); !name.empty()) toward = std::move(name);
  } else if (in.plan_fix && briefing_fix_usable(in.plan_fix->lat, in.plan_fix->lon) &&
             navdata::distance_nm(from.lat, from.lon, in.plan_fix->lat, in.plan_fix->lon) > 1.0) {
    bearing = briefing_circle(
        navdata::initial_bearing_deg(from.lat, from.lon, in.plan_fix->lat, in.plan_fix->lon) - variation);
    toward = in.plan_fix->name;
    // The plan's fix may itself come from the navigator, so its own flag decides the source
    // reported.
    source = in.plan_fix->from_navigator ? briefing::FigureSource::navigator : briefing::FigureSource::efb_plan;
  }
  if (!bearing) return briefing::DepartureUnknown{};
  // Brings the difference into -180 up to but not including 180, positive to the right. Runway 350
  // and bearing 20 give 30; bearing 300 gives 310, then -50.
  double difference = briefing_circle(*bearing - magnetic_runway_heading_deg);
  if (difference >= 180.0) difference -= 360.0;
  if (std::fabs(difference) <= 15.0) return briefing::StraightOut{source};
  briefing::Turn turn;
  turn.toward = std::move(toward);
  // Rounds to the nearest 5 degrees. A bearing of 2 rounds to 0, which is given as 360.
  double heading = std::round(*bearing / 5.0) * 5.0;
  if (heading == 0.0) heading = 360.0;
  turn.heading_deg = heading;
  turn.side = difference >= 0.0 ? 1 : 0;
  turn.source = source;
  return turn;
}

briefing::TakeoffBriefingData briefing_data(const BriefingInputs& in) {
  briefing::TakeoffBriefingData d;
  // An unknown variation counts as 0, so true directions then pass through unchanged.
  const double variation = in.magnetic_variation_deg.value_or(0.0);
  if (in.runway && in.runway->true_heading_deg) {
    d.runway_heading = briefing_circle(*in.runway->true_heading_deg - variation);
  }
  if (in.wind_from_deg) d.wind_direction = briefing_circle(*in.wind_from_deg - variation);
  d.wind_speed_kt = in.wind_kt;
  if (in.runway) {
    d.elevation_ft = in.runway->elevation_ft;
    d.airport = in.runway->airport;
    d.runway = in.runway->runway;
    d.tower_khz = in.runway->tower_khz;
    d.ground_khz = in.runway->ground_khz;
  }
  d.sid = in.sid;
  d.taxi_route = in.taxi_route;
  d.departure_khz = in.departure_khz;
  d.squawk = in.squawk;
  d.efb_profile = in.efb_profile;
  d.vr = briefing_speed(in.fleet_aircraft, &FleetSpeeds::vr);
  d.vx = briefing_speed(in.fleet_aircraft, &FleetSpeeds::vx);
  d.vy = briefing_speed(in.fleet_aircraft, &FleetSpeeds::vy);
  d.vg = briefing_speed(in.fleet_aircraft, &FleetSpeeds::vg);
  d.v1 = briefing_speed(in.fleet_aircraft, &FleetSpeeds::v1);
  d.demonstrated_crosswind = briefing_speed(in.fleet_aircraft, &FleetSpeeds::demonstrated_crosswind);
  d.flap_retraction_ft = briefing_speed(in.fleet_aircraft, &FleetSpeeds::flap_retraction_ft);
  d.turnback_ft = briefing_speed(in.fleet_aircraft, &FleetSpeeds::turnback_ft);
  // Both a value and a source are needed. Any source other than the controller is recorded as the
  // navigator.
  if (in.initial_altitude_ft && in.initial_altitude_source != AltitudeSource::none) {
    d.initial_altitude_ft = briefing::Figure{*in.initial_altitude_ft,
                                             in.initial_altitude_source == AltitudeSource::controller
                                                 ? briefing::FigureSource::controller
                                                 : briefing::FigureSource::navigator};
  }
  const FlightRules rules = briefing_rules(in);
  // ifr is false for unknown rules as well as for VFR, so rules_known has to be read with it.
  d.rules_known = rules != FlightRules::unknown;
  d.ifr = rules == FlightRules::ifr;
  // The simulator's engine count comes before the fleet profile's; with neither, multi_engine is
  // false.
  std::optional<std::int32_t> engines = in.sim_engine_count;
  if (!engines && in.fleet_aircraft) engines = in.fleet_aircraft->engine_count;
  d.multi_engine = engines && *engines > 1;
  // Needs d.runway_heading, set above. The 0.0 passed for a missing heading is not used, because
  // the flag beside it is then false.
  d.departure = departure_route(in, d.runway_heading.has_value(), d.runway_heading.value_or(0.0));
  return d;
}

}  // namespace avrel::copilot::instructor
