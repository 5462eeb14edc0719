/*
 * Turns a plan step into target values and folds a stream of simulator samples into the step's
 * metric fields. step_targets comes first, because the optional values and flags it returns decide
 * which deviations accumulate gathers at all. accumulate then takes the samples in time order and
 * keeps running maxima, sums, counts and latched flags. metrics reads that state without changing
 * it, so it can be called while the step is still being flown. The touchdown point is fixed during
 * accumulate but matched to a runway only on reading, so the runways may be filled in later.
 */
#include "avrel/scenarios/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "avrel/common/saturating_cast.hpp"
#include "scenario_support.hpp"

namespace avrel::scenarios {

namespace tp = efb::transit_plan;
using M = tp::ManoeuvreKind;

namespace {

using detail::rad;
constexpr double ft_per_m = 3.280839895;
constexpr double m_per_nm = 1852.0;

using detail::wrap360;

std::optional<double> num(std::optional<std::uint32_t> v) {
  return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
}

bool turning_class(M k) noexcept {
  switch (k) {
    case M::standardRateTurn: case M::steepTurn: case M::climbingTurn: case M::descendingTurn:
    case M::orbit360: case M::timedTurn: case M::compassTurn: case M::steepSpiral:
    case M::chandelle: case M::lazyEight: case M::turnsAroundPoint: case M::sTurns:
    case M::eightsOnPylons: case M::rectangularCourse: case M::acceleratedStall:
      return true;
    default:
      return false;
  }
}

bool measures_course(efb::ApproachType t) noexcept {
  using A = efb::ApproachType;
  return t == A::ils || t == A::gls || t == A::loc || t == A::locBc || t == A::vor || t == A::ndb ||
         t == A::tacan || t == A::rnav || t == A::rnpAr;
}

std::uint32_t whole_u32(double v) noexcept { return common::saturating_cast<std::uint32_t>(std::round(v)); }
std::int32_t whole_i32(double v) noexcept { return common::saturating_cast<std::int32_t>(std::round(v)); }
// Rounds at the hundredths: 0.126 becomes 12.6, then 13, then 0.13.
double two_decimals(double v) noexcept { return std::round(v * 100.0) / 100.0; }

}  // namespace

// Sources are tried in order of precedence: the step's own targets first, then the values of the
// manoeuvre or command. The action holds one alternative at a time, so at most one of man, cmd and
// phase is non-null. A target found nowhere stays empty, which switches its deviation off in
// accumulate.
StepTargets step_targets(const tp::PlanStep& step) {
  StepTargets t;
  const auto* man = std::get_if<tp::action::Manoeuvre>(&step.action);
  const auto* cmd = std::get_if<tp::action::Command>(&step.action);
  const auto* phase = std::get_if<tp::action::Phase>(&step.action);
  const efb::CommandRequest* req = cmd != nullptr ? &cmd->command : nullptr;

  t.altitude_ft = num(step.targets.altitude_ft);
  if (!t.altitude_ft && man != nullptr) t.altitude_ft = num(man->altitude_ft);
  if (!t.altitude_ft && req != nullptr) {
    if (const auto* h = std::get_if<efb::command::Holding>(req)) t.altitude_ft = h->altitude_ft;
    if (const auto* a = std::get_if<efb::command::Altitude>(req)) t.altitude_ft = a->altitude_ft;
  }
  t.heading_deg = num(step.targets.heading_deg);
  if (!t.heading_deg && man != nullptr) t.heading_deg = num(man->heading_deg);
  if (!t.heading_deg && req != nullptr) {
    if (const auto* h = std::get_if<efb::command::Heading>(req)) t.heading_deg = h->heading_deg;
  }
  t.speed_kt = num(step.targets.speed_kt);
  t.minima_ft = num(step.minima_ft);
  if (man != nullptr) {
    const M k = man->manoeuvre;
    t.bank_deg = num(man->bank_deg);
    // A bank given in the plan wins over these defaults. Other manoeuvres without one keep the
    // target empty and get no bank deviation.
    if (!t.bank_deg && (k == M::steepTurn || k == M::acceleratedStall)) t.bank_deg = 45.0;
    if (!t.bank_deg && k == M::orbit360) t.bank_deg = 30.0;
    t.manoeuvre_class = turning_class(k) ? 1 : 0;
    t.slow_flight_or_stall =
        k == M::slowFlight || k == M::powerOffStall || k == M::powerOnStall || k == M::acceleratedStall;
    if (k == M::powerOffStall || k == M::powerOnStall || k == M::acceleratedStall) {
      t.recovery = RecoveryKind::stall;
    } else if (k == M::unusualAttitudes || k == M::unusualAttitudeNoseHigh || k == M::unusualAttitudeNoseLow) {
      t.recovery = RecoveryKind::attitude;
    }
  }
  if (req != nullptr) {
    if (std::holds_alternative<efb::command::Radial>(*req) ||
        std::holds_alternative<efb::command::Bearing>(*req)) {
      t.course_deviation = true;
    }
    if (const auto* a = std::get_if<efb::command::Approach>(req)) {
      t.course_deviation = measures_course(a->approach);
      using A = efb::ApproachType;
      // A glide path is judged only where the approach gives vertical guidance, so rnav and rnpAr
      // count only with lnavVnav or lpv minima.
      t.glide_path = a->approach == A::ils || a->approach == A::gls ||
                     ((a->approach == A::rnav || a->approach == A::rnpAr) &&
                      (a->minima == efb::RnavMinima::lnavVnav || a->minima == efb::RnavMinima::lpv));
    }
    if (const auto* v = std::get_if<efb::command::Vectors>(req)) {
      t.course_deviation = measures_course(v->approach);
      t.glide_path = v->approach == efb::ApproachType::ils || v->approach == efb::ApproachType::gls;
    }
    t.landing_expected = std::holds_alternative<efb::command::Approach>(*req) ||
                         std::holds_alternative<efb::command::Vectors>(*req) ||
                         std::holds_alternative<efb::command::Circling>(*req) ||
                         std::holds_alternative<efb::command::SideStep>(*req) ||
                         std::holds_alternative<efb::command::Landing>(*req);
  }
  if (phase != nullptr && phase->phase == tp::StepPhase::circuitAndLanding) t.landing_expected = true;
  return t;
}

void StepMeasure::Stat::add(double v) noexcept {
  max = count == 0 ? v : std::max(max, v);
  sum += v;
  ++count;
}

void StepMeasure::accumulate(const FlightSample& s) noexcept {
  // A paused sample is dropped whole and also stops the recovery timer, so the stable period has
  // to be flown in one unpaused stretch.
  if (s.paused) {
    recovery_running_ = false;
    return;
  }
  // Samples from before the step's start must go, since the unsigned subtractions from start_ms_
  // below would wrap to huge times.
  if (s.time_ms < start_ms_) return;
  ++samples_;
  last_ms_ = s.time_ms;
  const bool late = s.time_ms - start_ms_ >= 60000;

  if (targets_.altitude_ft) {
    const double dev = std::fabs(s.altitude_ft - *targets_.altitude_ft);
    // Counting begins once the aircraft is within 100 ft or 60 s have passed, so the climb or
    // descent to the target is not held against the pilot. With a target of 3000 ft, 3500 ft after
    // 20 s is ignored, 3090 ft starts the count, and a later 3200 ft then counts as 200.
    if (dev <= 100.0 || late) altitude_.started = true;
    if (altitude_.started) altitude_.add(dev);
  }
  // In a turning manoeuvre the heading changes by design, so it is left out here and the rollout
  // heading is recorded instead.
  if (targets_.heading_deg && targets_.manoeuvre_class != 1) {
    const double dev = holding::fold(s.heading_mag_deg - *targets_.heading_deg);
    if (dev <= 10.0 || late) heading_.started = true;
    if (heading_.started) heading_.add(dev);
  }
  if (targets_.speed_kt) {
    const double d = s.indicated_airspeed_kt - *targets_.speed_kt;
    const double dev = std::fabs(d);
    if (dev <= 10.0 || late) speed_.started = true;
    if (speed_.started) {
      speed_.add(dev);
      // Both sides are floored at 0: at 82 kt against a target of 90, d is -8, which gives 8 below
      // and 0 above.
      below_max_ = std::max(below_max_.value_or(0.0), std::max(-d, 0.0));
      above_max_ = std::max(above_max_.value_or(0.0), std::max(d, 0.0));
    }
  }
  const double b = std::fabs(s.roll_deg);
  if (!s.on_ground) {
    bank_max_ = bank_max_ ? std::max(*bank_max_, b) : b;
    if (targets_.manoeuvre_class == 1) {
      if (b >= 10.0) {
        bank_sum_ += b;
        ++bank_count_;
      }
      // The gap between 15° and 5° is hysteresis: bank wavering around one value cannot produce
      // repeated rollouts. Banks of 20°, 12° and 4° record the heading at 4°; a later roll-in and
      // rollout overwrites it.
      if (b >= 15.0) {
        rolled_in_ = true;
      } else if (b < 5.0 && rolled_in_) {
        rolled_in_ = false;
        rollout_heading_ = s.heading_mag_deg;
      }
    }
  }
  lowest_ft_ = lowest_ft_ ? std::min(*lowest_ft_, s.altitude_ft) : s.altitude_ft;
  if (!s.on_ground) {
    if (targets_.course_deviation && s.course_deviation_dots) {
      const double d = std::fabs(*s.course_deviation_dots);
      // The course gets 180 s rather than 60 s for the intercept before deviations count
      // regardless of being within one dot.
      if (d <= 1.0 || s.time_ms - start_ms_ >= 180000) course_.started = true;
      if (course_.started) course_.add(d);
    }
    // The glide path counts only in the last 1000 ft above ground and, where minima are set, not
    // below them.
    if (targets_.glide_path && s.glideslope_deviation_dots && s.agl_ft <= 1000.0 &&
        (!targets_.minima_ft || s.altitude_ft >= *targets_.minima_ft)) {
      const double d = std::fabs(*s.glideslope_deviation_dots);
      glide_max_ = glide_max_ ? std::max(*glide_max_, d) : d;
    }
    if (reference_) {
      const double north = (s.latitude_deg - reference_->latitude_deg) * 60.0;
      const double east = (s.longitude_deg - reference_->longitude_deg) * 60.0 *
                          std::cos((s.latitude_deg + reference_->latitude_deg) / 2.0 * rad);
      // The deviation is the distance from the circle's line, inside or outside alike: 10.4 NM
      // from the centre of a 10 NM arc gives 0.4 and starts the measurement, which then stays on.
      const double d = std::fabs(std::hypot(north, east) - reference_->radius_nm);
      if (d <= 0.5) circle_started_ = true;
      if (circle_started_) circle_max_ = circle_max_ ? std::max(*circle_max_, d) : d;
    }
  }
  if (s.stall_warning) stall_seen_ = true;
  const double true_heading = wrap360(s.heading_mag_deg + s.true_minus_mag_deg);
  if (s.on_ground) {
    previous_bank_.reset();
    // A touchdown needs an earlier sample in the air, so a step that begins on the ground records
    // none. Only the first contact is kept; a bounce does not replace it.
    if (targets_.landing_expected && !touchdown_ && previous_airborne_) {
      const Airborne& p = *previous_airborne_;
      const double dt = s.time_ms > p.time_ms ? static_cast<double>(s.time_ms - p.time_ms) / 1000.0 : 0.0;
      const double v = p.vs_fpm;
      double f = 1.0;
      // Estimates what fraction of the interval had passed at contact, from the last height and
      // sink rate. At 10 ft and -600 fpm the aircraft sinks 10 ft/s and lands after 1 s; with
      // samples 2 s apart f is 0.5, halfway between the two positions. Without sink or elapsed
      // time f stays 1, the ground sample's position.
      if (dt > 0 && v < 0) f = std::min(1.0, std::max(p.agl_ft, 0.0) / (v / -60.0) / dt);
      touchdown_ = Touchdown{p.latitude_deg + f * (s.latitude_deg - p.latitude_deg),
                             p.longitude_deg + f * (s.longitude_deg - p.longitude_deg), true_heading,
                             v < 0 ? v : 0.0};
      previous_airborne_.reset();
    }
    return;
  }
  // A NaN stored as the maximum would stay there, because comparisons with it are false, so
  // non-finite values are skipped.
  if (s.slip_deg && std::isfinite(*s.slip_deg)) {
    const double slip = std::fabs(*s.slip_deg);
    slip_max_ = slip_max_ ? std::max(*slip_max_, slip) : slip;
  }
  if (targets_.bank_deg) {
    const double e = std::fabs(b - *targets_.bank_deg);
    if (e <= 5.0) bank_reached_ = true;
    // Bank error counts only after the target was first met within 5°, and only while the bank is
    // steady, changing by at most 5° between samples. Rolling in and out therefore does not count.
    if (previous_bank_ && b >= 10.0 && bank_reached_ && std::fabs(b - *previous_bank_) <= 5.0) {
      bank_dev_max_ = bank_dev_max_ ? std::max(*bank_dev_max_, e) : e;
    }
  }
  previous_bank_ = b;
  if (targets_.recovery != RecoveryKind::none) {
    if (b > 45.0 || s.pitch_deg > 25.0 || s.pitch_deg < -10.0) unusual_seen_ = true;
    // Recovery can begin only after the stall warning or the unusual attitude has been seen in
    // this step; level flight beforehand proves nothing.
    const bool trigger = targets_.recovery == RecoveryKind::stall ? stall_seen_ : unusual_seen_;
    if (b <= 10.0 && !s.stall_warning && trigger && s.vertical_speed_fpm >= -200.0 &&
        s.pitch_deg >= -5.0 && s.pitch_deg <= 15.0) {
      if (!recovery_running_) {
        recovery_running_ = true;
        recovery_start_ms_ = s.time_ms;
      }
      // The stable conditions must hold for 3 s without a break. Once set, recovered_ stays true
      // even if the aircraft is upset again.
      if (s.time_ms - recovery_start_ms_ >= 3000 && s.time_ms >= recovery_start_ms_) recovered_ = true;
    } else {
      recovery_running_ = false;
    }
  }
  if (targets_.landing_expected && !touchdown_) {
    previous_airborne_ = Airborne{s.time_ms, s.agl_ft, s.vertical_speed_fpm, s.latitude_deg, s.longitude_deg};
  }
}

std::optional<std::pair<double, double>> StepMeasure::touchdown_offsets() const noexcept {
  if (!touchdown_ || runways.empty()) return std::nullopt;
  std::optional<std::pair<double, double>> best;
  for (const Runway& r : runways) {
    // Comparing directions within 30° rules out the opposite end of the same strip, whose centre
    // line is identical.
    if (holding::fold(r.true_heading_deg - touchdown_->true_heading_deg) > 30.0) continue;
    const double north = (touchdown_->latitude_deg - r.latitude_deg) * 60.0 * m_per_nm;
    const double east = (touchdown_->longitude_deg - r.longitude_deg) * 60.0 * m_per_nm *
                        std::cos((touchdown_->latitude_deg + r.latitude_deg) / 2.0 * rad);
    const double h = r.true_heading_deg * rad;
    const double along = std::sin(h) * east + std::cos(h) * north;
    const double cross = std::fabs(std::cos(h) * east - std::sin(h) * north);
    // The touchdown may lie up to 60 m beyond the runway's edge: for a 45 m wide runway the limit
    // is 82.5 m from the centre line. Among the runways left, the nearest centre line wins, which
    // separates parallels.
    if (cross > r.width_m / 2.0 + 60.0) continue;
    if (!best || cross < best->second) best = std::pair{along, cross};
  }
  if (!best) return std::nullopt;
  return std::pair{best->first * ft_per_m, best->second * ft_per_m};
}

efb::transit_run::StepMetrics StepMeasure::metrics(std::uint64_t now_ms) const {
  efb::transit_run::StepMetrics m;
  const std::uint64_t end = std::max(now_ms, last_ms_);
  const std::uint64_t span = end > start_ms_ ? end - start_ms_ : 0;
  m.duration_s = static_cast<std::uint32_t>(std::min<std::uint64_t>(span / 1000, UINT32_MAX));
  m.samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples_, UINT32_MAX));
  // Divides by the count, so callers check that it is above 0 first.
  const auto mean = [](const Stat& s) { return s.sum / static_cast<double>(s.count); };
  if (altitude_.count > 0) {
    m.altitude_dev_max_ft = whole_u32(altitude_.max);
    m.altitude_dev_mean_ft = whole_u32(mean(altitude_));
  }
  if (heading_.count > 0) m.heading_dev_max_deg = whole_u32(heading_.max);
  if (speed_.count > 0) {
    m.speed_dev_max_kt = whole_u32(speed_.max);
    m.speed_below_target_max_kt = whole_u32(below_max_.value_or(0.0));
    m.speed_above_target_max_kt = whole_u32(above_max_.value_or(0.0));
  }
  if (bank_max_) m.bank_max_deg = whole_u32(*bank_max_);
  if (bank_count_ > 0) m.bank_mean_deg = whole_u32(bank_sum_ / static_cast<double>(bank_count_));
  if (rollout_heading_) {
    const auto h = whole_u32(wrap360(std::round(*rollout_heading_)));
    // North is reported as 360, not 0: a rollout on 0.3° rounds to 0 and becomes 360.
    m.rollout_heading_deg = h == 0 ? 360U : h;
  }
  if (lowest_ft_) m.lowest_altitude_ft = whole_i32(*lowest_ft_);
  m.readback_correct = readback_correct;
  m.hold_laps = hold_laps;
  m.report_delay_s = report_delay_s;
  m.landed = landed;
  if (course_.count > 0) {
    m.course_dev_max_dots = two_decimals(course_.max);
    m.course_dev_mean_dots = two_decimals(mean(course_));
  }
  if (glide_max_) m.glideslope_dev_max_dots = two_decimals(*glide_max_);
  if (circle_max_) m.arc_dev_max_nm = two_decimals(*circle_max_);
  if (bank_dev_max_) m.bank_dev_max_deg = whole_u32(*bank_dev_max_);
  if (slip_max_) m.slip_max_deg = std::round(*slip_max_ * 10.0) / 10.0;
  // Set only for steps where a stall warning matters, so false means none occurred and an empty
  // field means it was not judged.
  if (targets_.slow_flight_or_stall) m.stall_warning = stall_seen_;
  if (targets_.recovery != RecoveryKind::none) m.recovered = recovered_;
  if (touchdown_) {
    m.touchdown_vs_fpm = whole_i32(touchdown_->vs_fpm);
    if (const auto off = touchdown_offsets()) {
      m.touchdown_distance_ft = whole_i32(off->first);
      m.touchdown_centreline_ft = whole_u32(off->second);
    }
  }
  m.hold_arrival_heading_deg = hold.arrival_heading_deg;
  m.hold_entry_flown = hold.entry;
  m.hold_outbound_min_s = hold.outbound_min_s;
  m.hold_outbound_max_s = hold.outbound_max_s;
  m.hold_inbound_min_s = hold.inbound_min_s;
  m.hold_inbound_max_s = hold.inbound_max_s;
  m.hold_speed_max_kt = hold.speed_max_kt;
  return m;
}

}  // namespace avrel::scenarios
