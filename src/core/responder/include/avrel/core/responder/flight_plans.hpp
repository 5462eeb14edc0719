#pragma once
// The pilot's flight plans the controller may work with without hearing them:
// the EFB plans and the route in the aircraft's navigator, and the choice of
// the one that fits an aerodrome. Every operation runs on the caller's locked
// copy of the controller state.

#include <avrel/atc/controller.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::core::responder {

struct HeldFlightPlan {
  std::vector<std::string> alternates;    // upper case
  std::vector<std::string> route_idents;  // navigator plan only
  atc::FiledFlightPlan plan;
  std::optional<std::string> departure;    // upper case
  std::optional<std::string> destination;  // upper case
  friend bool operator==(const HeldFlightPlan&, const HeldFlightPlan&) = default;
};

struct FlightPlans {
  std::vector<HeldFlightPlan> efb_plans;  // most recently updated first
  std::optional<HeldFlightPlan> navigator_plan;
};

namespace flight_plans {

// Pairs with an updatedAt text first, latest first; the others after them in
// the order received.
void replace_efb_plans(FlightPlans& plans,
                       std::vector<std::pair<std::optional<std::string>, HeldFlightPlan>> incoming);
// True when the stored navigator plan changed (compared byte for byte).
bool set_navigator_plan(FlightPlans& plans, std::optional<HeldFlightPlan> plan);
std::optional<atc::FiledFlightPlan> plan_for_aerodrome(const FlightPlans& plans, std::string_view ident);
std::optional<atc::FiledFlightPlan> plan_in_force(const FlightPlans& plans);
bool arrives_at(std::string_view ident, const HeldFlightPlan& plan);
bool agrees_with_navigator(const HeldFlightPlan& plan, const HeldFlightPlan& navigator);

// ASCII letters compared without case, equal lengths required; other bytes as they are.
bool same_ident(std::string_view a, std::string_view b) noexcept;

}  // namespace flight_plans
}  // namespace avrel::core::responder
