#pragma once
// What the controller reads of the pilot's EFB aerodrome knowledge (whether
// an aerodrome is marked as not controlled, and by which source; the
// frequencies it knows), and what the EFB link's connect task hands the
// controller: the pilot's flight plans in the controller's form, the
// aerodrome names and the airline check.

#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link_connect.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/flight_plans.hpp>

#include <memory>

namespace avrel::core {

std::shared_ptr<responder::EfbLinkShare> make_efb_link_share(efb_knowledge::SharedStore store);

// A plan the EFB holds, in the form the responder keeps and chooses from.
responder::HeldFlightPlan held_flight_plan(efb::ControllerFlightPlan plan);
// The connect task's hooks over the responder, which they hold weakly.
efb::ConnectHooks controller_connect_hooks(const std::shared_ptr<responder::AtcResponder>& controller);

}  // namespace avrel::core
