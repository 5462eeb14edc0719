// The instructor's view of a run: what is flown now, how it is judged, what
// comes next. English facts for a language model, not phraseology.

#include <cmath>
#include <string>

#include "avrel/common/saturating_cast.hpp"
#include "avrel/scenarios/executor.hpp"

namespace avrel::scenarios {

namespace tp = efb::transit_plan;

namespace {

std::string whole(double v) { return std::to_string(common::saturating_cast<std::int64_t>(std::round(v))); }

// A course or heading: whole degrees, three digits.
std::string degrees3(double v) {
  // Rounding comes before padding, so 89.6 gives "090". The sign is taken off for the padding and
  // put back in front: -5 becomes "-005".
  const std::int64_t d = common::saturating_cast<std::int64_t>(std::round(v));
  std::string s = std::to_string(d < 0 ? -d : d);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return d < 0 ? "-" + s : s;
}

std::string_view turn_text(efb::Turn t) noexcept { return t == efb::Turn::left ? "left" : "right"; }

// Commands with details worth telling get their own wording; the others fall through to the
// generic name of their kind at the end. The navaid, fix and runway texts go in as they stand.
std::string command_text(const efb::CommandRequest& c) {
  namespace cmd = efb::command;
  if (const auto* h = std::get_if<cmd::Holding>(&c)) {
    return "hold over " + h->navaid + ", inbound " + degrees3(h->inbound_course_deg) + ", " +
           std::string(turn_text(h->turn)) + " turns";
  }
  if (const auto* r = std::get_if<cmd::Radial>(&c)) return "radial " + degrees3(r->radial_deg) + " " + r->navaid;
  if (const auto* d = std::get_if<cmd::Direct>(&c)) return "direct " + d->fix;
  if (const auto* a = std::get_if<cmd::Approach>(&c)) {
    return "approach " + std::string(efb::wire_text(a->approach)) + " runway " +
           (a->runway ? *a->runway : std::string("in use"));
  }
  if (const auto* d = std::get_if<cmd::DmeArc>(&c)) return "DME arc " + whole(d->arc_nm) + " NM " + d->navaid;
  if (const auto* h = std::get_if<cmd::Heading>(&c)) return "heading " + degrees3(h->heading_deg);
  if (const auto* a = std::get_if<cmd::Altitude>(&c)) return "altitude " + whole(a->altitude_ft) + " ft";
  return "instruction " + std::string(efb::command_kind_text(c));
}

std::string_view phase_text(tp::StepPhase p) noexcept {
  switch (p) {
    case tp::StepPhase::taxiAndTakeoff: return "taxi and take-off";
    case tp::StepPhase::circuitAndLanding: return "circuit and landing";
    case tp::StepPhase::taxiToParking: return "taxi to parking";
    case tp::StepPhase::enroute: return "en route";
  }
  return "en route";
}

// Visitor for the step's action, with one overload for each alternative. Optional values are added
// only when present, so a bare manoeuvre yields just its name.
struct ActionText {
  std::string operator()(const tp::action::Clearance& c) const {
    std::string s = "clearance to " + c.limit;
    if (!c.via.empty()) {
      s += " via ";
      // The separator goes before each element but the first, so the route has no trailing space.
      for (std::size_t i = 0; i < c.via.size(); ++i) s += (i == 0 ? "" : " ") + c.via[i];
    }
    if (c.altitude_ft) s += ", " + std::to_string(*c.altitude_ft) + " ft";
    return s;
  }
  std::string operator()(const tp::action::Phase& p) const { return "phase " + std::string(phase_text(p.phase)); }
  std::string operator()(const tp::action::Command& c) const { return command_text(c.command); }
  std::string operator()(const tp::action::Manoeuvre& m) const {
    std::string s = "manoeuvre ";
    // The kind "other" has no useful name of its own, so the text given in the plan is used.
    s += m.manoeuvre == tp::ManoeuvreKind::other ? m.other_name : std::string(tp::manoeuvre_kind_text(m.manoeuvre));
    if (m.turn) s += " " + std::string(turn_text(*m.turn));
    if (m.bank_deg) s += ", " + std::to_string(*m.bank_deg) + "\u00b0 bank";
    if (m.altitude_ft) s += ", " + std::to_string(*m.altitude_ft) + " ft";
    if (m.heading_deg) s += ", heading " + degrees3(*m.heading_deg);
    return s;
  }
};

}  // namespace

// Builds one line from the action, followed by whatever extras the step has. The caller passes the
// expected report in, so the current and the next step are worded by the same rule. A holding with
// 3 laps could read "hold over ABC, inbound 090, right turns, 3 laps".
std::string step_summary(const tp::PlanStep& step, std::optional<ReportItem> expected) {
  std::string s = std::visit(ActionText{}, step.action);
  if (step.technique != efb::Technique::normal) s += ", technique " + std::string(efb::wire_text(step.technique));
  if (step.hold_laps) s += ", " + std::to_string(*step.hold_laps) + " laps";
  if (step.minima_ft) s += ", minima " + std::to_string(*step.minima_ft) + " ft";
  if (expected) s += ", report " + std::string(tp::report_kind_text(*expected));
  return s;
}

RunProgress Executor::describe_progress() const {
  RunProgress p;
  p.plan_name = plan_.name;
  p.steps_total = run_.steps.size();
  for (const efb::transit_run::StepProgress& s : run_.steps) {
    // Each comparison chain yields a bool that adds 0 or 1. Skipped, refused and abandoned steps
    // count as done too, because the run will not wait for them: one done, one skipped and one
    // still open give 2.
    p.steps_done += s.status == StepStatus::done || s.status == StepStatus::skipped ||
                    s.status == StepStatus::refused || s.status == StepStatus::abandoned;
  }
  // With no step under evaluation, the step, said, judged_by and next_step fields keep their
  // defaults, while the totals and the emergency are still filled in.
  if (const tp::PlanStep* step = evaluated_step()) {
    const std::size_t i = evaluator_->step;
    const auto expected = expected_report(*step);
    p.step = step_summary(*step, expected);
    // The run's step list is indexed separately from the plan's, so the bound is checked before
    // reading it.
    if (i < run_.steps.size()) p.said = run_.steps[i].said;
    // The order of these tests matters: a step not yet delivered is reported as such whatever its
    // completion, and an expected report takes precedence over a readback. What remains is judged
    // from the samples.
    if (!evaluator_->delivered) {
      p.judged_by = "to be given";
    } else if (expected) {
      p.judged_by = "the pilot's report: " + std::string(tp::report_kind_text(*expected));
    } else if (step->completion == tp::StepCompletion::readback) {
      p.judged_by = "a readback";
    } else {
      p.judged_by = "measured by the simulator";
    }
    // The last step has no successor, so next_step stays at its default there.
    if (i + 1 < plan_.steps.size()) {
      const tp::PlanStep& next = plan_.steps[i + 1];
      p.next_step = step_summary(next, expected_report(next));
    }
  }
  if (active_emergency_) p.emergency = std::string(efb::wire_text(active_emergency_->kind));
  return p;
}

}  // namespace avrel::scenarios
