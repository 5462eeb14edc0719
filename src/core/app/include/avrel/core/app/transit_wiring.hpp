#pragma once
// Transit runs joined to the running core: the live link's side and the
// instructor as the run tasks reach them, the responder's view of the run,
// and the start of the transit tasks beside the live link's.

#include <memory>

#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb_live/live_link.hpp>

namespace avrel::core::instructor {
class InstructorState;
}

namespace avrel::core::main {

// Starts the transit tasks of the link (once) and hands the controller the run's view.
void start_transit_runs(const efb_live::LiveParts& parts);
// The instructor the transit runs coach and announce through.
void attach_transit_instructor(efb::TransitState& transit, const std::shared_ptr<instructor::InstructorState>& state);

}  // namespace avrel::core::main
