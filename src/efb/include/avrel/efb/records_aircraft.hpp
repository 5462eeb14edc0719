/*
 * Maps an aircraft profile between JSON and a plain record by means of two constexpr tables, the
 * speeds table being nested in the profile's. A profile can be read from JSON text or from a
 * parsed value, which is either copied from or taken over, and is written back through a
 * json::Writer. For fleet pages a reader that skips replaces the failure by none, so one bad
 * profile does not cost the others. Numbers and their unit texts are separate members, and joining
 * them is left to the user of the record.
 */
#pragma once
// An aircraft profile of the pilot's fleet at the Orvane EFB, with its speeds
// block. Values and unit texts are carried as the service gives them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/json/record.hpp"

namespace avrel::efb {

namespace json = avrel::common::json;

// Only the crosswind member names its unit. The others are bare numbers as the service gave them,
// so do not assume a unit when calculating with them. Any of them may be none independently of the
// rest.
struct AircraftSpeeds {
  std::optional<double> vr;
  std::optional<double> vx;
  std::optional<double> vy;
  std::optional<double> vg;
  std::optional<double> v1;
  std::optional<double> demonstrated_crosswind_kt;
  bool operator==(const AircraftSpeeds&) const = default;
};
// Has to come before aircraft_table, which takes it as the template argument for `speeds`.
inline constexpr auto aircraft_speeds_table = json::record<AircraftSpeeds>(
    "struct AircraftSpeeds", json::field<&AircraftSpeeds::vr, json::OptNumber>("vr"),
    json::field<&AircraftSpeeds::vx, json::OptNumber>("vx"),
    json::field<&AircraftSpeeds::vy, json::OptNumber>("vy"),
    json::field<&AircraftSpeeds::vg, json::OptNumber>("vg"),
    json::field<&AircraftSpeeds::v1, json::OptNumber>("v1"),
    json::field<&AircraftSpeeds::demonstrated_crosswind_kt, json::OptNumber>("demonstratedCrosswindKt"));

// The three leading texts are plain strings and the rest can be none. Equality compares doubles
// exactly and includes updated_at, so two profiles that differ in that stamp alone are unequal.
struct Aircraft {
  std::string id;
  std::string registration;
  std::string icao_type;
  std::optional<std::string> nickname;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> wake_turbulence;
  std::optional<double> cruise_tas;
  std::optional<double> service_ceiling;
  std::optional<double> climb_rate;
  std::optional<double> descent_rate;
  std::optional<double> glide_ratio;
  std::optional<double> usable_fuel;
  std::optional<double> cruise_fuel_burn;
  std::optional<std::string> volume_unit;
  // Two levels of absence: the whole block may be none, or it may be there with single speeds
  // missing. Check both before using a speed.
  std::optional<AircraftSpeeds> speeds;
  // A whole count, unlike the other numbers, which are doubles; it therefore has the OptCount
  // rule, not OptNumber.
  std::optional<std::uint32_t> engine_count;
  std::optional<double> flap_retraction_height_ft;
  std::optional<double> turnback_minimum_agl_ft;
  std::optional<double> max_fuel_imbalance_kg;
  std::optional<double> fuel_reserve_minutes;
  std::optional<std::string> fuel_grade;
  std::optional<std::string> weight_unit;
  // The distance, its unit and the weight it applies to are three separate optionals, and nothing
  // ties them together. A distance of 1500 with no unit could be feet or metres, so check the unit
  // before comparing or converting.
  std::optional<double> takeoff_distance;
  std::optional<std::string> takeoff_distance_unit;
  std::optional<double> takeoff_distance_weight;
  std::optional<double> landing_distance;
  std::optional<std::string> landing_distance_unit;
  std::optional<double> landing_distance_weight;
  std::optional<std::string> updated_at;
  bool operator==(const Aircraft&) const = default;
};
// "type" is an alias of "icaoType". The rules differ by member: the fuel grade, the weight unit
// and the takeoff and landing figures use the lenient rules, most others the Opt ones. Choose
// deliberately when adding a member, as the rule decides what becomes of a value of the wrong
// kind.
inline constexpr auto aircraft_table = json::record<Aircraft>(
    "struct Aircraft", json::field<&Aircraft::id, json::PlainText>("id"),
    json::field<&Aircraft::registration, json::PlainText>("registration"),
    json::field<&Aircraft::icao_type, json::PlainText>("icaoType", "type"),
    json::field<&Aircraft::nickname, json::OptText>("nickname"),
    json::field<&Aircraft::manufacturer, json::OptText>("manufacturer"),
    json::field<&Aircraft::model, json::OptText>("model"),
    json::field<&Aircraft::wake_turbulence, json::OptText>("wakeTurbulence"),
    json::field<&Aircraft::cruise_tas, json::OptNumber>("cruiseTas"),
    json::field<&Aircraft::service_ceiling, json::OptNumber>("serviceCeiling"),
    json::field<&Aircraft::climb_rate, json::OptNumber>("climbRate"),
    json::field<&Aircraft::descent_rate, json::OptNumber>("descentRate"),
    json::field<&Aircraft::glide_ratio, json::OptNumber>("glideRatio"),
    json::field<&Aircraft::usable_fuel, json::OptNumber>("usableFuel"),
    json::field<&Aircraft::cruise_fuel_burn, json::OptNumber>("cruiseFuelBurn"),
    json::field<&Aircraft::volume_unit, json::OptText>("volumeUnit"),
    json::field<&Aircraft::speeds, json::OptRecord<aircraft_speeds_table>>("speeds"),
    json::field<&Aircraft::engine_count, json::OptCount>("engineCount"),
    json::field<&Aircraft::flap_retraction_height_ft, json::OptNumber>("flapRetractionHeightFt"),
    json::field<&Aircraft::turnback_minimum_agl_ft, json::OptNumber>("turnbackMinimumAglFt"),
    json::field<&Aircraft::max_fuel_imbalance_kg, json::OptNumber>("maxFuelImbalanceKg"),
    json::field<&Aircraft::fuel_reserve_minutes, json::OptNumber>("fuelReserveMinutes"),
    json::field<&Aircraft::fuel_grade, json::LenientText>("fuelGrade"),
    json::field<&Aircraft::weight_unit, json::LenientText>("weightUnit"),
    json::field<&Aircraft::takeoff_distance, json::LenientNumber>("takeoffDistance"),
    json::field<&Aircraft::takeoff_distance_unit, json::LenientText>("takeoffDistanceUnit"),
    json::field<&Aircraft::takeoff_distance_weight, json::LenientNumber>("takeoffDistanceWeight"),
    json::field<&Aircraft::landing_distance, json::LenientNumber>("landingDistance"),
    json::field<&Aircraft::landing_distance_unit, json::LenientText>("landingDistanceUnit"),
    json::field<&Aircraft::landing_distance_weight, json::LenientNumber>("landingDistanceWeight"),
    json::field<&Aircraft::updated_at, json::OptText>("updatedAt"));

json::Result<Aircraft> read_aircraft(json::Reader& r);
// Copies the texts and leaves the tree as it was. Use this when the value is needed again; after
// aircraft_from_taken the value's texts may be gone and should not be read.
json::Result<Aircraft> aircraft_from_value(const json::Value& v);
// The same, taking the value over: its texts move into the profile.
json::Result<Aircraft> aircraft_from_taken(json::Value&& v);
json::Result<AircraftSpeeds> read_aircraft_speeds(json::Reader& r);
// Takes the speeds object itself, not the profile that contains it.
json::Result<AircraftSpeeds> aircraft_speeds_from_value(const json::Value& v);
void write_aircraft(json::Writer& w, const Aircraft& a);
// Takes a record, not the profile's optional, so check `speeds` before calling it directly.
void write_aircraft_speeds(json::Writer& w, const AircraftSpeeds& s);

// The field a key fills (`type` included), or none.
std::optional<std::size_t> aircraft_field_index(std::string_view key) noexcept;

// One element of a fleet page: the profile, or none after logging why it
// was left out.
std::optional<Aircraft> aircraft_or_skip(const json::Value& v);

}  // namespace avrel::efb
