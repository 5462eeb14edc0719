/*
 * Compares one sample at a time with limits for fuel, take-off settings, gear, altitude and
 * heading, and returns the callouts that fall due. flight_checks is the way in: fuel imbalance is
 * judged on the ground and in the air, then the sample goes to either the ground or the airborne
 * branch. What must outlast a call lives in FlightChecksMemory, as start times for conditions that
 * have to last and as flags against repeats. The caller therefore passes the same memory with
 * successive samples. Each branch also prepares state for the other: ground samples clear the
 * airborne timers, and airborne samples hold the take-off latch.
 */
#include "avrel/copilot/flight_checks.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <avrel/atc/common.hpp>
#include <avrel/phraseology/number.hpp>

#include "fact_forms.hpp"

namespace avrel::copilot::coach {
namespace {

namespace forms = facts::forms;

// Minutes of endurance, used when the profile gives no positive reserve.
constexpr double kDefaultReserveMin = 45.0;
// Without a profile limit, the imbalance limit depends on maximum take-off mass: 450 kg above 5700
// kg, otherwise 15 kg. An unknown mass, or exactly 5700 kg, gets the 15 kg limit.
constexpr double kLightImbalanceKg = 15.0;
constexpr double kHeavyImbalanceKg = 450.0;
constexpr double kHeavyMassKg = 5700.0;

// A missing, non-finite, zero or negative profile value counts as absent, so the callers fall back
// to their defaults.
bool checks_positive(std::optional<double> v) noexcept { return v && std::isfinite(*v) && *v > 0.0; }

// A timer runs from the first sample at which its condition holds.
double checks_run(std::optional<double>& timer, double now) {
  // The first call returns 0. A condition first seen at clock 100 reaches a 30 s threshold with
  // the first sample at 130 or later, provided the caller resets the timer whenever the condition
  // breaks.
  if (!timer) timer = now;
  return now - *timer;
}

void add_check(std::vector<Callout>& out, std::string_view id, Severity severity, SlotMap slots = {}) {
  out.push_back(Callout{std::string(id), std::string(id), std::move(slots), severity, 0.0});
}

void check_imbalance(FlightChecksMemory& m, const CoachSample& s, const facts::CoachContext& context,
                     std::vector<Callout>& out) {
  // Only the timer is cleared here. imbalance_said stays, so a short loss of fuel data does not
  // bring the same callout again.
  if (!s.fuel_left_kg || !s.fuel_right_kg || !s.engines_running) {
    m.imbalance_timer.reset();
    return;
  }
  const bool from_profile = checks_positive(context.profile_max_fuel_imbalance_kg);
  const double limit = from_profile ? *context.profile_max_fuel_imbalance_kg
                       : s.max_takeoff_mass_kg && *s.max_takeoff_mass_kg > kHeavyMassKg ? kHeavyImbalanceKg
                                                                                        : kLightImbalanceKg;
  const double u = std::fabs(*s.fuel_left_kg - *s.fuel_right_kg);
  // The limit to speak and the limit to rearm differ, so a value hovering at the limit is
  // announced once. With a limit of 15 kg, more than 15 for 30 s speaks, and only a fall below 9
  // rearms; from 9 to 15 just the timer restarts.
  if (u > limit) {
    if (checks_run(m.imbalance_timer, s.clock_s) >= 30.0 && !m.imbalance_said) {
      m.imbalance_said = true;
      SlotMap slots{{"kg", forms::whole(u)}, {"limit", forms::whole(limit)}};
      // Slots set to "1" are markers: the key that is present tells which side is heavier and
      // where the limit came from.
      slots[*s.fuel_left_kg > *s.fuel_right_kg ? "left" : "right"] = "1";
      slots[from_profile ? "profile" : "default"] = "1";
      add_check(out, "fuel-imbalance", Severity::caution, std::move(slots));
    }
  } else {
    m.imbalance_timer.reset();
    if (u < 0.6 * limit) m.imbalance_said = false;
  }
}

// Density altitude from the altitude, the QNH and the air temperature.
double checks_density_altitude(double altitude_ft, double qnh_hpa, double temperature_c) noexcept {
  // Uses 27 ft per hPa, 2 degrees per 1000 ft and 120 ft per degree away from standard. For 2000
  // ft, 1003.25 hPa and 25 degrees: pressure altitude 2270, standard temperature 10.46, result
  // about 4015 ft.
  const double pressure_altitude = altitude_ft + (1013.25 - qnh_hpa) * 27.0;
  const double isa_c = 15.0 - 2.0 * pressure_altitude / 1000.0;
  return pressure_altitude + 120.0 * (temperature_c - isa_c);
}

// Has no timers or memory of its own; the latch in check_ground limits it to one run per take-off
// roll.
void check_takeoff_items(const CoachSample& s, const facts::CoachContext& context, Language language,
                         std::vector<Callout>& out) {
  if (s.parking_brake_ratio > 0.5) add_check(out, "takeoff-parking-brake", Severity::warning);
  if (s.flap_ratio > 0.55) {
    add_check(out, "takeoff-flaps", Severity::caution, {{"percent", forms::whole(s.flap_ratio * 100.0)}});
  }
  const facts::CoachAerodrome* aerodrome = context.aerodrome ? &*context.aerodrome : nullptr;
  if (aerodrome != nullptr && aerodrome->tower_khz && context.squawk != 0 &&
      (context.transponder_mode == 0 || context.transponder_mode == 1)) {
    add_check(out, "takeoff-transponder", Severity::caution);
  }
  // The pressure range and the finite temperature keep unusable weather out of the density
  // altitude; a NaN pressure fails both comparisons.
  if (s.engine_type && (*s.engine_type == 0 || *s.engine_type == 1) && s.lowest_mixture_ratio &&
      s.qnh_hpa >= 800.0 && s.qnh_hpa <= 1100.0 && std::isfinite(s.temperature_c)) {
    const double da = checks_density_altitude(s.altitude_ft, s.qnh_hpa, s.temperature_c);
    // At a density altitude of 3000 ft or more a lean mixture is accepted without a callout.
    if (da < 3000.0 && *s.lowest_mixture_ratio < 0.8) {
      add_check(out, "takeoff-mixture", Severity::warning,
                {{"percent", forms::whole(*s.lowest_mixture_ratio * 100.0)},
                 {"da", forms::integer(forms::rounded(da / 100.0) * 100)}});
    }
  }
  if (s.elevator_trim_ratio) {
    const bool from_takeoff = s.takeoff_trim_ratio.has_value();
    // With a known take-off setting, the offset from it counts; otherwise the trim position itself
    // does, with a wider tolerance. Trim 0.5 against a setting of 0.1 gives 0.4 and is called out,
    // while 0.5 with no setting stays under 0.8.
    const double t = from_takeoff ? *s.elevator_trim_ratio - *s.takeoff_trim_ratio : *s.elevator_trim_ratio;
    const double tolerance = from_takeoff ? 0.3 : 0.8;
    if (!(std::fabs(t) < tolerance)) {
      SlotMap slots{{"percent", forms::whole(std::fabs(t) * 100.0)}};
      slots[t > 0.0 ? "nose_up" : "nose_down"] = "1";
      if (from_takeoff) slots["takeoff"] = "1";
      add_check(out, "takeoff-trim", Severity::caution, std::move(slots));
    }
  }
  if (aerodrome != nullptr && aerodrome->tower_khz && aerodrome->ground_khz && s.com1_khz != 0) {
    // The values are unsigned, so the smaller is subtracted from the larger to avoid wrapping
    // round.
    const auto gap = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    // Speaks when the radio is still within 5 kHz of ground. Tower must be at least 6 kHz away
    // from ground, or a radio correctly on a shared frequency would be reported.
    if (gap(s.com1_khz, *aerodrome->ground_khz) <= 5 && gap(*aerodrome->tower_khz, *aerodrome->ground_khz) >= 6) {
      add_check(out, "takeoff-frequency", Severity::caution,
                {{"tower", phraseology::number::frequency(*aerodrome->tower_khz, false, language)}});
    }
  }
}

void check_ground(FlightChecksMemory& m, const CoachSample& s, const facts::CoachContext& context, Language language,
                  std::vector<Callout>& out) {
  // Clears what belongs to one flight, so the next lift-off starts afresh. reserve_said and the
  // altitude state are left alone.
  m.reserve_timer.reset();
  m.airborne_since.reset();
  m.gear_said = false;
  m.heading_armed = false;
  m.heading_said = false;
  m.heading_timer.reset();
  if (s.indicated_airspeed_kt >= 25.0 && (s.phase == "takeoff" || s.engines_running)) {
    // One roll gives one set of checks. After a rejected take-off the latch holds at 15 kt and
    // opens only below 10 kt groundspeed.
    if (m.takeoff_latch) return;
    m.takeoff_latch = true;
    // The latch is already set here, so a phase that changes from landing during the same roll
    // does not start the checks late.
    if (s.phase != "landing") check_takeoff_items(s, context, language, out);
  } else if (s.groundspeed_kt < 10.0) {
    m.takeoff_latch = false;
  }
}

void check_reserve(FlightChecksMemory& m, const CoachSample& s, const facts::CoachContext& context,
                   std::vector<Callout>& out) {
  if (!(std::isfinite(s.fuel_flow_kg_h) && s.fuel_flow_kg_h > 0.0 && std::isfinite(s.fuel_kg) && s.fuel_kg >= 0.0)) {
    m.reserve_timer.reset();
    return;
  }
  // Kilograms over kilograms per hour, in minutes: 20 kg at 40 kg/h gives 30, below the default
  // 45. The guard above keeps a zero flow out of the division.
  const double endurance = s.fuel_kg / s.fuel_flow_kg_h * 60.0;
  const bool from_profile = checks_positive(context.profile_fuel_reserve_min);
  const double reserve = from_profile ? *context.profile_fuel_reserve_min : kDefaultReserveMin;
  if (endurance < reserve) {
    if (checks_run(m.reserve_timer, s.clock_s) >= 30.0 && !m.reserve_said) {
      m.reserve_said = true;
      // Rounded down so that the callout does not overstate the time left: 44.9 is given as 44.
      SlotMap slots{{"minutes", forms::whole(std::floor(endurance))}, {"reserve", forms::plain(reserve)}};
      if (!from_profile) slots["default"] = "1";
      add_check(out, "fuel-reserve", Severity::warning, std::move(slots));
    }
  } else {
    m.reserve_timer.reset();
    // Rearms only 10 minutes above the reserve, that is above 55 with the default, so changes in
    // fuel flow near the limit do not repeat the warning.
    if (endurance > reserve + 10.0) m.reserve_said = false;
  }
}

void check_altitude(FlightChecksMemory& m, const CoachSample& s, std::optional<double> cleared,
                    std::vector<Callout>& out) {
  if (!cleared || !std::isfinite(*cleared)) {
    // Forgetting the value makes the same altitude count as a new clearance when it comes back.
    m.cleared_altitude_seen.reset();
    return;
  }
  // A new clearance must first be captured, otherwise the climb or descent towards it would be
  // reported as a deviation.
  if (m.cleared_altitude_seen != cleared) {
    m.cleared_altitude_seen = cleared;
    m.altitude_captured = false;
    m.altitude_said = false;
    m.altitude_timer.reset();
  }
  const double d = s.altitude_ft - *cleared;
  const double t = std::fabs(d);
  // Cleared to 5000 ft, 5100 captures the altitude and 5350 held for 5 s speaks. Between 150 and
  // 300 ft off, only the timer restarts; coming back within 150 ft rearms the callout.
  if (t <= 150.0) {
    m.altitude_captured = true;
    m.altitude_said = false;
    m.altitude_timer.reset();
  } else if (t < 300.0 || !m.altitude_captured) {
    m.altitude_timer.reset();
  } else if (checks_run(m.altitude_timer, s.clock_s) >= 5.0 && !m.altitude_said) {
    m.altitude_said = true;
    SlotMap slots{{"deviation", forms::integer(forms::rounded(t / 10.0) * 10)}, {"cleared", forms::plain(*cleared)}};
    slots[d > 0.0 ? "high" : "low"] = "1";
    add_check(out, "altitude-deviation", Severity::warning, std::move(slots));
  }
}

void check_heading(FlightChecksMemory& m, const CoachSample& s, std::optional<double> briefed,
                   std::vector<Callout>& out) {
  // Limited to the first 300 s after lift-off and to 400 ft or higher. The negated height test
  // also turns away NaN.
  if (!m.airborne_since || !briefed || !std::isfinite(*briefed) || s.clock_s - *m.airborne_since > 300.0 ||
      !(s.height_above_ground_ft >= 400.0)) {
    return;
  }
  const double t = atc::common::angle_difference(s.heading_mag_deg, *briefed);
  if (t <= 10.0) {
    // The heading must have been flown once before leaving it counts, so the first turn towards it
    // stays silent.
    m.heading_armed = true;
    m.heading_timer.reset();
  } else if (t >= 30.0 && m.heading_armed && std::fabs(s.bank_deg) < 10.0) {
    if (checks_run(m.heading_timer, s.clock_s) >= 10.0 && !m.heading_said) {
      m.heading_said = true;
      add_check(out, "briefed-heading", Severity::caution,
                {{"heading", forms::angle3(s.heading_mag_deg)}, {"briefed", forms::angle3(*briefed)}});
    }
  }
}

void check_airborne(FlightChecksMemory& m, const CoachSample& s, const facts::CoachContext& context,
                    const CheckTargets& targets, std::vector<Callout>& out) {
  check_reserve(m, s, context, out);
  // Must be set before check_heading, which returns at once without it.
  if (!m.airborne_since) m.airborne_since = s.clock_s;
  // Held in the air so that the roll after touchdown, still above 25 kt, is not taken for a new
  // take-off.
  m.takeoff_latch = true;
  if (s.gear_retractable && s.gear_down && !m.gear_said && s.height_above_ground_ft >= 1000.0 &&
      s.vertical_speed_fpm > 300.0) {
    m.gear_said = true;
    add_check(out, "gear-still-down", Severity::caution);
  }
  check_altitude(m, s, targets.cleared_altitude_ft, out);
  check_heading(m, s, targets.briefed_heading_deg, out);
}

}  // namespace

std::vector<Callout> flight_checks(FlightChecksMemory& memory, const CoachSample& sample,
                                   const facts::CoachContext& context, const CheckTargets& targets, Language language) {
  std::vector<Callout> out;
  // Returns before the memory is touched, so a paused sample neither starts nor clears a timer.
  if (sample.paused) return out;
  check_imbalance(memory, sample, context, out);
  if (sample.on_ground) {
    check_ground(memory, sample, context, language, out);
  } else {
    check_airborne(memory, sample, context, targets, out);
  }
  return out;
}

}  // namespace avrel::copilot::coach
