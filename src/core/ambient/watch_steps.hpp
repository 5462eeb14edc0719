#pragma once
// Where the tick hands the sample to the tower's clearance watcher, the
// airspace watch and the simulated traffic. Each step is one call of the
// tick; until those rules are joined here, the steps decide nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/atc/proactive.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/core/ambient/ambient.hpp>
#include <avrel/core/ambient/chatter.hpp>

namespace avrel::core::ambient::steps {

// What every watcher step is told of the sample.
struct WatchSample {
  double now = 0.0;  // the loop's running clock
  std::string callsign;
  std::string phase;
  atc::proactive::WatchWind wind;
  double lat = 0.0;
  double lon = 0.0;
  double altitude_ft = 0.0;
  double height_agl_ft = 0.0;
  double vertical_speed_fpm = 0.0;
  bool on_ground = false;
};

// A new watch: the watcher's station names, the generator, its callsigns.
void watcher_new_aerodrome(Ambient& ambient, LoopState& loop, const WatchSample& s);
// The runway in use changed (the watcher's runways and station names).
void watcher_runway_changed(LoopState& loop, const WatchSample& s);
// The wind, every sample with a watch; the runway status falls due with it.
void watcher_sample(LoopState& loop, const WatchSample& s);
// The watcher's runway status from this sample's traffic, worked out when
// first read after watcher_sample: on most samples nothing reads it (only a
// leg turning to final, a landing clearance owed, an exchange that may come).
void watcher_runway_status(LoopState& loop, const ipc::SimState& state);
// A new circuit leg was accepted: the circuit sequence call.
void watcher_circuit_step(LoopState& loop, const WatchSample& s, const ipc::SimState& state, atc::CircuitLeg leg,
                          std::uint32_t traffic_ahead, std::vector<atc::ControllerResponse>& calls);
// Every sample with a runway geometry: the landing clearance.
void watcher_landing_step(LoopState& loop, const WatchSample& s, const ipc::SimState& state, bool armed,
                          std::vector<atc::ControllerResponse>& calls);
// The period of the day, when the aircraft enters a taxiway.
void watcher_day_period(LoopState& loop, std::string_view period);
// Each ground-location change of the sample: vacate and contact ground.
void watcher_ground_step(LoopState& loop, const WatchSample& s, const navdata::position::PositionEvent& change,
                         std::vector<atc::ControllerResponse>& calls);
// Each transponder event: the transponder calls.
void watcher_transponder_step(LoopState& loop, const WatchSample& s, const atc::traffic_info::SquawkEvent& event,
                              std::vector<atc::ControllerResponse>& calls);
// Airborne: controlled-airspace entry and the transition altitude (the
// volumes around, the terrain reading); at most one call.
void airspace_step(Ambient& ambient, LoopState& loop, const WatchSample& s, std::vector<atc::ControllerResponse>& calls);
// The quiet rule's note to the watcher of a controller transmission heard.
// `slots`: the open procedure of that template id, as the controller keeps it.
void watcher_note_step(LoopState& loop, std::string_view template_id, const atc::TextMap& slots);
// The chatter of the sample (real-traffic request, level, situation, the
// generator's next exchange, decided); the exchange to start once the lock is
// released, through chatter_hand_over, left in `exchange`.
void chatter_step(Ambient& ambient, LoopState& loop, const WatchSample& s, const ipc::SimState& state,
                  double quiet_until, std::optional<ChatterExchange>& exchange);

}  // namespace avrel::core::ambient::steps
