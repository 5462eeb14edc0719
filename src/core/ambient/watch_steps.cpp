// The tick's hand-over points to the clearance watcher, the airspace watch and
// the simulated traffic. The loop's running clock is what every rule here is
// given: the watcher measures its waits through elapsed_s, which reads the
// running clock the same as the time of day, so midnight stops nothing.

#include "watch_steps.hpp"

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <avrel/atc/watcher.hpp>
#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/ambient/chatter.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>

namespace avrel::core::ambient::steps {

namespace clearance = atc::clearance;
namespace logging = common::logging;

namespace {

atc::Language steps_language(const Ambient& ambient) noexcept {
  return ambient.parts().spanish ? atc::Language::Spanish : atc::Language::English;
}

// The simulator's other aircraft the runway status can count, over the last
// sample's list kept for its room: the others are clear wherever they are.
// The simulator gives no ground speed or type, so those stay none as each
// element is made, and only this writes the list.
void steps_traffic(const ipc::SimState& state, double elevation_ft, std::vector<atc::TrafficTarget>& out) {
  out.clear();
  for (const ipc::Traffic& t : state.traffic) {
    const double altitude_ft = static_cast<double>(t.elevation_m) * FEET_PER_METRE;
    const auto vertical_speed_fpm = static_cast<double>(t.vertical_speed_fpm);
    if (!atc::traffic_info::may_occupy_runway(altitude_ft - elevation_ft, {std::nullopt, vertical_speed_fpm})) continue;
    atc::TrafficTarget& target = out.emplace_back();
    target.lat = static_cast<double>(t.latitude_deg);
    target.lon = static_cast<double>(t.longitude_deg);
    target.altitude_ft = altitude_ft;
    target.vertical_speed_fpm = vertical_speed_fpm;
  }
}

struct TriggerText {
  std::string operator()(const clearance::trigger::EnteredControlled& t) const {
    return fmt::format("EnteredControlled {{ name: {}, class: {} }}", t.name, t.airspace_class);
  }
  std::string operator()(const clearance::trigger::CrossedTransitionAltitude& t) const {
    return fmt::format("CrossedTransitionAltitude {{ altitude_ft: {} }}", t.altitude_ft);
  }
};

}  // namespace

void watcher_new_aerodrome(Ambient& ambient, LoopState& loop, const WatchSample&) {
  AerodromeWatch& watch = *loop.watch;
  watch.watcher = clearance::new_watcher(watch.aerodrome, steps_language(ambient), loop.runway);
  watch.watcher.region = region_for(ambient, loop.aerodrome);
  chatter_new_aerodrome(ambient, loop);
}

void watcher_runway_changed(LoopState& loop, const WatchSample&) {
  clearance::set_runway_in_use(loop.watch->watcher, loop.runway);
}

void watcher_sample(LoopState& loop, const WatchSample& s) {
  AerodromeWatch& watch = *loop.watch;
  clearance::ClearanceWatcher& w = watch.watcher;
  w.wind_direction_deg = s.wind.direction_deg;
  w.wind_speed_kt = s.wind.speed_kt;
  // Without a geometry the status stays as it was.
  watch.runway_status_due = watch.geometry.has_value();
}

void watcher_runway_status(LoopState& loop, const ipc::SimState& state) {
  AerodromeWatch& watch = *loop.watch;
  if (!watch.runway_status_due || !watch.geometry) return;
  watch.runway_status_due = false;
  const auto elevation_ft = static_cast<double>(watch.aerodrome.elevation_ft);
  steps_traffic(state, elevation_ft, watch.runway_traffic);
  if (!watch.runway_reach || !watch.runway_reach->made_of(*watch.geometry)) watch.runway_reach.emplace(*watch.geometry);
  watch.watcher.runway_status =
      atc::traffic_info::runway_status(*watch.runway_reach, elevation_ft, watch.runway_traffic);
}

void watcher_circuit_step(LoopState& loop, const WatchSample& s, const ipc::SimState& state, atc::CircuitLeg leg,
                          std::uint32_t traffic_ahead, std::vector<atc::ControllerResponse>& calls) {
  // The sequence call reads the runway only for final.
  if (leg == atc::CircuitLeg::Final) watcher_runway_status(loop, state);
  const std::optional<atc::CircuitLeg> accepted =
      leg == atc::CircuitLeg::NotInCircuit ? std::nullopt : std::optional<atc::CircuitLeg>(leg);
  push_call(calls, clearance::circuit_sequence_call(loop.watch->watcher, accepted, s.callsign, s.now, traffic_ahead));
}

void watcher_landing_step(LoopState& loop, const WatchSample& s, const ipc::SimState& state, bool armed,
                          std::vector<atc::ControllerResponse>& calls) {
  // The clearance reads the runway only while it is owed.
  const clearance::ClearanceWatcher& w = loop.watch->watcher;
  if (w.continue_given && !w.landing_cleared) watcher_runway_status(loop, state);
  push_call(calls, clearance::landing_clearance_call(loop.watch->watcher, s.callsign, s.now, armed));
}

void watcher_day_period(LoopState& loop, std::string_view period) {
  clearance::set_day_period(loop.watch->watcher, period);
}

void watcher_ground_step(LoopState& loop, const WatchSample& s, const navdata::position::PositionEvent& change,
                         std::vector<atc::ControllerResponse>& calls) {
  push_call(calls, clearance::vacate_contact_ground(loop.watch->watcher, change, s.callsign, s.phase, s.now));
}

void watcher_transponder_step(LoopState& loop, const WatchSample& s, const atc::traffic_info::SquawkEvent& event,
                              std::vector<atc::ControllerResponse>& calls) {
  push_call(calls, clearance::transponder_calls(loop.watch->watcher, event, s.callsign));
}

void airspace_step(Ambient& ambient, LoopState& loop, const WatchSample& s, std::vector<atc::ControllerResponse>& calls) {
  AerodromeWatch& watch = *loop.watch;
  const auto volumes = responder::airspace_volumes_at(*ambient.parts().responder, s.lat, s.lon);
  watch.airspace.ground_elevation = loop.terrain_elevation_ft;
  const auto trigger = clearance::airspace_context(watch.airspace, s.lat, s.lon, s.altitude_ft, volumes,
                                                   watch.aerodrome.transition_alt);
  if (!trigger) return;
  const std::string text = std::visit(TriggerText{}, *trigger);
  logging::info(kLogTarget, "vertical", {{"channel", "atc"}, {"event", text}});
  audio::activity::post_owned("atc", "vertical: " + text);
  push_call(calls, clearance::airspace_and_transition(watch.watcher, *trigger, s.callsign, s.now));
}

void watcher_note_step(LoopState& loop, std::string_view template_id, const atc::TextMap& slots) {
  clearance::note_controller_message(loop.watch->watcher, template_id, slots);
}

}  // namespace avrel::core::ambient::steps
