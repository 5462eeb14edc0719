/*
 * Turns intent kinds and read-back element kinds into their names and back again by using the enum
 * value as an index into constant tables. A lookup by name returns the position it found as the
 * enum value, so table order and enum order have to stay the same. The callsign is fetched by
 * visiting the intent's body variant, with the choice made per kind at compile time.
 */
#include "avrel/llm/intent.hpp"

#include <algorithm>

namespace avrel::llm {

// Defaulted here and not in the class, so the member-wise copy, move, compare and destroy code of
// the body variant is generated in this file.
Intent::Intent(const Intent&) = default;
Intent::Intent(Intent&&) noexcept = default;
Intent& Intent::operator=(const Intent&) = default;
Intent& Intent::operator=(Intent&&) noexcept = default;
Intent::~Intent() = default;
bool Intent::operator==(const Intent&) const = default;

}  // namespace avrel::llm

namespace avrel::llm::intent {

// Entry n names the enumerator with value n: "readback" stands at index 4. A swapped pair would
// still compile and silently relabel intents in both directions.
const std::array<std::string_view, intent_kind_count> kind_names = {
    "initial_contact",      "request_taxi",          "request_takeoff",
    "request_landing",      "readback",              "report_position",
    "frequency_change",     "request_frequency",     "request_startup",
    "request_clearance",    "request_atis",          "request_traffic",
    "radio_check",          "request_join",          "acknowledge",
    "report_vacated",       "request_instructions",  "request_procedure",
    "request_touch_and_go", "request_level_change",  "flight_plan",
    "request_pushback",     "request_deicing",       "request_runway_crossing",
    "report_holding_short", "go_around",             "report_traffic",
    "request_zone_transit", "report_leaving_zone",   "request_special_vfr",
    "report_level",         "report_manoeuvre",      "report_over_fix",
    "request_deviation",    "request_approach",      "request_weather",
    "report_hazard",        "urgency",               "report_lost",
    "fuel",                 "request_priority",      "request_activity_info",
    "request_squawk",       "cancel",                "say_again",
    "emergency",            "unrecognised",
};

// Same order as kind_names. The JSON reader puts these names into its message for an array that is
// too short.
const std::array<std::string_view, intent_kind_count> variant_names = {
    "InitialContact",      "RequestTaxi",          "RequestTakeoff",
    "RequestLanding",      "Readback",             "ReportPosition",
    "FrequencyChange",     "RequestFrequency",     "RequestStartup",
    "RequestClearance",    "RequestAtis",          "RequestTraffic",
    "RadioCheck",          "RequestJoin",          "Acknowledge",
    "ReportVacated",       "RequestInstructions",  "RequestProcedure",
    "RequestTouchAndGo",   "RequestLevelChange",   "FlightPlan",
    "RequestPushback",     "RequestDeicing",       "RequestRunwayCrossing",
    "ReportHoldingShort",  "GoAround",             "ReportTraffic",
    "RequestZoneTransit",  "ReportLeavingZone",    "RequestSpecialVfr",
    "ReportLevel",         "ReportManoeuvre",      "ReportOverFix",
    "RequestDeviation",    "RequestApproach",      "RequestWeather",
    "ReportHazard",        "Urgency",              "ReportLost",
    "Fuel",                "RequestPriority",      "RequestActivityInfo",
    "RequestSquawk",       "Cancel",               "SayAgain",
    "Emergency",           "Unrecognised",
};

// The position is also accepted in JSON as a numeric element tag, so 3 means "altitude".
// Reordering changes what such input means.
const std::array<std::string_view, readback_element_kind_count> element_names = {
    "runway", "taxiway", "hold_short", "altitude", "heading",
    "frequency_khz", "squawk", "qnh_hpa", "altimeter_inhg",
};

std::string_view kind_name(IntentKind kind) noexcept {
  // There is no range check: kind must be a declared enumerator below intent_kind_count.
  return kind_names[static_cast<std::size_t>(kind)];
}

std::string_view kind_name(const Intent& intent) noexcept { return kind_name(intent.kind()); }

std::string_view variant_name(IntentKind kind) noexcept {
  return variant_names[static_cast<std::size_t>(kind)];
}

std::string_view element_name(ReadbackElementKind kind) noexcept {
  return element_names[static_cast<std::size_t>(kind)];
}

std::optional<IntentKind> kind_from_name(std::string_view name) noexcept {
  // The match is exact and case-sensitive, so "Fuel" finds nothing while "fuel" does.
  const auto* it = std::find(kind_names.begin(), kind_names.end(), name);
  if (it == kind_names.end()) {
    return std::nullopt;
  }
  return static_cast<IntentKind>(it - kind_names.begin());
}

std::optional<ReadbackElementKind> element_kind_from_name(std::string_view name) noexcept {
  const auto* it = std::find(element_names.begin(), element_names.end(), name);
  if (it == element_names.end()) {
    return std::nullopt;
  }
  return static_cast<ReadbackElementKind>(it - element_names.begin());
}

std::optional<TextSlot> callsign_slot(const Intent& intent) {
  // An empty result means either that the kind has no callsign member or that its slot is
  // unfilled; callers can't tell the two apart.
  return std::visit(
      [](const auto& k) -> std::optional<TextSlot> {
        if constexpr (requires { k.callsign; }) {
          return k.callsign;
        } else {
          return std::nullopt;
        }
      },
      intent.body);
}

}  // namespace avrel::llm::intent
