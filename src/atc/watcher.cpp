// The clearance watcher: the tower's calls nobody asked for, and the count of
// traffic on the approach.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/instruction.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <cstdlib>
#include <utility>

#include "text.hpp"

namespace avrel::atc::clearance {
namespace {

namespace num = phraseology::number;

// Turns what the aircraft does (circuit legs, runway entries and exits, airspace and transponder
// events) into tower calls. State lives in one ClearanceWatcher, which note_controller_message
// also updates from messages passed to it, so a clearance or report given elsewhere changes what
// is said next. Except for the transponder answers, which are returned directly, calls go through
// emit, which spaces them and holds back repeats. The circuit and landing calls set their "given"
// flag only when emit lets the call through. The two traffic functions at the end keep no state.
constexpr double kWatcherCallSpacingS = 20.0;
// Counted per template id, so the same wording is held back for this long even when its slots
// differ.
constexpr double kWatcherRepeatS = 60.0;
constexpr double kWatcherLegCommitS = 3.0;
// About one circuit: an aircraft told its sequence on downwind is ahead that long.
constexpr double kCircuitTrafficS = 180.0;

// Both limits are in kHz and inclusive: 118000 and 136990 pass, 117995 does not.
bool watcher_airband(std::uint32_t khz) noexcept { return khz >= 118000 && khz <= 136990; }

// Every call carries the spoken callsign and, for the wordings that name the
// tower, the station as a slot too.
ControllerResponse watcher_call(const ClearanceWatcher& w, std::string_view template_id, std::string_view callsign,
                                TextMap slots = {}, TextMap readback = {}) {
  ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = w.station;
  r.speaker = w.speaker;
  // Written after the caller's slots have arrived and with insert_or_assign, so a caller's own
  // "callsign" or "station" entry is replaced by these.
  slots.insert_or_assign("callsign", phraseology::operators::spoken_callsign(callsign, w.language));
  slots.insert_or_assign("station", w.station);
  r.slots = std::move(slots);
  r.readback = std::move(readback);
  return r;
}

// Ends one approach's worth of calls. It leaves landed, takeoff_cleared, talk_down and held_runway
// alone, so a caller that needs those reset must do so itself.
void clear_landing_flags(ClearanceWatcher& w) noexcept {
  w.sequence_given = false;
  w.landing_cleared = false;
  w.continue_given = false;
}

bool phase_is(std::string_view phase, std::string_view word) { return text::iequals(text::trim(phase), word); }

}  // namespace

ClearanceWatcher new_watcher(const navdata::AptAirport& aerodrome, Language language, std::string_view runway_in_use) {
  ClearanceWatcher w;
  w.language = language;
  // Named as the controller names its tower; heard on COM1 as its tower.
  w.station = ground::aerodrome_station_name(aerodrome, AerodromeStation::Tower, language, w.region);
  w.speaker = ground::station_identity(aerodrome, AerodromeStation::Tower);
  w.runway = std::string(runway_in_use);
  // Both ends of a strip are kept as a pair, because is_held_runway finds the opposite end by its
  // place in the pair.
  for (const navdata::AptRunway& r : aerodrome.runways) {
    w.runways.push_back({r.ends[0].designator, r.ends[1].designator});
  }
  const navdata::AptFrequency* tower = aerodrome.frequency_of_kind(navdata::FrequencyKind::tower);
  const navdata::AptFrequency* ground = aerodrome.frequency_of_kind(navdata::FrequencyKind::ground);
  // A ground frequency equal to the tower's is not stored: there would be nothing to change to.
  // With both on 118100, ground_khz stays empty and vacate_contact_ground uses its apron or report
  // wording instead.
  if (ground != nullptr && (tower == nullptr || tower->khz != ground->khz)) {
    w.ground_khz = ground->khz;
  }
  for (const navdata::AptFrequency& f : aerodrome.frequencies) {
    // Stricter than the lookup above: a tower entry outside the airband does not count. Without
    // has_tower, vacate_contact_ground makes no call when the runway is left.
    if (f.kind == navdata::FrequencyKind::tower && watcher_airband(f.khz)) {
      w.has_tower = true;
    }
  }
  w.has_stands = !aerodrome.start_locations.empty();
  return w;
}

void set_runway_in_use(ClearanceWatcher& watcher, std::string_view designator) {
  // Setting the same designator again must change nothing. Otherwise a caller that repeats the
  // current runway would wipe a landing clearance already given.
  if (designator == watcher.runway) {
    return;
  }
  watcher.runway = std::string(designator);
  // The clearance and the continue call belonged to the old runway, so they lapse with it. Takeoff
  // clearance, talk-down and crossing approval survive the change.
  clear_landing_flags(watcher);
  watcher.landed = false;
}

void set_day_period(ClearanceWatcher& watcher, std::string_view word) { watcher.day_period = std::string(word); }

std::string_view day_period_word(double local_time_s, double zulu_time_s, double longitude_deg) noexcept {
  // A local time of exactly 0.0 counts as absent, and the hour is then estimated from zulu time at
  // 15 degrees of longitude per hour. For example, zulu 3600 s at longitude -45 gives 1 - 3 = -2.
  double h = local_time_s != 0.0 ? local_time_s / 3600.0 : zulu_time_s / 3600.0 + longitude_deg / 15.0;
  h = std::fmod(h, 24.0);
  // fmod keeps the sign of its first argument, so the -2 above stays negative and becomes 22 here,
  // which is "night".
  if (h < 0.0) {
    h += 24.0;
  }
  if (!(h >= 5.0)) {
    return "night";  // also a value that is not a number
  }
  if (h < 8.0) return "dawn";
  if (h < 12.0) return "morning";
  if (h < 19.0) return "afternoon";
  if (h < 22.0) return "evening";
  return "night";
}

// Brings the watcher into line with a controller message by its template id. It makes no call
// itself, and an id not listed here leaves the state as it was.
void note_controller_message(ClearanceWatcher& watcher, std::string_view template_id, const TextMap& slots) {
  if (template_id == "runway-crossing-approved") {
    const auto it = slots.find("runway");
    if (it != slots.end()) {
      const std::string_view runway = text::trim(it->second);
      // An empty runway slot withdraws any earlier crossing approval, while a missing slot leaves
      // it in place.
      watcher.held_runway = runway.empty() ? std::nullopt : std::optional<std::string>(runway);
    }
  } else if (template_id == "touch-and-go" || template_id == "landing-clearance") {
    watcher.landing_cleared = true;
  } else if (template_id == "takeoff-clearance") {
    // While this is set, entering the runway during taxi is not answered as an incursion.
    watcher.takeoff_cleared = true;
  } else if (template_id == "runway-vacated") {
    // Tells vacate_contact_ground that the exit was already answered, so it stays silent.
    watcher.vacated_said = true;
  } else if (template_id == "position-acknowledged" && slots.contains("next_report")) {
    // Read and cleared by the next circuit_sequence_call, whatever leg that call is given.
    watcher.next_report_given = true;
  } else if (template_id == "runway-crossing-hold" || template_id == "runway-crossing-vacated") {
    watcher.held_runway.reset();
  } else if (template_id == "radar-approach-start" || template_id == "radar-approach-advisory") {
    // During a talk-down both landing calls stay silent, so the tower does not speak over the
    // approach.
    watcher.talk_down = true;
  } else if (template_id == "radar-approach-completed") {
    // Cleared to land by the talk-down on its last mile; it is over.
    watcher.talk_down = false;
    watcher.landing_cleared = true;
  }
}

// Reports a leg once, after it has been seen without a break for the commit time. With Downwind
// committed and Base seen at 100, 102 and 103 s, the results are nothing, nothing, then Base.
std::optional<CircuitLeg> step_leg(LegCommit& commit, CircuitLeg leg, double time) noexcept {
  // Going back to the committed leg drops the candidate, so a brief flicker between two legs must
  // start its wait again.
  if (leg == commit.committed) {
    commit.candidate.reset();
    return std::nullopt;
  }
  // A different candidate restarts the clock. The same one keeps its first time, or the wait would
  // never run out.
  if (commit.candidate != leg) {
    commit.candidate = leg;
    commit.candidate_since = time;
  }
  if (common::elapsed_s(time, commit.candidate_since) < kWatcherLegCommitS) {
    return std::nullopt;
  }
  commit.committed = leg;
  commit.candidate.reset();
  return leg;
}

// Gate for calls: returns the response if it may be spoken now, or nothing. An urgent call skips
// the spacing between calls but not the repeat limit for its own template. A withheld call changes
// no state, so the caller can offer it again later.
std::optional<ControllerResponse> emit(ClearanceWatcher& watcher, ControllerResponse response, double time,
                                       bool urgent) {
  // The limit itself passes: after a call at 100 s, a call that is not urgent is withheld at 119 s
  // and allowed at 120 s.
  if (!urgent && watcher.last_call && common::elapsed_s(time, *watcher.last_call) < kWatcherCallSpacingS) {
    return std::nullopt;
  }
  const auto said = watcher.issued.find(response.template_id);
  if (said != watcher.issued.end() && common::elapsed_s(time, said->second) < kWatcherRepeatS) {
    return std::nullopt;
  }
  // Urgent calls are recorded too, so they push back the next call that is not urgent.
  watcher.last_call = time;
  watcher.issued.insert_or_assign(response.template_id, time);
  return response;
}

// Only builds the response. The caller must pass it through emit and set landing_cleared. The
// runway goes into the slot in spoken form and into the readback as the plain designator.
ControllerResponse landing_clearance(const ClearanceWatcher& watcher, std::string_view callsign) {
  return watcher_call(watcher, "landing-clearance", callsign,
                      {{"runway", num::runway_designator(watcher.runway, watcher.language)},
                       {"wind", num::wind(watcher.wind_direction_deg, watcher.wind_speed_kt, std::nullopt,
                                          watcher.language)}},
                      {{"runway", watcher.runway}});
}

void note_circuit_traffic(ClearanceWatcher& watcher, double time) noexcept { watcher.circuit_traffic_at = time; }

// Makes the call that belongs to a leg. A null leg is treated like leaving the circuit and clears
// the landing flags, so the null that step_leg returns between commits must not be passed on as if
// it meant "no change".
std::optional<ControllerResponse> circuit_sequence_call(ClearanceWatcher& watcher, std::optional<CircuitLeg> leg,
                                                        std::string_view callsign, double time,
                                                        std::uint64_t traffic_ahead) {
  // Taken and cleared before any return, so a report request counts for one call only and cannot
  // silence a later downwind.
  const bool report_asked = std::exchange(watcher.next_report_given, false);
  if (!leg || *leg == CircuitLeg::NotInCircuit) {
    clear_landing_flags(watcher);
    return std::nullopt;
  }
  switch (*leg) {
    case CircuitLeg::Upwind:
    case CircuitLeg::Crosswind:
      // The aircraft is flying, so the takeoff clearance is used up. Left set, it would excuse a
      // later runway entry during taxi.
      watcher.takeoff_cleared = false;
      return std::nullopt;
    case CircuitLeg::Downwind: {
      // Downwind starts a new approach, so a clearance from the last circuit must not carry over.
      clear_landing_flags(watcher);
      watcher.landed = false;
      if (report_asked) {
        // The pilot's downwind report was answered with the leg to report next.
        watcher.sequence_given = true;
        return std::nullopt;
      }
      const bool traffic_sequenced = watcher.circuit_traffic_at &&
                                     common::elapsed_s(time, *watcher.circuit_traffic_at) <= kCircuitTrafficS;
      // Traffic noted within the last 180 s counts as one more aircraft ahead. The test against
      // UINT64_MAX stops the sum wrapping to 0.
      const std::uint64_t ahead = traffic_sequenced && traffic_ahead != UINT64_MAX ? traffic_ahead + 1 : traffic_ahead;
      // The spoken number is the aircraft's own place, one more than those ahead. With
      // traffic_ahead 1 and circuit traffic noted 150 s ago, ahead is 2 and the call says 3. With
      // nobody ahead it says 1.
      const std::uint64_t n = ahead == UINT64_MAX ? ahead : ahead + 1;
      const std::string decimal = text::decimal(n);
      auto out = emit(watcher,
                      watcher_call(watcher, "circuit-sequence", callsign,
                                   {{"sequence", num::digit_words(decimal, watcher.language)}}, {{"sequence", decimal}}),
                      time, false);
      if (out) watcher.sequence_given = true;
      return out;
    }
    case CircuitLeg::Final: {
      if (watcher.landing_cleared || watcher.talk_down) {
        return std::nullopt;
      }
      // The clearance is not urgent here, so a call less than 20 s earlier holds it back and
      // landing_cleared stays false.
      if (watcher.runway_status == RunwayOccupancy::Clear) {
        auto out = emit(watcher, landing_clearance(watcher, callsign), time, false);
        if (out) watcher.landing_cleared = true;
        return out;
      }
      TextMap slots{{"runway", num::runway_designator(watcher.runway, watcher.language)}};
      // Any status other than Departing takes the on_runway wording, as Clear has already been
      // handled.
      slots.emplace(watcher.runway_status == RunwayOccupancy::Departing ? "departing" : "on_runway", text::flag());
      auto out = emit(watcher, watcher_call(watcher, "continue-approach", callsign, std::move(slots)), time, true);
      if (out) watcher.continue_given = true;
      return out;
    }
    default:
      return std::nullopt;  // Base
  }
}

// Second half of the exchange begun by "continue-approach": once the runway is clear, it gives the
// clearance that was held back. Without a continue call before it, it does nothing.
std::optional<ControllerResponse> landing_clearance_call(ClearanceWatcher& watcher, std::string_view callsign,
                                                         double time, bool on_final) {
  if (!watcher.continue_given || watcher.landing_cleared || watcher.talk_down ||
      watcher.runway_status != RunwayOccupancy::Clear) {
    return std::nullopt;
  }
  // Tested only once the runway is clear. An aircraft that has left final then loses the pending
  // clearance.
  if (!on_final) {
    watcher.continue_given = false;
    return std::nullopt;
  }
  // Urgent, because the continue call may have been made less than 20 s ago. If the repeat limit
  // still withholds it, continue_given stays set and the next call tries again.
  auto out = emit(watcher, landing_clearance(watcher, callsign), time, true);
  if (out) {
    watcher.landing_cleared = true;
    watcher.continue_given = false;
  }
  return out;
}

bool is_held_runway(const ClearanceWatcher& watcher, std::string_view designator) {
  if (!watcher.held_runway) {
    return false;
  }
  const std::string& held = *watcher.held_runway;
  if (instruction::same_runway(designator, held)) {
    return true;
  }
  // A strip may be entered from the other end. With 09 held and the pair 09/27, entering 27
  // matches ends[1] and ends[0] matches the held runway, so the result is true.
  for (const auto& ends : watcher.runways) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (instruction::same_runway(designator, ends[i]) && instruction::same_runway(ends[1 - i], held)) {
        return true;
      }
    }
  }
  return false;
}

// Handles runway entry and exit: entry marks a landing or raises an incursion, and exit ends a
// crossing, a takeoff or a landing. Other location changes give nothing.
std::optional<ControllerResponse> vacate_contact_ground(ClearanceWatcher& watcher, const LocationChange& change,
                                                        std::string_view callsign, std::string_view flight_phase,
                                                        double time) {
  const bool landing = phase_is(flight_phase, "landing");
  const bool taxi_or_parked = phase_is(flight_phase, "taxi") || phase_is(flight_phase, "parked");
  if (const auto* entered = std::get_if<navdata::position::EnteredRunway>(&change)) {
    // A landing clearance is enough by itself, so a touchdown counts even if the phase text does
    // not say landing or approach.
    if (landing || phase_is(flight_phase, "approach") || watcher.landing_cleared) {
      watcher.landed = true;
      watcher.vacated_said = false;
      watcher.talk_down = false;  // down: a talk-down abandoned without a call ends here
      return std::nullopt;
    }
    // Entry is an incursion only during taxi or parking, with no takeoff clearance and no crossing
    // approval for this strip.
    if (!taxi_or_parked || watcher.takeoff_cleared || is_held_runway(watcher, entered->designator)) {
      return std::nullopt;
    }
    return emit(watcher, watcher_call(watcher, "runway-incursion", callsign), time, true);
  }
  const auto* left = std::get_if<navdata::position::LeftRunway>(&change);
  if (left == nullptr) {
    return std::nullopt;
  }
  // A crossing approval is good for one crossing and ends on leaving. After a landing this branch
  // is skipped, so leaving that same strip is still handled as vacating.
  if (is_held_runway(watcher, left->designator) && !watcher.landed && !landing) {
    watcher.held_runway.reset();
    return std::nullopt;
  }
  // The phase may already have changed to taxi by the time the runway is left, which is why landed
  // is remembered from entry. Any other exit, such as a takeoff, only uses up the takeoff
  // clearance.
  if (!(landing || (taxi_or_parked && watcher.landed))) {
    watcher.takeoff_cleared = false;
    return std::nullopt;
  }
  // Copied first because the flag is reset below, before it is tested.
  const bool vacated_said = watcher.vacated_said;
  clear_landing_flags(watcher);
  watcher.landed = false;
  watcher.vacated_said = false;
  if (vacated_said || !watcher.has_tower) {
    return std::nullopt;
  }
  TextMap slots;
  TextMap readback;
  if (watcher.ground_khz) {
    slots.emplace("frequency", num::frequency(*watcher.ground_khz, false, watcher.language));
    slots.emplace("service", phraseology::station_name("ground", watcher.region, watcher.language));
    readback.emplace("frequency", text::decimal(*watcher.ground_khz));
    if (!watcher.day_period.empty()) {
      std::string goodbye = phraseology::controller_greeting(watcher.day_period, watcher.language);
      if (!goodbye.empty()) slots.emplace("goodbye", std::move(goodbye));
    }
  } else if (watcher.has_stands) {
    slots.emplace("apron", text::flag());
  } else {
    slots.emplace("report", watcher.language == Language::Spanish ? "pista libre" : "vacated");
  }
  // The landing state is already reset, so a call that emit withholds is not kept for later.
  return emit(watcher, watcher_call(watcher, "vacate-contact-ground", callsign, std::move(slots), std::move(readback)),
              time, true);
}

std::optional<ControllerResponse> airspace_and_transition(ClearanceWatcher& watcher, const ProactiveTrigger& trigger,
                                                          std::string_view callsign, double time) {
  if (const auto* entered = std::get_if<trigger::EnteredControlled>(&trigger)) {
    // The repeat limit goes by template, so a second airspace entered within 60 s of this call is
    // not announced.
    return emit(watcher,
                watcher_call(watcher, "airspace-entering", callsign,
                             {{"airspace", entered->name}, {"class", entered->airspace_class}}),
                time, false);
  }
  const auto& crossed = std::get<trigger::CrossedTransitionAltitude>(trigger);
  // The sign is dropped, so -500 would be spoken as 500. Widening to long long first leaves room
  // to negate the lowest 32-bit value.
  const auto magnitude = static_cast<std::uint32_t>(std::llabs(static_cast<long long>(crossed.altitude_ft)));
  return emit(watcher,
              watcher_call(watcher, "transition-altitude", callsign,
                           {{"altitude", num::grouped_words(magnitude, watcher.language)}}),
              time, false);
}

// Answers are returned without emit, and the watcher is const. Any limit on repeats has to come
// from the caller.
std::optional<ControllerResponse> transponder_calls(const ClearanceWatcher& watcher,
                                                    const traffic_info::SquawkEvent& event,
                                                    std::string_view callsign) {
  namespace ev = traffic_info::squawk_event;
  if (const auto* wrong = std::get_if<ev::WrongCode>(&event)) {
    return watcher_call(watcher, "squawk-verify", callsign, {{"squawk", num::squawk(wrong->assigned, watcher.language)}},
                        {{"squawk", std::to_string(wrong->assigned)}});
  }
  if (std::holds_alternative<ev::TransponderOff>(event)) return watcher_call(watcher, "squawk-mode", callsign);
  if (std::holds_alternative<ev::Ident>(event)) return watcher_call(watcher, "squawk-identified", callsign);
  switch (std::get<ev::EmergencyCode>(event).which) {
    case traffic_info::EmergencySquawk::General: return watcher_call(watcher, "emergency-acknowledge", callsign);
    case traffic_info::EmergencySquawk::RadioFailure: return watcher_call(watcher, "radio-failure-blind", callsign);
    case traffic_info::EmergencySquawk::Unlawful: break;
  }
  return std::nullopt;
}

// Counts airborne targets on base or final for the given threshold. Targets without a track cannot
// be placed on a leg, so they are judged by distance and height alone.
std::uint64_t traffic_on_approach(const RunwayGeometry& geometry, std::span<const ApproachTarget> traffic,
                                  bool right_hand) noexcept {
  constexpr double within_m = 5556.0;
  // Worked out once for the threshold: the bounds settle most targets
  // without the trigonometry, and only the doubtful ones are measured.
  const navdata::DistanceFloor floor(geometry.threshold_lat, geometry.threshold_lon);
  const double beyond = navdata::DistanceFloor::term_beyond(within_m);
  const double within = navdata::DistanceFloor::term_within(within_m);
  std::uint64_t count = 0;
  for (const ApproachTarget& t : traffic) {
    // Drops heights that are NaN or infinite and anything at or below 50 ft: 50 is skipped, 51 is
    // considered.
    if (!std::isfinite(t.height_ft) || !(t.height_ft > 50.0)) {
      continue;
    }
    if (std::isnan(t.track_deg)) {
      // Cheap tests come first: a term beyond the limit rejects, a ceiling inside it accepts, and
      // only the rest pay for distance_m. The negated comparison lets a NaN term go on to the
      // later tests.
      if (t.height_ft < 1500.0 && !(floor.term(t.lat, t.lon) > beyond) &&
          (floor.term_ceiling(t.lat, t.lon) < within ||
           navdata::distance_m(geometry.threshold_lat, geometry.threshold_lon, t.lat, t.lon) <= within_m)) {
        ++count;
      }
      continue;
    }
    const CircuitLeg leg =
        common::circuit_leg(geometry, t.lat, t.lon, t.track_deg, t.height_ft, false, -300.0, right_hand);
    if (leg == CircuitLeg::Base || leg == CircuitLeg::Final) {
      ++count;
    }
  }
  return count;
}

// Turns altitudes into heights above the field: 2500 ft over an elevation of 2000 ft gives 500.
// Only three values are set, so further members keep their defaults. A NaN altitude stays NaN, and
// traffic_on_approach then skips it.
std::vector<ApproachTarget> approach_targets(std::span<const TrafficTarget> traffic, double elevation_ft) {
  std::vector<ApproachTarget> out;
  out.reserve(traffic.size());
  for (const TrafficTarget& t : traffic) {
    out.push_back(ApproachTarget{t.lat, t.lon, t.altitude_ft - elevation_ft});
  }
  return out;
}

}  // namespace avrel::atc::clearance
