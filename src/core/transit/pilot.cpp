// The pilot and the EFB feeding the run: the per-second step (tick, runway
// ends before a landing, intentions asked while the run waits), the pilot's
// radio calls and intercom reports, the EFB's skip, abort and emergency, and
// the small views and stamps of a run.
#include "avrel/core/transit/transit.hpp"
#include "transit_detail.hpp"

#include <algorithm>

#include <avrel/atc/proactive.hpp>
#include <avrel/atc/transit.hpp>
#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/llm/words_tests.hpp>
#include <avrel/scenarios/reports.hpp>
#include <avrel/scenarios/transit_text.hpp>

namespace avrel::core::transit {

namespace logging = common::logging;
namespace tp = ::avrel::efb::transit_plan;
using scenarios::PilotInput;
using scenarios::RunState;
using namespace detail;

namespace {

// Waits in milliseconds before the tower asks for intentions, and how often it may ask. With a
// pilot's call at 0 s and no other after it, the askings fall due at 15, 75, 135 and 195 s; the
// fourth is the last.
constexpr std::uint64_t kFirstRequestMs = 15000;
constexpr std::uint64_t kNextRequestMs = 60000;
constexpr std::uint8_t kRequests = 4;
// Height above ground, not altitude; at exactly this height the runways are not fetched yet.
constexpr double kRunwaysBelowFt = 1500.0;

// Gives 0 when the clock reads earlier than the noted time. A plain unsigned subtraction would
// wrap to a huge span and make every wait look over.
std::uint64_t since(std::uint64_t now, std::uint64_t then) noexcept { return now > then ? now - then : 0; }

// The pilot keyed, or in the quiet after a press (the same quiet that holds
// the traffic chatter): the run's reminders wait for the pilot to finish.
bool pilot_on_air(efb::TransitState& state) {
  // The quiet is defined in seconds, while the radio takes whole milliseconds.
  const auto quiet_ms = common::saturating_cast<std::uint64_t>(atc::proactive::QUIET_AFTER_PRESS_S * 1000.0);
  const auto radio = radio_of(state);
  const std::shared_ptr<audio::RadioShared> shared = radio ? radio->radio.shared() : nullptr;
  // Without a radio nobody counts as on air, so the tick is not held back.
  return shared && shared->pilot_on_air(quiet_ms);
}

// Works only while the run is armed and hear_radio_call has noted a call that asked for no
// transit. Whether an asking is due is decided and counted under the lock; rendering and speaking
// follow after its release.
void ask_intentions(efb::TransitState& state, std::uint64_t now) {
  std::optional<std::uint8_t> asked;
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run || state.run->state() != RunState::armed || !state.intentions) return;
    auto& i = *state.intentions;
    // Both waits must be over. The first counts from the latest call, which hear_radio_call moves
    // forward, so a pilot who keeps talking puts off every asking by another 15 s. The second
    // counts from the previous asking and does not apply to the first one.
    const bool due = since(now, i.called_at) >= kFirstRequestMs &&
                     (i.requests == 0 || (i.requests < kRequests && since(now, i.last_request) >= kNextRequestMs));
    if (!due) return;
    // Counted before anything is rendered, so an asking that finds no responder or no call context
    // still uses up one of the four. The count also tells hear_radio_call that the pilot has been
    // asked.
    i.requests += 1;
    i.last_request = now;
    asked = i.requests;
  }
  if (auto responder = responder_of(state)) {
    if (auto who = call_context(*responder)) {
      if (auto part = render_part(state, atc::common::transit_intentions(*who))) {
        logging::info(kLogTarget, "transit: armed and not asked for — intentions requested",
                      {{"channel", "atc"}, {"asked", static_cast<unsigned>(*asked)}});
        std::vector<TransmissionPart> parts;
        parts.push_back(std::move(*part));
        say_parts(state, std::move(parts));
      }
      // The instructor's nudge needs the call context but not the tower's line: it is given even
      // when that line did not render. The number passed is which asking this is, from 1 to 4.
      if (auto instructor = instructor_of(state)) instructor->coach_transit("transit-nudge-intentions", *asked);
    }
  }
}

// Gives the current step's evaluator the runway ends it measures a landing against. Called on
// every tick, it does its work in three stages: check under the lock, collect the thresholds
// without it, then lock again to hand them over.
void fetch_runways(efb::TransitState& state, const scenarios::FlightSample& sample) {
  if (sample.on_ground || sample.agl_ft >= kRunwaysBelowFt) return;
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run) return;
    const auto& ev = state.run->evaluator();
    // Runways already present end the work here, so one successful fetch serves until the
    // evaluator has none again.
    if (!ev || !ev->delivered || !ev->measure.runways.empty()) return;
    if (ev->step >= state.run->plan().steps.size()) return;
    // Only a step that lands watches for the touchdown, until it has one.
    if (!scenarios::is_critical_step(state.run->plan().steps[ev->step]) || ev->landed) return;
  }
  auto responder = responder_of(state);
  if (!responder) return;
  std::vector<scenarios::Runway> runways;
  for (const auto& t : responder::runway_thresholds(*responder)) {
    runways.push_back({t.latitude_deg, t.longitude_deg, t.heading_deg, t.width_m});
  }
  // With no thresholds nothing is set, so the evaluator's list stays empty and the next tick tries
  // again.
  if (runways.empty()) return;
  std::lock_guard g(state.run_mutex);
  // The lock was released while the thresholds were collected, so the run may have gone in the
  // meantime.
  if (state.run) state.run->set_runways(std::move(runways));
}

// The answer to a report the run took: its parts, or the acknowledgement.
std::optional<atc::ControllerResponse> answer_taken(efb::TransitState& state, Parts& parts) {
  // Builds the one response that hear_radio_call returns. Parts gathered from the effects take
  // precedence; the plain acknowledgement stands in only when the effects gave the tower nothing
  // to say.
  auto responder = responder_of(state);
  if (parts.empty()) {
    if (!responder) return std::nullopt;
    auto who = call_context(*responder);
    if (!who) return std::nullopt;
    auto part = render_part(state, atc::common::transit_position_acknowledged(*who));
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
  }
  auto combined = combine_parts(parts);
  if (!combined) return std::nullopt;
  // The turn records the exchange once it is said; only the squawk is noted now.
  if (responder) responder::note_assigned_squawk(*responder, combined->readback);
  return combined;
}

// Offers a report to the run; the effects are carried out when it took it.
bool offer(efb::TransitState& state, PilotInput input, std::uint8_t value, Parts* collected, bool& no_run) {
  // A false result has two meanings, told apart by no_run: set when there is no run at all, left
  // as it was when the run did not take the report. Callers may try another report only in the
  // second case.
  scenarios::PilotResult r;
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run) {
      no_run = true;
      return false;
    }
    r = state.run->pilot_report(input, value, now_unix_ms(state));
  }
  if (!r.handled) return false;
  // Done after the lock is released, since the run lock covers only copies and executor calls.
  carry_out_effects(state, std::move(r.effects), collected);
  return true;
}

// The manoeuvre step a pilot's words may complete: given, a manoeuvre, and
// whether it expects a completion from the pilot.
struct ManoeuvreStep {
  bool manoeuvre = false;
  bool expects_pilot = false;
};
// The caller must hold run_mutex, as this reads the evaluator and the plan in place. A step not
// yet delivered, or a run that is not running, gives both flags false.
ManoeuvreStep manoeuvre_step_of(const scenarios::Executor& run) {
  ManoeuvreStep out;
  const auto& ev = run.evaluator();
  if (run.state() != RunState::running || !ev || !ev->delivered || ev->step >= run.plan().steps.size()) return out;
  const tp::PlanStep& step = run.plan().steps[ev->step];
  out.manoeuvre = std::holds_alternative<tp::action::Manoeuvre>(step.action);
  // A manoeuvre expects the pilot's word when it is a hold with laps or when its plan says it
  // completes by report. Other manoeuvres leave this false, and a bare "ready" on the radio then
  // means nothing to the run.
  out.expects_pilot = out.manoeuvre && (step.hold_laps.has_value() || step.completion == tp::StepCompletion::report);
  return out;
}

}  // namespace

// One tick of the run, which needs a flight sample; without one even the askings for intentions
// wait.
void on_state(efb::TransitState& state) {
  auto sample = latest_flight_sample(state);
  if (!sample) return;
  const std::uint64_t now = now_unix_ms(state);
  ask_intentions(state, now);
  // Before the tick, so that this same sample is already measured against the runways.
  fetch_runways(state, *sample);
  const bool on_air = pilot_on_air(state);
  scenarios::Effects effects;
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run) return;
    // The on-air flag is read before locking and passed in; the tick still runs while the pilot
    // speaks.
    effects = state.run->tick(*sample, on_air);
  }
  carry_out_effects(state, std::move(effects), nullptr);
}

// None means the run has no answer to this call. An armed run takes only a request for the
// transit, which starts it; a running one is offered an abandonment first and then the reports
// found in the call. The state and step are copied under the lock, so each later use of the run
// checks again that it exists.
std::optional<atc::ControllerResponse> hear_radio_call(efb::TransitState& state, const llm::Intent& intent,
                                                       std::string_view transcript) {
  RunState run_state;
  ManoeuvreStep step;
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run) return std::nullopt;
    run_state = state.run->state();
    step = manoeuvre_step_of(*state.run);
  }
  const std::uint64_t now = now_unix_ms(state);
  Parts parts;
  using K = llm::IntentKind;
  if (run_state == RunState::completed || run_state == RunState::aborted) return std::nullopt;
  if (run_state == RunState::armed) {
    bool asked = false;
    {
      std::lock_guard g(state.run_mutex);
      asked = state.intentions && state.intentions->requests > 0;
    }
    const K kind = intent.kind();
    // The last test is the loosest: merely mentioning the transit starts the run only once the
    // tower has asked for intentions at least once, and never in a read-back. Before that, the
    // pilot must make a request by intent or by words.
    const bool request = kind == K::request_clearance || kind == K::request_zone_transit ||
                         scenarios::reports::asks_for_transit(transcript) ||
                         (asked && kind != K::readback && scenarios::reports::mentions_transit(transcript));
    if (!request) {
      std::lock_guard g(state.run_mutex);
      if (state.intentions) {
        // Only the time moves; the askings already made still count towards the limit.
        state.intentions->called_at = now;
      } else {
        state.intentions = efb::IntentionsRequest{now, 0, 0};
      }
      return std::nullopt;
    }
    scenarios::Effects effects;
    {
      std::lock_guard g(state.run_mutex);
      // The request has come, so ask_intentions has nothing left to chase.
      state.intentions.reset();
      if (!state.run) return std::nullopt;
      logging::info(kLogTarget, "transit: the pilot called — session started",
                    {{"channel", "atc"},
                     {"plan", state.run->run().plan_id},
                     {"run", state.run->run().id},
                     {"seed", state.run->seed()}});
      effects = state.run->start(now);
    }
    if (effects.empty()) return std::nullopt;
    carry_out_effects(state, std::move(effects), &parts);
    // Checked here because answer_taken would otherwise answer an empty list with a position
    // acknowledgement, which does not fit the start of a run.
    if (parts.empty()) return std::nullopt;
    return answer_taken(state, parts);
  }
  // Running.
  if (intent.kind() == K::readback) return std::nullopt;
  bool no_run = false;
  if (llm::rules::says_abandon_manoeuvre(transcript)) {
    // An abandonment the run does not take is not the end: the same words are still searched for
    // reports below.
    if (offer(state, PilotInput::Abandon, 0, &parts, no_run)) return answer_taken(state, parts);
    if (no_run) return std::nullopt;
  }
  // Report kinds found in the call, without duplicates and in the order they are offered. The
  // intent's kind comes first and the words' own second, so a manoeuvre named by both is offered
  // once.
  std::vector<tp::ReportKind> completions;
  const auto add = [&](tp::ReportKind k) {
    if (std::find(completions.begin(), completions.end(), k) == completions.end()) completions.push_back(k);
  };
  if (const auto* p = intent.get_if<llm::ReportPosition>()) {
    // An absent or unlisted position becomes the general position report: "base" gives base, while
    // an empty text gives position.
    const std::string where = p->position ? p->position->value : std::string();
    add(where == "base" ? tp::ReportKind::base
        : where == "final" ? tp::ReportKind::final
        : where == "downwind" ? tp::ReportKind::downwind
                              : tp::ReportKind::position);
  } else if (intent.kind() == K::report_level) {
    add(tp::ReportKind::level);
  } else if (const auto* m = intent.get_if<llm::ReportManoeuvre>()) {
    if (m->report) {
      if (auto c = scenarios::transit::completion_from_name(m->report->value)) add(*c);
    }
  } else if (intent.kind() == K::report_over_fix) {
    add(tp::ReportKind::overheadFix);
  }
  if (auto named = llm::rules::manoeuvre_report_in(transcript)) {
    if (auto c = scenarios::transit::completion_from_name(*named)) add(*c);
  }
  // Plain words such as being ready count as completion only when nothing more specific was found
  // and the step expects the pilot to say so.
  if (step.expects_pilot && completions.empty() &&
      (llm::rules::says_plain_ready(transcript) || llm::rules::asks_next_manoeuvre(transcript))) {
    add(tp::ReportKind::complete);
  }
  // The first kind the run takes ends the search, so one call completes at most one report.
  for (tp::ReportKind c : completions) {
    if (offer(state, PilotInput::Report, static_cast<std::uint8_t>(c), &parts, no_run)) return answer_taken(state, parts);
    if (no_run) return std::nullopt;
  }
  return std::nullopt;
}

// Needs only that a run is held, whatever its state. Two equal idents give one entry, and two
// empty ones give an empty list, which is not the same as none.
std::optional<std::vector<std::string>> run_aerodromes(efb::TransitState& state) {
  std::lock_guard g(state.run_mutex);
  if (!state.run) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string* ident : {&state.run->plan().departure, &state.run->plan().destination}) {
    if (!ident->empty() && std::find(out.begin(), out.end(), *ident) == out.end()) out.push_back(*ident);
  }
  return out;
}

// Intercom words reach the run only during a delivered manoeuvre step; true means the run took
// them. Unlike on the radio, no response is returned and the step need not expect a report.
bool hear_intercom(efb::TransitState& state, std::string_view transcript) {
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run || !manoeuvre_step_of(*state.run).manoeuvre) return false;
  }
  PilotInput input = PilotInput::Report;
  std::uint8_t value = 0;
  if (llm::rules::says_abandon_manoeuvre(transcript)) {
    input = PilotInput::Abandon;
    // The value marks an abandonment said on the intercom; hear_radio_call passes 0 for the same
    // input.
    value = 1;
  } else if (auto named = llm::rules::manoeuvre_report_in(transcript);
             named && scenarios::transit::completion_from_name(*named)) {
    // Reached only when the named manoeuvre maps to a report kind; a name without one falls
    // through to the plain words below.
    value = static_cast<std::uint8_t>(*scenarios::transit::completion_from_name(*named));
  } else if (llm::rules::says_plain_ready(transcript) || llm::rules::asks_next_manoeuvre(transcript)) {
    value = static_cast<std::uint8_t>(tp::ReportKind::complete);
  } else {
    return false;
  }
  bool no_run = false;
  return offer(state, input, value, nullptr, no_run);
}

// Carries out a skip, an abort or an emergency for the running run whose id the request names.
// Each branch only obtains effects from the executor; they are carried out once at the end, with
// the lock released.
std::expected<void, CommandRefusal> handle_control(efb::TransitState& state, const ::avrel::efb::CommandRequest& request) {
  namespace cmd = ::avrel::efb::command;
  const auto refused = [](std::string detail) {
    return std::unexpected(CommandRefusal{atc::instruction::RefusalCode::Invalid, std::move(detail)});
  };
  std::string run_id;
  if (const auto* s = std::get_if<cmd::TransitSkip>(&request)) {
    run_id = s->run_id;
  } else if (const auto* a = std::get_if<cmd::TransitAbort>(&request)) {
    run_id = a->run_id;
  } else if (const auto* e = std::get_if<cmd::TransitEmergency>(&request)) {
    run_id = e->run_id;
  } else {
    return refused("not a transit control");
  }
  {
    std::lock_guard g(state.run_mutex);
    // An armed run is refused too, as is an id left over from an earlier run.
    if (!state.run || state.run->run().id != run_id || state.run->state() != RunState::running) {
      return std::unexpected(not_being_flown());
    }
  }
  const std::uint64_t now = now_unix_ms(state);
  scenarios::Effects effects;
  if (const auto* s = std::get_if<cmd::TransitSkip>(&request)) {
    scenarios::CommandResult r;
    {
      std::lock_guard g(state.run_mutex);
      if (!state.run) return refused("no session");
      r = state.run->skip_step(s->step_id, now);
    }
    if (!r) return std::unexpected(executor_refusal(r.error()));
    effects = std::move(*r);
  } else if (std::holds_alternative<cmd::TransitAbort>(request)) {
    std::lock_guard g(state.run_mutex);
    // If the run has gone since the check above, the effects stay empty and the abort still
    // succeeds, since there is nothing left to end.
    if (state.run) effects = state.run->abort(scenarios::AbortReason::efb, now);
  } else {
    const auto& e = std::get<cmd::TransitEmergency>(request);
    // An emergency is injected against the aircraft's present state, so without a sample it is
    // refused before the executor is asked.
    auto sample = latest_flight_sample(state);
    if (!sample) return refused("the simulator has not reported a state yet");
    scenarios::CommandResult r;
    {
      std::lock_guard g(state.run_mutex);
      if (!state.run) return refused("no session");
      r = state.run->inject_emergency_command(e.emergency, *sample);
    }
    if (!r) return std::unexpected(executor_refusal(r.error()));
    effects = std::move(*r);
  }
  carry_out_effects(state, std::move(effects), nullptr);
  return {};
}

// The executor names its refusal by a word, the live link by an enum value. The loop compares the
// word with that of each code from 0 to the maximum; a word that matches none stays Invalid, and
// the message is kept either way.
CommandRefusal executor_refusal(const scenarios::Refusal& r) {
  atc::instruction::RefusalCode code = atc::instruction::RefusalCode::Invalid;
  for (std::uint8_t i = 0; i <= atc::instruction::REFUSAL_CODE_MAX; ++i) {
    if (atc::instruction::refusal_code_word(static_cast<atc::instruction::RefusalCode>(i)) == r.code) {
      code = static_cast<atc::instruction::RefusalCode>(i);
    }
  }
  return CommandRefusal{code, r.message};
}

// Returns copies made under the lock, so the caller can read them after the run has moved on.
std::optional<RunSummary> current_step(efb::TransitState& state) {
  std::lock_guard g(state.run_mutex);
  if (!state.run || state.run->state() != RunState::running) return std::nullopt;
  return RunSummary{state.run->describe_progress(), state.run->plan().pilot_level == tp::PilotLevel::novice};
}

// Takes a weak handle because the speech may finish after the link's state is gone; then nothing
// is done.
void position_request_done(const std::weak_ptr<efb::TransitState>& weak, bool spoken) {
  auto s = weak.lock();
  if (!s) return;
  const std::uint64_t now = now_unix_ms(*s);
  {
    std::lock_guard g(s->run_mutex);
    if (s->run) {
      if (spoken) {
        // A request that was spoken is marked as asked from now; one that was not is dropped, so
        // that the run does not go on holding it as pending.
        s->run->position_request_asked(now);
      } else {
        s->run->drop_pending_position_request();
      }
    }
  }
  // Outside the braces on purpose: the lock is released before the report is made.
  report_run(*s, false);
}

void stamp_run(const efb::TransitState& state, ::avrel::efb::transit_run::TransitRun& run) {
  run.session_id = state.session_id;
  run.plugin_version = std::string(kPluginVersion);
  const std::string language = state.settings ? state.settings->value(ipc::settings::SettingKey::language) : std::string();
  if (language == "en" || language == "es") {
    run.language = language;
  } else {
    // Any other setting, or no settings at all, clears the field, so a language stamped earlier
    // does not linger.
    run.language.reset();
  }
}

std::optional<std::string> flown_plan_id(efb::TransitState& state, std::string_view run_id) {
  std::lock_guard g(state.run_mutex);
  if (!state.run || state.run->run().id != run_id) return std::nullopt;
  const auto st = state.run->state();
  // Wider than handle_control, which accepts only a running run: here an armed one counts as well.
  if (st != RunState::armed && st != RunState::running) return std::nullopt;
  return state.run->run().plan_id;
}

std::vector<responder::PlanRunway> RunwaysOfTransit::session_plan_runways() const {
  auto s = state_.lock();
  if (!s) return {};
  std::lock_guard g(s->run_mutex);
  if (!s->run) return {};
  return plan_runways(s->run->plan());
}

// First, whether a run is held that has not ended; second, whether its current step is active. An
// armed run gives true and false, a completed one false twice.
std::pair<bool, bool> RunwaysOfTransit::step_state() const {
  auto s = state_.lock();
  if (!s) return {false, false};
  std::lock_guard g(s->run_mutex);
  if (!s->run) return {false, false};
  const scenarios::RunState state = s->run->state();
  if (state == scenarios::RunState::completed || state == scenarios::RunState::aborted) return {false, false};
  const auto& run = s->run->run();
  // The index is tested before the step is read, as it may lie past the last one.
  const bool open = state == scenarios::RunState::running && run.current_step_index < run.steps.size() &&
                    run.steps[run.current_step_index].status == ::avrel::efb::StepStatus::active;
  return {true, open};
}

std::optional<atc::ControllerResponse> RunwaysOfTransit::hear_radio_call(const llm::Intent& intent,
                                                                         std::string_view transcript) {
  // The strong handle keeps the state alive for the whole call.
  auto s = state_.lock();
  if (!s) return std::nullopt;
  // Qualified because the unqualified name would find this member, not the free function.
  return transit::hear_radio_call(*s, intent, transcript);
}

}  // namespace avrel::core::transit
