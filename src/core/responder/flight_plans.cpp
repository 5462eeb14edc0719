// Choosing the flight plan that fits an aerodrome: departing from it before
// arriving at it, and an EFB plan that agrees with the navigator's route
// before the navigator's own.

#include <avrel/core/responder/flight_plans.hpp>

#include <algorithm>

namespace avrel::core::responder::flight_plans {
namespace {

bool equal_opt(const std::optional<std::string>& value, std::string_view ident) {
  return value && same_ident(*value, ident);
}

}  // namespace

// Folds ASCII letters only and ignores the locale, so "lebl" matches "LEBL". Lengths must agree,
// which means padding makes two idents differ.
bool same_ident(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

void replace_efb_plans(FlightPlans& plans,
                       std::vector<std::pair<std::optional<std::string>, HeldFlightPlan>> incoming) {
  // Sorts the stamps in descending text order, with unstamped plans last; the stable sort keeps
  // the incoming order among equals. The order matters because the lookups below return the first
  // plan that fits. The stamps are dropped afterwards.
  std::stable_sort(incoming.begin(), incoming.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) {
      return *a.first > *b.first;
    }
    return a.first.has_value() && !b.first.has_value();
  });
  std::vector<HeldFlightPlan> out;
  out.reserve(incoming.size());
  for (auto& [updated, plan] : incoming) {
    out.push_back(std::move(plan));
  }
  plans.efb_plans = std::move(out);
}

// An alternate counts as an arrival just as the destination does.
bool arrives_at(std::string_view ident, const HeldFlightPlan& plan) {
  if (equal_opt(plan.destination, ident)) {
    return true;
  }
  return std::ranges::any_of(plan.alternates, [&](const std::string& a) { return same_ident(a, ident); });
}

// The EFB destination may be the navigator's destination or any ident along its route, so a
// navigator route that runs past the EFB destination still agrees. A plan without a destination
// never agrees.
bool agrees_with_navigator(const HeldFlightPlan& plan, const HeldFlightPlan& navigator) {
  if (!plan.destination) {
    return false;
  }
  if (navigator.destination && same_ident(*navigator.destination, *plan.destination)) {
    return true;
  }
  return std::ranges::any_of(navigator.route_idents,
                             [&](const std::string& r) { return same_ident(r, *plan.destination); });
}

// Every departure is tried before any arrival. With a navigator plan from A to B and an EFB plan
// from B to C, asking for B returns the EFB plan, although the navigator's plan arrives there.
std::optional<atc::FiledFlightPlan> plan_for_aerodrome(const FlightPlans& plans, std::string_view ident) {
  const auto& efb = plans.efb_plans;
  const auto& nav = plans.navigator_plan;
  auto departs = [&](const HeldFlightPlan& p) { return equal_opt(p.departure, ident); };
  if (nav && departs(*nav)) {
    for (const auto& p : efb) {
      if (departs(p) && agrees_with_navigator(p, *nav)) {
        return p.plan;
      }
    }
    return nav->plan;
  }
  for (const auto& p : efb) {
    if (departs(p)) {
      return p.plan;
    }
  }
  if (nav && arrives_at(ident, *nav)) {
    for (const auto& p : efb) {
      if (arrives_at(ident, p) && agrees_with_navigator(p, *nav)) {
        return p.plan;
      }
    }
    return nav->plan;
  }
  for (const auto& p : efb) {
    if (arrives_at(ident, p)) {
      return p.plan;
    }
  }
  return std::nullopt;
}

// With no aerodrome to go by, the front EFB plan stands when there is no navigator plan; otherwise
// an EFB plan must agree with the navigator to replace it.
std::optional<atc::FiledFlightPlan> plan_in_force(const FlightPlans& plans) {
  if (!plans.navigator_plan) {
    if (plans.efb_plans.empty()) {
      return std::nullopt;
    }
    return plans.efb_plans.front().plan;
  }
  for (const auto& p : plans.efb_plans) {
    if (agrees_with_navigator(p, *plans.navigator_plan)) {
      return p.plan;
    }
  }
  return plans.navigator_plan->plan;
}

// Returns true only when the held plan changes. Passing nullopt clears a held plan, which counts
// as a change; an equal plan is left untouched.
bool set_navigator_plan(FlightPlans& plans, std::optional<HeldFlightPlan> plan) {
  if (!plans.navigator_plan && !plan) {
    return false;
  }
  if (plans.navigator_plan && plan && *plans.navigator_plan == *plan) {
    return false;
  }
  plans.navigator_plan = std::move(plan);
  return true;
}

}  // namespace avrel::core::responder::flight_plans
