// The scored summary of an ended drill: each tolerance broken at worst, legs
// cut short, turns started the wrong way, an unfinished manoeuvre.

#include <avrel/copilot/drill.hpp>

#include "drill_slots.hpp"
#include "fact_forms.hpp"

namespace avrel::copilot::coach {
namespace {

// Turns the worst deviations gathered during a drill into debrief lines and a score counted down
// from 100. DebriefRows takes each line together with its penalty, so no points are lost without a
// row for it. drill_debrief tests the limits in a fixed order, which is also the order of the
// lines, and finish comes last because it moves the rows out.
class DebriefRows {
 public:
  void add(std::string_view key, unsigned penalty, SlotMap slots = {}) {
    lines_.push_back(PhraseLine{std::string(key), std::move(slots)});
    penalty_ += penalty;
  }
  void add_worst(std::string_view key, unsigned penalty, double worst) {
    add(key, penalty, SlotMap{{"deviation", drill_slots::count(worst)}});
  }
  DrillDebrief finish(bool complete) && {
    // An unfinished drill is never called clean, even if no tolerance was broken.
    if (complete && lines_.empty()) lines_.push_back(PhraseLine{"debrief-clean", {}});
    // The penalties can add up to 175, and the unsigned subtraction would wrap past 100.
    const unsigned score = penalty_ >= 100 ? 0 : 100 - penalty_;
    return DrillDebrief{std::move(lines_), static_cast<std::uint8_t>(score)};
  }

 private:
  std::vector<PhraseLine> lines_;
  unsigned penalty_ = 0;
};

}  // namespace

DrillDebrief drill_debrief(const Drill& d) {
  const bool turn_kind = d.kind == DrillKind::steep_turn || d.kind == DrillKind::orbit;
  DebriefRows rows;
  // Limits are strict, so exactly 100 ft costs nothing. Each penalty is flat whatever the size:
  // 250 ft off in a drill stopped early, with no other fault, scores 100 − 25 − 30 = 45.
  if (d.worst_altitude_ft > 100.0) rows.add_worst("debrief-altitude", 25, d.worst_altitude_ft);
  if ((turn_kind || d.kind == DrillKind::slow_flight) && d.worst_airspeed_kt > 0.0) {
    rows.add_worst("debrief-airspeed", 15, d.worst_airspeed_kt);
  }
  if (turn_kind && d.worst_bank_deg > 5.0) {
    // A positive requested bank is used, otherwise 30° for an orbit and 45° for a steep turn. It
    // serves the wording; the test above does not depend on it.
    const double target = d.params.bank_deg && *d.params.bank_deg > 0.0 ? *d.params.bank_deg
                          : d.kind == DrillKind::orbit                   ? 30.0
                                                                         : 45.0;
    rows.add("debrief-bank", 20,
             SlotMap{{"deviation", drill_slots::count(d.worst_bank_deg)}, {"target", drill_slots::count(target)}});
  }
  if (d.worst_heading_deg > 10.0) rows.add_worst("debrief-heading", 20, d.worst_heading_deg);
  if (d.rollout_error_deg && *d.rollout_error_deg > 10.0) rows.add_worst("debrief-rollout", 20, *d.rollout_error_deg);
  if (d.worst_radius_nm > 0.1) {
    rows.add("debrief-radius", 20, SlotMap{{"deviation", drill_slots::miles(d.worst_radius_nm)}});
  }
  if (d.legs_short > 0) {
    rows.add("debrief-leg-short", 10, SlotMap{{"count", facts::forms::integer(d.legs_short)}});
  }
  if (d.wrong_turns > 0) {
    const bool procedure = d.kind == DrillKind::procedure_turn;
    SlotMap side;
    // A procedure turn names the side opposite to the drill's left flag, while other kinds take
    // the side from the hold.
    side_slot(side, procedure ? !d.left : d.hold.side == HoldSide::left);
    rows.add(procedure ? "debrief-procedure-turn-direction" : "debrief-turn-direction", 15, std::move(side));
  }
  if (!d.complete) rows.add("debrief-incomplete", 30);
  return std::move(rows).finish(d.complete);
}

}  // namespace avrel::copilot::coach
