#pragma once
// The controller's view of the aircraft, taken from a flight snapshot: the
// sample follower and the answer ladder hand the controller the same view.

#include <avrel/atc/controller.hpp>
#include <avrel/core/responder/snapshot.hpp>

namespace avrel::core::responder {

atc::AircraftView aircraft_view_of(const FlightSnapshot& s);
// The same written over an existing view, every field, keeping the traffic
// list's storage: the calls made on every sample rewrite the view each time.
void write_aircraft_view(atc::AircraftView& v, const FlightSnapshot& s);

}  // namespace avrel::core::responder
