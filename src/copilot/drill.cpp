// The drill's kinds, its brief and its per-sample step: measure, choose at
// most one line, and say corrections no more than once every 12 s.

#include <avrel/copilot/drill.hpp>

#include <array>
#include <cmath>

#include <avrel/atc/instruction.hpp>
#include <avrel/common/saturating_cast.hpp>

#include "drill_slots.hpp"
#include "fact_forms.hpp"

namespace avrel::copilot::coach {

namespace drill_slots {

std::string count(double value) { return facts::forms::whole(value); }
std::string heading(double degrees) {
  // Rounds before wrapping, so 359.6 becomes 360 and then 0. The remainder keeps the sign in C++,
  // so -45 needs the addition to become 315; callers may pass unwrapped sums such as heading +
  // 180.
  std::int64_t whole = facts::forms::rounded(degrees) % 360;
  if (whole < 0) whole += 360;
  return atc::instruction::heading_text(static_cast<std::uint16_t>(whole));
}
std::string miles(double nm) { return facts::forms::one_decimal(nm); }

// The signed shortest turn from b to a, in the range from -180 up to but not including 180;
// positive is to the right. From 350 to 10 the difference is -340, which becomes 20. Exactly
// opposite headings give -180.
double turn_between(double a, double b) noexcept {
  double d = std::fmod(a - b, 360.0);
  if (d >= 180.0) {
    d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  return d;
}
double angle_off(double a, double b) noexcept { return std::fabs(turn_between(a, b)); }

}  // namespace drill_slots

namespace {

namespace ds = drill_slots;

constexpr double kDrillTimeoutS = 1800.0;
// Spaces corrections only; a call may come sooner, but it restarts the interval.
constexpr double kCorrectionSpacingS = 12.0;

struct DrillId {
  std::string_view id;
  DrillKind kind;
  bool left;
};
// The manoeuvre ids that can be asked for. An id that has sides but names none means left. Each
// label from drill_label is also listed here, so a label can be looked up again with
// drill_kind_of.
constexpr std::array<DrillId, 16> kDrillIds{{
    {"steep-turn", DrillKind::steep_turn, true},
    {"steep-turn-left", DrillKind::steep_turn, true},
    {"steep-turn-right", DrillKind::steep_turn, false},
    {"orbit", DrillKind::orbit, true},
    {"orbit-left", DrillKind::orbit, true},
    {"orbit-right", DrillKind::orbit, false},
    {"slow-flight", DrillKind::slow_flight, false},
    {"straight-and-level", DrillKind::straight_and_level, false},
    {"turns-around-a-point", DrillKind::turns_around_a_point, true},
    {"turns-around-a-point-left", DrillKind::turns_around_a_point, true},
    {"turns-around-a-point-right", DrillKind::turns_around_a_point, false},
    {"course-reversal", DrillKind::course_reversal, false},
    {"procedure-turn", DrillKind::procedure_turn, true},
    {"procedure-turn-left", DrillKind::procedure_turn, true},
    {"procedure-turn-right", DrillKind::procedure_turn, false},
    {"holding", DrillKind::holding, false},
}};

bool has_side(DrillKind kind) noexcept {
  return kind == DrillKind::steep_turn || kind == DrillKind::orbit || kind == DrillKind::turns_around_a_point ||
         kind == DrillKind::procedure_turn;
}

std::string_view brief_key(DrillKind kind) noexcept {
  switch (kind) {
    case DrillKind::steep_turn: return "brief-steep-turn";
    case DrillKind::orbit: return "brief-orbit";
    case DrillKind::slow_flight: return "brief-slow-flight";
    case DrillKind::straight_and_level: return "brief-straight-and-level";
    case DrillKind::turns_around_a_point: return "brief-turns-around-a-point";
    case DrillKind::course_reversal: return "brief-course-reversal";
    case DrillKind::procedure_turn: return "brief-procedure-turn";
    case DrillKind::holding: return "brief-holding";
  }
  return "brief-steep-turn";
}

// Missing, zero, negative and NaN values all take the fallback, since NaN fails the comparison.
double positive_or(const std::optional<double>& value, double fallback) noexcept {
  return value && *value > 0.0 ? *value : fallback;
}

double target_bank(const Drill& d) noexcept {
  return positive_or(d.params.bank_deg, d.kind == DrillKind::orbit ? 30.0 : 45.0);
}

// The turn is measured to 10 degrees short of the full circles: one turn is 350 degrees, two are
// 350 + 360 = 710.
double total_turn(const Drill& d) noexcept {
  if (d.params.turns && *d.params.turns >= 1) return 350.0 + 360.0 * static_cast<double>(*d.params.turns - 1);
  return 350.0;
}

// The result can lie outside 0 to 360; heading() and turn_between() both wrap it.
double procedure_leg(const Drill& d) noexcept { return d.target_heading_deg + (d.left ? -45.0 : 45.0); }

// Stops at 255 instead of wrapping to 0, which would wipe out the count.
std::uint8_t add_one(std::uint8_t n) noexcept { return n == 255 ? n : static_cast<std::uint8_t>(n + 1); }

// Half a mile abeam on the side of the turn, on the system's sphere.
std::optional<navdata::LatLon> turn_centre(const CoachSample& s, bool left) {
  if (!s.position_valid) return std::nullopt;
  // Sideways bearings lose their meaning at the poles, so no centre is set there. The negated form
  // also refuses a NaN latitude.
  if (!(std::fabs(std::cos(s.latitude_deg * navdata::DEG_TO_RAD)) >= 0.000001)) return std::nullopt;
  // Uses the true heading because positions are measured against true north; the spoken headings
  // use the magnetic one.
  const double bearing = into_full_circle(s.heading_true_deg + (left ? -90.0 : 90.0));
  return navdata::destination_point(s.latitude_deg, s.longitude_deg, bearing, 0.5);
}

// The lines one sample makes: corrections in order, and at most one call.
struct StepLines {
  std::vector<PhraseLine> corrections;
  std::optional<PhraseLine> call;

  // Records the deviation and its line under one key. step_drill later finds the magnitude by the
  // key of the line, so the two must match.
  void deviation(Drill& d, std::string_view key, double magnitude, PhraseLine line) {
    d.deviations.push_back(Deviation{std::string(key), magnitude});
    corrections.push_back(std::move(line));
  }
};

PhraseLine roll_out(double heading) { return phrase_line("correct-roll-out", {{"heading", ds::heading(heading)}}); }
PhraseLine side_call(std::string_view key, bool left) {
  PhraseLine line{std::string(key), {}};
  side_slot(line.slots, left);
  return line;
}

// Handles the three circling drills by adding up heading changes, since the heading alone cannot
// tell a full circle from no turn. turned_deg grows in the direction asked for and shrinks when
// turning the other way.
void step_turn(Drill& d, const CoachSample& s, double delta, StepLines& out) {
  auto& p = std::get<TurnProgress>(d.progress);
  p.turned_deg += d.left ? -delta : delta;
  const double total = total_turn(d);
  if (d.kind == DrillKind::turns_around_a_point) {
    if (d.centre && s.position_valid) {
      const double dist = navdata::distance_nm(s.latitude_deg, s.longitude_deg, d.centre->lat, d.centre->lon);
      const double e = dist - d.radius_nm;
      d.worst_radius_nm = std::max(d.worst_radius_nm, std::fabs(e));
      // The radius is judged only while there is a centre and a valid position; without them the
      // turn still counts and can still be completed.
      if (std::fabs(e) > 0.1) {
        const std::string_view key = e > 0.0 ? "correct-radius-growing" : "correct-radius-shrinking";
        out.deviation(d, key, std::fabs(e), phrase_line(key, {{"radius", ds::miles(dist)}}));
      }
    }
  } else {
    // The bank is judged only in the steady part, so rolling in and out are not corrected. For one
    // turn this is between 30 and 330 degrees.
    if (p.turned_deg > 30.0 && p.turned_deg < total - 20.0) {
      const double target = target_bank(d);
      const double e = std::fabs(s.bank_deg) - target;
      // The worst value is kept even within tolerance. If the new value is NaN, this argument
      // order makes std::max keep the old one.
      d.worst_bank_deg = std::max(d.worst_bank_deg, std::fabs(e));
      if (std::fabs(e) > 5.0) {
        const std::string_view key = e < 0.0 ? "correct-bank-shallow" : "correct-bank-steep";
        out.deviation(d, key, std::fabs(e),
                      phrase_line(key, {{"bank", ds::count(std::fabs(s.bank_deg))}, {"target", ds::count(target)}}));
      }
    }
    check_airspeed(d, s, false, out.corrections);
  }
  // Called 10 degrees before the total, at 340 for one turn, and only once per drill.
  if (p.turned_deg >= total - 10.0 && !p.rollout_called) {
    out.call = roll_out(d.target_heading_deg);
    p.rollout_called = true;
  }
  // The wings must be nearly level too, so the error is taken from the heading after the roll-out
  // and not from the middle of the turn.
  if (p.turned_deg >= total && std::fabs(s.bank_deg) < 10.0) {
    d.rollout_error_deg = ds::angle_off(s.heading_mag_deg, d.target_heading_deg);
    d.complete = true;
  }
}

void step_timed(Drill& d, const CoachSample& s, double now, StepLines& out) {
  const bool slow = d.kind == DrillKind::slow_flight;
  if (slow) check_airspeed(d, s, true, out.corrections);
  check_heading(d, s, d.target_heading_deg, out.corrections);
  // The default times are repeated in the brief that new_drill builds; a change has to be made in
  // both places. Straight and level is not checked for airspeed.
  if (now - d.started_at >= positive_or(d.params.seconds, slow ? 60.0 : 120.0)) d.complete = true;
}

// Waits for the reciprocal heading by whichever way the pilot turns, then asks for 30 s on it.
// Once established this is not taken back; later drift is only corrected.
void step_reversal(Drill& d, const CoachSample& s, double now, StepLines& out) {
  auto& p = std::get<ReversalProgress>(d.progress);
  const double reciprocal = d.target_heading_deg + 180.0;
  if (p.established) {
    check_heading(d, s, reciprocal, out.corrections);
    if (now - p.established_at >= 30.0) d.complete = true;
    return;
  }
  const double off = ds::angle_off(reciprocal, s.heading_mag_deg);
  // The bank condition withholds the roll-out call from an aircraft that is no longer turning.
  if (off <= 20.0 && std::fabs(s.bank_deg) >= 10.0 && !p.rollout_called) {
    out.call = roll_out(reciprocal);
    p.rollout_called = true;
  }
  if (off <= 10.0) {
    p.established = true;
    p.established_at = now;
  }
}

// Phase 0 waits for the 45-degree leg; phase 1 covers the leg, the turn back and the inbound
// track. Starting at 360 with a left turn, the leg is 315, and the turn back goes right through
// 225 degrees to 180.
void step_procedure_turn(Drill& d, const CoachSample& s, double delta, double now, StepLines& out) {
  auto& p = std::get<ProcedureTurnProgress>(d.progress);
  const double leg = procedure_leg(d);
  const double inbound = d.target_heading_deg + 180.0;
  const bool back_left = !d.left;  // the turn back is away from the drill's side
  if (p.phase == 0 && ds::angle_off(s.heading_mag_deg, leg) <= 10.0) {
    p.phase = 1;
    p.leg_started_at = now;
  }
  if (p.phase != 1) return;
  if (p.established) {
    check_heading(d, s, inbound, out.corrections);
    if (now - p.inbound_since >= 30.0) d.complete = true;
    return;
  }
  double t = p.turned_deg + (back_left ? -delta : delta);
  // Turned degrees count positive in the proper direction. The lower bound limits how much a wrong
  // turn can pile up.
  t = std::max(t, -90.0);
  // Being back on the leg heading clears what is left of a small swing or a corrected wrong turn.
  if (t < 0.0 && ds::angle_off(s.heading_mag_deg, leg) <= 10.0) t = 0.0;
  p.turned_deg = t;
  // Raised once per drill, as wrong_turns is never reset here.
  if (t < -30.0 && d.wrong_turns == 0) {
    d.wrong_turns = 1;
    out.call = side_call("correct-procedure-turn-direction", back_left);
  }
  if (t < 30.0) {
    if (std::fabs(t) < 10.0) check_heading(d, s, leg, out.corrections);
    if (now - p.leg_started_at >= 60.0 && !p.turn_now_called) {
      out.call = side_call("procedure-turn-now", back_left);
      p.turn_now_called = true;
    }
  } else if (now - p.leg_started_at < 50.0 && t >= 90.0) {
    d.legs_short = std::max<std::uint8_t>(d.legs_short, 1);
  }
  const double off = ds::angle_off(inbound, s.heading_mag_deg);
  if (off <= 20.0 && t >= 150.0 && std::fabs(s.bank_deg) >= 10.0 && !p.rollout_called) {
    out.call = roll_out(inbound);
    p.rollout_called = true;
  }
  if (off <= 10.0) {
    // The heading alone is not enough: going the wrong way from 315 reaches 180 after 135 degrees,
    // but with a negative count. Only 150 degrees in the proper direction establishes the inbound
    // track.
    p.established = t >= 150.0;
    if (p.established) p.inbound_since = now;
  }
}

// Runs a cycle of four phases: 0 inbound leg, 1 turn to outbound, 2 outbound leg, 3 turn to
// inbound. Legs are timed with phase_started_at and turns are followed with turned_deg; a lap is
// counted on returning to phase 0.
void step_holding(Drill& d, const CoachSample& s, double delta, double now, StepLines& out) {
  auto& p = std::get<HoldingProgress>(d.progress);
  const double inbound = d.target_heading_deg;
  const double outbound = inbound + 180.0;
  const bool hold_left = d.hold.side == HoldSide::left;
  const double leg_s = d.hold.leg_seconds;
  if (p.phase == 0 || p.phase == 2) {
    const double m = ds::turn_between(s.heading_mag_deg, p.phase == 0 ? inbound : outbound);
    // A turn has begun when the heading is more than 30 degrees off the leg, or more than 10 with
    // at least 10 degrees of bank. A slow drift with level wings is therefore first corrected as a
    // heading error.
    if (std::fabs(m) > 30.0 || (std::fabs(s.bank_deg) >= 10.0 && std::fabs(m) > 10.0)) {
      // A leg is short below five sixths of its time, which is 50 s for a 60 s leg.
      if (now - p.phase_started_at < leg_s * 50.0 / 60.0) d.legs_short = add_one(d.legs_short);
      p.phase = p.phase == 0 ? 1 : 3;
      // Starts from the angle already turned, so the part flown before the turn was noticed counts
      // towards the direction check.
      p.turned_deg = m;
      p.turn_now_called = false;
      p.rollout_called = false;
      p.wrong_turn_flagged = false;
      return;
    }
    if (std::fabs(s.bank_deg) < 10.0) check_heading(d, s, p.phase == 0 ? inbound : outbound, out.corrections);
    if (now - p.phase_started_at >= leg_s && !p.turn_now_called) {
      PhraseLine call = side_call("holding-turn-now", hold_left);
      duration_slot(call.slots, leg_s);
      out.call = std::move(call);
      p.turn_now_called = true;
    }
    // After the last lap the inbound leg still has to be flown for five sixths of its time before
    // the drill is complete.
    if (p.phase == 0 && p.laps_flown >= d.hold.laps && now - p.phase_started_at >= leg_s * 50.0 / 60.0) {
      d.complete = true;
    }
    return;
  }
  p.turned_deg += delta;
  // Positive is a right turn, so in a left hold more than 30 degrees to the right is the wrong
  // way, and the reverse in a right hold. The flag limits it to one call and one count per turn.
  const bool wrong_way = hold_left ? p.turned_deg > 30.0 : p.turned_deg < -30.0;
  if (!p.wrong_turn_flagged && wrong_way) {
    d.wrong_turns = add_one(d.wrong_turns);
    out.call = side_call("correct-turn-direction", hold_left);
    p.wrong_turn_flagged = true;
  }
  const double target = p.phase == 1 ? outbound : inbound;
  const double off = ds::angle_off(target, s.heading_mag_deg);
  if (off <= 20.0 && !p.rollout_called) {
    out.call = roll_out(target);
    p.rollout_called = true;
  }
  // The new leg is timed from here, within 10 degrees of its heading, not from the moment the
  // wings are level.
  if (off <= 10.0) {
    if (p.phase == 1) {
      p.phase = 2;
    } else {
      p.phase = 0;
      p.laps_flown = add_one(p.laps_flown);
    }
    p.phase_started_at = now;
    p.turn_now_called = false;
  }
}

// Prompts that tell the pilot when to act, as opposed to those that point out an error; step_drill
// drops them when only deviations are wanted.
bool is_timing_key(std::string_view key) noexcept {
  return key == "procedure-turn-now" || key == "holding-turn-now" || key == "correct-roll-out";
}

double recorded_magnitude(const Drill& d, std::string_view key) noexcept {
  for (const auto& deviation : d.deviations) {
    if (deviation.key == key) return deviation.magnitude;
  }
  // NaN stands for no recorded deviation, which keeps it apart from a magnitude of zero.
  return std::nan("");
}

}  // namespace

std::string_view drill_label(DrillKind kind, bool left) noexcept {
  switch (kind) {
    case DrillKind::steep_turn: return left ? "steep-turn-left" : "steep-turn-right";
    case DrillKind::orbit: return left ? "orbit-left" : "orbit-right";
    case DrillKind::slow_flight: return "slow-flight";
    case DrillKind::straight_and_level: return "straight-and-level";
    case DrillKind::turns_around_a_point: return left ? "turns-around-a-point" : "turns-around-a-point-right";
    case DrillKind::course_reversal: return "course-reversal";
    case DrillKind::procedure_turn: return left ? "procedure-turn-left" : "procedure-turn-right";
    case DrillKind::holding: return "holding";
  }
  return "holding";
}

std::optional<DrillChoice> drill_kind_of(std::string_view manoeuvre_id) noexcept {
  for (const auto& entry : kDrillIds) {
    if (entry.id == manoeuvre_id) return DrillChoice{entry.kind, entry.left};
  }
  return std::nullopt;
}

PhraseLine phrase_line(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string>> slots) {
  PhraseLine line{std::string(key), {}};
  for (const auto& [name, value] : slots) line.slots.insert_or_assign(std::string(name), value);
  return line;
}

// Sets one flag slot and does not remove the opposite one, so call it once per map.
void side_slot(SlotMap& slots, bool left) { slots.insert_or_assign(left ? "left" : "right", "1"); }

void duration_slot(SlotMap& slots, double seconds) {
  const std::int64_t whole = facts::forms::rounded(seconds);
  // One minute has its own flag, whole minutes are given as a count and the rest in seconds: 60
  // gives "one_minute", 120 gives minutes "2", 90 gives seconds "90".
  if (whole == 60) {
    slots.insert_or_assign("one_minute", "1");
  } else if (whole % 60 == 0) {
    slots.insert_or_assign("minutes", facts::forms::integer(whole / 60));
  } else {
    slots.insert_or_assign("seconds", facts::forms::integer(whole));
  }
}

// Takes the present altitude, heading and airspeed as the targets, so the drill has to begin from
// the state that is to be held. The brief is built from the finished drill, so that it names the
// same targets step_drill will judge.
NewDrill new_drill(DrillKind kind, bool left, const DrillParams& params, const CoachSample& s) {
  Drill d;
  d.params = params;
  d.kind = kind;
  d.left = has_side(kind) && left;
  d.target_altitude_ft = s.altitude_ft;
  d.target_heading_deg = s.heading_mag_deg;
  d.target_airspeed_kt =
      kind == DrillKind::slow_flight && s.vso_kt > 0.0 ? 1.1 * s.vso_kt : s.indicated_airspeed_kt;
  d.radius_nm = 0.5;
  if (kind == DrillKind::turns_around_a_point) {
    d.centre = turn_centre(s, d.left);
    // Measured back with the same distance function step_turn uses, so the radius error starts at
    // zero.
    if (d.centre) d.radius_nm = navdata::distance_nm(s.latitude_deg, s.longitude_deg, d.centre->lat, d.centre->lon);
  }
  // The progress type must fit the kind, because the step functions fetch it with std::get, which
  // throws on another alternative.
  switch (kind) {
    case DrillKind::steep_turn:
    case DrillKind::orbit:
    case DrillKind::turns_around_a_point: d.progress = TurnProgress{}; break;
    case DrillKind::slow_flight:
    case DrillKind::straight_and_level: d.progress = TimedProgress{}; break;
    case DrillKind::course_reversal: d.progress = ReversalProgress{}; break;
    case DrillKind::procedure_turn: d.progress = ProcedureTurnProgress{}; break;
    case DrillKind::holding: d.progress = HoldingProgress{.phase_started_at = s.clock_s}; break;
  }
  d.started_at = s.clock_s;
  d.last_true_heading_deg = s.heading_true_deg;
  // Set back by one full interval, so the first correction can be spoken at once.
  d.last_line_at = s.clock_s - kCorrectionSpacingS;

  PhraseLine brief = phrase_line(brief_key(kind), {{"altitude", ds::count(d.target_altitude_ft)},
                                                   {"heading", ds::heading(d.target_heading_deg)},
                                                   {"airspeed", ds::count(d.target_airspeed_kt)}});
  auto& slots = brief.slots;
  switch (kind) {
    case DrillKind::steep_turn:
    case DrillKind::orbit:
      side_slot(slots, d.left);
      slots["bank"] = ds::count(target_bank(d));
      slots["radius"] = ds::miles(d.radius_nm);
      break;
    case DrillKind::turns_around_a_point:
      side_slot(slots, d.left);
      slots["radius"] = ds::miles(d.radius_nm);
      break;
    case DrillKind::slow_flight: slots["seconds"] = ds::count(positive_or(params.seconds, 60.0)); break;
    case DrillKind::straight_and_level: slots["seconds"] = ds::count(positive_or(params.seconds, 120.0)); break;
    case DrillKind::course_reversal: slots["target"] = ds::heading(d.target_heading_deg + 180.0); break;
    case DrillKind::procedure_turn:
      side_slot(slots, d.left);
      slots["leg"] = ds::heading(procedure_leg(d));
      slots["target"] = ds::heading(d.target_heading_deg + 180.0);
      break;
    case DrillKind::holding:
      // Right side, 60 s and two laps are written here as constants, while step_holding reads
      // side, leg time and laps from d.hold.
      side_slot(slots, false);
      duration_slot(slots, 60.0);
      slots["laps"] = "2";
      slots["inbound"] = ds::heading(d.target_heading_deg);
      slots["outbound"] = ds::heading(d.target_heading_deg + 180.0);
      break;
  }
  return NewDrill{std::move(d), std::move(brief)};
}

// Also used for a NaN heading without harm: the worst value stays and the negated comparison
// returns before any line is made.
void check_heading(Drill& d, const CoachSample& s, double target_deg, std::vector<PhraseLine>& lines) {
  const double e = ds::turn_between(target_deg, s.heading_mag_deg);
  d.worst_heading_deg = std::max(d.worst_heading_deg, std::fabs(e));
  if (!(std::fabs(e) > 10.0)) return;
  d.deviations.push_back(Deviation{"correct-heading-off", std::fabs(e)});
  PhraseLine line = phrase_line("correct-heading-off",
                                {{"heading", ds::heading(s.heading_mag_deg)}, {"target", ds::heading(target_deg)}});
  // The side is the way back to the target: at 15 with a target of 360 the difference is -15, so
  // the line says left.
  side_slot(line.slots, e < 0.0);
  lines.push_back(std::move(line));
}

void check_airspeed(Drill& d, const CoachSample& s, bool slow_flight, std::vector<PhraseLine>& lines) {
  const double e = s.indicated_airspeed_kt - d.target_airspeed_kt;
  if (e > 10.0) {
    d.deviations.push_back(Deviation{"correct-airspeed-fast", e});
    d.worst_airspeed_kt = std::max(d.worst_airspeed_kt, e);
    lines.push_back(phrase_line("correct-airspeed-fast", {{"deviation", ds::count(e)}}));
  } else if (slow_flight ? e < 0.0 : e < -10.0) {
    d.deviations.push_back(Deviation{"correct-airspeed-slow", -e});
    d.worst_airspeed_kt = std::max(d.worst_airspeed_kt, -e);
    lines.push_back(phrase_line("correct-airspeed-slow", {{"deviation", ds::count(-e)}}));
  }
}

// Takes one sample and returns at most one line. It measures first and decides afterwards what to
// say, so progress, worst values and completion go on even when nothing may be spoken.
std::vector<PhraseLine> step_drill(Drill& d, const CoachSample& s) {
  // The last heading is not updated while paused, so the first sample afterwards measures the turn
  // from before the pause.
  if (d.complete || d.stopped || s.paused) return {};
  const double now = s.clock_s;
  if (now - d.started_at >= kDrillTimeoutS) {
    d.stopped = true;
    d.timed_out = true;
    return {};
  }
  const double delta = ds::turn_between(s.heading_true_deg, d.last_true_heading_deg);
  d.last_true_heading_deg = s.heading_true_deg;
  // Holds the deviations of this sample alone; recorded_magnitude relies on old ones being gone.
  d.deviations.clear();

  StepLines out;
  // Altitude is checked before the drill's own step, so its correction stands first in the list
  // and is considered first.
  const double da = s.altitude_ft - d.target_altitude_ft;
  d.worst_altitude_ft = std::max(d.worst_altitude_ft, std::fabs(da));
  if (std::fabs(da) > 100.0) {
    const std::string_view key = da > 0.0 ? "correct-altitude-high" : "correct-altitude-low";
    out.deviation(d, key, std::fabs(da), phrase_line(key, {{"deviation", ds::count(std::fabs(da))}}));
  }
  switch (d.kind) {
    case DrillKind::slow_flight:
    case DrillKind::straight_and_level: step_timed(d, s, now, out); break;
    case DrillKind::steep_turn:
    case DrillKind::orbit:
    case DrillKind::turns_around_a_point: step_turn(d, s, delta, out); break;
    case DrillKind::course_reversal: step_reversal(d, s, now, out); break;
    case DrillKind::procedure_turn: step_procedure_turn(d, s, delta, now, out); break;
    case DrillKind::holding: step_holding(d, s, delta, now, out); break;
  }

  // Returns after measuring but before the tracker, so deviations in this time do not reach its
  // record.
  if (d.guidance_paused) return {};
  if (d.deviations_only) {
    if (out.call && is_timing_key(out.call->key)) out.call.reset();
    std::erase_if(out.corrections, [](const PhraseLine& line) { return is_timing_key(line.key); });
  }
  // Recorded on every sample that gets this far, spoken or not, so the tracker also sees what a
  // call or the spacing keeps silent.
  for (const auto& deviation : d.deviations) d.tracker.record(deviation.key, deviation.magnitude, now);
  // A call goes before all corrections and ignores the spacing, since it is tied to the moment.
  if (out.call) {
    d.last_line_at = now;
    return {std::move(*out.call)};
  }
  if (!(now - d.last_line_at >= kCorrectionSpacingS)) return {};
  for (auto& line : out.corrections) {
    const double magnitude = recorded_magnitude(d, line.key);
    const CorrectionDecision decision = d.tracker.decide(line.key, magnitude, now);
    if (decision == CorrectionDecision::silent) continue;
    // Copied before the key may be replaced by its "still" form, because the tracker knows the
    // correction by its original key.
    const std::string correction_key = line.key;
    if (decision == CorrectionDecision::still) {
      if (const auto still = still_key(correction_key)) line.key = std::string(*still);
    }
    if (d.tracker.mark_said(correction_key, magnitude, now)) d.explain_stop = true;
    d.last_line_at = now;
    // The first correction the tracker does not silence ends the step; the others have to come up
    // again in a later sample.
    return {std::move(line)};
  }
  return {};
}

}  // namespace avrel::copilot::coach
