// The responder's view of the EFB aerodrome knowledge store, and the
// controller's side of the link's connect task.

#include <avrel/core/app/efb_link_share.hpp>

#include <avrel/core/responder/interface.hpp>
#include <avrel/phraseology/operators.hpp>

#include <string>
#include <vector>

namespace avrel::core {
namespace {

// Translates the store's frequency kinds into the navigation data's. The switch has no default, so
// a compiler can point out a newly added kind that has no case; a value outside the list ends as
// unicom.
navdata::FrequencyKind directory_kind(efb_knowledge::FrequencyKind kind) noexcept {
  using K = efb_knowledge::FrequencyKind;
  switch (kind) {
    case K::atis: return navdata::FrequencyKind::atis;
    case K::unicom: return navdata::FrequencyKind::unicom;
    case K::delivery: return navdata::FrequencyKind::delivery;
    case K::ground: return navdata::FrequencyKind::ground;
    case K::tower: return navdata::FrequencyKind::tower;
    case K::approach: return navdata::FrequencyKind::approach;
    case K::departure: return navdata::FrequencyKind::departure;
  }
  return navdata::FrequencyKind::unicom;
}

// Answers the responder's questions from the knowledge store at the moment they are asked, keeping
// no copy of the results. The factory below refuses a null store, so the methods use it unchecked.
class KnowledgeShare final : public responder::EfbLinkShare {
 public:
  explicit KnowledgeShare(efb_knowledge::SharedStore store) : store_(std::move(store)) {}
  std::optional<std::string> uncontrolled_source(std::string_view ident) const override {
    return efb_knowledge::uncontrolled_source(store_, {std::string(ident)});
  }
  std::vector<responder::directory::EfbFrequency> frequencies(std::span<const std::string> names) const override {
    std::vector<responder::directory::EfbFrequency> out;
    for (const auto& f : efb_knowledge::frequencies_for(store_, {names.begin(), names.end()})) {
      // The flag is turned round: the store marks entries taken from reference data, while the
      // responder's entry is true for those that were not.
      out.push_back({f.khz, directory_kind(f.kind), !f.from_reference});
    }
    return out;
  }

 private:
  efb_knowledge::SharedStore store_;
};

}  // namespace

std::shared_ptr<responder::EfbLinkShare> make_efb_link_share(efb_knowledge::SharedStore store) {
  // No store means no share at all, so the caller has one null pointer to test for.
  if (!store) return nullptr;
  return std::make_shared<KnowledgeShare>(std::move(store));
}

// Takes the plan by value and empties it field by field into the form the controller holds. What
// the EFB did not give keeps its default in the result, so an unknown value is not mistaken for a
// real one.
responder::HeldFlightPlan held_flight_plan(efb::ControllerFlightPlan plan) {
  responder::HeldFlightPlan held;
  held.alternates = std::move(plan.alternates);
  held.route_idents = std::move(plan.other_codes);
  held.departure = std::move(plan.departure);
  held.destination = std::move(plan.destination);
  atc::FiledFlightPlan& filed = held.plan;
  // Absent flight rules become an empty string, so the rules alone do not show whether they were
  // given.
  filed.rules = plan.flight_rules.value_or(std::string());
  if (plan.destination_name) {
    filed.destination = atc::AerodromeName{std::move(plan.destination_name->first),
                                           std::move(plan.destination_name->second)};
  }
  if (plan.first_alternate_name) {
    filed.alternate = atc::AerodromeName{std::move(plan.first_alternate_name->first),
                                         std::move(plan.first_alternate_name->second)};
  }
  filed.route = std::move(plan.route_points);
  // The aircraft identification the controller may call the pilot by.
  filed.remarks = std::move(plan.airline_callsign);
  // The sign is tested before the cast because a negative level would wrap: -1 would become
  // 4294967295 feet. A known level of 35000 is passed on as it is, and a known 0 counts as a level
  // too.
  if (plan.cruising_level_known && plan.cruising_level_ft >= 0) {
    filed.cruising_level_ft = static_cast<std::uint32_t>(plan.cruising_level_ft);
  }
  // Each of these values means something only when its own flag is set; copying without the test
  // would present a placeholder as filed data.
  if (plan.off_block_valid) filed.departure_time = plan.off_block;
  if (plan.total_eet_valid) filed.elapsed = plan.total_eet;
  if (plan.endurance_valid) filed.endurance = plan.endurance;
  if (plan.persons_on_board_known) filed.persons = plan.persons_on_board;
  filed.closed = plan.flag_first;
  filed.from_efb_or_navigator = plan.flag_second;
  return held;
}

// Builds the callbacks through which the connect task reaches the controller. They hold it weakly:
// once it is gone, names are answered with nothing and new plans are dropped.
efb::ConnectHooks controller_connect_hooks(const std::shared_ptr<responder::AtcResponder>& controller) {
  efb::ConnectHooks hooks;
  // The task outlives no flight: a finished flight's responder is let go.
  std::weak_ptr<responder::AtcResponder> weak = controller;
  hooks.aerodrome_name = [weak](std::string_view ident) -> std::optional<std::pair<std::string, std::string>> {
    // The locked pointer keeps the responder alive until the call returns, even if its last owner
    // lets go meanwhile.
    auto r = weak.lock();
    if (!r) return std::nullopt;
    return responder::aerodrome_name(*r, ident);
  };
  // Needs no controller, so it captures nothing and keeps answering after the flight is over.
  hooks.airline_telephony_known = [](std::string_view designator) {
    return phraseology::operators::airline_telephony(designator).has_value();
  };
  hooks.set_flight_plans = [weak](std::vector<efb::DatedPlan> plans) {
    auto r = weak.lock();
    if (!r) return;
    std::vector<std::pair<std::optional<std::string>, responder::HeldFlightPlan>> held;
    held.reserve(plans.size());
    // The bindings refer into the list this callback owns, so the moves empty it. Order is kept
    // and each update stamp stays with its plan; an empty list is passed on too.
    for (auto& [updated, plan] : plans) held.emplace_back(std::move(updated), held_flight_plan(std::move(plan)));
    responder::set_flight_plan_from_efb(*r, std::move(held));
  };
  return hooks;
}

}  // namespace avrel::core
