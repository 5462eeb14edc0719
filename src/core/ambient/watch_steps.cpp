// The tick's hand-over points to the clearance watcher, the airspace watch and
// the simulated traffic. Only the real-traffic request is made here so far.

#include "watch_steps.hpp"

namespace avrel::core::ambient::steps {

void watcher_new_aerodrome(Ambient&, LoopState&, const WatchSample&) {}
void watcher_runway_changed(LoopState&, const WatchSample&) {}
void watcher_sample(LoopState&, const WatchSample&, const ipc::SimState&) {}
void watcher_circuit_step(LoopState&, const WatchSample&, atc::CircuitLeg, std::uint32_t,
                          std::vector<atc::ControllerResponse>&) {}
void watcher_landing_step(LoopState&, const WatchSample&, bool, std::vector<atc::ControllerResponse>&) {}
void watcher_day_period(LoopState&, std::string_view) {}
void watcher_ground_step(LoopState&, const WatchSample&, const navdata::position::PositionEvent&,
                         std::vector<atc::ControllerResponse>&) {}
void watcher_transponder_step(LoopState&, const WatchSample&, const atc::traffic_info::SquawkEvent&,
                              std::vector<atc::ControllerResponse>&) {}
void airspace_step(Ambient&, LoopState&, const WatchSample&, std::vector<atc::ControllerResponse>&) {}
void watcher_note_step(LoopState&, std::string_view) {}

std::optional<std::vector<PhantomLine>> chatter_step(Ambient& ambient, LoopState&, const WatchSample& s,
                                                     const ipc::SimState&, double) {
  // 1. Real traffic, asked for on every sample; its back-off spaces the fetches.
  if (ambient.parts().real_traffic) {
    const bool on = ambient.parts().real_traffic_on && ambient.parts().real_traffic_on();
    real_traffic::request_fetch(*ambient.parts().real_traffic, on, s.lat, s.lon);
  }
  // The chatter level, the live-density refresh, the real-traffic list, the
  // situation and the generator's next exchange follow here.
  return std::nullopt;
}

}  // namespace avrel::core::ambient::steps
