#pragma once
// What the pilot's own data says about the route clearance a transit plan
// opens with: the clearance limit's spoken name, the route points it knows,
// whether anyone near works the departure frequency, the code the
// aerodrome controller already gave, and whether the aeroplane is airborne.

#include <avrel/atc/transit.hpp>
#include <avrel/core/responder/responder.hpp>

namespace avrel::core::responder {

atc::common::TransitClearanceCheck clearance_facts(AtcResponder& responder,
                                                   const atc::common::TransitClearanceSpec& spec);

}  // namespace avrel::core::responder
