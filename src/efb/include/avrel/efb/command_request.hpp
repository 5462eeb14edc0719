/*
 * Plain value structs, one for each kind of command, are gathered in the variant `CommandRequest`,
 * whose active alternative says which command it is. `command_request_from_content` yields one
 * such value or an error, and `command_kind_text` goes back from the alternative to its `kind`
 * text. A default-constructed `CommandRequest` holds `Holding`, the first alternative, not
 * `Unknown`, so it must not be taken to mean "no command". Reordering the alternatives changes
 * both that default and each index. Equality compares the alternative first and then its members.
 */
#pragma once
// One command that the Orvane EFB service sends to the core: a controller
// instruction for the pilot or a control of a running transit run. It is
// read from an already parsed JSON value, tagged by its member `kind`; the
// core never writes it.

#include <optional>
#include <string>
#include <variant>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/efb/command_enums.hpp"

namespace avrel::efb::command {

using OptNum = std::optional<double>;
using OptText = std::optional<std::string>;

// An empty optional differs from a zero: `altitude_ft` without a value is not equal to one holding
// 0.0. The leg's minutes and miles are independent members, so a reader of this struct has to
// handle either, both or neither being set.
struct Holding {
  std::string navaid;
  double inbound_course_deg = 0.0;
  Turn turn = Turn::left;
  OptNum leg_minutes;
  OptNum leg_nm;
  std::optional<HoldEntry> entry;
  OptText expect_further_clearance;
  OptNum altitude_ft;
  bool operator==(const Holding&) const = default;
};
// The member's type is written `efb::CourseReversal` because inside this struct the bare name
// means the struct itself. The enumeration falls back: `enum_from_value` turns an unlisted text
// into index 6 of its seven names, `unknown`, while a turn other than "left" or "right" is
// refused.
struct CourseReversal {
  efb::CourseReversal reversal = efb::CourseReversal::unknown;
  std::string navaid;
  double outbound_radial_deg = 0.0;
  Turn turn = Turn::left;
  OptNum leg_minutes;
  OptNum altitude_ft;
  bool operator==(const CourseReversal&) const = default;
};
// The number alone does not give the course to fly: a radial runs outward from its station, so
// tracking radial 090 inbound means flying 270. `direction` must therefore travel with it.
struct Radial {
  std::string navaid;
  double radial_deg = 0.0;
  RadialDirection direction = RadialDirection::inbound;
  OptNum report_dme_nm;
  OptNum intercept_heading_deg;
  OptNum altitude_ft;
  bool operator==(const Radial&) const = default;
};
struct Bearing {
  std::string navaid;
  double bearing_deg = 0.0;
  RadialDirection direction = RadialDirection::inbound;
  OptNum intercept_heading_deg;
  OptNum altitude_ft;
  bool operator==(const Bearing&) const = default;
};
struct Direct {
  std::string fix;
  OptNum altitude_ft;
  bool operator==(const Direct&) const = default;
};
struct Approach {
  ApproachType approach = ApproachType::ils;
  OptText runway;
  std::optional<IlsCategory> category;
  std::optional<RnavMinima> minima;
  OptText transition;
  OptNum altitude_ft;
  OptNum heading_deg;
  std::optional<Turn> turn;
  bool operator==(const Approach&) const = default;
};
// Unlike `Approach`, this has no place for `minima` or `transition`, so converting one into the
// other loses them.
struct Vectors {
  ApproachType approach = ApproachType::ils;
  OptText runway;
  std::optional<IlsCategory> category;
  OptNum heading_deg;
  std::optional<Turn> turn;
  OptNum altitude_ft;
  bool operator==(const Vectors&) const = default;
};
struct Circling {
  ApproachType approach = ApproachType::ils;
  OptText runway;
  std::string circle_to_runway;
  std::optional<Turn> turn;
  bool operator==(const Circling&) const = default;
};
struct SideStep {
  ApproachType approach = ApproachType::ils;
  OptText runway;
  std::string to_runway;
  bool operator==(const SideStep&) const = default;
};
// `published` does not exclude the other members by type; a heading, turn or altitude can be
// present beside it.
struct MissedApproach {
  bool published = false;
  OptNum heading_deg;
  std::optional<Turn> turn;
  OptNum altitude_ft;
  bool operator==(const MissedApproach&) const = default;
};
// The member `sid` is an optional text, separate from the enumerator `DepartureProcedure::sid`.
// The type does not tie the two, so test the text before use even when `procedure` is `sid`.
struct Departure {
  DepartureProcedure procedure = DepartureProcedure::sid;
  OptText sid;
  OptText toward;
  OptText runway;
  OptNum altitude_ft;
  OptText squawk;
  bool operator==(const Departure&) const = default;
};
struct Arrival {
  OptText star;
  OptText from;
  OptText aerodrome;
  OptText runway;
  OptNum altitude_ft;
  bool operator==(const Arrival&) const = default;
};
struct Divert {
  std::string aerodrome;
  OptNum altitude_ft;
  bool operator==(const Divert&) const = default;
};
// Two radials leave two possible arcs, which `direction` tells apart: from 350 to 010 is 20
// degrees clockwise but 340 counterclockwise. Either radial may be absent.
struct DmeArc {
  std::string navaid;
  double arc_nm = 0.0;
  ArcDirection direction = ArcDirection::clockwise;
  OptNum join_radial_deg;
  OptNum until_radial_deg;
  OptNum altitude_ft;
  bool operator==(const DmeArc&) const = default;
};
struct Heading {
  double heading_deg = 0.0;
  std::optional<Turn> turn;
  bool operator==(const Heading&) const = default;
};
struct Altitude {
  double altitude_ft = 0.0;
  bool operator==(const Altitude&) const = default;
};
// The code is text, so leading zeros survive: "0420" and "420" are different values here.
struct Squawk {
  std::string code;
  bool operator==(const Squawk&) const = default;
};
// The unit is kilohertz, so 118.1 MHz is held as 118100.0.
struct Contact {
  double frequency_khz = 0.0;
  bool operator==(const Contact&) const = default;
};
// `navaid` and `dme_nm` are optional whatever `point` is, including `dme`.
struct Report {
  ReportPoint point = ReportPoint::dme;
  OptText navaid;
  OptNum dme_nm;
  bool operator==(const Report&) const = default;
};
struct Circuit {
  CircuitAction action = CircuitAction::joinDownwind;
  OptText runway;
  std::optional<Turn> turn;
  bool operator==(const Circuit&) const = default;
};
// With no members, the variant's alternative carries the whole meaning, and two of these are equal
// by definition.
struct GoAround {
  bool operator==(const GoAround&) const = default;
};
// An absent `technique` is a state of its own, distinct from both `Technique::normal` and
// `Technique::unknown`.
struct Landing {
  OptText runway;
  LandingKind landing = LandingKind::land;
  std::optional<Technique> technique;
  bool operator==(const Landing&) const = default;
};
struct Takeoff {
  OptText runway;
  std::optional<Technique> technique;
  bool operator==(const Takeoff&) const = default;
};
struct HoldPosition {
  bool operator==(const HoldPosition&) const = default;
};
struct Qnh {
  bool operator==(const Qnh&) const = default;
};
struct TransitSkip {
  std::string run_id;
  std::string step_id;
  bool operator==(const TransitSkip&) const = default;
};
struct TransitAbort {
  std::string run_id;
  bool operator==(const TransitAbort&) const = default;
};
// An emergency text outside the listed ones reads as `unknown` through `enum_from_value`, so code
// that switches on it needs a case for that value.
struct TransitEmergency {
  std::string run_id;
  EmergencyKind emergency = EmergencyKind::unknown;
  bool operator==(const TransitEmergency&) const = default;
};
struct TransitRefresh {
  std::string run_id;
  bool operator==(const TransitRefresh&) const = default;
};
// Any `kind` text that is not listed; it keeps nothing of the object.
struct Unknown {
  // Two different unlisted kinds compare equal, because neither text is kept.
  bool operator==(const Unknown&) const = default;
};

}  // namespace avrel::efb::command

namespace avrel::efb {

// The variants in declared order (the index is the variant's order).
using CommandRequest = std::variant<
    command::Holding, command::CourseReversal, command::Radial, command::Bearing,
    command::Direct, command::Approach, command::Vectors, command::Circling, command::SideStep,
    command::MissedApproach, command::Departure, command::Arrival, command::Divert,
    command::DmeArc, command::Heading, command::Altitude, command::Squawk, command::Contact,
    command::Report, command::Circuit, command::GoAround, command::Landing, command::Takeoff,
    command::HoldPosition, command::Qnh, command::TransitSkip, command::TransitAbort,
    command::TransitEmergency, command::TransitRefresh, command::Unknown>;

// The `kind` text of each variant but `Unknown`, in declared order.
std::string_view command_kind_text(const CommandRequest& c) noexcept;

// Reads one command from a parsed value (object, or the array form whose
// first element is the kind). Any failure gives one English text for the
// whole command and nothing of it is kept.
common::json::Result<CommandRequest> command_request_from_content(const common::json::Value& v);

}  // namespace avrel::efb
