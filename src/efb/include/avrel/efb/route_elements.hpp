#pragma once
// The lenient reading of one route element of a flight plan: a defect drops
// the element (no usable designator) or only its airway, never the route.

#include <optional>

#include "avrel/common/json/value.hpp"
#include "avrel/efb/records_flight_plan.hpp"

namespace avrel::efb::model {

// An object whose "designator" is a text that is not blank after trimming
// Unicode white space; its "airway" is kept when it is a text that is not
// blank. Both are held trimmed. Anything else gives none.
std::optional<RouteElement> read_route_element(const json::Value& v);

}  // namespace avrel::efb::model
