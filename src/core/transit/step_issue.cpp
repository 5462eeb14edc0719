// One step given by the tower: the acknowledgement, the clearance,
// instruction or continue line with its report request; the instructor's
// technique line, manoeuvre brief and drill, and a novice's coaching; the
// live link's procedure and radar approach; and the outcome back to the run.
#include "avrel/core/transit/transit.hpp"
#include "avrel/core/transit/coaching.hpp"
#include "transit_detail.hpp"

#include <cmath>

#include <avrel/atc/transit.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/transit.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/transit_clearance.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/scenarios/transit_text.hpp>

namespace avrel::core::transit {

namespace logging = common::logging;
namespace tp = ::avrel::efb::transit_plan;
namespace cmd = ::avrel::efb::command;
namespace ins = atc::instruction;
namespace oc = scenarios::outcome;
using namespace detail;

namespace {

constexpr std::string_view kUnknownInstruction = "this version of AvrelATC does not know that instruction";

// What give_step needs from the run, copied under run_mutex so that the slow work of checking,
// rendering and speaking goes on without the lock.
struct Copied {
  tp::PlanStep step;
  std::optional<tp::ReportKind> point;
  bool novice = false;
  std::string departure;
};

// The two codes about being on the ground or in the air become a wait, with false for OnGround and
// true for Airborne, and their explanation is dropped. Every other code is a refusal that carries
// its code word and explanation.
scenarios::DeliveryOutcome from_refusal(ins::RefusalCode code, std::string explanation) {
  if (code == ins::RefusalCode::OnGround) return oc::WaitForGround{false};
  if (code == ins::RefusalCode::Airborne) return oc::WaitForGround{true};
  return oc::Refused{std::string(ins::refusal_code_word(code)), std::move(explanation)};
}

// Whole minutes lose their decimals and others keep one: 2.0 gives "2", 1.5 gives "1.5". The
// tolerance lets a value such as 2.9999999999 still count as whole and give "3".
std::string minutes_text(double m) {
  if (std::fabs(m - std::round(m)) < 1e-9) return std::to_string(static_cast<long long>(std::llround(m)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", m);
  return buf;
}

// The rendered line of one coaching line, its phrase slots rendered first.
std::optional<std::string> render_line(TransitInstructor& instructor, const CoachingLine& line) {
  Slots slots;
  for (const CoachSlot& s : line.slots) {
    switch (s.value.kind) {
      case CoachSlotValue::Kind::Text:
        slots.emplace_back(s.name, s.value.text);
        break;
      case CoachSlotValue::Kind::Empty:
        slots.emplace_back(s.name, "");
        break;
      case CoachSlotValue::Kind::Phrase: {
        auto inner = instructor.render_phrase(s.value.text, s.value.slots);
        // The lead goes in only together with its phrase. A phrase that cannot be rendered leaves
        // an empty slot, so no dangling lead is spoken and the line itself can still be rendered.
        slots.emplace_back(s.name, inner ? s.value.lead + *inner : std::string());
        break;
      }
    }
  }
  return instructor.render_phrase(line.phrase, slots);
}

// Builds the coaching for step n from the step, the aircraft's state and the runway named in the
// tower's parts. It takes run_mutex itself, so the caller must not hold it. None means there is
// nothing to say.
std::optional<std::string> coaching_text(efb::TransitState& state, TransitInstructor& instructor, std::size_t n,
                                         const std::vector<TransmissionPart>& parts) {
  std::optional<tp::PlanStep> step;
  std::string departure;
  {
    // The run is looked up afresh, since it may have ended or changed after give_step let go of
    // the lock; hence the second check of n.
    std::lock_guard g(state.run_mutex);
    if (!state.run || n >= state.run->plan().steps.size()) return std::nullopt;
    step = state.run->plan().steps[n];
    departure = state.run->plan().departure;
  }
  std::optional<std::string> runway;
  // The first part with a runway slot decides, so the order of the parts matters: acknowledgement,
  // main line, report request.
  for (const auto& p : parts) {
    if (auto it = p.response.slots.find("runway"); it != p.response.slots.end()) {
      runway = std::string(it->second);
      break;
    }
  }
  CoachingFacts facts;
  facts.ident_kind = static_cast<std::uint8_t>(scenarios::ident_kind(departure));
  const auto view = instructor.aircraft_view();
  if (view) {
    facts.approach_category = scenarios::transit::approach_category(view->stall_speed_kt);
    facts.altitude_ft = view->altitude_ft;
  }
  if (const auto* c = std::get_if<tp::action::Command>(&step->action)) {
    // The bearing is filled in only for a hold, and only when the aircraft's position, the navaid
    // and a flight sample are all there. Otherwise the fact stays unset and the coaching has to do
    // without it.
    if (const auto* h = std::get_if<cmd::Holding>(&c->command); h && view && view->latitude_deg && view->longitude_deg) {
      if (auto responder = responder_of(state)) {
        if (auto at = responder::nearest_navaid_position(*responder, h->navaid)) {
          const double true_bearing = navdata::initial_bearing_deg(*view->latitude_deg, *view->longitude_deg, at->lat, at->lon);
          if (auto sample = latest_flight_sample(state)) {
            // True to magnetic, brought into 0 to 360. A true bearing of 10 with a difference of
            // 15 gives -5, plus 720 is 715, and the remainder is 355. Without the added turns fmod
            // would keep the minus sign.
            facts.bearing_to_navaid_deg = std::fmod(true_bearing - sample->true_minus_mag_deg + 720.0, 360.0);
          }
        }
      }
    }
  }
  const auto lines = coaching_slots(*step, runway, facts);
  if (lines.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto said = render_line(instructor, lines[i]);
    if (!said) {
      // The first line carries the coaching: if it cannot be rendered, nothing is said. A later
      // line that fails is just left out.
      if (i == 0) return std::nullopt;
      continue;
    }
    if (!text.empty()) text += ' ';
    text += *said;
  }
  return text;
}

// A manoeuvre step: the instructor's brief, and its drill for five kinds.
scenarios::DeliveryOutcome manoeuvre_step(const tp::action::Manoeuvre& m, TransitInstructor* instructor) {
  // Unlike the tower's steps, where the instructor is optional, a manoeuvre has nobody else to
  // give it.
  if (instructor == nullptr) return oc::NotReady{"the instructor is not ready"};
  const std::string_view kind = tp::manoeuvre_kind_text(m.manoeuvre);
  const auto brief = copilot::transit::manoeuvre_brief_phrase(kind);
  if (!brief) {
    // The name in the refusal comes from other_name, else from the kind's text; with neither, the
    // sentence ends "the manoeuvre asked for".
    const std::string named = !m.other_name.empty() ? m.other_name : !kind.empty() ? std::string(kind) : "asked for";
    return oc::Refused{"unsupported", "this version of AvrelATC does not know the manoeuvre " + named};
  }
  std::vector<std::string> pieces;
  // Collects the rendered details in the order they are called for below. One whose phrase cannot
  // be rendered is dropped without failing the brief.
  const auto piece = [&](std::string_view phrase, Slots slots) {
    if (auto text = instructor->render_phrase(phrase, slots)) pieces.push_back(std::move(*text));
  };
  if (m.turn) piece(*m.turn == ::avrel::efb::Turn::right ? "transit-right" : "transit-left", {});
  if (m.bank_deg) piece("transit-bank", {{"bank", std::to_string(*m.bank_deg)}});
  if (m.altitude_ft) piece("transit-altitude", {{"altitude", std::to_string(*m.altitude_ft)}});
  if (m.heading_deg) {
    char buf[8];
    // Headings are written with three digits, so 90 becomes "090".
    std::snprintf(buf, sizeof buf, "%03u", *m.heading_deg);
    piece("transit-heading", {{"heading", buf}});
  }
  // A single turn is not mentioned in the brief, but it still reaches the drill's parameters
  // below.
  if (m.turns && *m.turns >= 2) piece("transit-turns", {{"turns", std::to_string(*m.turns)}});
  if (m.minutes) piece("transit-minutes", {{"minutes", minutes_text(*m.minutes)}});
  std::string details;
  for (const auto& p : pieces) {
    // The leading space belongs to the details, not to the brief: two pieces A and B give " A, B",
    // and no pieces give an empty string that leaves no stray space behind.
    details += details.empty() ? " " : ", ";
    details += p;
  }
  // The brief must go out before a drill starts; if it cannot be rendered, the step is refused and
  // no drill is left running.
  auto said = instructor->log_transit_line(*brief, {{"details", details}});
  if (!said) return oc::Refused{"not_supported", "the briefing for that manoeuvre is not in the language files"};
  using K = tp::ManoeuvreKind;
  std::optional<copilot::coach::DrillKind> drill;
  switch (m.manoeuvre) {
    case K::steepTurn: drill = copilot::coach::DrillKind::steep_turn; break;
    case K::orbit360: drill = copilot::coach::DrillKind::orbit; break;
    case K::slowFlight: drill = copilot::coach::DrillKind::slow_flight; break;
    case K::straightAndLevel: drill = copilot::coach::DrillKind::straight_and_level; break;
    case K::turnsAroundPoint: drill = copilot::coach::DrillKind::turns_around_a_point; break;
    default: break;
  }
  // Values the step does not give keep the defaults of DrillParams. Minutes become seconds here,
  // so 1.5 gives 90.
  if (drill) {
    copilot::coach::DrillParams params;
    if (m.bank_deg) params.bank_deg = *m.bank_deg;
    if (m.minutes) params.seconds = *m.minutes * 60.0;
    if (m.turns) params.turns = *m.turns;
    // The flag is true only for an explicit left turn; right and unset both give false.
    instructor->start_transit_drill(*drill, m.turn == ::avrel::efb::Turn::left, params);
  }
  // The first flag is false because the tower gave no main line, and there is neither an arc nor a
  // holding fix to measure against.
  return oc::Delivered{std::move(*said), false, std::nullopt, std::nullopt};
}

}  // namespace

// Runs the step in stages, with outcome as the switch: once a stage sets it, the later stages that
// prepare speech are skipped, but speaking and the report to the run still happen. An
// acknowledgement already prepared is therefore spoken even when the step itself is then refused.
// The run is locked only at the start and at the end.
scenarios::Effects give_step(efb::TransitState& state, std::size_t n, bool acknowledge, Parts* collected) {
  auto instructor = instructor_of(state);
  std::vector<TransmissionPart> parts;
  std::optional<scenarios::DeliveryOutcome> outcome;
  std::optional<Copied> copied;
  bool main_line = false;
  std::optional<scenarios::MetricsReference> arc;
  std::optional<scenarios::DeliveryFix> hold;
  std::vector<std::string> said_texts;
  std::optional<std::string> main_template;

  // 2. The step.
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run) {
      outcome = oc::Refused{"invalid", "no session"};
    } else if (n >= state.run->plan().steps.size()) {
      outcome = oc::Refused{"invalid", "no such step"};
    } else {
      const auto& plan = state.run->plan();
      copied = Copied{plan.steps[n], report_point(plan.steps[n]), plan.pilot_level == tp::PilotLevel::novice,
                      plan.departure};
    }
  }
  // 3. The controller and the callsign.
  std::shared_ptr<responder::AtcResponder> responder;
  std::optional<atc::common::TransitCallContext> who;
  if (!outcome) {
    responder = responder_of(state);
    if (!responder) {
      outcome = oc::NotReady{"the controller is not ready"};
    } else if (who = call_context(*responder), !who) {
      outcome = oc::NotReady{"the aircraft has no registration set in the simulator, so there is nobody to call"};
    }
  }
  // 4. The acknowledgement.
  if (!outcome && acknowledge) {
    // The acknowledgement goes first in parts but not into said_texts, so the delivered text holds
    // just the main line and the report request. If it cannot be rendered, the step goes on
    // without it.
    if (auto p = render_part(state, atc::common::transit_position_acknowledged(*who))) parts.push_back(std::move(*p));
  }
  // 5. The variation.
  std::optional<double> variation;
  // Stays empty without a flight sample; the controller's check then gets no variation, and the
  // holding course below counts it as zero.
  if (auto sample = latest_flight_sample(state)) variation = sample->true_minus_mag_deg;
  // 6. By the action.
  std::optional<atc::ControllerResponse> line;
  bool manoeuvre = false;
  if (!outcome) {
    const tp::PlanStep& step = copied->step;
    if (const auto* c = std::get_if<tp::action::Command>(&step.action)) {
      // Unknown commands and unknown kinds of landing are turned away before the conversion, so
      // that they get the fixed wording instead of a conversion error.
      const auto* landing = std::get_if<cmd::Landing>(&c->command);
      if (std::holds_alternative<cmd::Unknown>(c->command) ||
          (landing != nullptr && landing->landing == ::avrel::efb::LandingKind::unknown)) {
        outcome = oc::Refused{"unsupported", std::string(kUnknownInstruction)};
      } else if (auto instruction = scenarios::efb_live::instruction_from_command(c->command); !instruction) {
        outcome = from_refusal(instruction.error().reason, instruction.error().detail);
      } else {
        // Set before the checks, yet it matters only if they pass: a refusal sets outcome, and the
        // stage that reads this flag is skipped.
        main_line = true;
        auto context = responder::controller_context(*responder, *instruction);
        if (!context) {
          outcome = oc::Refused{"invalid", context.error()};
        } else {
          context->magnetic_variation_deg = variation;
          auto checked = ins::check_and_render(*instruction, *context);
          if (!checked) {
            outcome = from_refusal(checked.error().code, checked.error().explanation);
          } else {
            line = checked->response;
            // The approach is started only when both the radio and the live side can be had. It is
            // moved out of checked, which is fine because the response was copied just before.
            if (checked->radar_approach && radio_of(state)) {
              if (auto live = live_of(state)) live->start_radar_approach(std::move(*checked->radar_approach));
            }
            if (checked->track) {
              if (auto live = live_of(state)) live->record_procedure(*checked->track);
            }
            // Arcs and holds also hand the run a reference position. If the navaid cannot be
            // found, the reference stays empty and the instruction is given all the same.
            if (const auto* a = std::get_if<cmd::DmeArc>(&c->command)) {
              if (auto at = responder::nearest_navaid_position(*responder, a->navaid)) {
                arc = scenarios::MetricsReference{at->lat, at->lon, a->arc_nm};
              }
            } else if (const auto* h = std::get_if<cmd::Holding>(&c->command)) {
              if (auto at = responder::nearest_navaid_position(*responder, h->navaid)) {
                // Magnetic to true, so the difference is added here where the coaching bearing
                // subtracts it: 350 with a difference of 15 gives 1085 after the two added turns,
                // and the remainder is 5.
                const double course = std::fmod(h->inbound_course_deg + variation.value_or(0.0) + 720.0, 360.0);
                hold = scenarios::DeliveryFix{at->lat, at->lon, course, h->turn == ::avrel::efb::Turn::right};
              }
            }
          }
        }
      }
    } else if (const auto* k = std::get_if<tp::action::Clearance>(&step.action)) {
      main_line = true;
      atc::common::TransitClearanceSpec spec{k->limit, k->via, k->squawk, k->altitude_ft, k->departure_frequency_khz};
      const auto facts = responder::clearance_facts(*responder, spec);
      auto cleared = atc::common::transit_clearance(*who, spec, facts);
      if (!cleared) {
        outcome = from_refusal(cleared.error().code, cleared.error().explanation);
      } else {
        line = std::move(*cleared);
      }
    } else if (const auto* p = std::get_if<tp::action::Phase>(&step.action)) {
      // Only the enroute phase has a line from the tower. Other phases leave main_line false and
      // line empty, and still end as delivered, perhaps with nothing but a technique line.
      if (p->phase == tp::StepPhase::enroute) {
        main_line = true;
        line = atc::common::transit_continue(*who);
      }
    } else if (const auto* m = std::get_if<tp::action::Manoeuvre>(&step.action)) {
      // manoeuvre_step returns an outcome in every case, so the technique, main line and report
      // stage is skipped; the flag keeps the novice's coaching off as well.
      manoeuvre = true;
      outcome = manoeuvre_step(*m, instructor.get());
    }
  }
  // 7. Technique, main line, report request.
  if (!outcome) {
    const tp::PlanStep& step = copied->step;
    const auto* phase = std::get_if<tp::action::Phase>(&step.action);
    const auto* c = std::get_if<tp::action::Command>(&step.action);
    // A takeoff can come as a phase or as a command, and both must select the same technique
    // phrase.
    const bool takeoff = (phase != nullptr && phase->phase == tp::StepPhase::taxiAndTakeoff) ||
                         (c != nullptr && std::holds_alternative<cmd::Takeoff>(c->command));
    if (instructor) {
      if (auto t = copilot::transit::technique_phrase(::avrel::efb::wire_text(step.technique), takeoff)) {
        (void)instructor->log_transit_line(*t, {});
      }
    }
    if (line) {
      main_template = line->template_id;
      if (auto part = render_part(state, *line)) {
        // The text is copied before the part is moved away.
        said_texts.push_back(part->text);
        parts.push_back(std::move(*part));
      }
    }
    const bool is_report = c != nullptr && std::holds_alternative<cmd::Report>(c->command);
    // A report is requested only on top of a main line and when the step has a report point. It is
    // left out after "approach-instructed" and for a command that is itself a report request.
    if (main_line && copied->point && main_template != "approach-instructed" && !is_report) {
      // Owns the text that the request sees only as a view, so it has to live until the call below
      // is done.
      std::optional<std::string> place;
      if (c != nullptr) {
        if (const auto* d = std::get_if<cmd::Direct>(&c->command)) place = d->fix;
        if (const auto* a = std::get_if<cmd::Arrival>(&c->command)) place = a->from;
      }
      auto request = atc::common::transit_report_request(*who, tp::report_kind_text(*copied->point),
                                                         place ? std::optional<std::string_view>(*place) : std::nullopt,
                                                         step.hold_laps.has_value(), step.hold_laps.value_or(0));
      if (request) {
        if (auto part = render_part(state, std::move(*request))) {
          said_texts.push_back(part->text);
          parts.push_back(std::move(*part));
        }
      }
    }
    outcome = oc::Delivered{scenarios::transit::join_part_texts(said_texts), main_line, arc, hold};
  }
  // 9. A novice's coaching.
  std::optional<std::string> coaching;
  // This must come before the parts are spoken or collected, because coaching_text reads the
  // runway from them and they are moved away there. By now outcome has been set on every path.
  if (!manoeuvre && instructor && copied && copied->novice && std::holds_alternative<oc::Delivered>(*outcome)) {
    coaching = coaching_text(state, *instructor, n, parts);
  }
  // 10. Speaking.
  bool tower_spoke = false;
  // With collected, the parts are appended for the caller and nothing is said here; the tower then
  // counts as having spoken even if there are no parts. Otherwise it counts only if there are
  // some, which has to be read before the move.
  if (collected != nullptr) {
    tower_spoke = true;
    for (auto& p : parts) collected->push_back(std::move(p));
  } else {
    tower_spoke = !parts.empty();
    say_parts(state, std::move(parts));
  }
  if (coaching && instructor) instructor->coach_transit_text(std::move(*coaching), tower_spoke);
  // 11. The outcome to the run.
  std::lock_guard g(state.run_mutex);
  // The run may have ended while the lock was free; the outcome is then dropped and no effects
  // come back.
  if (!state.run) return {};
  return state.run->step_delivered(n, std::move(*outcome), now_unix_ms(state));
}

}  // namespace avrel::core::transit
