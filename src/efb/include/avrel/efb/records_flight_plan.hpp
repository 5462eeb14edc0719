#pragma once
// The pilot's flight plans at the Orvane EFB: the ICAO items of one plan, its
// item-19 block and its structured route. Pages of plans come as value trees,
// the cached list as JSON text; both go through the same table.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"

namespace avrel::efb {

namespace json = avrel::common::json;

// The paging record of a listing answer.
using Page = json::Page;

struct Supplementary {
  std::optional<std::string> endurance;
  std::optional<std::string> persons_on_board;
  std::optional<std::string> pilot_in_command;
  std::optional<std::string> aircraft_colour_and_markings;
  bool operator==(const Supplementary&) const = default;
};
inline constexpr auto supplementary_table = json::record<Supplementary>(
    "struct Supplementary", json::field<&Supplementary::endurance, json::OptText>("endurance"),
    json::field<&Supplementary::persons_on_board, json::OptText>("personsOnBoard"),
    json::field<&Supplementary::pilot_in_command, json::OptText>("pilotInCommand"),
    json::field<&Supplementary::aircraft_colour_and_markings, json::OptText>("aircraftColourAndMarkings"));

// One point of the route, held trimmed; the designator is never blank.
struct RouteElement {
  std::string designator;
  std::optional<std::string> airway;
  bool operator==(const RouteElement&) const = default;
};
// Writing only: elements are taken from their values by the route rule.
inline constexpr auto route_element_table = json::record<RouteElement>(
    "struct RouteElement", json::field<&RouteElement::designator, json::PlainText>("designator"),
    json::field<&RouteElement::airway, json::OptText>("airway"));

// The route: null is an empty list, any other kind but a list fails; within
// the list, an element without a usable designator is dropped silently.
struct Route {
  using type = std::vector<RouteElement>;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v);
};

struct FlightPlan {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> aircraft_identification;
  std::optional<std::string> flight_rules;
  std::optional<std::string> flight_type;
  std::optional<std::string> aircraft_type;
  std::optional<std::string> wake_turbulence_category;
  std::optional<std::string> equipment;
  std::optional<std::string> surveillance;
  std::optional<std::string> departure_aerodrome;
  std::optional<std::string> departure_time;
  std::optional<std::string> departure_date;
  std::optional<std::string> cruising_speed;
  std::optional<std::string> cruising_level;
  std::optional<std::string> route_override;
  std::vector<RouteElement> route;
  std::optional<std::string> destination_aerodrome;
  std::optional<std::string> total_eet;
  std::optional<std::string> alternate_aerodrome;
  std::optional<std::string> second_alternate_aerodrome;
  std::optional<Supplementary> supplementary;
  std::optional<std::string> status;
  std::optional<std::string> updated_at;
  bool operator==(const FlightPlan&) const = default;
};
inline constexpr auto flight_plan_table = json::record<FlightPlan>(
    "struct FlightPlan", json::field<&FlightPlan::id, json::PlainText>("id"),
    json::field<&FlightPlan::title, json::OptText>("title"),
    json::field<&FlightPlan::aircraft_identification, json::OptText>("aircraftIdentification", "callsign"),
    json::field<&FlightPlan::flight_rules, json::OptText>("flightRules"),
    json::field<&FlightPlan::flight_type, json::OptText>("flightType"),
    json::field<&FlightPlan::aircraft_type, json::OptText>("aircraftType"),
    json::field<&FlightPlan::wake_turbulence_category, json::OptText>("wakeTurbulenceCategory"),
    json::field<&FlightPlan::equipment, json::OptText>("equipment"),
    json::field<&FlightPlan::surveillance, json::OptText>("surveillance"),
    json::field<&FlightPlan::departure_aerodrome, json::OptText>("departureAerodrome", "departure"),
    json::field<&FlightPlan::departure_time, json::OptText>("departureTime", "eobt"),
    json::field<&FlightPlan::departure_date, json::OptText>("departureDate"),
    json::field<&FlightPlan::cruising_speed, json::OptText>("cruisingSpeed"),
    json::field<&FlightPlan::cruising_level, json::OptText>("cruisingLevel"),
    json::field<&FlightPlan::route_override, json::OptText>("routeOverride"),
    json::field<&FlightPlan::route, Route>("route"),
    json::field<&FlightPlan::destination_aerodrome, json::OptText>("destinationAerodrome", "destination"),
    json::field<&FlightPlan::total_eet, json::OptText>("totalEet", "eet"),
    json::field<&FlightPlan::alternate_aerodrome, json::OptText>("alternateAerodrome", "alternate"),
    json::field<&FlightPlan::second_alternate_aerodrome, json::OptText>("secondAlternateAerodrome",
                                                                         "secondAlternate"),
    json::field<&FlightPlan::supplementary, json::OptRecord<supplementary_table>>("supplementary"),
    json::field<&FlightPlan::status, json::OptText>("status"),
    json::field<&FlightPlan::updated_at, json::OptText>("updatedAt"));

json::Result<FlightPlan> read_flight_plan(json::Reader& r);
json::Result<FlightPlan> flight_plan_from_value(const json::Value& v);
// The same, taking the value over: its texts move into the plan.
json::Result<FlightPlan> flight_plan_from_taken(json::Value&& v);
json::Result<Supplementary> read_supplementary(json::Reader& r);
json::Result<Supplementary> supplementary_from_value(const json::Value& v);
json::Result<Page> read_page_core(json::Reader& r);
void write_flight_plan(json::Writer& w, const FlightPlan& p);
void write_supplementary(json::Writer& w, const Supplementary& s);
void write_route_element(json::Writer& w, const RouteElement& e);

// The route rule on a value: what `route` holds.
json::Result<std::vector<RouteElement>> route_from_value(const json::Value& v);

// The field a key fills (the seven aliases included), or none.
std::optional<std::size_t> flight_plan_field_index(std::string_view key) noexcept;

// The plans of one page; a value that fails is left out and logged, the
// others keep their order. Given the values to keep, their texts move into
// the plans.
std::vector<FlightPlan> flight_plans_from_values(const std::vector<json::Value>& values);
std::vector<FlightPlan> flight_plans_from_values(std::vector<json::Value>&& values);

// Text trimmed of Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view s) noexcept;

}  // namespace avrel::efb
