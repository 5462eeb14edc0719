/*
 * Builds up the record of a flight in one FlightStats from successive samples. track_flight finds
 * lift-offs and touchdowns by comparing each sample with the stored previous one, and adds up
 * airborne time and limit exceedances. track_callout_values reads numbers back out of spoken
 * callouts and then follows fuel from the raw samples. track_transponder and track_icing keep
 * their own last clock values, so their time steps do not depend on when track_flight stores its
 * sample.
 */
#include <avrel/copilot/flight_stats.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include <avrel/copilot/state.hpp>

#include "slot_number.hpp"


namespace avrel::copilot::coach {
namespace {

constexpr double MAX_STEP_S = 2.0;

// Seconds since the earlier sample, 0 .. 2: a gap (a pause, a slow frame, a
// clock set back) never counts as flown time.
double step_s(std::optional<double> earlier, double now) noexcept {
  // The first sample has nothing to measure from and adds no time.
  if (!earlier || !std::isfinite(now - *earlier)) {
    return 0.0;
  }
  // A gap of 90 s adds 2 s, and a clock that steps back adds 0.
  return std::clamp(now - *earlier, 0.0, MAX_STEP_S);
}

// Counts an episode when the condition turns true, not for every sample. If it holds on samples 3,
// 4 and 7, that is two episodes, with the time steps of all three samples. The excess is ignored
// while the condition is false, so callers may pass a negative one.
void episode(Exceedance& limit, bool holds, double excess, double dt) noexcept {
  if (holds) {
    if (!limit.active) {
      ++limit.episodes;
    }
    limit.seconds += dt;
    limit.worst = std::max(limit.worst, excess);
  }
  limit.active = holds;
}

// A timer that runs while its condition holds: it starts at 0 on its first
// sample and is stored once its whole seconds pass 60, when longer than the
// stored one.
void run_timer(std::optional<double>& timer, double dt) noexcept { timer = timer ? *timer + dt : 0.0; }

// Whole seconds must exceed 60, so 60.9 does not count yet and 61.0 does.
bool past_a_minute(double seconds) noexcept { return std::floor(seconds) > 60.0; }

void track_ground(FlightStats& stats, const CoachSample& sample) {
  // Remembers a roll with the brake set until track_airborne copies it into the take-off record.
  // Slowing below 5 kt drops it, so an abandoned roll does not mark a later take-off.
  if (sample.indicated_airspeed_kt >= 25.0 && sample.parking_brake_ratio > 0.5 && sample.phase != "landing") {
    stats.brake_roll = true;
  }
  if (sample.phase == "taxi") {
    stats.fastest_taxi_kt = std::max(stats.fastest_taxi_kt, sample.groundspeed_kt);
  }
  // A touchdown is the first ground sample after an airborne one. Speed, sink and gear come from
  // that last airborne sample, which still shows the state before contact.
  if (stats.previous && !stats.previous->on_ground) {
    const CoachSample& last = *stats.previous;
    stats.landings.push_back(LandingRecord{
        .touchdown_time_s = sample.clock_s,
        .touchdown_sink_fpm = std::max(-last.vertical_speed_fpm, 0.0),
        .touchdown_ias_kt = last.indicated_airspeed_kt,
        .worst_final_sink_fpm = stats.approach_worst_sink_fpm,
        .worst_final_bank_deg = stats.approach_worst_bank_deg,
        .gear_up = last.gear_retractable && !last.gear_down,
    });
    // The worst values belong to one approach; without the reset the next landing would inherit
    // them.
    stats.approach_worst_sink_fpm = 0.0;
    stats.approach_worst_bank_deg = 0.0;
  }
  if (sample.groundspeed_kt < 5.0) {
    stats.brake_roll = false;
  }
}

void track_climb_out(FlightStats& stats, const CoachSample& sample) {
  if (stats.takeoffs.empty()) {
    return;
  }
  TakeoffRecord& takeoff = stats.takeoffs.back();
  // Only the first ten minutes after the latest lift-off can still change its record.
  if (sample.clock_s - takeoff.liftoff_time_s > 600.0) {
    return;
  }
  // Averages the speed over climbing samples from 200 to 1000 ft, each with equal weight: 70, 72
  // and 74 kt give 72. The first climbing sample above 1000 ft closes the average, and a climb
  // that ends lower leaves it empty. The count test prevents a division by zero.
  if (!stats.climb_average_done && sample.vertical_speed_fpm > 100.0) {
    const double agl = sample.height_above_ground_ft;
    if (agl >= 200.0 && agl <= 1000.0) {
      stats.climb_sum_kt += sample.indicated_airspeed_kt;
      ++stats.climb_count;
    } else if (agl > 1000.0 && stats.climb_count > 0) {
      takeoff.climb_average_kt = stats.climb_sum_kt / stats.climb_count;
      stats.climb_average_done = true;
    }
  }
  // Recorded once, and only when the aircraft lifted off with flaps out; a later extension and
  // retraction does not overwrite it.
  if (takeoff.liftoff_flap_ratio > 0.05 && !takeoff.flap_retraction_agl_ft && sample.flap_ratio <= 0.05) {
    takeoff.flap_retraction_agl_ft = sample.height_above_ground_ft;
  }
}

void track_airborne(FlightStats& stats, const CoachSample& sample, const BriefedValues& briefed, double dt) {
  stats.airborne_s += dt;
  // Needs a previous ground sample, so a session that begins in the air adds no take-off. Becoming
  // airborne at 20 kt or less is not counted either.
  if (stats.previous && stats.previous->on_ground && sample.indicated_airspeed_kt > 20.0) {
    stats.takeoffs.push_back(TakeoffRecord{
        .climb_average_kt = std::nullopt,
        .flap_retraction_agl_ft = std::nullopt,
        .briefed_vr_kt = briefed.vr_kt,
        .briefed_vy_kt = briefed.vy_kt,
        .briefed_flap_height_ft = briefed.flap_height_ft,
        .liftoff_time_s = sample.clock_s,
        .liftoff_ias_kt = sample.indicated_airspeed_kt,
        .liftoff_flap_ratio = sample.flap_ratio,
        .parking_brake_roll = stats.brake_roll,
    });
    // The climb sums serve one take-off at a time. They are cleared before track_climb_out runs,
    // because it already works on the record just added.
    stats.brake_roll = false;
    stats.climb_average_done = false;
    stats.climb_sum_kt = 0.0;
    stats.climb_count = 0;
  }
  track_climb_out(stats, sample);

  const double agl = sample.height_above_ground_ft;
  const double bank = std::abs(sample.bank_deg);
  // Low descending flight counts as an approach whatever the phase says. Sink is then followed
  // below 500 ft and bank below 300 ft.
  if (sample.phase == "landing" || sample.phase == "approach" || (sample.vertical_speed_fpm < 0.0 && agl < 500.0)) {
    if (agl < 500.0) {
      stats.approach_worst_sink_fpm = std::max(stats.approach_worst_sink_fpm, -sample.vertical_speed_fpm);
    }
    if (agl < 300.0) {
      stats.approach_worst_bank_deg = std::max(stats.approach_worst_bank_deg, bank);
    }
  }

  const double ias = sample.indicated_airspeed_kt;
  // A limit speed of 0 or less means there is no limit to exceed.
  episode(stats.vne, sample.vne_kt > 0.0 && ias > sample.vne_kt, ias - sample.vne_kt, dt);
  episode(stats.vfe, sample.flap_ratio > 0.1 && sample.vfe_kt > 0.0 && ias > sample.vfe_kt, ias - sample.vfe_kt, dt);
  episode(stats.bank, bank > 60.0, bank - 60.0, dt);
  episode(stats.stall, sample.stall_warning, 0.0, dt);
  // Passes the whole sink rate as the excess, unlike the speed and bank limits: 1800 fpm is stored
  // as 1800, while 65 degrees of bank is stored as 5.
  episode(stats.sink, sample.vertical_speed_fpm < -1500.0 && agl < 1500.0, -sample.vertical_speed_fpm, dt);
}

}  // namespace

std::optional<double> slot_number(const SlotMap& slots, std::string_view name) noexcept {
  const auto found = slots.find(name);
  if (found == slots.end()) {
    return std::nullopt;
  }
  const std::string& text = found->second;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "45 kg" is refused. The finite test is needed because
  // from_chars also accepts "inf" and "nan".
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

void track_flight(FlightStats& stats, const CoachSample& sample, const BriefedValues& briefed,
                  std::optional<double> altitude_deviation) {
  if (sample.paused) {
    return;
  }
  // Measured before the previous sample is replaced at the end. Paused samples are not stored, so
  // the first one after a pause adds at most 2 s.
  const double dt = step_s(stats.previous ? std::optional(stats.previous->clock_s) : std::nullopt, sample.clock_s);
  if (sample.on_ground) {
    track_ground(stats, sample);
  } else {
    track_airborne(stats, sample, briefed, dt);
  }
  // Every finite value adds one deviation, so the caller should pass it once per event and not on
  // each sample while it lasts.
  if (altitude_deviation && std::isfinite(*altitude_deviation)) {
    ++stats.altitude_deviations;
    stats.worst_altitude_deviation_ft = std::max(stats.worst_altitude_deviation_ft, *altitude_deviation);
  }
  // Must stay last: the lift-off and touchdown tests above compare against the older sample.
  stats.previous = sample;
}

void track_callout_values(FlightStats& stats, const CoachSample& sample, std::span<const Callout> callouts) {
  for (const Callout& callout : callouts) {
    if (callout.id == "takeoff-mixture") {
      const auto percent = slot_number(callout.slots, "percent");
      const auto da = slot_number(callout.slots, "da");
      // Percent and density altitude are replaced together, so the stored altitude is the one at
      // which the leanest mixture was seen.
      if (percent && da && (!stats.leanest_mixture || *percent < stats.leanest_mixture->percent)) {
        stats.leanest_mixture = MixtureLow{*percent, *da};
      }
    } else if (callout.id == "takeoff-trim") {
      if (const auto percent = slot_number(callout.slots, "percent")) {
        stats.worst_trim_percent = std::max(stats.worst_trim_percent.value_or(0.0), *percent);
      }
    } else if (callout.id == "fuel-imbalance") {
      const auto kg = slot_number(callout.slots, "kg");
      const auto limit = slot_number(callout.slots, "limit");
      if (kg && limit) {
        const double worst = stats.fuel_imbalance ? stats.fuel_imbalance->worst_kg : 0.0;
        // Keeps the largest imbalance but the latest limit.
        stats.fuel_imbalance = FuelImbalance{std::max(worst, *kg), *limit};
      }
    } else if (callout.id == "fuel-reserve") {
      const auto minutes = slot_number(callout.slots, "minutes");
      const auto reserve = slot_number(callout.slots, "reserve");
      if (minutes && reserve) {
        const double lowest = stats.lowest_endurance ? std::min(stats.lowest_endurance->minutes, *minutes) : *minutes;
        stats.lowest_endurance = FuelEndurance{lowest, *reserve};
      }
    }
  }
  // Once a callout has opened the record, the raw samples go on raising the worst value without
  // needing another callout. Rounding keeps it in whole kilograms.
  if (stats.fuel_imbalance && sample.fuel_left_kg && sample.fuel_right_kg) {
    const double d = std::round(std::abs(*sample.fuel_left_kg - *sample.fuel_right_kg));
    if (std::isfinite(d) && d > stats.fuel_imbalance->worst_kg) {
      stats.fuel_imbalance->worst_kg = d;
    }
  }
  if (stats.lowest_endurance && !sample.on_ground && std::isfinite(sample.fuel_flow_kg_h) &&
      sample.fuel_flow_kg_h > 0.0 && std::isfinite(sample.fuel_kg) && sample.fuel_kg >= 0.0) {
    // Rounded down like the minutes in the callout: 12 kg at 40 kg/h gives 18. Ground samples are
    // left out, and only a lower figure replaces the stored one.
    const double minutes = std::floor(sample.fuel_kg / sample.fuel_flow_kg_h * 60.0);
    if (minutes < stats.lowest_endurance->minutes) {
      stats.lowest_endurance->minutes = minutes;
    }
  }
}

void track_transponder(FlightStats& stats, const CoachSample& sample, const TransponderValues& transponder) {
  if (sample.paused) {
    return;
  }
  const double dt = step_s(stats.transponder_last_s, sample.clock_s);
  stats.transponder_last_s = sample.clock_s;
  // A newly assigned code restarts the mismatch timer, which leaves the crew time to set it.
  if (transponder.assigned != stats.tracked_assigned) {
    stats.tracked_assigned = transponder.assigned;
    stats.mismatch_timer_s.reset();
  }
  // Such readings are not judged; both timers keep their value instead of being reset.
  if ((transponder.code == 0 && transponder.mode == 0) || transponder.mode > 7) {
    return;
  }
  const bool airborne = !sample.on_ground;
  if (transponder.code != 0) {
    // The codes for unlawful interference, radio failure and emergency may replace the assigned
    // one without counting as a mismatch.
    const bool emergency = transponder.code == 7500 || transponder.code == 7600 || transponder.code == 7700;
    if (transponder.assigned && !emergency && airborne && transponder.code != *transponder.assigned) {
      run_timer(stats.mismatch_timer_s, dt);
      const double timer = *stats.mismatch_timer_s;
      // Keeps the longest single mismatch: after one of 90 s, a later one is stored only once it
      // passes 90.
      if (past_a_minute(timer) && (!stats.squawk_mismatch || timer > stats.squawk_mismatch->seconds)) {
        stats.squawk_mismatch = SquawkMismatch{*transponder.assigned, timer};
      }
    } else {
      stats.mismatch_timer_s.reset();
    }
  }
  // Judged apart from the code, so a code of 0 with a usable mode still reaches this test.
  const bool silent = transponder.mode == 0 || transponder.mode == 1 || transponder.mode == 4;
  if (airborne && silent) {
    run_timer(stats.not_replying_timer_s, dt);
    const double timer = *stats.not_replying_timer_s;
    if (past_a_minute(timer) && (!stats.not_replying_s || timer > *stats.not_replying_s)) {
      stats.not_replying_s = timer;
    }
  } else {
    stats.not_replying_timer_s.reset();
  }
}

void track_icing(FlightStats& stats, const CoachSample& sample) {
  if (sample.paused) {
    return;
  }
  const double dt = step_s(stats.icing_last_s, sample.clock_s);
  stats.icing_last_s = sample.clock_s;
  const auto& oat = sample.outside_air_temperature_c;
  // Pitot heat must be known to be off: an empty optional also differs from false and returns
  // here.
  if (!oat || !std::isfinite(*oat) || *oat > 5.0 || sample.on_ground || sample.pitot_heat_on != false) {
    return;
  }
  bool moisture = false;
  if (sample.cloud_layers) {
    for (const CoachCloudLayer& layer : *sample.cloud_layers) {
      // Inside a layer means between base and tops, both included, with at least five eighths
      // cover. Layers without known tops are passed over.
      if (layer.tops_ft && layer.coverage >= 0.625 && *layer.tops_ft > layer.base_ft &&
          layer.base_ft <= sample.altitude_ft && sample.altitude_ft <= *layer.tops_ft) {
        moisture = true;
      }
    }
  }
  const double visibility_m = sample.visibility_sm * 1609.344;
  // Low visibility counts only with known precipitation: 0.9 miles is about 1448 m and qualifies,
  // 1.0 mile is 1609 m and does not. A visibility of 0 is not used.
  if (visibility_m > 0.0 && visibility_m < 1600.0 && sample.precipitation_known && sample.precipitation_ratio > 0.0) {
    moisture = true;
  }
  if (!moisture) {
    return;
  }
  // Time adds up over separate encounters, unlike the transponder timers, which restart. Two
  // stretches of 40 s together pass the minute.
  stats.icing_total_s += dt;
  stats.icing_lowest_c = std::min(stats.icing_lowest_c.value_or(*oat), *oat);
  if (past_a_minute(stats.icing_total_s)) {
    // The lowest temperature covers the whole exposure, including the first minute before anything
    // is published.
    stats.icing = IcingExposure{stats.icing_total_s, *stats.icing_lowest_c};
  }
}

}  // namespace avrel::copilot::coach
