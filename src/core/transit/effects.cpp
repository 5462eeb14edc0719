// The executor's effects carried out in order, as one queue: steps given by
// the tower, position requests and reminders, simulator writes and restores,
// injected emergencies, the instructor's lines for the run's events, and the
// run's end. Also the end of a run by the EFB, the latest flight sample, and
// the session records the run files as transcript lines and pilot reports.
#include "avrel/core/transit/transit.hpp"
#include "transit_detail.hpp"

#include <deque>

#include <avrel/atc/transit.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/transit/sim_writes.hpp>

namespace avrel::core::transit {

namespace logging = common::logging;
namespace tp = ::avrel::efb::transit_plan;
namespace fx = scenarios::effect;
namespace ev = scenarios::event;
using namespace detail;

namespace detail {

// Empty when the responder cannot name both callsign and station, and nudge then stops before
// anything is spoken. Language 1 is Spanish; any other value is taken as English.
std::optional<atc::common::TransitCallContext> call_context(responder::AtcResponder& responder) {
  auto who = responder::callsign_and_station(responder);
  if (!who) return std::nullopt;
  auto& [callsign, station, language] = *who;
  return atc::common::TransitCallContext{callsign, station,
                                         language == 1 ? atc::Language::Spanish : atc::Language::English};
}

}  // namespace detail

namespace {

std::string number(std::uint64_t n) { return std::to_string(n); }

// The instructor's line of one run event: its phrase and slots.
std::pair<std::string, Slots> event_line(const scenarios::RunEvent& event) {
  return std::visit(
      [](const auto& e) -> std::pair<std::string, Slots> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Started>) {
          return {"transit-started", {{"plan", e.plan_name}, {"steps", number(e.steps)}}};
        } else if constexpr (std::is_same_v<E, ev::Resumed>) {
          return {"transit-resumed", {{"step", number(e.step)}, {"of", number(e.of)}}};
        } else if constexpr (std::is_same_v<E, ev::Completed>) {
          return {"transit-completed", {}};
        } else if constexpr (std::is_same_v<E, ev::Touchdown>) {
          // The value is widened to 64 bits before its sign is changed, so the lowest value of a
          // narrower type does not overflow. A vs_fpm of -240 is spoken as 240.
          const std::string vs = number(static_cast<std::uint64_t>(e.vs_fpm < 0 ? -static_cast<std::int64_t>(e.vs_fpm)
                                                                                 : e.vs_fpm));
          // The runway phrases need both distance and offset. If either is missing, the plain
          // touchdown line gives the vertical speed alone.
          if (e.distance_ft && e.centreline_ft) {
            const std::int64_t d = *e.distance_ft;
            // The sign picks the phrase and the size fills the slot: -120 gives the short phrase
            // with 120, and 0 counts as on the runway.
            return {d >= 0 ? "transit-touchdown-on-runway" : "transit-touchdown-short",
                    {{"distance", number(static_cast<std::uint64_t>(d < 0 ? -d : d))},
                     {"offset", number(*e.centreline_ft)},
                     {"vs", vs}}};
          }
          return {"transit-touchdown", {{"vs", vs}}};
        } else if constexpr (std::is_same_v<E, ev::Aborted>) {
          // The reason's numeric value is the index, so this order has to follow the enum. A value
          // past the end falls back to the first phrase.
          static constexpr std::array<std::string_view, 5> ids{
              "transit-aborted-pilot", "transit-aborted-efb", "transit-aborted-emergency",
              "transit-aborted-simulator", "transit-aborted-plan-invalid"};
          const auto i = static_cast<std::size_t>(e.reason);
          return {std::string(i < ids.size() ? ids[i] : ids[0]), {}};
        } else if constexpr (std::is_same_v<E, ev::RealWeather>) {
          return {e.kind ? "transit-real-weather-emergency" : "transit-real-weather-minima", {}};
        } else if constexpr (std::is_same_v<E, ev::PoolStarted>) {
          return {"transit-pool-started", {{"steps", number(e.steps)}}};
        } else if constexpr (std::is_same_v<E, ev::PoolWaiting>) {
          return {"transit-pool-waiting", {}};
        } else if constexpr (std::is_same_v<E, ev::Abandoned>) {
          return {e.cause == 0 ? "transit-abandoned-pilot" : "transit-abandoned-deviation", {}};
        } else {
          // The last branch takes whatever event is not named above and reads its pending member,
          // so a new event type without that member will not compile until it gets a branch.
          return {e.pending == 0 ? "transit-queue-changed-empty" : "transit-queue-changed",
                  {{"pending", number(e.pending)}}};
        }
      },
      event);
}

// Three things can leave part empty: no responder, no question from it, or a question that cannot
// be rendered. They share one way out.
void ask_position(efb::TransitState& state) {
  std::optional<TransmissionPart> part;
  if (auto responder = responder_of(state)) {
    if (auto asked = responder::ask_position(*responder)) part = render_part(state, std::move(*asked));
  }
  if (!part) {
    std::lock_guard g(state.run_mutex);
    // Nothing will be spoken, so the callback below will not come to settle the request. The run
    // is told here instead.
    if (state.run) state.run->drop_pending_position_request();
    return;
  }
  logging::info(kLogTarget, "transit: position requested at random", {{"channel", "atc"}});
  std::vector<TransmissionPart> parts;
  parts.push_back(std::move(*part));
  // The callback may run after the state is gone. A weak pointer lets it find that out, and does
  // not keep the state alive just for the speech.
  std::weak_ptr<efb::TransitState> weak = state.self;
  say_parts(state, std::move(parts), [weak](bool spoken) { position_request_done(weak, spoken); });
}

// Asks again for what the step still waits for, first in the controller's voice and then with a
// line from the instructor.
void nudge(efb::TransitState& state, std::size_t step, std::uint8_t repeat) {
  std::optional<tp::PlanStep> copied;
  {
    // The step is copied and the lock released, so the responder and the speech calls below run
    // without it and do not depend on the plan staying in place.
    std::lock_guard g(state.run_mutex);
    if (!state.run) return;
    // An index past the end leaves the copy empty, and the function ends below without speaking.
    if (step < state.run->plan().steps.size()) copied = state.run->plan().steps[step];
  }
  auto responder = responder_of(state);
  if (!copied || !responder) return;
  auto who = call_context(*responder);
  if (!who) return;
  const auto point = report_point(*copied);
  std::optional<atc::ControllerResponse> request;
  // A step with no report point is waiting for its readback, so that is what is asked for.
  if (!point) {
    request = atc::common::transit_readback_request(*who);
  } else {
    std::optional<std::string> place;
    if (const auto* c = std::get_if<tp::action::Command>(&copied->action)) {
      // The request names a place for two commands: the fix of a direct and the starting point of
      // an arrival. For other steps it goes out without one.
      if (const auto* d = std::get_if<::avrel::efb::command::Direct>(&c->command)) place = d->fix;
      if (const auto* a = std::get_if<::avrel::efb::command::Arrival>(&c->command)) place = a->from;
    }
    request = atc::common::transit_report_request(*who, tp::report_kind_text(*point),
                                                  place ? std::optional<std::string_view>(*place) : std::nullopt,
                                                  copied->hold_laps.has_value(), copied->hold_laps.value_or(0));
  }
  if (request) {
    if (auto part = render_part(state, std::move(*request))) {
      logging::info(kLogTarget, "transit: not answered — asked again",
                    {{"channel", "atc"}, {"step", copied->id}, {"nth", static_cast<unsigned>(repeat)}, {"readback", !point}});
      std::vector<TransmissionPart> parts;
      parts.push_back(std::move(*part));
      say_parts(state, std::move(parts));
    }
  }
  // The instructor's line does not depend on the controller's: it follows even when no request
  // could be made or rendered.
  if (auto instructor = instructor_of(state)) {
    instructor->coach_transit(!point ? "transit-nudge-readback" : "transit-nudge-report", repeat);
  }
}

// The run has noted the injection before its writes are known to have arrived. When reached is
// false the note is taken back, so the run does not count an emergency the simulator did not get.
// The seed is logged as 0 if the run is gone.
void emergency_injected(efb::TransitState& state, const fx::EmergencyInjected& e, bool reached) {
  std::uint64_t seed = 0;
  {
    std::lock_guard g(state.run_mutex);
    if (state.run) seed = state.run->seed();
  }
  const std::string_view kind = emergency_name(e.kind);
  if (reached) {
    if (e.engine) {
      logging::info(kLogTarget, "transit: emergency injected",
                    {{"channel", "atc"}, {"emergency", kind}, {"engine", *e.engine}, {"seed", seed}});
    } else {
      logging::info(kLogTarget, "transit: emergency injected",
                    {{"channel", "atc"}, {"emergency", kind}, {"engine", "none"}, {"seed", seed}});
    }
    return;
  }
  {
    // The lock was released after the seed was read, so the run is tested again before it is used.
    std::lock_guard g(state.run_mutex);
    if (state.run) state.run->take_back_injection(e.kind, now_unix_ms(state));
  }
  logging::warn(kLogTarget, "transit: the emergency's writes did not reach the plugin — not recorded, tried again later",
                {{"channel", "atc"}, {"emergency", kind}, {"seed", seed}});
}

void run_event(efb::TransitState& state, const scenarios::RunEvent& event) {
  auto instructor = instructor_of(state);
  if (!instructor) return;
  // Real weather gets a log entry besides the instructor's line. A set kind means a weather
  // emergency was held back; an empty one concerns the approach minima.
  if (const auto* w = std::get_if<ev::RealWeather>(&event)) {
    if (w->kind) {
      logging::info(kLogTarget, "transit: real weather is on — the weather emergency was not injected",
                    {{"channel", "atc"}, {"emergency", emergency_name(*w->kind)}});
    } else {
      logging::info(kLogTarget, "transit: real weather is on — the approach is flown in the weather there is",
                    {{"channel", "atc"}});
    }
  }
  auto [phrase, slots] = event_line(event);
  (void)instructor->log_transit_line(phrase, slots);
}

std::vector<sim_writes::DatarefWrite> plugin_writes(const std::vector<scenarios::DatarefWrite>& writes) {
  std::vector<sim_writes::DatarefWrite> out;
  out.reserve(writes.size());
  // -1 stays -1: the plug-in writes a plain dataref only at that index and
  // refuses any other as no such element.
  for (const auto& w : writes) out.push_back({w.dataref, w.index, w.value_milli});
  return out;
}

}  // namespace

// Says which report the step waits for, or nothing when it waits for none. nudge uses the empty
// case to ask for a readback.
std::optional<tp::ReportKind> report_point(const tp::PlanStep& step) {
  // Laps on a holding command win over the step's completion setting. Laps on any other action are
  // passed over, and the setting decides.
  if (step.hold_laps) {
    if (const auto* c = std::get_if<tp::action::Command>(&step.action);
        c != nullptr && std::holds_alternative<::avrel::efb::command::Holding>(c->command)) {
      return tp::ReportKind::lapsComplete;
    }
  }
  // A report step that names no kind waits for the general "complete" report.
  if (step.completion == tp::StepCompletion::report) return step.report.value_or(tp::ReportKind::complete);
  return std::nullopt;
}

// Takes the effects from the front until none are left. It locks run_mutex itself for short
// stretches, so a caller should have released it first, as note_session_record does.
void carry_out_effects(efb::TransitState& state, scenarios::Effects batch, Parts* collected) {
  std::deque<scenarios::ExecutorEffect> queue(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  // Holds the outcome of the latest write and is read when an injection comes up, so the writes of
  // an emergency must stand ahead of it in the queue.
  bool writes_reached = true;
  bool ended = false;
  while (!queue.empty()) {
    scenarios::ExecutorEffect effect = std::move(queue.front());
    queue.pop_front();
    if (auto* d = std::get_if<fx::DeliverStep>(&effect)) {
      scenarios::Effects more = give_step(state, d->step, d->after_report, collected);
      // New effects join at the back, behind those already waiting. A write and the injection that
      // follows it are therefore not parted.
      for (auto& m : more) queue.push_back(std::move(m));
    } else if (std::holds_alternative<fx::PositionRequest>(effect)) {
      ask_position(state);
    } else if (auto* n = std::get_if<fx::Nudge>(&effect)) {
      nudge(state, n->step, n->count);
    } else if (auto* w = std::get_if<fx::WriteDatarefs>(&effect)) {
      const auto writes = plugin_writes(w->writes);
      writes_reached = sim_writes::write_values(writes);
      // The write has been popped already, so the front is the effect right after it. If that is
      // an injection, emergency_injected deals with a failed write; if not, the run's mark for
      // minima weather is cleared here.
      const bool injection_follows = !queue.empty() && std::holds_alternative<fx::EmergencyInjected>(queue.front());
      if (!writes_reached && !injection_follows) {
        std::lock_guard g(state.run_mutex);
        if (state.run) state.run->clear_minima_weather_mark();
      }
    } else if (auto* r = std::get_if<fx::RestoreDatarefs>(&effect)) {
      (void)sim_writes::restore(r->datarefs);
    } else if (auto* e = std::get_if<fx::EmergencyInjected>(&effect)) {
      emergency_injected(state, *e, writes_reached);
    } else if (auto* note = std::get_if<fx::Notify>(&effect)) {
      run_event(state, note->event);
    } else if (std::holds_alternative<fx::RunEnded>(effect)) {
      // The end is just noted at this point. Restores and instructor lines queued behind it are
      // still carried out before the end is sent.
      ended = true;
    }
  }
  if (ended) {
    std::optional<std::string> id;
    {
      // The id is copied out so that the message is sent without the lock. If the run is gone no
      // message goes out, but report_run is still told of the end.
      std::lock_guard g(state.run_mutex);
      if (state.run) id = state.run->run().id;
    }
    if (id) sim_writes::send_transit_ended(*id);
    report_run(state, true);
  } else {
    report_run(state, false);
  }
}

// run_id must not view the id stored inside the run itself, because it is read again after
// run.reset() has destroyed that run.
void end_run_by_efb(efb::TransitState& state, std::string_view run_id) {
  scenarios::Effects effects;
  {
    std::lock_guard g(state.run_mutex);
    // A request for a run that is not the current one, such as a repeated one, changes nothing.
    if (!state.run || state.run->run().id != run_id) return;
    effects = state.run->abort(scenarios::AbortReason::efb, now_unix_ms(state));
  }
  // The EFB already knows: only the simulator is put back.
  for (auto& e : effects) {
    // Other effects that abort returns are dropped. The end message and the instructor's line are
    // sent below instead.
    if (auto* r = std::get_if<fx::RestoreDatarefs>(&e)) (void)sim_writes::restore(r->datarefs);
  }
  sim_writes::send_transit_ended(run_id);
  {
    std::lock_guard g(state.run_mutex);
    // The lock was free while the simulator was put back, so another run may have started.
    // Comparing the id again keeps that one from being removed.
    if (state.run && state.run->run().id == run_id) {
      state.run.reset();
      if (state.current_arm) state.settled_arm = std::move(state.current_arm);
      // Moving from an object need not empty it, so the reset is needed after the move as well.
      state.current_arm.reset();
      // New ids go in at the back and the oldest leave at the front once there are more than
      // ENDED_RUN_IDS.
      state.ended_run_ids.emplace_back(run_id);
      while (state.ended_run_ids.size() > efb::ENDED_RUN_IDS) state.ended_run_ids.pop_front();
    }
  }
  if (auto instructor = instructor_of(state)) (void)instructor->log_transit_line("transit-ended-by-efb", {});
}

std::optional<scenarios::FlightSample> latest_flight_sample(efb::TransitState& state) {
  // The sample has a mutex of its own, so reading it does not wait for work on the run. The caller
  // gets a copy.
  std::lock_guard g(state.sample_mutex);
  return state.sample;
}

// Lines and report are first gathered without the lock, then given to the run together. A record
// yields at most one report, and many yield none.
void note_session_record(efb::TransitState& state, const avrel::session::Record& record) {
  namespace ss = avrel::session;
  struct Line {
    ::avrel::efb::LineSpeaker who;
    std::optional<std::string> station;
    std::uint64_t at;
    std::string text;
  };
  std::vector<Line> lines;
  std::optional<std::pair<scenarios::PilotInput, std::uint8_t>> report;
  using S = ::avrel::efb::LineSpeaker;
  if (const auto* t = std::get_if<ss::Turn>(&record)) {
    lines.push_back({S::pilot, t->station, t->at_ms, t->heard});
    // The reply is dated one millisecond after the call, so the two lines of one turn have
    // different times in the order they were spoken.
    lines.push_back({S::atc, t->station, t->at_ms + 1, t->said});
    const std::string& id = t->template_id;
    if (id == "readback-correct") {
      // The number beside ReadbackHeard tells a correct readback, 1, from a wrong or incomplete
      // one, 0. The other inputs pass 0.
      report = {{scenarios::PilotInput::ReadbackHeard, 1}};
    } else if (id == "readback-incorrect" || id == "readback-incomplete") {
      report = {{scenarios::PilotInput::ReadbackHeard, 0}};
    } else if (id == "emergency-ground" || id == "urgency-acknowledged" || id == "emergency-acknowledge" ||
               id == "fuel-emergency-acknowledged") {
      report = {{scenarios::PilotInput::Declared, 0}};
    } else if (id == "emergency-cancelled") {
      report = {{scenarios::PilotInput::EmergencyOver, 0}};
    }
  } else if (const auto* i = std::get_if<ss::Instructor>(&record)) {
    // Without words from the pilot, the record gives the instructor's line alone.
    if (!i->heard.empty()) lines.push_back({S::pilot, std::nullopt, i->at_ms, i->heard});
    lines.push_back({S::instructor, std::nullopt, i->at_ms + 1, i->said});
  } else if (const auto* u = std::get_if<ss::Unprompted>(&record)) {
    // Words from the tower and from the EFB are both filed under atc. Unprompted words from any
    // other speaker leave no line.
    if (u->speaker == "tower" || u->speaker == "efb") lines.push_back({S::atc, std::nullopt, u->at_ms, u->said});
  } else if (const auto* s = std::get_if<ss::Silence>(&record)) {
    // A readback that needed no answer counts as correct, so it reports 1. The match is on the
    // wording of the reason, so rewording it where it is written would stop these reports without
    // an error.
    if (s->reason.find("Readback {") != std::string::npos ||
        s->reason.find("read back what was already stated") != std::string::npos) {
      report = {{scenarios::PilotInput::ReadbackHeard, 1}};
    } else if (s->reason.find("Acknowledge {") != std::string::npos) {
      report = {{scenarios::PilotInput::Acknowledge, 0}};
    }
  }
  if (lines.empty() && !report) return;
  scenarios::Effects effects;
  bool taken = false;
  {
    std::lock_guard g(state.run_mutex);
    // With no run there is nobody to take the lines or the report, and both are dropped.
    if (!state.run) return;
    // The lines go in ahead of the report, so the transcript already holds the pilot's words when
    // the run acts on them.
    for (Line& l : lines) state.run->add_transcript_line(l.at, l.who, std::move(l.station), l.text);
    if (report) {
      auto r = state.run->pilot_report(report->first, report->second, now_unix_ms(state));
      taken = r.handled;
      effects = std::move(r.effects);
    }
  }
  (void)taken;
  // Runs after the lock is released, since carry_out_effects takes it again. It is called even
  // with no effects, so report_run follows each report.
  if (report) carry_out_effects(state, std::move(effects), nullptr);
}

}  // namespace avrel::core::transit
