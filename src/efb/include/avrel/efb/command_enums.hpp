#pragma once
// The closed word sets that EFB commands use for their procedure details.
// Each enumeration lists its wire texts in declared order; three of them (and
// the emergency kind) read any other text as their last value `unknown`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"

namespace avrel::efb {

enum class Turn : std::uint8_t { left, right };
enum class CourseReversal : std::uint8_t {
  teardrop, baseTurn, procedureTurn45, procedureTurn80, procedureTurn90, racetrack, unknown
};
enum class HoldEntry : std::uint8_t { direct, parallel, offset };
enum class ApproachType : std::uint8_t {
  ils, gls, loc, locBc, vor, ndb, tacan, rnav, rnpAr, par, sra, visual, contact
};
enum class IlsCategory : std::uint8_t { catI, catII, catIII };
enum class RnavMinima : std::uint8_t { lnav, lnavVnav, lpv };
enum class DepartureProcedure : std::uint8_t { sid, omnidirectional, vectors };
enum class RadialDirection : std::uint8_t { inbound, outbound };
enum class ArcDirection : std::uint8_t { clockwise, counterclockwise };
enum class ReportPoint : std::uint8_t {
  dme, overheadNavaid, fieldInSight, downwind, base, final, overheadField, level, position
};
enum class CircuitAction : std::uint8_t {
  joinDownwind, joinBase, straightIn, extendDownwind, orbit, overheadJoin
};
enum class LandingKind : std::uint8_t { land, touchAndGo, lowApproach, stopAndGo, unknown };
enum class Technique : std::uint8_t {
  normal, crosswind, shortField, softField, instrument, forwardSlip, powerOff180, unknown
};
enum class EmergencyKind : std::uint8_t {
  engineFailure, engineFailureAfterTakeoff, engineFire, magnetoFailure, alternatorFailure,
  electricalFailure, vacuumFailure, pitotBlockage, staticBlockage, attitudeIndicatorFailure,
  headingIndicatorFailure, radioFailure, smokeInCockpit, flapFailure, partialPower,
  windIncrease, gustIncrease, turbulence, visibilityDrop, unknown
};

// The wire texts of each enumeration, and whether an unlisted text falls
// back to the last value instead of being refused.
template <class E>
struct EnumTable;

#define AVREL_EFB_ENUM_TABLE(E, FALLBACK, ...)                                   \
  template <>                                                                    \
  struct EnumTable<E> {                                                          \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
    static constexpr bool falls_back = FALLBACK;                                 \
  }

AVREL_EFB_ENUM_TABLE(Turn, false, "left", "right");
AVREL_EFB_ENUM_TABLE(CourseReversal, true, "teardrop", "baseTurn", "procedureTurn45",
                     "procedureTurn80", "procedureTurn90", "racetrack", "unknown");
AVREL_EFB_ENUM_TABLE(HoldEntry, false, "direct", "parallel", "offset");
AVREL_EFB_ENUM_TABLE(ApproachType, false, "ils", "gls", "loc", "locBc", "vor", "ndb", "tacan",
                     "rnav", "rnpAr", "par", "sra", "visual", "contact");
AVREL_EFB_ENUM_TABLE(IlsCategory, false, "catI", "catII", "catIII");
AVREL_EFB_ENUM_TABLE(RnavMinima, false, "lnav", "lnavVnav", "lpv");
AVREL_EFB_ENUM_TABLE(DepartureProcedure, false, "sid", "omnidirectional", "vectors");
AVREL_EFB_ENUM_TABLE(RadialDirection, false, "inbound", "outbound");
AVREL_EFB_ENUM_TABLE(ArcDirection, false, "clockwise", "counterclockwise");
AVREL_EFB_ENUM_TABLE(ReportPoint, false, "dme", "overheadNavaid", "fieldInSight", "downwind",
                     "base", "final", "overheadField", "level", "position");
AVREL_EFB_ENUM_TABLE(CircuitAction, false, "joinDownwind", "joinBase", "straightIn",
                     "extendDownwind", "orbit", "overheadJoin");
AVREL_EFB_ENUM_TABLE(LandingKind, true, "land", "touchAndGo", "lowApproach", "stopAndGo",
                     "unknown");
AVREL_EFB_ENUM_TABLE(Technique, true, "normal", "crosswind", "shortField", "softField",
                     "instrument", "forwardSlip", "powerOff180", "unknown");
AVREL_EFB_ENUM_TABLE(EmergencyKind, true, "engineFailure", "engineFailureAfterTakeoff",
                     "engineFire", "magnetoFailure", "alternatorFailure", "electricalFailure",
                     "vacuumFailure", "pitotBlockage", "staticBlockage",
                     "attitudeIndicatorFailure", "headingIndicatorFailure", "radioFailure",
                     "smokeInCockpit", "flapFailure", "partialPower", "windIncrease",
                     "gustIncrease", "turbulence", "visibilityDrop", "unknown");

#undef AVREL_EFB_ENUM_TABLE

template <class E>
constexpr std::string_view wire_text(E e) noexcept {
  return EnumTable<E>::names[static_cast<std::size_t>(e)];
}

// How a one-key object's payload may look: inside a command null or an empty
// object; read from a plain parsed value only null.
enum class EnumPayload : std::uint8_t { command, plain };

// The U part of an invalid-type text for a command's value ("null",
// "integer `5`", "floating point `3.0`", "string \"a\\\"b\"", ...).
std::string describe_command_value(const common::json::Value& v);

// "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, ...".
std::string unknown_variant_text(std::string_view name, const std::string_view* names,
                                 std::size_t count);

// The name of an enumeration value (string or one-key object), or the
// failure of its form or payload. The index lookup is the caller's.
common::json::Result<std::string_view> enum_name_from_value(const common::json::Value& v,
                                                            EnumPayload payload);

template <class E>
common::json::Result<E> enum_from_value(const common::json::Value& v,
                                        EnumPayload payload = EnumPayload::command) {
  auto name = enum_name_from_value(v, payload);
  if (!name) return std::unexpected(name.error());
  constexpr auto& names = EnumTable<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return static_cast<E>(i);
  }
  if constexpr (EnumTable<E>::falls_back) {
    return static_cast<E>(names.size() - 1);
  } else {
    return common::json::fail(unknown_variant_text(*name, names.data(), names.size()));
  }
}

// The step-metrics hold entry, from a parsed value (payload null only).
common::json::Result<HoldEntry> hold_entry_from_value(const common::json::Value& v);
// The same from a whole JSON text; text that is not JSON fails with the
// parser's own message and place.
common::json::Result<HoldEntry> hold_entry_from_json(std::string_view text);

// A takeoff or landing technique by its exact wire text; anything else
// (other letter case, "unknown", empty) is `normal`. Never fails.
Technique technique_from_name(std::string_view name) noexcept;

}  // namespace avrel::efb
