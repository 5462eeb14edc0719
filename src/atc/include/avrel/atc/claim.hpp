#pragma once
// What the pilot's words claim about where the aircraft is (holding point,
// runway, taxiway, stand, circuit leg, overhead, relative to a place,
// intention, figures), read in English and Spanish, and the checks of those
// claims against where the aircraft really is. Also the normal form of the
// pilot's words that the whole controller compares with.

#include <avrel/atc/common.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/position.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::atc {

// The eight points of the compass rose, clockwise from north.
enum class CompassPoint : std::uint8_t { North = 0, Northeast, East, Southeast, South, Southwest, West, Northwest };
std::string_view compass_point_key(CompassPoint point) noexcept;  // "north" ...

enum class PlaceRelation : std::uint8_t { Approaching = 0, Past, Abeam };

namespace claim_kind {
struct HoldingPoint {
  std::string runway;
  friend bool operator==(const HoldingPoint&, const HoldingPoint&) = default;
};
struct OnRunway {
  std::string runway;
  friend bool operator==(const OnRunway&, const OnRunway&) = default;
};
struct OnTaxiway {
  std::string name;
  friend bool operator==(const OnTaxiway&, const OnTaxiway&) = default;
};
struct AtStand {
  std::string name;
  friend bool operator==(const AtStand&, const AtStand&) = default;
};
struct CircuitLeg {
  atc::CircuitLeg leg = atc::CircuitLeg::NotInCircuit;
  std::optional<std::string> runway;
  friend bool operator==(const CircuitLeg&, const CircuitLeg&) = default;
};
struct Overhead {
  std::optional<std::string> place;
  friend bool operator==(const Overhead&, const Overhead&) = default;
};
struct RelativeTo {
  std::string place;
  PlaceRelation relation = PlaceRelation::Approaching;
  friend bool operator==(const RelativeTo&, const RelativeTo&) = default;
};
struct Intention {
  std::optional<std::string> place;
  bool to_land = false;
  friend bool operator==(const Intention&, const Intention&) = default;
};
struct Reduced {
  friend bool operator==(const Reduced&, const Reduced&) = default;
};
struct Figures {
  std::optional<double> distance_nm;
  std::optional<std::int32_t> altitude_ft;
  std::optional<CompassPoint> direction;
  friend bool operator==(const Figures&, const Figures&) = default;
};
}  // namespace claim_kind

// One statement; the alternatives stand in their fixed order (HoldingPoint 0 … Figures 9).
using PilotClaim = std::variant<claim_kind::HoldingPoint, claim_kind::OnRunway, claim_kind::OnTaxiway,
                                claim_kind::AtStand, claim_kind::CircuitLeg, claim_kind::Overhead,
                                claim_kind::RelativeTo, claim_kind::Intention, claim_kind::Reduced,
                                claim_kind::Figures>;

namespace actual {
struct HoldingPoint {
  std::string runway;
  friend bool operator==(const HoldingPoint&, const HoldingPoint&) = default;
};
struct Runway {
  std::string runway;
  friend bool operator==(const Runway&, const Runway&) = default;
};
struct Taxiway {
  std::string name;
  friend bool operator==(const Taxiway&, const Taxiway&) = default;
};
struct Stand {
  std::string name;
  friend bool operator==(const Stand&, const Stand&) = default;
};
struct Apron {
  friend bool operator==(const Apron&, const Apron&) = default;
};
struct Aerodrome {
  std::string name;
  friend bool operator==(const Aerodrome&, const Aerodrome&) = default;
};
struct CircuitLeg {
  atc::CircuitLeg leg = atc::CircuitLeg::NotInCircuit;
  friend bool operator==(const CircuitLeg&, const CircuitLeg&) = default;
};
struct DistanceDirection {
  double distance_nm = 0.0;
  CompassPoint direction = CompassPoint::North;
  friend bool operator==(const DistanceDirection&, const DistanceDirection&) = default;
};
}  // namespace actual

// Where the aircraft really is, given with a mismatch.
using ClaimActual = std::variant<actual::HoldingPoint, actual::Runway, actual::Taxiway, actual::Stand,
                                 actual::Apron, actual::Aerodrome, actual::CircuitLeg, actual::DistanceDirection>;

struct ClaimMismatch {
  PilotClaim claim;
  ClaimActual actual;
  friend bool operator==(const ClaimMismatch&, const ClaimMismatch&) = default;
};

namespace claim {

// Full Unicode lower case, then the common Spanish/French accents folded to
// their base letter; punctuation stays.
std::string normalise(std::string_view text);
// Lower-cased, folded, cut into words of letters and digits.
std::vector<std::string> claim_words(std::string_view text);

std::optional<std::string> designator_after(std::span<const std::string> words, std::size_t after);
std::optional<std::string> place_after(std::span<const std::string> words, std::size_t after);

// Claims in the order found. `taxiway_names` (upper case) enables the taxiway claims.
std::vector<PilotClaim> read_claims(std::string_view transcript, std::span<const std::string> taxiway_names);

std::optional<ClaimMismatch> check_position_claims(std::span<const PilotClaim> claims,
                                                   const navdata::position::GroundLocation& location,
                                                   const navdata::AptAirport& aerodrome, double lat, double lon);
std::optional<ClaimMismatch> check_distance_direction(const PilotClaim& claim, double lat, double lon,
                                                      double ref_lat, double ref_lon);
std::optional<ClaimMismatch> check_circuit_leg(const PilotClaim& claim, CircuitLeg actual_leg);
std::optional<ClaimActual> other_aerodrome_named(std::optional<std::string_view> named, std::string_view actual_name,
                                                 bool check);
// The words for the "position" slot of a correction.
std::string describe_actual(const ClaimActual& where, Language language);
// Where on the field the aircraft is, as a correction would name it: the
// runway, the stand, the named taxiway, else the apron; none away from the field.
std::optional<ClaimActual> ground_actual(const navdata::position::GroundLocation& location);
// The same place as the pilot gives it in a call ("at stand Papa One", "on
// runway two three", "en plataforma"); the claims read it back as said.
std::string position_said(const ClaimActual& where, Language language);

// A stand's name without its leading kind word ("Gate 10" -> "10").
std::string_view stand_name_without_kind(std::string_view name) noexcept;

}  // namespace claim
}  // namespace avrel::atc
