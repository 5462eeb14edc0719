#pragma once

// Instrument procedures of one aerodrome from its CIFP file: departures,
// arrivals and approaches, each a list of named transitions of legs.

#include <avrel/navdata/io.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata::cifp {

enum class ProcedureKind : std::uint8_t { Sid, Star, Approach };

struct AltitudeConstraint {
  enum class Kind : std::uint8_t { None, At, AtOrAbove, AtOrBelow, Between };
  Kind kind = Kind::None;
  std::int32_t feet = 0;        // At, AtOrAbove, AtOrBelow; the lower bound of Between
  std::int32_t upper_feet = 0;  // Between
  friend bool operator==(const AltitudeConstraint&, const AltitudeConstraint&) = default;
};

struct CifpLeg {
  std::uint16_t sequence = 0;
  std::string path_terminator;  // two upper-case ASCII letters
  std::optional<std::string> fix;
  std::optional<std::string> fix_region;
  std::optional<char> turn_direction;  // 'L' or 'R'
  std::optional<std::string> recommended_navaid;
  std::optional<double> course_deg;
  std::optional<double> distance_or_time;
  AltitudeConstraint altitude;
  std::optional<std::uint16_t> speed_limit_kt;
};

struct CifpTransition {
  std::string name;
  std::vector<CifpLeg> legs;
};

struct CifpProcedure {
  std::string ident;
  std::string route_type;
  std::vector<CifpTransition> transitions;
  ProcedureKind kind = ProcedureKind::Sid;
};

struct LegRecord {
  std::string procedure_ident;
  std::string route_type;
  std::string transition_name;
  CifpLeg leg;
};

// Reads a whole file; a read error discards everything read from it.
std::expected<std::vector<CifpProcedure>, IoError> read_airport_procedures(ByteReader& reader);
std::optional<LegRecord> parse_leg_record(std::span<const std::string_view> fields);
std::optional<std::int32_t> parse_altitude(std::string_view text);
bool knows_runway(const CifpProcedure& procedure, std::string_view runway);
std::vector<std::string> procedure_fix_names(const CifpProcedure& procedure);
std::vector<std::string> runway_transitions(const CifpProcedure& procedure);
bool ends_at_fix(std::string_view path_terminator) noexcept;

}  // namespace avrel::navdata::cifp
