// Vectors to the final approach course, the approach clearance and the
// corrections after a drift through the course.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace avrel::atc::operations {
namespace {

namespace number = phraseology::number;

// A new vector waits this long after the last one.
constexpr double VECTOR_SPACING_S = 45.0;

struct FinalGeometry {
  double d = 0.0;
  double along = 0.0;
  double lateral = 0.0;
};

FinalGeometry final_geometry(const RadarApproachSetup& s, const RadarFlightView& v) {
  FinalGeometry g;
  g.d = navdata::distance_nm(s.threshold_lat, s.threshold_lon, v.latitude, v.longitude);
  if (!(g.d >= 0.000001)) {
    g.d = std::isfinite(g.d) ? g.d : 0.0;
    return g;
  }
  const double b = navdata::initial_bearing_deg(s.threshold_lat, s.threshold_lon, v.latitude, v.longitude);
  const double r = (b - (s.course_deg + 180.0)) * navdata::DEG_TO_RAD;
  g.along = g.d * std::cos(r);
  g.lateral = -g.d * std::sin(r);
  return g;
}

navdata::LatLon vectors_moved(navdata::LatLon from, double bearing_deg, double nm) {
  if (!std::isfinite(bearing_deg)) {
    return from;
  }
  const auto to = navdata::destination_point(from.lat, from.lon, bearing_deg, nm);
  return to ? *to : from;
}

// "left" when the shorter turn from the current heading to `target` is to the left.
std::string_view turn_towards(double target_true, double current_true) noexcept {
  return common::into_circle(target_true - current_true) > 180.0 ? "left" : "right";
}

bool localizer_kind(std::string_view kind) noexcept { return kind == "ils" || kind == "loc"; }

double sign_of(double v) noexcept { return v < 0.0 ? -1.0 : 1.0; }

bool spacing_passed(const RadarUnit& unit, const RadarFlightView& view) {
  return !unit.last_vector || common::elapsed_s(view.time_s, unit.last_vector->time_s) >= VECTOR_SPACING_S;
}

std::string three_digits(std::uint16_t heading) { return fmt::format("{:03}", heading); }

}  // namespace

double final_fix_distance_nm(const RadarApproachSetup& setup) noexcept {
  const double above = std::max(static_cast<double>(setup.approach_altitude_ft) - setup.elevation_ft, 0.0);
  return std::clamp(above / 318.0 + 1.0, 8.0, 14.0);
}

std::uint16_t given_heading(double true_deg, double variation_deg) noexcept {
  const double magnetic = common::into_circle(true_deg - variation_deg);
  const double fives = common::round_half_away(magnetic / 5.0) * 5.0;
  const auto clamped = std::clamp<std::int64_t>(avrel::common::saturating_cast<std::int64_t>(fives), 0, 65535) % 360;
  return static_cast<std::uint16_t>(clamped == 0 ? 360 : clamped);
}

ControllerResponse approach_request(RadarUnit& unit, std::string_view callsign, const RadarFlightView& view) {
  if (!unit.setup) {
    return plain_reply(unit, "approach-unavailable-radar", callsign);
  }
  const FinalGeometry g = final_geometry(*unit.setup, view);
  const bool lined_up = g.d >= 0.000001 && g.along > 2.0 && std::abs(g.lateral) <= 1.0 &&
                        common::angle_difference(view.heading_true_deg, unit.setup->course_deg) <= 30.0;
  if (lined_up) {
    return radar_approach(unit, callsign, view, std::nullopt);
  }
  unit.no_vectors = false;
  unit.contact = true;
  if (view.magnetic_variation_deg) {
    unit.phase = RadarPhase::Initial;
    if (auto vector = radar_vector(unit, callsign, view)) {
      return *vector;
    }
  }
  return radar_approach(unit, callsign, view, std::nullopt);
}

std::optional<ControllerResponse> radar_vector(RadarUnit& unit, std::string_view callsign,
                                               const RadarFlightView& view) {
  if (!unit.setup || !view.magnetic_variation_deg) {
    return std::nullopt;
  }
  const RadarApproachSetup setup = *unit.setup;
  const double variation = *view.magnetic_variation_deg;
  const FinalGeometry g = final_geometry(setup, view);
  const double f = final_fix_distance_nm(setup);
  if (unit.phase == RadarPhase::HandedOff) {
    return std::nullopt;
  }
  if (unit.phase == RadarPhase::Cleared) {
    const bool established = std::abs(g.lateral) <= 0.3 && g.along > 0.5 &&
                             common::angle_difference(view.heading_true_deg, setup.course_deg) <= 20.0;
    if (established) {
      return contact_instruction(unit, callsign);
    }
    if (sign_of(g.lateral) == unit.side) {
      return std::nullopt;
    }
    if (std::abs(g.lateral) < 1.0 || !spacing_passed(unit, view)) {
      return std::nullopt;
    }
    unit.side = sign_of(g.lateral);
    const double angle = (std::abs(g.lateral) < 1.5 || g.along < f + 2.0) ? 20.0 : 30.0;
    const double heading_true = common::into_circle(g.lateral < 0.0 ? setup.course_deg + angle : setup.course_deg - angle);
    const std::uint16_t m = given_heading(heading_true, variation);
    TextMap slots{{std::string(turn_towards(heading_true, view.heading_true_deg)), "1"},
                  {"heading", number::heading(m, unit.language)},
                  {"intercept", "1"}};
    if (localizer_kind(setup.approach_kind)) {
      slots["localizer"] = "1";
    }
    unit.last_vector = LastVector{m, view.time_s};
    return reply(unit, "radar-vector", callsign, std::move(slots), {{"heading", three_digits(m)}});
  }
  // Initial or Vectoring: towards the base point beside the extended centre line.
  const double side = unit.phase == RadarPhase::Vectoring ? unit.side
                      : std::abs(g.lateral) < 0.5         ? 1.0
                                                          : sign_of(g.lateral);
  const navdata::LatLon threshold{setup.threshold_lat, setup.threshold_lon};
  const navdata::LatLon p1 = vectors_moved(threshold, setup.course_deg + 180.0, f + 3.0);
  const navdata::LatLon p2 = vectors_moved(p1, setup.course_deg + 90.0 * side, 4.0);
  const double to_p2 = navdata::distance_nm(view.latitude, view.longitude, p2.lat, p2.lon);
  const bool close = std::abs(g.lateral) <= 5.0 && g.along >= f - 1.0;
  if (!close && to_p2 > 1.5) {
    const double bearing = navdata::initial_bearing_deg(view.latitude, view.longitude, p2.lat, p2.lon);
    const std::uint16_t m = given_heading(bearing, variation);
    if (unit.phase == RadarPhase::Vectoring && unit.last_vector &&
        (!spacing_passed(unit, view) || common::angle_difference(m, unit.last_vector->heading_deg) < 25.0)) {
      return std::nullopt;
    }
    const bool first = unit.phase == RadarPhase::Initial;
    unit.phase = RadarPhase::Vectoring;
    unit.side = side;
    const std::string_view flag = common::angle_difference(bearing, view.heading_true_deg) < 10.0
                                      ? std::string_view("fly")
                                      : turn_towards(bearing, view.heading_true_deg);
    TextMap slots{{std::string(flag), "1"}, {"heading", number::heading(m, unit.language)}};
    TextMap readback{{"heading", three_digits(m)}};
    unit.last_vector = LastVector{m, view.time_s};
    if (first) {
      slots["purpose"] = "1";
      slots["approach"] = approach_kind_name(setup.approach_kind);
      slots["runway"] = number::runway_designator(setup.runway, unit.language);
      const std::int32_t goal = std::max(setup.approach_altitude_ft, 0);
      if (view.altitude_ft - goal >= 200.0 && unit.assigned_altitude_ft != goal) {
        auto levels = common::level_slots(static_cast<std::uint32_t>(goal), true, view.altitude_ft, unit.levels,
                                          unit.language);
        if (auto* accepted = std::get_if<common::LevelSlots>(&levels)) {
          for (auto& [k, v] : accepted->slots) {
            slots.insert_or_assign(k, std::move(v));
          }
          for (auto& [k, v] : accepted->readback) {
            readback.insert_or_assign(k, std::move(v));
          }
          unit.assigned_altitude_ft = goal;
        }
      }
    }
    return reply(unit, "radar-vector", callsign, std::move(slots), std::move(readback));
  }
  unit.phase = RadarPhase::Vectoring;
  unit.side = side;
  const double angle = g.along < f + 2.0 ? 20.0 : std::abs(g.lateral) < 1.5 ? 20.0 : 30.0;
  const double heading_true = common::into_circle(g.lateral < 0.0 ? setup.course_deg + angle : setup.course_deg - angle);
  const Intercept intercept{given_heading(heading_true, variation),
                            turn_towards(heading_true, view.heading_true_deg) == "left" ? instruction::TurnSide::Left
                                                                                        : instruction::TurnSide::Right};
  return radar_approach(unit, callsign, view, intercept);
}

ControllerResponse radar_approach(RadarUnit& unit, std::string_view callsign, const RadarFlightView& view,
                                  std::optional<Intercept> intercept) {
  if (!unit.setup) {
    return plain_reply(unit, "approach-unavailable-radar", callsign);
  }
  const RadarApproachSetup setup = *unit.setup;
  TextMap slots{{"runway", number::runway_designator(setup.runway, unit.language)},
                {"approach", approach_kind_name(setup.approach_kind)}};
  slots[localizer_kind(setup.approach_kind) ? "localizer" : "final_course"] = "1";
  TextMap readback;
  if (intercept) {
    slots[intercept->turn == instruction::TurnSide::Left ? "left" : "right"] = "1";
    slots["heading"] = number::heading(intercept->heading_deg, unit.language);
    readback["heading"] = three_digits(intercept->heading_deg);
    unit.last_vector = LastVector{intercept->heading_deg, view.time_s};
  }
  const FinalGeometry g = final_geometry(setup, view);
  if (g.along >= 1.0) {
    const auto miles = std::clamp<std::int64_t>(
        avrel::common::saturating_cast<std::int64_t>(common::round_half_away(g.along)), 1, 99);
    slots["distance"] = number::distance_miles(static_cast<std::uint32_t>(miles), unit.language);
  }
  const std::int32_t goal = std::max(setup.approach_altitude_ft, 0);
  const auto ta = unit.levels.transition_altitude_ft;
  if (ta && *ta >= 1 && *ta < goal) {
    const auto fl = std::min<std::int32_t>((goal + 50) / 100, 999);
    slots["altitude"] = number::flight_level(static_cast<std::uint16_t>(fl), unit.language);
  } else {
    slots["altitude"] = number::feet(static_cast<std::uint32_t>(goal), unit.language);
  }
  readback["runway"] = setup.runway;
  readback["altitude"] = std::to_string(goal);
  if (unit.phase != RadarPhase::Vectoring && unit.phase != RadarPhase::Cleared) {
    unit.side = 1.0;
  }
  unit.phase = RadarPhase::Cleared;
  return reply(unit, "radar-approach-clearance", callsign, std::move(slots), std::move(readback));
}

}  // namespace avrel::atc::operations
