/*
 * Turns an emergency kind into simulator dataref writes, and decides when that kind may strike and
 * which plan steps it may be attached to. Kinds are looked up first as engine failures, then as
 * single fixed failures, and last as power or weather changes with random strength. The functions
 * hold no state: flight data comes in as a sample and randomness through the caller's generator,
 * so the order of draws affects the outcome. Scheduling picks steps ahead of time from the plan,
 * while may_inject judges the actual flight conditions.
 */
#include "avrel/scenarios/failures.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "avrel/common/saturating_cast.hpp"
#include "avrel/scenarios/executor.hpp"

namespace avrel::scenarios {

using efb::EmergencyKind;
namespace tp = efb::transit_plan;

// Values travel as whole thousandths, so 0.5 becomes 500. Rounding comes before the saturating
// cast, which would otherwise have to deal with the fraction, and the cast limits values too large
// for 64 bits.
DatarefWrite DatarefWrite::from_value(std::string dataref, std::int32_t index, double v) {
  return DatarefWrite{std::move(dataref), index,
                      common::saturating_cast<std::int64_t>(std::round(v * 1000.0))};
}

namespace failures {

namespace {

constexpr double metres_per_sm = 1609.344;
constexpr double ft_per_m = 3.280839895;
constexpr double failed = 6.0;  // the simulator's "failed now" state
constexpr std::string_view update_now = "sim/weather/region/update_immediately";

// Index -1 marks a dataref written as a whole, in contrast to the element indexes 0 to 2 used by
// three_layers.
DatarefWrite scalar(std::string name, double v) { return DatarefWrite::from_value(std::move(name), -1, v); }

// Kinds that leave a stopped aircraft safe: instruments, radio and weather.
bool allowed_on_ground(EmergencyKind kind) noexcept {
  switch (kind) {
    case EmergencyKind::vacuumFailure:
    case EmergencyKind::pitotBlockage:
    case EmergencyKind::staticBlockage:
    case EmergencyKind::attitudeIndicatorFailure:
    case EmergencyKind::headingIndicatorFailure:
    case EmergencyKind::radioFailure:
      return true;
    default:
      return is_weather_kind(kind);
  }
}

// Written so that a NaN height is below every threshold.
bool at_least(double v, double threshold) noexcept { return v >= threshold; }

// An empty result means the kind has no single fixed dataref, and writes_for_emergency then goes
// on to its switch.
std::string_view fixed_failure(EmergencyKind kind) noexcept {
  switch (kind) {
    case EmergencyKind::electricalFailure: return "sim/operation/failures/rel_esys";
    case EmergencyKind::vacuumFailure: return "sim/operation/failures/rel_vacuum";
    case EmergencyKind::pitotBlockage: return "sim/operation/failures/rel_pitot";
    case EmergencyKind::staticBlockage: return "sim/operation/failures/rel_static";
    case EmergencyKind::attitudeIndicatorFailure: return "sim/operation/failures/rel_ss_ahz";
    case EmergencyKind::headingIndicatorFailure: return "sim/operation/failures/rel_ss_dgy";
    case EmergencyKind::radioFailure: return "sim/operation/failures/rel_com1";
    case EmergencyKind::smokeInCockpit: return "sim/operation/failures/rel_smoke_cpit";
    case EmergencyKind::flapFailure: return "sim/operation/failures/rel_flap_act";
    default: return {};
  }
}

// These are name stems: the engine index is appended later, so engineFire on index 1 writes
// rel_engfir1.
std::string_view engine_failure(EmergencyKind kind) noexcept {
  switch (kind) {
    case EmergencyKind::engineFailure:
    case EmergencyKind::engineFailureAfterTakeoff: return "sim/operation/failures/rel_engfai";
    case EmergencyKind::engineFire: return "sim/operation/failures/rel_engfir";
    case EmergencyKind::magnetoFailure: return "sim/operation/failures/rel_magLFT";
    case EmergencyKind::alternatorFailure: return "sim/operation/failures/rel_genera";
    default: return {};
  }
}

void three_layers(std::vector<DatarefWrite>& out, std::string_view name, double v0, double v1,
                  double v2) {
  out.push_back(DatarefWrite::from_value(std::string(name), 0, v0));
  out.push_back(DatarefWrite::from_value(std::string(name), 1, v1));
  out.push_back(DatarefWrite::from_value(std::string(name), 2, v2));
}

bool is_phase(const tp::PlanStep& s, tp::StepPhase phase) noexcept {
  const auto* p = std::get_if<tp::action::Phase>(&s.action);
  return p != nullptr && p->phase == phase;
}

}  // namespace

bool is_weather_kind(EmergencyKind kind) noexcept {
  return kind == EmergencyKind::windIncrease || kind == EmergencyKind::gustIncrease ||
         kind == EmergencyKind::turbulence || kind == EmergencyKind::visibilityDrop;
}

// Depends on enumerator order: anything up to and including alternatorFailure counts as tied to an
// engine, so a new kind placed before it would too.
bool is_engine_indexed(EmergencyKind kind) noexcept {
  return static_cast<unsigned>(kind) <= static_cast<unsigned>(EmergencyKind::alternatorFailure);
}

// An engine count of 0 is treated as one and a count above 8 as eight, which matches the highest
// index of 7 in writes_for_emergency.
std::uint32_t pick_engine(const FlightSample& sample, SplitMix64& random) noexcept {
  const std::uint32_t n = std::clamp<std::uint32_t>(sample.engine_count, 1, 8);
  return static_cast<std::uint32_t>(random.below(n));
}

std::vector<DatarefWrite> writes_for_emergency(EmergencyKind kind, std::uint32_t engine,
                                               const FlightSample& sample, SplitMix64& random) {
  std::vector<DatarefWrite> out;
  if (const std::string_view base = engine_failure(kind); !base.empty()) {
    out.push_back(scalar(std::string(base) + std::to_string(std::min<std::uint32_t>(engine, 7)), failed));
    return out;
  }
  if (const std::string_view name = fixed_failure(kind); !name.empty()) {
    out.push_back(scalar(std::string(name), failed));
    return out;
  }
  // A layer missing from the sample counts as calm. With layers at 20 and 30 knots and an increase
  // of 18, the three writes are 38, 48 and 18.
  const auto layer_kt = [&sample](std::size_t i) {
    return i < sample.winds_aloft.size() ? sample.winds_aloft[i].second : 0.0;
  };
  switch (kind) {
    case EmergencyKind::partialPower:
      // Limits the throttle to between 0.5 and 0.7. It returns early because the weather update
      // written at the end has no bearing on it.
      out.push_back(scalar("sim/aircraft/engine/acf_throtmax_FWD", 0.5 + 0.2 * random.uniform()));
      return out;
    // X-Plane 12 keeps both wind datarefs in knots, whatever their names say
    // (DataRefs.txt: "kts"): metres per second would set about half the wind.
    case EmergencyKind::windIncrease: {
      const double w = 15.0 + 10.0 * random.uniform();
      three_layers(out, "sim/weather/region/wind_speed_msc", layer_kt(0) + w, layer_kt(1) + w, layer_kt(2) + w);
      break;
    }
    case EmergencyKind::gustIncrease: {
      const double g = 10.0 + 5.0 * random.uniform();
      three_layers(out, "sim/weather/region/shear_speed_msc", g, g, g);
      break;
    }
    case EmergencyKind::turbulence: {
      const double t = 4.0 + 2.0 * random.uniform();
      three_layers(out, "sim/weather/region/turbulence", t, t, t);
      break;
    }
    case EmergencyKind::visibilityDrop:
      // The range is 3000 to 5000 metres, converted to statute miles for the dataref: 4000 m is
      // written as about 2.485.
      out.push_back(scalar("sim/weather/region/visibility_reported_sm",
                           (3000.0 + 2000.0 * random.uniform()) / metres_per_sm));
      break;
    default:
      return out;  // unknown: nothing to write
  }
  // Reached by the weather kinds only. It goes last so that the new values come before the request
  // to apply them.
  out.push_back(scalar(std::string(update_now), 1.0));
  return out;
}

// Puts the cloud base 100 to 200 ft above the minima, with tops about 2000 ft higher. For minima
// of 500 ft and a draw of 0.5, the base is 650 ft, written as about 198.12 m. Visibility is fixed
// at 2000 m, about 1.243 statute miles.
std::vector<DatarefWrite> writes_for_minima(std::uint32_t minima_ft, SplitMix64& random) {
  const double base_m = (static_cast<double>(minima_ft) + 100.0 + 100.0 * random.uniform()) / ft_per_m;
  return {
      DatarefWrite::from_value("sim/weather/region/cloud_base_msl_m", 0, base_m),
      DatarefWrite::from_value("sim/weather/region/cloud_tops_msl_m", 0, base_m + 609.6000000024384),
      DatarefWrite::from_value("sim/weather/region/cloud_coverage_percent", 0, 1.0),
      scalar("sim/weather/region/visibility_reported_sm", 2000.0 / metres_per_sm),
      scalar(std::string(update_now), 1.0),
  };
}

// Names the datarefs changed by writes_for_minima. Visibility is left out when a visibility drop
// has been applied, so that restoring the minima does not undo the drop as well.
std::vector<std::string> minima_restore_list(bool visibility_dropped) {
  std::vector<std::string> out{"sim/weather/region/cloud_base_msl_m",
                               "sim/weather/region/cloud_tops_msl_m",
                               "sim/weather/region/cloud_coverage_percent"};
  if (!visibility_dropped) out.emplace_back("sim/weather/region/visibility_reported_sm");
  return out;
}

bool may_inject(EmergencyKind kind, const FlightSample& sample, const tp::PlanStep* step,
                bool after_takeoff) noexcept {
  if (kind == EmergencyKind::unknown) return false;
  if (sample.paused) return false;
  // On the ground the groundspeed must be below 30 knots and the kind one that allowed_on_ground
  // accepts; a NaN speed fails the comparison and refuses.
  if (sample.on_ground) return sample.groundspeed_kt < 30.0 && allowed_on_ground(kind);
  if (is_weather_kind(kind)) return true;
  const bool critical = step != nullptr && is_critical_step(*step);
  const double agl = sample.agl_ft;
  switch (kind) {
    case EmergencyKind::engineFailure:
    case EmergencyKind::engineFire:
    case EmergencyKind::partialPower:
      // Serious power loss needs 1500 ft above ground and a step that is not critical; extra
      // height does not make up for a critical step.
      return at_least(agl, 1500.0) && !critical;
    // The window is 300 to 800 ft inclusive while climbing faster than 100 ft per minute, so 500
    // ft in level flight is refused.
    case EmergencyKind::engineFailureAfterTakeoff:
      return after_takeoff && agl >= 300.0 && agl <= 800.0 && sample.vertical_speed_fpm > 100.0;
    default:
      // For the remaining kinds a critical step raises the floor from 500 to 1500 ft instead of
      // ruling them out.
      return at_least(agl, critical ? 1500.0 : 500.0);
  }
}

std::vector<std::size_t> candidate_steps(const std::vector<tp::PlanStep>& steps, EmergencyKind kind) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const tp::PlanStep& s = steps[i];
    bool ok = false;
    if (is_weather_kind(kind)) {
      ok = !is_phase(s, tp::StepPhase::taxiToParking);
    } else if (kind == EmergencyKind::engineFailureAfterTakeoff) {
      ok = is_takeoff_step(s);
    } else {
      // The first step is excluded here, as are take-off, critical and parking taxi steps. Weather
      // kinds have only the last of these limits.
      ok = i != 0 && !is_takeoff_step(s) && !is_phase(s, tp::StepPhase::taxiToParking) &&
           !is_critical_step(s);
    }
    if (ok) out.push_back(i);
  }
  return out;
}

// Tries max times, drawing a kind and then a free step for it. A kind may come up repeatedly, but
// a step gets at most one emergency, so the schedule can end up shorter than max.
EmergencySchedule plan_emergency_schedule(const std::vector<EmergencyKind>& kinds, std::uint32_t max,
                                          const std::vector<tp::PlanStep>& steps, SplitMix64& random) {
  EmergencySchedule out;
  if (kinds.empty() || max == 0) return out;
  for (std::uint32_t n = 0; n < max; ++n) {
    const EmergencyKind kind = kinds[static_cast<std::size_t>(random.below(kinds.size()))];
    std::vector<std::size_t> free = candidate_steps(steps, kind);
    std::erase_if(free, [&out](std::size_t i) {
      return std::any_of(out.begin(), out.end(), [i](const auto& e) { return e.first == i; });
    });
    // A kind with no free step uses up its turn without a redraw, which keeps the loop bounded.
    if (free.empty()) continue;
    out.emplace_back(free[static_cast<std::size_t>(random.below(free.size()))], kind);
  }
  // Steps were drawn in random order, so draws of 7, 2 and 5 are returned as 2, 5 and 7.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace failures
}  // namespace avrel::scenarios
