#pragma once
// The controller's view of the aircraft, taken from a flight snapshot: the
// sample follower and the answer ladder hand the controller the same view.

#include <avrel/atc/controller.hpp>
#include <avrel/core/responder/snapshot.hpp>

namespace avrel::core::responder {

atc::AircraftView aircraft_view_of(const FlightSnapshot& s);

}  // namespace avrel::core::responder
