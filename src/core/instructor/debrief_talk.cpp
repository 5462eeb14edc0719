// The flight debrief and the takeoff briefing asked for on the intercom, and
// the two read-outs other subsystems take from the instructor's state: the
// latest sample and the debrief handed to the EFB session summary.

#include <avrel/core/instructor/steering.hpp>

#include <cmath>
#include <span>

#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/briefing_lines.hpp>
#include <avrel/copilot/briefing_words.hpp>
#include <avrel/copilot/debrief_records.hpp>
#include <avrel/copilot/instructor.hpp>
#include <avrel/copilot/type_notes.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb/takeoff.hpp>
#include <avrel/core/instructor/efb_features.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/session/record.hpp>
#include <avrel/session/record_log.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace coach = copilot::coach;
namespace briefing = copilot::briefing;
namespace words = copilot::instructor;
using namespace std::chrono_literals;

namespace {

constexpr auto kSpokenAllowance = 120s;

// The debrief as the handler says it: its findings, one text per line and
// the whole text.
struct ComposedDebrief {
  coach::FlightDebrief findings;
  std::vector<std::string> lines;
  std::string text;
};

// Findings of the flight so far; the header, the points to improve and the
// good ones when there is anything to say, else "debrief-nothing".
ComposedDebrief flight_debrief(const coach::CoachState& state, const coach::RadioTally& tally,
                               const ::avrel::efb::ground_school::GroundSchoolProgress* course, bool spanish) {
  ComposedDebrief d;
  d.findings = coach::flight_debrief_findings(state.stats, tally);
  if (!d.findings.findings.empty() || d.findings.takeoffs > 0) {
    std::vector<coach::PhraseLine> lines = coach::render_flight_debrief(d.findings, state.language());
    // The course's lessons for what the flight showed.
    if (auto study = debrief_study_line(course, d.findings, spanish)) lines.push_back(std::move(*study));
    for (const coach::PhraseLine& line : lines) {
      auto rendered = coach::render_callout(state, line.key, line.slots, coach::Severity::information);
      if (rendered && !rendered->text.empty()) d.lines.push_back(std::move(rendered->text));
    }
  } else if (auto nothing = coach::phrase(state, "debrief-nothing"); nothing && !nothing->empty()) {
    d.lines.emplace_back(*nothing);
  }
  for (const auto& line : d.lines) {
    if (!d.text.empty()) d.text += ' ';
    d.text += line;
  }
  return d;
}

void record_instructor(InstructorState& state, std::string_view what, std::string heard, std::string said) {
  if (!state.recorder) return;
  ::avrel::session::record::write_record(
      *state.recorder, ::avrel::session::Instructor{state.clock.unix_ms(), std::string(what), std::move(heard),
                                                  std::move(said)});
}

void say_long(InstructorState& state, std::string text, common::Instant t0) {
  if (text.empty()) return;
  Line line;
  line.text = std::move(text);
  line.lane = audio::Lane::Priority;
  line.lifetime = kSpokenAllowance;
  line.asked_at = t0;
  speak_line(state, std::move(line));
}

::avrel::session::RecordLog read_flight_records(InstructorState& state) {
  if (!state.recorder || !state.recorder->file()) return {};
  // Lines that do not decode are skipped; an unreadable file gives none.
  return ::avrel::session::read_record_log(*state.recorder->file());
}

void run_debrief(InstructorState& state, common::Instant t0) {
  const coach::RadioTally tally = read_radio_tally(state);
  std::optional<ComposedDebrief> debrief;
  const auto course = ground_school_course(state);
  (void)state.coach.with([&](const CoachPart& c) { debrief = flight_debrief(c.state, tally, course.get(), state.spanish); });
  if (!debrief) {
    state.no_reply->fetch_add(1);
    return;
  }
  refresh_ground_school_soon(state);
  keep_debrief_for_summary(state, debrief->findings);
  std::string report;
  copilot::debrief_records::write_debrief(debrief->findings, report);
  logging::info(LOG_TARGET, "flight debriefing", {{"channel", "atc"}, {"report", report}});
  for (const auto& line : debrief->lines) record_instructor(state, "debrief", {}, line);
  say_long(state, std::move(debrief->text), t0);
}

// ---- the takeoff briefing ----

// (true − magnetic) folded into [−180, 180): 180 itself is −180.
double variation_of(double true_deg, double magnetic_deg) {
  double v = std::fmod(true_deg - magnetic_deg, 360.0);
  if (v < 0.0) v += 360.0;
  if (v >= 180.0) v -= 360.0;
  return v;
}

words::FlightRules rules_of(briefing::BriefingRules rules) {
  switch (rules) {
    case briefing::BriefingRules::Ifr: return words::FlightRules::ifr;
    case briefing::BriefingRules::Vfr: return words::FlightRules::vfr;
    case briefing::BriefingRules::Unstated: break;
  }
  return words::FlightRules::unknown;
}

words::FleetSpeeds speeds_of(const avrel::efb::Aircraft& a) {
  words::FleetSpeeds s;
  if (a.speeds) {
    s.vr = a.speeds->vr;
    s.vx = a.speeds->vx;
    s.vy = a.speeds->vy;
    s.vg = a.speeds->vg;
    s.v1 = a.speeds->v1;
    s.demonstrated_crosswind = a.speeds->demonstrated_crosswind_kt;
  }
  s.flap_retraction_ft = a.flap_retraction_height_ft;
  s.turnback_ft = a.turnback_minimum_agl_ft;
  if (a.engine_count) s.engine_count = static_cast<std::int32_t>(*a.engine_count);
  return s;
}

std::string figure_text(const briefing::Figure& f) {
  return f.exists() ? fmt::format("{}", f.value) : std::string("-");
}

// The briefing data in the one-line form the log shows.
std::string briefing_debug(const briefing::TakeoffBriefingData& d) {
  const auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  const auto num = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  return fmt::format(
      "airport={} runway={} runway_heading={} elevation_ft={} wind={}/{} taxi_route={} sid={} "
      "initial_altitude_ft={} squawk={} tower_khz={} ground_khz={} vr={} vx={} vy={} v1={} ifr={} rules_known={} "
      "multi_engine={} efb_profile={} departure={}",
      opt(d.airport), opt(d.runway), num(d.runway_heading), num(d.elevation_ft), num(d.wind_direction),
      num(d.wind_speed_kt), opt(d.taxi_route), opt(d.sid), figure_text(d.initial_altitude_ft), num(d.squawk),
      num(d.tower_khz), num(d.ground_khz), figure_text(d.vr), figure_text(d.vx), figure_text(d.vy),
      figure_text(d.v1), d.ifr, d.rules_known, d.multi_engine, d.efb_profile,
      std::holds_alternative<briefing::StraightOut>(d.departure) ? "straight-out"
      : std::holds_alternative<briefing::Turn>(d.departure)      ? "turn"
                                                                 : "unknown");
}

// What a takeoff briefing needs, from the instructor's view, the aircraft,
// the EFB fleet, the controller and this flight's records.
words::BriefingInputs gather_briefing(InstructorState& state, const ::avrel::session::RecordLog& records,
                                      words::FlightRules asked) {
  words::BriefingInputs in;
  std::optional<coach::CoachSample> sample;
  copilot::facts::CoachContext context;
  (void)state.view.with([&](const ViewPart& view) {
    sample = view.sample;
    context = view.context;
  });
  AircraftIds ids;
  (void)state.aircraft_ids.with([&](const AircraftIds& kept) { ids = kept; });
  if (auto fleet = state.fleet.get()) {
    if (auto aircraft = fleet_aircraft_for(*fleet, ids.tail_number, ids.icao_type)) {
      in.fleet_aircraft = speeds_of(*aircraft);
      in.efb_profile = true;
    }
  }
  if (ids.engines_known) in.sim_engine_count = ids.engine_count;
  if (sample) {
    in.wind_from_deg = sample->wind_from_deg;
    in.wind_kt = sample->wind_kt;
    if (sample->heading_true_deg > 0.0 || sample->heading_mag_deg > 0.0) {
      in.magnetic_variation_deg = variation_of(sample->heading_true_deg, sample->heading_mag_deg);
    }
    if (sample->position_valid) in.departure_position = navdata::LatLon{sample->latitude_deg, sample->longitude_deg};
  }
  if (const auto& field = context.aerodrome) {
    words::DepartureRunwayInput runway;
    runway.true_heading_deg = field->runway_heading_deg;
    runway.elevation_ft = field->elevation_ft;
    runway.airport = field->icao;
    runway.runway = field->runway.value_or(std::string());
    runway.tower_khz = field->tower_khz;
    runway.ground_khz = field->ground_khz;
    in.runway = std::move(runway);
    if (state.responder) {
      if (auto plan = responder::flight_plan_for(*state.responder, field->icao)) {
        in.plan_rules = plan->rules;
        // The EFB plan's destination, when no navigator fix comes first.
        if (plan->from_efb_or_navigator && plan->destination) {
          if (const auto there = responder::aerodrome_by_ident(*state.responder, plan->destination->ident)) {
            if (const auto at = navdata::airport_reference_point(*there)) {
              in.plan_fix = words::PlanFirstFix{at->lat, at->lon, plan->destination->ident, false};
            }
          }
        }
      }
    }
  }
  if (state.responder) {
    if (auto entries = responder::navigator_entries(*state.responder)) {
      for (const auto& e : *entries) {
        in.navigator.push_back(
            words::NavigatorFix{e.ident, e.latitude_deg, e.longitude_deg, static_cast<std::uint8_t>(e.nav_type)});
      }
    }
  }
  (void)state.clearance.with([&](const ClearancePart& c) {
    if (c.altitude_ft && *c.altitude_ft > 0.0) {
      in.initial_altitude_ft = c.altitude_ft;
      in.initial_altitude_source = words::AltitudeSource::controller;
    }
    in.sid = c.sid;
  });
  // The code the controller has assigned by now, not the picture's copy of
  // up to five samples ago: a briefing asked right after the clearance tells it.
  if (state.responder) {
    if (auto guard = state.responder->state.lock(); guard && (*guard)->aerodrome) {
      in.squawk = (*guard)->aerodrome->controller.assigned_squawk;
    }
  }
  if (auto route = ::avrel::session::latest_taxi_route(records); !route.empty()) in.taxi_route = std::move(route);
  in.controller_rules = asked;
  return in;
}

void run_briefing(InstructorState& state, std::string_view heard, const std::optional<words::FlightRules>& request,
                  common::Instant t0) {
  const ::avrel::session::RecordLog records = read_flight_records(state);
  const words::BriefingInputs in = gather_briefing(state, records, request.value_or(words::FlightRules::unknown));
  const briefing::TakeoffBriefingData data = words::briefing_data(in);
  logging::info(LOG_TARGET, "take-off briefing data", {{"channel", "atc"}, {"data", briefing_debug(data)}});
  std::optional<coach::CoachLine> said;
  (void)state.coach.with([&](CoachPart& c) {
    if (request) {
      said = coach::give_takeoff_briefing(c.state, data);
      return;
    }
    if (auto check = coach::check_pilot_briefing(c.state, heard, data)) {
      logging::info(LOG_TARGET, "the pilot's briefing, checked",
                    {{"channel", "atc"}, {"findings", static_cast<std::uint64_t>(check->items.size())}});
      said = std::move(check->line);
    }
  });
  if (!said || said->text.empty()) {
    state.no_reply->fetch_add(1);
    return;
  }
  record_instructor(state, request ? "briefing" : "briefing-check", std::string(heard), said->text);
  audio::activity::post_owned("atc", "instructor " + said->text);
  say_long(state, std::move(said->text), t0);
}

}  // namespace

std::optional<coach::CoachSample> sample_copy(InstructorState& state) {
  std::optional<coach::CoachSample> copy;
  (void)state.view.with([&](const ViewPart& view) {
    if (view.sample && (view.sample->time > 0.0 || view.sample->position_valid)) copy = view.sample;
  });
  return copy;
}

std::optional<double> stall_speed_kt(InstructorState& state) {
  std::optional<double> out;
  (void)state.view.with([&](const ViewPart& view) {
    if (view.sample) out = copilot::facts::landing_stall_speed_kt(view.sample->vso_kt, view.context.aircraft_type);
  });
  return out;
}

void keep_debrief_for_summary(InstructorState& state, const coach::FlightDebrief& debrief) {
  const std::shared_ptr<efb::EfbLink> link = state.efb_session.get();
  if (!link) return;
  efb::FlightStats stats;
  stats.airborne_minutes = debrief.airborne_minutes;
  stats.takeoffs = debrief.takeoffs;
  stats.landings = debrief.landings;
  stats.findings = copilot::debrief_records::summary_findings(debrief.findings);
  efb::store_flight_stats(*link, std::move(stats));
  // Queued at once: a core killed in flight leaves these figures in the journal.
  (void)efb::queue_session_summary(*link, false);
}

coach::RadioTally summary_radio_tally(InstructorState& state) {
  const std::shared_ptr<efb::EfbLink> link = state.efb_session.get();
  if (!link) return {};
  std::lock_guard guard(link->records_mutex);
  return coach::radio_tally(std::span<const ::avrel::session::Record>(link->records));
}

coach::RadioTally read_radio_tally(InstructorState& state) { return coach::radio_tally(read_flight_records(state)); }

bool handle_debrief_or_briefing(InstructorState& state, std::string_view heard, common::Instant t0) {
  // The offer lives until the next transmission that reaches here.
  std::optional<common::Instant> offer;
  (void)state.debrief_offer_until.with([&](auto& until) {
    offer = until;
    until.reset();
  });
  if ((offer && state.clock.now() <= *offer && coach::is_affirmative(heard)) || coach::asks_for_debrief(heard)) {
    run_debrief(state, t0);
    return true;
  }
  const briefing::BriefingUtterance kind = briefing::classify_briefing_utterance(heard);
  if (std::holds_alternative<briefing::NotBriefing>(kind)) return false;
  if (const auto* asked = std::get_if<briefing::BriefingRequest>(&kind)) {
    run_briefing(state, heard, rules_of(asked->rules), t0);
  } else {
    run_briefing(state, heard, std::nullopt, t0);
  }
  return true;
}

}  // namespace avrel::core::instructor
