// The proactive loop of one simulator sample.

#include <avrel/core/ambient/ambient.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <avrel/atc/proactive.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/radar.hpp>
#include <avrel/core/responder/unprompted.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <avrel/core/ambient/chatter.hpp>

#include "watch_steps.hpp"

namespace avrel::core::ambient {

namespace logging = common::logging;
namespace proactive = atc::proactive;

namespace {

// Turns one simulator sample into the radio calls made without the pilot asking. tick drives it:
// it repeats an unheeded instruction, passes on a radar call, then brings the aerodrome watch up
// to date and gathers calls from the circuit, ground, transponder and airspace steps. The watch
// and its timers live in a LoopState inside the shared ProactiveState, read and changed under the
// lock on its core. Calls and the chatter exchange are collected in locals, so that speaking them
// waits until that lock is released. hold_chatter reaches the same state from outside tick, using
// the clock that tick last stored there.
struct SquawkEventText {
  std::string operator()(const atc::traffic_info::squawk_event::WrongCode& e) const {
    return fmt::format("WrongCode {{ assigned: {}, actual: {} }}", e.assigned, e.actual);
  }
  std::string operator()(const atc::traffic_info::squawk_event::TransponderOff&) const { return "TransponderOff"; }
  std::string operator()(const atc::traffic_info::squawk_event::Ident&) const { return "Ident"; }
  std::string operator()(const atc::traffic_info::squawk_event::EmergencyCode& e) const {
    // Indexed by the numeric value of e.which, so the names must stay in the order of its
    // enumerators. A value of 1 gives RadioFailure; a value of 3 or more is past the table and
    // reads as General.
    constexpr std::array<std::string_view, 3> kWhich{"General", "RadioFailure", "Unlawful"};
    const auto i = static_cast<std::size_t>(e.which);
    return fmt::format("EmergencyCode {{ which: {} }}", i < kWhich.size() ? kWhich[i] : "General");
  }
};

// Gives an empty result for an aircraft outside the circuit, which is how core.circuit_leg says
// that there is no leg.
std::optional<CircuitLeg> ambient_turn_leg(atc::CircuitLeg leg) noexcept {
  switch (leg) {
    case atc::CircuitLeg::Upwind:
      return CircuitLeg::Upwind;
    case atc::CircuitLeg::Crosswind:
      return CircuitLeg::Crosswind;
    case atc::CircuitLeg::Downwind:
      return CircuitLeg::Downwind;
    case atc::CircuitLeg::Base:
      return CircuitLeg::Base;
    case atc::CircuitLeg::Final:
      return CircuitLeg::Final;
    case atc::CircuitLeg::NotInCircuit:
      return std::nullopt;
  }
  // Reached only by a value that matches no enumerator; it is treated like NotInCircuit.
  return std::nullopt;
}

// Both limits are inclusive: a longitude of 180.0 passes and a latitude of 90.1 does not. NaN and
// infinities fail, which keeps them out of the geometry and distance work later in tick.
bool ambient_position_valid(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

// Builds the plain record that follow_up_compliance works on. ambient_from_check is its
// counterpart, and a field that the check may change has to appear in both, or its new value is
// lost after the sample.
atc::FollowUp ambient_to_check(const PendingFollowUp& p) {
  atc::FollowUp f;
  f.complied_since = p.complying_since_s;
  f.last_repeat = p.last_reminder_s;
  f.turn_reference = p.turn_reference;
  f.kind = static_cast<std::uint8_t>(follow_up_kind(p.expectation));
  f.target_heading = p.expectation.heading_mag_deg;
  f.target_lat = p.expectation.fix_lat_deg;
  f.target_lon = p.expectation.fix_lon_deg;
  f.issued_at = p.reference_s;
  f.repeats = p.reminders;
  f.on_ground = p.on_ground;
  return f;
}

// Copies back only the progress fields. The kind, the targets and the issue time belong to the
// instruction itself and stay as they were given.
void ambient_from_check(PendingFollowUp& p, const atc::FollowUp& f) {
  p.complying_since_s = f.complied_since;
  p.last_reminder_s = f.last_repeat;
  p.turn_reference = f.turn_reference;
  p.reminders = f.repeats;
  p.on_ground = f.on_ground;
}

// Says each call whose station COM1 reaches; drops the others for good.
void ambient_say(Ambient& ambient, std::vector<atc::ControllerResponse> calls) {
  // Dereferenced without a test: tick returns at its start when there is no responder, so its
  // calls to this function come after that check.
  auto& responder = *ambient.parts().responder;
  for (auto& call : calls) {
    if (!responder::is_station_on_com1(responder, call.speaker)) {
      logging::debug(kLogTarget, "not said: the pilot is not on that station's frequency",
                     {{"channel", "atc"}, {"station", call.station}, {"template", call.template_id}});
      continue;
    }
    // Without a voice the call is dropped silently, after the station test has passed.
    if (ambient.parts().voice) {
      ambient.parts().voice->speak_proactive(std::move(call));
    }
  }
}

// The simulator's clock set back or on since the last sample that came this
// far: every deadline the loop keeps on the running clock moves with it, so
// each lasts its own length of time flown, neither stretched by a clock set
// back nor ended by one set on. The follow-up keeps its own rule (a clock set
// back ends it); the transit answers are asked again after any set.
void move_deadlines_with_clock(Ambient& ambient, ProactiveCore& core, LoopState& loop) {
  // set_s is a running total of clock changes, so only the part not yet applied is added. With 0
  // stored and a total of -600, a quiet period ending at 5000 now ends at 4400; the next sample
  // sees a difference of 0 and moves nothing.
  const double set_s = ambient.clock().set_s();
  const double by = set_s - loop.clock_set_s;
  loop.clock_set_s = set_s;
  if (by == 0.0) return;
  core.quiet_until += by;
  loop.chatter_hold += by;
  loop.logged_hold += by;
  loop.candidate_since += by;
  ambient.parts().density->with([by](world::Density& cell) { cell.stamped_at_s += by; });
  // There is no watch until the first aerodrome is found, and the generator's two times are
  // optional, so only those that exist are moved.
  if (loop.watch) {
    atc::traffic::SimulatedTraffic& generator = loop.watch->traffic;
    if (generator.next_due) *generator.next_due += by;
    if (generator.pending_final) generator.pending_final->called_at += by;
  }
}

// Step 2: the radar unit's hand-off or release, said before anything else.
std::optional<atc::ControllerResponse> radar_step(Ambient& ambient) {
  if (!ambient.parts().responder) return std::nullopt;
  return responder::radar::unprompted_radar_call(*ambient.parts().responder);
}

}  // namespace

// Any setting other than "auto" is returned as it stands, whatever the airport. With "auto" the
// region is worked out from the ident, so it can change from one aerodrome to the next.
std::string region_for(const Ambient& ambient, std::string_view ident) {
  const std::string& region = ambient.parts().region;
  if (region != "auto") return region;
  return std::string(phraseology::region_for_airport(ident));
}

// Fills in the state and the density cell when the caller supplies none, so later code can use
// both without a null test. It also installs the two callbacks through which holders of the state
// reach the watcher and the open procedures.
Ambient::Ambient(AmbientParts parts) : parts_(std::move(parts)) {
  if (!parts_.state) parts_.state = std::make_shared<ProactiveState>();
  if (!parts_.density) parts_.density = std::make_shared<world::DensityCell>();
  if (auto guard = audio::nonreentrant::lock(parts_.state->core)) {
    // A state handed in with a loop already in it keeps that loop, and with it the watch and the
    // timers. If no guard is obtained the loop may stay null, which is why tick and hold_chatter
    // test for it.
    if (!(*guard)->loop) (*guard)->loop = std::make_shared<LoopState>();
  }
  parts_.state->note_watcher = [](ProactiveCore& core, std::string_view template_id, const atc::TextMap& slots) {
    if (core.loop && core.loop->watch) steps::watcher_note_step(*core.loop, template_id, slots);
  };
  // The controller's open procedure of a template id, read before the state
  // lock is taken (never the responder's lock inside it here).
  parts_.state->procedure_slots = [weak = std::weak_ptr(parts_.responder)](std::string_view template_id) {
    atc::TextMap slots;
    // The callback is stored in the state and holds the responder weakly, so it does not prolong
    // the responder's life. Once the responder is gone, or when the template has no open
    // procedure, the slots come back empty.
    if (auto r = weak.lock()) {
      const responder::OpenProcedures open = responder::open_procedures(*r);
      if (const auto it = open.find(template_id); it != open.end()) slots = it->second;
    }
    return slots;
  };
}

void push_call(std::vector<atc::ControllerResponse>& calls, std::optional<atc::ControllerResponse> call) {
  if (call) calls.push_back(std::move(*call));
}

// Works through the calls in order, so the last heard call that changes the quiet period decides.
// core.last_now must already hold this sample's time, because a new period is counted from it.
void quiet_for_own_calls(ProactiveCore& core, const std::vector<atc::ControllerResponse>& calls,
                         const std::function<bool(const atc::ControllerResponse& call)>& heard) {
  for (const auto& call : calls) {
    const proactive::QuietChange change = proactive::quiet_change(call.template_id);
    // The change is tested first, so heard is asked only about calls that would start or end a
    // quiet period.
    if (change == proactive::QuietChange::Unchanged || !heard(call)) continue;
    switch (change) {
      case proactive::QuietChange::Start:
        core.quiet_until = core.last_now + proactive::QUIET_PERIOD_S;
        break;
      case proactive::QuietChange::End:
        // Zero stands for no quiet period. Within tick the chatter still uses the value read at
        // the start of the sample if that is later, so ending a period here frees the chatter from
        // the next sample on, not this one.
        core.quiet_until = 0.0;
        break;
      case proactive::QuietChange::Unchanged:
        break;
    }
  }
}

std::optional<double> read_terrain_cell(const world::terrain::TerrainCell& cell) { return cell.feet(); }

// Runs the check on a copy of the pending follow-up and returns the instruction if it is to be
// said again. Nothing is spoken here: the caller does that once the follow-up's lock is released.
std::optional<atc::ControllerResponse> check_follow_up(ProactiveState& state, const atc::FollowUpSample& sample) {
  std::optional<atc::ControllerResponse> again;
  state.follow_up.with([&](std::optional<PendingFollowUp>& pending) {
    if (!pending) return;
    atc::FollowUp check = ambient_to_check(*pending);
    const atc::FollowUpStep step = atc::station::follow_up_compliance(check, sample);
    // Written back before the switch, so the progress is kept on a Wait as well, and the logged
    // reminder count is the one the check left.
    ambient_from_check(*pending, check);
    switch (step) {
      case atc::FollowUpStep::Wait:
        return;
      case atc::FollowUpStep::Repeat:
        logging::warn(kLogTarget, "not complied with — saying the instruction again",
                      {{"channel", "atc"},
                       {"template", pending->response.template_id},
                       {"reminder", pending->reminders},
                       {"expectation", debug_text(pending->expectation)}});
        audio::activity::post("atc", "follow-up: instruction said again");
        // Copied rather than moved: the follow-up stays pending and may need the same response for
        // another reminder.
        again = pending->response;
        return;
      case atc::FollowUpStep::Over:
        logging::info(kLogTarget, "follow-up over: complied with, or no longer applies",
                      {{"channel", "atc"}, {"template", pending->response.template_id},
                       {"reminders", pending->reminders}});
        // Comes after the log line, which still reads the pending entry.
        pending.reset();
        return;
    }
  });
  return again;
}

// Holds the chatter in two places: chatter_hold, which chatter_step compares with the time, and
// the generator's next due time, moved up to the same moment if it is earlier. Without a loop it
// does nothing.
void hold_chatter(Ambient& ambient, double t) {
  auto guard = audio::nonreentrant::lock(ambient.state().core);
  if (!guard || !(*guard)->loop) return;
  LoopState& loop = *(*guard)->loop;
  // The given time is converted by the clock copy that tick stored on its last locked pass, so the
  // result is on the same running clock as the loop's other deadlines.
  loop.chatter_hold = (*guard)->clock.at(t) + CHATTER_HOLD_S;
  chatter_hold_generator(loop, loop.chatter_hold);
}

// The order of steps matters: the follow-up and radar calls are said before the checks on
// aerodrome and position, so they go out even when the rest of the sample is skipped. The
// responder's own calls and the gathered ones come last, after the state lock is released.
void tick(Ambient& ambient, const ipc::SimState& state) {
  if (!ambient.parts().responder) return;
  auto& responder = *ambient.parts().responder;
  // Advanced before the later early returns, so samples without an aerodrome or a valid position
  // still move the running clock.
  const double now = ambient.clock().advance(static_cast<double>(state.zulu_time_sec));
  const double lat = state.position.latitude_deg;
  const double lon = state.position.longitude_deg;
  const double true_heading = static_cast<double>(state.position.heading_true_deg);
  const double mag_heading = static_cast<double>(state.position.heading_mag_deg);

  // 1. The follow-up, under its own lock only.
  if (auto again = check_follow_up(
          ambient.state(), proactive::follow_up_observation(true_heading, mag_heading, lat, lon, now,
                                                            static_cast<double>(state.position.groundspeed_ms),
                                                            state.aircraft.on_ground))) {
    std::vector<atc::ControllerResponse> repeat;
    repeat.push_back(std::move(*again));
    ambient_say(ambient, std::move(repeat));
  }
  // 2. The radar unit, said at once.
  if (auto radar = radar_step(ambient)) {
    std::vector<atc::ControllerResponse> first;
    first.push_back(std::move(*radar));
    ambient_say(ambient, std::move(first));
  }
  // 3. and the callsign of 4., read together.
  auto at = responder::aerodrome_runway_and_callsign(responder);
  if (!at || !ambient_position_valid(lat, lon)) return;
  const std::string& ident = at->ident;
  const std::string& runway = at->runway;
  // 4. and 5.
  steps::WatchSample s;
  s.now = now;
  // Moves only the callsign out of the result; ident and runway above are references to its other
  // members and stay valid.
  s.callsign = std::move(at->callsign);
  // The aircraft's tail number stands in when the responder knows no callsign.
  if (s.callsign.empty()) s.callsign = state.aircraft.tail_number;
  s.phase = std::string(ipc::flight_phase_name(state.phase));
  const double variation = proactive::magnetic_variation(true_heading, mag_heading);
  s.wind = proactive::watch_wind(static_cast<double>(state.weather.wind_direction_deg),
                                 static_cast<double>(state.weather.wind_speed_kt), variation);
  s.lat = lat;
  s.lon = lon;
  s.altitude_ft = state.position.elevation_m * FEET_PER_METRE;
  s.height_agl_ft = static_cast<double>(state.position.agl_m) * FEET_PER_METRE;
  s.vertical_speed_fpm = static_cast<double>(state.position.vertical_speed_fpm);
  s.on_ground = state.aircraft.on_ground;

  // 6. The transit run's answers, asked at most every 2 s and never under the state lock.
  bool ask_transit = false;
  {
    auto guard = audio::nonreentrant::lock(ambient.state().core);
    if (!guard || !(*guard)->loop) return;
    const LoopState& loop = *(*guard)->loop;
    // The second test covers a clock set back. With the last check at 100, a sample at 101 does
    // not ask and one at 102 does; a sample at 40 asks at once instead of waiting for the clock to
    // pass 102 again.
    ask_transit = now - loop.transit_checked_at >= TRANSIT_CACHE_S || loop.transit_checked_at > now;
  }
  std::optional<std::pair<bool, bool>> transit;
  if (ask_transit) transit = responder::transit_step_state(responder);

  // Declared outside the locked block so that what the steps add is still there to be said once
  // the lock is gone.
  std::vector<atc::ControllerResponse> calls;
  std::optional<ChatterExchange> exchange;
  {
    // 7. The state lock, held to the end of step 17.
    auto guard = audio::nonreentrant::lock(ambient.state().core);
    // Tested again because the lock was released while the transit answers were fetched.
    if (!guard || !(*guard)->loop) return;
    ProactiveCore& core = **guard;
    LoopState& loop = *core.loop;
    core.clock = ambient.clock();
    core.last_now = now;
    move_deadlines_with_clock(ambient, core, loop);
    // Read after the deadlines have moved with the clock and before this sample's calls can change
    // it. Step 17 takes the later of this value and the current one.
    const double quiet_until = core.quiet_until;
    // On samples that did not ask, the answers of the last check stay in force.
    if (transit) {
      loop.transit_checked_at = now;
      loop.transit_armed = transit->first;
      loop.transit_open = transit->second;
    }
    // 8. A new aerodrome: a new watch.
    if (!loop.watch || ident != loop.aerodrome) {
      auto aerodrome = responder::aerodrome_by_ident(responder, ident);
      // Leaves loop.aerodrome and any earlier watch untouched, so the lookup is tried again on the
      // next sample. The remaining steps, the responder's calls included, are skipped until it
      // succeeds.
      if (!aerodrome) return;
      AerodromeWatch watch;
      // Must come before the next line, which moves the aerodrome's contents away.
      watch.geometry = atc::common::runway_geometry(*aerodrome, runway);
      watch.aerodrome = std::move(*aerodrome);
      if (loop.watch) {
        // The vertical events carry over; the transition altitude stays
        // announced only when both aerodromes have the same one.
        watch.airspace = loop.watch->airspace;
        const auto& before = loop.watch->aerodrome.transition_alt;
        const auto& after = watch.aerodrome.transition_alt;
        // With 6000 at both aerodromes an announcement already made still counts. With 6000 and
        // 5000, or with either value missing, the flag is cleared and the altitude can be
        // announced again.
        if (!(before && after && *before == *after)) watch.airspace.transition_announced = false;
      }
      // Replaces the old watch only after its airspace record and transition altitude have been
      // read above.
      loop.watch = std::move(watch);
      loop.transponder = {};
      loop.aerodrome = ident;
      loop.runway = runway;
      loop.candidate.reset();
      loop.candidate_since = 0.0;
      // The leg starts again from outside the circuit, so a leg at the new aerodrome has to pass
      // the debounce before it counts.
      loop.leg = atc::CircuitLeg::NotInCircuit;
      core.circuit_leg.reset();
      loop.location = {};
      // A new cell rather than a cleared one: a slow fetch for the previous aerodrome still has
      // its own cell and cannot put that terrain height into this watch.
      loop.terrain = std::make_shared<world::terrain::TerrainCell>();
      steps::watcher_new_aerodrome(ambient, loop, s);
      if (ambient.parts().fetch_terrain) ambient.parts().fetch_terrain(ident, lat, lon, loop.terrain);
      if (ambient.parts().fetch_airspace) ambient.parts().fetch_airspace(ident, lat, lon);
      const auto& edges = loop.watch->aerodrome.taxi_edges;
      std::uint64_t named = 0;
      // An edge with a missing or empty name is not counted: three edges named "A", "" and nothing
      // give 1.
      for (const auto& e : edges) named += e.name && !e.name->empty() ? 1U : 0U;
      logging::info(kLogTarget, "proactive tower ready",
                    {{"channel", "atc"},
                     {"airport", ident},
                     {"runway", runway},
                     {"region", region_for(ambient, ident)},
                     {"taxi_edges", static_cast<std::uint64_t>(edges.size())},
                     {"taxi_named", named}});
      if (edges.empty()) {
        logging::warn(kLogTarget,
                      "this aerodrome has no taxi network in apt.dat: taxi instructions will give the holding point "
                      "without a route",
                      {{"channel", "atc"}, {"airport", ident}});
      }
    }
    AerodromeWatch& watch = *loop.watch;
    // 9. The runway in use changed.
    if (runway != loop.runway) {
      // Reached only when the runway changes at the same aerodrome; a new aerodrome has just
      // stored its runway in step 8, so moving there does not count as a runway change.
      push_call(calls, responder::unprompted_runway_change(responder));
      loop.runway = runway;
      watch.geometry = atc::common::runway_geometry(watch.aerodrome, runway);
      steps::watcher_runway_changed(loop, s);
    }
    // 10. The wind and the runway status into the watcher.
    steps::watcher_sample(loop, s);
    const double elevation_ft = static_cast<double>(watch.aerodrome.elevation_ft);
    // 11. to 13. The circuit, with a runway geometry.
    if (watch.geometry) {
      const atc::CircuitLeg leg = atc::common::circuit_leg(*watch.geometry, lat, lon, true_heading, s.height_agl_ft,
                                                           s.on_ground, s.vertical_speed_fpm, false);
      // Uses the leg of this very sample, not the debounced one, so a go-around does not wait out
      // LEG_DEBOUNCE_S.
      if (s.height_agl_ft < GO_AROUND_BELOW_FT && !s.on_ground && leg == atc::CircuitLeg::Final) {
        push_call(calls, responder::unprompted_go_around(responder));
      }
      // Being back on the accepted leg drops the candidate, so a brief flicker leaves no trace.
      // With Downwind accepted, Base first seen at 100 is taken at the first sample from 100 +
      // LEG_DEBOUNCE_S on, provided no sample between them shows another leg.
      if (leg == loop.leg) {
        loop.candidate.reset();
      } else if (loop.candidate == leg) {
        if (now - loop.candidate_since >= LEG_DEBOUNCE_S) {
          loop.leg = leg;
          loop.candidate.reset();
          // Published in the core beside the loop's own leg, and empty when the aircraft has left
          // the circuit.
          core.circuit_leg = ambient_turn_leg(leg);
          std::vector<proactive::TrafficPoint> traffic;
          traffic.reserve(state.traffic.size());
          for (const auto& t : state.traffic) {
            traffic.push_back({static_cast<double>(t.latitude_deg), static_cast<double>(t.longitude_deg),
                               static_cast<double>(t.elevation_m)});
          }
          const std::uint32_t ahead = proactive::traffic_ahead(*watch.geometry, traffic, elevation_ft);
          logging::info(kLogTarget, "circuit",
                        {{"channel", "atc"},
                         {"event", leg == atc::CircuitLeg::NotInCircuit ? std::string_view("none")
                                                                        : atc::circuit_leg_name(leg)},
                         {"traffic_ahead", ahead}});
          steps::watcher_circuit_step(loop, s, state, leg, ahead, calls);
        }
      } else {
        // A leg that differs from both the accepted one and the candidate starts the wait afresh.
        loop.candidate = leg;
        loop.candidate_since = now;
      }
      // Runs on each sample with a geometry and takes the undebounced leg, unlike the circuit step
      // above, which runs only when a new leg is accepted.
      steps::watcher_landing_step(loop, s, state, leg == atc::CircuitLeg::Final && !s.on_ground, calls);
    }
    // 14. Where the aircraft is on the ground.
    auto [changes, location] = navdata::position::track_position(loop.location, watch.aerodrome, nullptr, lat, lon);
    // The part of the day first, so the vacate call of the same sample (leaving
    // the runway onto a taxiway) carries its greeting.
    const bool day_period_due = std::any_of(changes.begin(), changes.end(), [](const auto& change) {
      // Moving onto a taxiway counts; a change whose destination is empty does not.
      const auto* taxiway = std::get_if<navdata::position::TaxiwayChanged>(&change);
      return std::holds_alternative<navdata::position::LeftRunway>(change) ||
             (taxiway != nullptr && !taxiway->to.empty());
    });
    if (day_period_due) {
      steps::watcher_day_period(loop, proactive::day_period(static_cast<double>(state.local_time_sec),
                                                            static_cast<double>(state.zulu_time_sec), lon));
    }
    for (const auto& change : changes) {
      steps::watcher_ground_step(loop, s, change, calls);
    }
    // 15. Transponder events.
    std::optional<std::uint16_t> assigned;
    // The responder's guard lasts only for this if statement and the code is copied out, so the
    // transponder steps below run without it. With no guard or no aerodrome, the sample simply has
    // no assigned code.
    if (auto r = audio::nonreentrant::lock_responder_state(responder.state); r && (*r)->aerodrome) {
      assigned = (*r)->aerodrome->controller.assigned_squawk;
    }
    atc::traffic_info::TransponderSample squawk;
    squawk.time_s = now;
    squawk.code = state.radios.transponder_code;
    squawk.mode = state.radios.transponder_mode;
    squawk.assigned = assigned;
    squawk.ident = state.radios.transponder_ident;
    // True on a runway or in the air, and false on the ground elsewhere, such as on a taxiway.
    squawk.should_reply = std::holds_alternative<navdata::position::OnRunway>(location) || !s.on_ground;
    for (const auto& event : atc::traffic_info::squawk_events(loop.transponder, squawk)) {
      const std::string text = std::visit(SquawkEventText{}, event);
      // The assigned code is padded to four digits, so 21 is logged as 0021, and "none" is logged
      // when there is no assignment.
      logging::info(kLogTarget, "transponder",
                    {{"channel", "atc"},
                     {"event", text},
                     {"code", static_cast<std::int64_t>(squawk.code)},
                     {"mode", static_cast<std::int64_t>(squawk.mode)},
                     {"assigned", assigned ? fmt::format("{:04}", *assigned) : std::string("none")}});
      audio::activity::post_owned("atc", "transponder: " + text);
      steps::watcher_transponder_step(loop, s, event, calls);
    }
    // 16. Airspace and the transition altitude, airborne only.
    if (!s.on_ground) {
      // The cell exists whenever step 8 has made a watch. It is read anew on each airborne sample,
      // so a height that arrives late is picked up without any signal.
      loop.terrain_elevation_ft = read_terrain_cell(*loop.terrain);
      steps::airspace_step(ambient, loop, s, calls);
    }
    // The loop's own emergency calls keep the chatter quiet too.
    quiet_for_own_calls(core, calls, [&responder](const atc::ControllerResponse& call) {
      // The same test as in ambient_say, so a call that will be dropped there does not silence the
      // chatter.
      return responder::is_station_on_com1(responder, call.speaker);
    });
    // 17. The chatter.
    steps::chatter_step(ambient, loop, s, state, std::max(quiet_until, core.quiet_until), exchange);
  }
  // 18. The responder's calls, with no ambient lock held: held clearances,
  // QNH, traffic information and the departure hand-off, in that order.
  responder::unprompted_sample_calls(responder, calls);
  // 19.
  ambient_say(ambient, std::move(calls));
  // 20.
  if (exchange) chatter_hand_over(ambient, std::move(*exchange));
}

}  // namespace avrel::core::ambient
