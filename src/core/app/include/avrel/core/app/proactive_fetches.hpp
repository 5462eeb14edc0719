#pragma once
// The two world fetches the proactive loop starts when the aerodrome it
// watches changes: the field's terrain elevation into the loop's cell, and
// openAIP's airspace around the field into the controller.

#include <memory>

#include <avrel/core/ambient/ambient.hpp>
#include <avrel/core/app/services_start.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/world/addresses.hpp>

namespace avrel::core::main {

// Fills `parts.fetch_terrain` when a terrain client can be built, and
// `parts.fetch_airspace` when the "openaip" key gives a client; both run on
// `in.executor` over one world cache. The responder is held weakly.
void fill_world_fetches(ambient::AmbientParts& parts, const StartInputs& in,
                        const std::shared_ptr<responder::AtcResponder>& responder,
                        const world::ClientOptions& elevation, const world::ClientOptions& openaip);

}  // namespace avrel::core::main
