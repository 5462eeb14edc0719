#pragma once
// Shared clearance elements: the geometry of a runway end and the circuit
// around it, the VOR radials offered to arriving and departing flights (one
// flight in three by its seed), the North-American phraseology test, approach
// kinds, callsign forms, operator category, level wording and pressure units.
// Every function is pure. Angles are degrees (true unless called magnetic);
// distances use the sphere of navdata/geodesy.hpp.

#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/phraseology/language.hpp>

#include <compare>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::atc {

using phraseology::Language;
// Slot and read-back maps: ordered by key, unique keys.
using TextMap = std::map<std::string, std::string, std::less<>>;

// Where an aircraft is in the circuit of one runway end; the numbers order
// the legs (neighbours differ by one).
enum class CircuitLeg : std::uint8_t { Upwind = 0, Crosswind, Downwind, Base, Final, NotInCircuit };
std::string_view circuit_leg_name(CircuitLeg leg) noexcept;  // "Upwind" ...
std::string_view circuit_leg_key(CircuitLeg leg) noexcept;   // "upwind" ... "none"

struct RunwayGeometry {
  double threshold_lat = 0.0;
  double threshold_lon = 0.0;
  double heading_true = 0.0;  // towards the opposite end, [0, 360)
  double length_m = 0.0;
};

// A VOR that can be the source of a radial clearance.
struct RadialSource {
  std::string ident;
  std::string name;
  double lat = 0.0;
  double lon = 0.0;
  double variation = 0.0;  // magnetic = true - variation
  double distance_nm = 0.0;
  std::uint32_t frequency_khz = 0;
  bool has_dme = false;
};

enum class RadialFixKind : std::uint8_t { DepartureRadial = 0, ArrivalRadial, DmeArc, CourseReversal };
// "departure-radial", "arrival-radial", "dme-arc-clearance", "course-reversal-clearance".
std::string_view radial_fix_template(RadialFixKind kind) noexcept;

enum class RadialReason : std::uint8_t { Traffic = 0, Weather, Airway, Sequencing };
std::string_view radial_reason_word(RadialReason reason) noexcept;  // "traffic" ...

struct RadialReasonInputs {
  std::optional<std::uint32_t> visibility_m;
  std::uint64_t traffic_count = 0;
};

enum class RadialDirection : std::uint8_t { Inbound, Outbound };

struct RadialFix {
  RadialSource source;
  std::uint16_t radial_deg = 360;  // magnetic, 1 to 360
  std::optional<std::uint16_t> dme_nm;
  std::optional<std::uint16_t> arc_dme_nm;  // DmeArc only
  std::optional<RadialDirection> direction;  // arrivals only
  RadialFixKind kind = RadialFixKind::DepartureRadial;
  RadialReason reason = RadialReason::Airway;
};

namespace common {

// Folded difference of two headings, 0 to 180.
double angle_difference(double a, double b) noexcept;
// An angle folded into [0, 360).
double into_circle(double deg) noexcept;
// Rounds halves away from zero.
double round_half_away(double value) noexcept;

// The end whose designator equals `designator` byte for byte (first ends,
// then second ends, runway by runway).
std::optional<RunwayGeometry> runway_geometry(const navdata::AptAirport& aerodrome, std::string_view designator);
CircuitLeg circuit_leg(const RunwayGeometry& geometry, double lat, double lon, double track_true, double height_ft,
                       bool on_ground, double vertical_speed_fpm, bool right_hand) noexcept;

// A record placed on the Earth by its `lat` and `lon` in degrees.
template <class R>
concept Positioned = requires(const R& r) {
  { r.lat } -> std::convertible_to<double>;
  { r.lon } -> std::convertible_to<double>;
};
// Whether the record lies within 60 m of the point (great circle).
template <Positioned R>
bool within_60_m(double lat, double lon, const R& record) noexcept {
  return navdata::distance_m(lat, lon, record.lat, record.lon) <= 60.0;
}
// Nearer the point first; distances in a total order of floating values, so
// equal distances compare equal and a search that keeps the first of the
// nearest keeps list order.
template <Positioned R>
std::strong_ordering nearer_first(double lat, double lon, const R& a, const R& b) noexcept {
  return std::strong_order(navdata::distance_m(lat, lon, a.lat, a.lon), navdata::distance_m(lat, lon, b.lat, b.lon));
}

// Plain VORs with a frequency and a known variation, within 25 NM and their
// own range, nearest first (ties keep list order).
std::vector<RadialSource> places_near_point(std::span<const navdata::EarthNavaid> navaids, double lat, double lon);

// The per-flight hash behind the one-in-three choice ("arrival", "departure").
std::uint64_t flight_choice_hash(std::uint64_t seed, std::string_view tag) noexcept;

// The fix 8 NM out on the approach side of the reference point.
std::optional<RadialFix> arrival_radial_fix(std::span<const RadialSource> sources, double ref_lat, double ref_lon,
                                            double course_true, double aircraft_lat, double aircraft_lon,
                                            const RadialReasonInputs& inputs, std::uint64_t seed, bool forced);
// The point 10 NM out along the course from the reference point.
std::optional<RadialFix> radial_between(std::span<const RadialSource> sources, double ref_lat, double ref_lon,
                                        double course_true, const RadialReasonInputs& inputs, std::uint64_t seed,
                                        bool forced);

// Yes / no for a four-character ident; none when undecided.
std::optional<bool> north_american_ident(std::string_view ident);
bool north_american_phraseology(const navdata::AptAirport& aerodrome);

std::string approach_kind_display(std::string_view word);
std::string_view approach_kind_of_ident(std::string_view ident) noexcept;
std::optional<std::string> runway_of_approach_ident(std::string_view ident);
std::string temperature_text(std::int16_t celsius, Language language);

// ---------------------------------------------------------------------------
// Callsigns

enum class OperatorKind : std::uint8_t { Ga = 0, Airline, Military };
enum class CategoryBasis : std::uint8_t { Setting = 0, Callsign, AircraftCategories, AircraftType, Default };
enum class WakeCategory : std::uint8_t { Light = 0, Medium, Heavy, Super };
std::string_view operator_kind_word(OperatorKind kind) noexcept;     // "ga", "airline", "military"
std::string_view category_basis_word(CategoryBasis basis) noexcept;  // "setting" ... "default"
std::string_view wake_category_name(WakeCategory wake) noexcept;     // "Light" ...

struct OperatorCategory {
  OperatorKind category = OperatorKind::Ga;
  CategoryBasis basis = CategoryBasis::Default;
  std::optional<WakeCategory> wake;
  friend bool operator==(const OperatorCategory&, const OperatorCategory&) = default;
};

struct CallsignContext {
  std::string region;
  std::uint32_t exchanges = 0;
  Language language = Language::English;
  bool first_contact = false;
};

struct CallsignForms {
  std::string full;    // what every answer's "callsign" slot holds
  std::string spoken;  // what this transmission says
};

std::optional<std::string> callsign_abbreviation(std::string_view callsign, const OperatorCategory& category,
                                                 Language language, std::string_view region,
                                                 std::span<const std::string> others);
void append_wake_word(std::string& text, const OperatorCategory& category, const CallsignContext& context);
CallsignForms callsign_forms(std::string_view callsign, const OperatorCategory& category,
                             const CallsignContext& context, std::span<const std::string> others);
std::string spoken_callsign(std::string_view callsign, const OperatorCategory& category,
                            const CallsignContext& context, std::span<const std::string> others);
OperatorCategory operator_category(std::string_view aircraft_type, std::optional<float> max_takeoff_kg,
                                   std::optional<std::uint32_t> category_flags, std::string_view callsign,
                                   std::string_view operator_setting);

// ---------------------------------------------------------------------------
// Levels and pressure

struct LevelContext {
  std::optional<std::int32_t> elevation_ft;
  std::optional<std::int32_t> transition_altitude_ft;
  std::optional<std::int32_t> transition_level_ft;
  std::optional<std::uint16_t> qnh_hpa;
  // Hundredths of inHg, set where every unit of the aerodrome says "altimeter";
  // it then stands for the QNH.
  std::optional<std::uint16_t> altimeter;
  friend bool operator==(const LevelContext&, const LevelContext&) = default;
};

struct LevelSlots {
  TextMap slots;
  TextMap readback;
};

namespace refusal {
struct NotALevel {
  std::uint32_t level_ft = 0;
};
struct BelowAerodrome {
  std::uint32_t level_ft = 0;
  std::int32_t elevation_ft = 0;
};
struct TransitionLayer {
  std::uint32_t level_ft = 0;
  std::int32_t transition_altitude_ft = 0;
  std::int32_t transition_level_ft = 0;
};
}  // namespace refusal
struct LevelRefusal {
  std::variant<refusal::NotALevel, refusal::BelowAerodrome, refusal::TransitionLayer> reason;
  std::string display() const;
};

// The flag slot that words a level instruction: "climb" more than 150 ft above
// the known altitude, "descend" more than 150 ft below, else "maintain".
std::string_view vertical_sense(std::uint32_t level_ft, bool current_known, double current_ft);
// The wording of an assigned level, or why it is not instructed.
std::variant<LevelSlots, LevelRefusal> level_slots(std::uint32_t level_ft, bool current_known, double current_ft,
                                                   const LevelContext& context, Language language);
std::optional<std::uint32_t> parse_level(std::string_view text);
std::optional<std::string> vertical_limit_words(const navdata::airspace::VerticalLimit& limit, bool transition_known,
                                                std::int32_t transition_altitude_ft, Language language);
std::string level_words(std::uint32_t level_ft, std::optional<std::int32_t> transition_altitude_ft,
                        Language language);
std::string level_words_by_flag(std::uint32_t level_ft, bool as_flight_level, Language language);
bool uses_flight_level(std::uint32_t level_ft, bool transition_known, std::int32_t transition_altitude_ft,
                       bool fallback) noexcept;

// Accepted from 850 to 1100 hPa inclusive.
std::optional<std::uint16_t> qnh_hpa(float pascals) noexcept;
std::optional<std::uint16_t> qnh_from_hpa(double hpa) noexcept;
std::optional<std::uint16_t> altimeter_hundredths(double hpa) noexcept;
std::optional<std::uint16_t> altimeter_hundredths_from_pa(float pascals) noexcept;
std::optional<std::string> pressure_words(bool north_american, std::optional<std::uint16_t> qnh,
                                          std::optional<std::uint16_t> altimeter, Language language);

// A published approach serves the runway its ident names (leading zeros dropped).
bool approach_serves_runway(std::string_view runway, std::string_view approach_ident);
struct RunwayRelation {
  bool on_final = false;
  double distance_nm = 0.0;  // to the threshold, along the runway axis
};
RunwayRelation relative_to_runway(const RunwayGeometry& geometry, double lat, double lon) noexcept;
struct ApproachKindAndRunway {
  std::string kind;
  std::string runway;
};
std::optional<ApproachKindAndRunway> approach_kind_and_runway(std::string_view approach_ident);

}  // namespace common
}  // namespace avrel::atc
