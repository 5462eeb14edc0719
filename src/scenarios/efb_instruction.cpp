// The EFB order to instruction translation: one rule per kind of field, then
// one function per variant checking its fields in a fixed order, the first
// bad field deciding the refusal.
#include "avrel/scenarios/efb_instruction.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>
#include <variant>

#include <avrel/common/saturating_cast.hpp>

namespace avrel::scenarios::efb_live {

namespace efb_translation {

namespace ins = atc::instruction;
namespace cmd = efb::command;

// The EFB's enums become the instruction enums by value (a cast): each pair
// must list its members in one order, which the compiler checks here.
template <class From, class To>
constexpr bool same_order(std::initializer_list<std::pair<From, To>> members) {
  for (const auto& [from, to] : members) {
    // Only the listed pairs are compared, so a member added to an enum must also be added to its
    // list, or the check says nothing about it.
    if (static_cast<int>(from) != static_cast<int>(to)) return false;
  }
  return true;
}
// approach() casts on the strength of this check. If one enum were reordered alone, an ILS order
// could silently become another kind of approach; here the build stops instead.
static_assert(same_order<efb::ApproachType, ins::ApproachKind>({{efb::ApproachType::ils, ins::ApproachKind::Ils},
                                                                {efb::ApproachType::gls, ins::ApproachKind::Gls},
                                                                {efb::ApproachType::loc, ins::ApproachKind::Loc},
                                                                {efb::ApproachType::locBc, ins::ApproachKind::LocBc},
                                                                {efb::ApproachType::vor, ins::ApproachKind::Vor},
                                                                {efb::ApproachType::ndb, ins::ApproachKind::Ndb},
                                                                {efb::ApproachType::tacan, ins::ApproachKind::Tacan},
                                                                {efb::ApproachType::rnav, ins::ApproachKind::Rnav},
                                                                {efb::ApproachType::rnpAr, ins::ApproachKind::RnpAr},
                                                                {efb::ApproachType::par, ins::ApproachKind::Par},
                                                                {efb::ApproachType::sra, ins::ApproachKind::Sra},
                                                                {efb::ApproachType::visual, ins::ApproachKind::Visual},
                                                                {efb::ApproachType::contact,
                                                                 ins::ApproachKind::Contact}}));
static_assert(
    same_order<efb::IlsCategory, ins::PrecisionCategory>({{efb::IlsCategory::catI, ins::PrecisionCategory::CatI},
                                                          {efb::IlsCategory::catII, ins::PrecisionCategory::CatII},
                                                          {efb::IlsCategory::catIII, ins::PrecisionCategory::CatIII}}));
static_assert(same_order<efb::HoldEntry, ins::HoldEntryKind>({{efb::HoldEntry::direct, ins::HoldEntryKind::Direct},
                                                              {efb::HoldEntry::parallel, ins::HoldEntryKind::Parallel},
                                                              {efb::HoldEntry::offset, ins::HoldEntryKind::Offset}}));
static_assert(same_order<efb::RnavMinima, ins::RnavMinimaKind>({{efb::RnavMinima::lnav, ins::RnavMinimaKind::Lnav},
                                                                {efb::RnavMinima::lnavVnav,
                                                                 ins::RnavMinimaKind::LnavVnav},
                                                                {efb::RnavMinima::lpv, ins::RnavMinimaKind::Lpv}}));
static_assert(same_order<efb::DepartureProcedure, ins::DepartureKind>(
    {{efb::DepartureProcedure::sid, ins::DepartureKind::Sid},
     {efb::DepartureProcedure::omnidirectional, ins::DepartureKind::Omnidirectional},
     {efb::DepartureProcedure::vectors, ins::DepartureKind::Vectors}}));
static_assert(
    same_order<efb::ReportPoint, ins::ReportKind>({{efb::ReportPoint::dme, ins::ReportKind::Dme},
                                                   {efb::ReportPoint::overheadNavaid, ins::ReportKind::OverheadNavaid},
                                                   {efb::ReportPoint::fieldInSight, ins::ReportKind::FieldInSight},
                                                   {efb::ReportPoint::downwind, ins::ReportKind::Downwind},
                                                   {efb::ReportPoint::base, ins::ReportKind::Base},
                                                   {efb::ReportPoint::final, ins::ReportKind::Final},
                                                   {efb::ReportPoint::overheadField, ins::ReportKind::OverheadField},
                                                   {efb::ReportPoint::level, ins::ReportKind::Level},
                                                   {efb::ReportPoint::position, ins::ReportKind::Position}}));
static_assert(same_order<efb::CircuitAction, ins::CircuitActionKind>(
    {{efb::CircuitAction::joinDownwind, ins::CircuitActionKind::JoinDownwind},
     {efb::CircuitAction::joinBase, ins::CircuitActionKind::JoinBase},
     {efb::CircuitAction::straightIn, ins::CircuitActionKind::StraightIn},
     {efb::CircuitAction::extendDownwind, ins::CircuitActionKind::ExtendDownwind},
     {efb::CircuitAction::orbit, ins::CircuitActionKind::Orbit},
     {efb::CircuitAction::overheadJoin, ins::CircuitActionKind::OverheadJoin}}));
// LandingKind::unknown has no partner and is left out of the list; the Landing translation refuses
// it before its cast.
static_assert(same_order<efb::LandingKind, ins::LandingClearanceKind>(
    {{efb::LandingKind::land, ins::LandingClearanceKind::Land},
     {efb::LandingKind::touchAndGo, ins::LandingClearanceKind::TouchAndGo},
     {efb::LandingKind::lowApproach, ins::LandingClearanceKind::LowApproach},
     {efb::LandingKind::stopAndGo, ins::LandingClearanceKind::StopAndGo}}));

template <class T>
using Opt = std::optional<T>;

// Plain ranges instead of std::isalnum: the answer does not depend on the locale, and a negative
// char, such as a byte of a UTF-8 sequence, is simply refused.
bool letter_or_digit(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Trimmed, min..max letters or digits, upper-cased; none when it breaks that.
Opt<std::string> checked_ident(std::string_view raw, std::size_t min, std::size_t max) {
  // White space is dropped before the length is measured, so " bue " counts as three characters
  // and gives "BUE". A space inside the text is refused by the loop below.
  const std::string_view t = ins::trim_white(raw);
  if (t.size() < min || t.size() > max) return std::nullopt;
  std::string out;
  out.reserve(t.size());
  for (const char c : t) {
    if (!letter_or_digit(c)) return std::nullopt;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// The result has two levels: an error means the field was given and is bad, while a success
// holding an empty optional means it was not given. The other opt_ functions follow the same
// pattern, so a missing optional field never refuses an order.
Field<Opt<std::uint32_t>> opt_altitude(const Opt<double>& v) {
  if (!v) return Opt<std::uint32_t>{};
  auto a = altitude_ft(*v);
  if (!a) return std::unexpected(a.error());
  return Opt<std::uint32_t>{*a};
}
Field<Opt<std::uint16_t>> opt_degrees(const Opt<double>& v, std::string_view key) {
  if (!v) return Opt<std::uint16_t>{};
  auto d = degrees(*v, key);
  if (!d) return std::unexpected(d.error());
  return Opt<std::uint16_t>{*d};
}
// Both bounds are inclusive and are passed on to whole_number. The key is the field's name as it
// appears in the refusal text.
Field<Opt<std::uint16_t>> opt_whole(const Opt<double>& v, double lo, double hi, std::string_view key) {
  if (!v) return Opt<std::uint16_t>{};
  auto n = whole_number(*v, lo, hi, key);
  if (!n) return std::unexpected(n.error());
  return Opt<std::uint16_t>{*n};
}
Field<Opt<double>> opt_leg_minutes(const Opt<double>& v) {
  if (!v) return Opt<double>{};
  // NaN compares false with everything, so the two range tests alone would let it through;
  // isfinite stops it. Unlike the other numbers, the value is not rounded, so 1.5 minutes stays
  // 1.5.
  if (!std::isfinite(*v) || *v < 0.5 || *v > 5.0) return std::unexpected(field_refusal("legMinutes"));
  return v;
}
// For a runway the order cannot do without: empty text is refused here, whereas runway_designator
// takes it as not given.
Field<std::string> required_runway(std::string_view v, std::string_view key) {
  auto r = checked_ident(v, 1, 3);
  if (!r) return std::unexpected(field_refusal(key));
  return std::move(*r);
}
// Only an absent value counts as not given. Text that is present but blank goes to field_ident,
// which needs at least one character, and is refused.
Field<Opt<std::string>> opt_ident(const Opt<std::string>& v, std::string_view key) {
  if (!v) return Opt<std::string>{};
  auto r = field_ident(*v, key);
  if (!r) return std::unexpected(r.error());
  return Opt<std::string>{std::move(*r)};
}
Field<Opt<std::string>> opt_procedure(const Opt<std::string>& v, std::string_view key) {
  if (!v) return Opt<std::string>{};
  auto r = procedure_name(*v, key);
  if (!r) return std::unexpected(r.error());
  return Opt<std::string>{std::move(*r)};
}

// The members are compared by name instead of cast, so this pair of enums needs no same_order
// check. The same holds for sense() below.
ins::TurnSide side(efb::Turn t) noexcept { return t == efb::Turn::left ? ins::TurnSide::Left : ins::TurnSide::Right; }
Opt<ins::TurnSide> side(const Opt<efb::Turn>& t) noexcept {
  if (!t) return std::nullopt;
  return side(*t);
}
ins::ApproachKind approach(efb::ApproachType t) noexcept { return static_cast<ins::ApproachKind>(t); }
Opt<ins::PrecisionCategory> category(const Opt<efb::IlsCategory>& c) noexcept {
  if (!c) return std::nullopt;
  return static_cast<ins::PrecisionCategory>(*c);
}
ins::TrackSense sense(efb::RadialDirection d) noexcept {
  return d == efb::RadialDirection::inbound ? ins::TrackSense::Inbound : ins::TrackSense::Outbound;
}

// Declares var as the checked value, or returns the refusal from the enclosing function. It
// expands to several statements, so it needs a braced block and cannot be the body of a bare if.
// var lives only in the block where the macro stands. The value is moved out, so var##_checked
// must not be used afterwards.
#define AVREL_EFB_TAKE(var, expr)                          \
  auto var##_checked = (expr);                             \
  if (!var##_checked) return std::unexpected(std::move(var##_checked.error())); \
  auto var = std::move(*var##_checked)

using Out = std::expected<Instruction, CommandRefusal>;

Out translate(const cmd::Holding& c) {
  // The order of these lines decides which refusal the sender sees: with both legNm and navaid
  // bad, the answer names legNm. Moving a check changes that answer.
  AVREL_EFB_TAKE(leg_nm, opt_whole(c.leg_nm, 2, 20, "legNm"));
  // Declared outside the if because the macro's t ends with the block. It stays empty when no time
  // was given.
  Opt<std::uint16_t> efc;
  if (c.expect_further_clearance) {
    AVREL_EFB_TAKE(t, efc_time(*c.expect_further_clearance));
    efc = t;
  }
  AVREL_EFB_TAKE(navaid, navaid_ident(c.navaid));
  AVREL_EFB_TAKE(inbound, degrees(c.inbound_course_deg, "inboundCourseDeg"));
  AVREL_EFB_TAKE(minutes, opt_leg_minutes(c.leg_minutes));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  // The instruction is built only after the last check, so a refused order never leaves a
  // half-filled one behind.
  ins::Holding h;
  h.navaid = std::move(navaid);
  h.inbound_course_deg = inbound;
  h.turn = side(c.turn);
  h.leg_minutes = minutes;
  h.leg_nm = leg_nm;
  // When no entry is given, the field keeps the default of ins::Holding. The cast relies on the
  // HoldEntry check above.
  if (c.entry) h.entry = static_cast<ins::HoldEntryKind>(*c.entry);
  h.efc_hhmm = efc;
  h.altitude_ft = alt;
  return h;
}
Out translate(const cmd::CourseReversal& c) {
  AVREL_EFB_TAKE(minutes, opt_leg_minutes(c.leg_minutes));
  ins::CourseReversal r;
  // No same_order check covers this pair of enums, so each member is mapped by name. A new kind of
  // reversal needs its own case here.
  switch (c.reversal) {
    case efb::CourseReversal::teardrop:
      r.reversal = ins::CourseReversalKind::Teardrop;
      break;
    case efb::CourseReversal::baseTurn:
      r.reversal = ins::CourseReversalKind::BaseTurn;
      break;
    case efb::CourseReversal::procedureTurn45:
      r.reversal = ins::CourseReversalKind::ProcedureTurn45;
      break;
    case efb::CourseReversal::procedureTurn80:
      r.reversal = ins::CourseReversalKind::ProcedureTurn80;
      break;
    case efb::CourseReversal::procedureTurn90:
      r.reversal = ins::CourseReversalKind::ProcedureTurn90;
      break;
    case efb::CourseReversal::racetrack:
      r.reversal = ins::CourseReversalKind::Racetrack;
      break;
    case efb::CourseReversal::unknown:
      // NotSupported, not Invalid: the field was filled in, but with a kind this version has no
      // instruction for. This comes before the navaid check, so an unknown reversal is reported
      // even when the navaid is bad too.
      return std::unexpected(CommandRefusal{ins::RefusalCode::NotSupported,
                                            "this version of AvrelATC does not know that course reversal"});
  }
  AVREL_EFB_TAKE(navaid, navaid_ident(c.navaid));
  AVREL_EFB_TAKE(outbound, degrees(c.outbound_radial_deg, "outboundRadialDeg"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  r.navaid = std::move(navaid);
  r.outbound_radial_deg = outbound;
  r.turn = side(c.turn);
  r.leg_minutes = minutes;
  r.altitude_ft = alt;
  return r;
}
Out translate(const cmd::Radial& c) {
  // Checked ahead of the navaid here but after it in the Bearing translation, so two orders with
  // the same two faults are refused for different fields.
  AVREL_EFB_TAKE(intercept, opt_degrees(c.intercept_heading_deg, "interceptHeadingDeg"));
  AVREL_EFB_TAKE(navaid, navaid_ident(c.navaid));
  AVREL_EFB_TAKE(radial, degrees(c.radial_deg, "radialDeg"));
  AVREL_EFB_TAKE(report, opt_whole(c.report_dme_nm, 1, 99, "reportDmeNm"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  // The braces fill the members by position. report and intercept have the same type, an optional
  // 16-bit number, so swapping them would compile and turn a distance into a heading.
  return ins::Radial{std::move(navaid), radial, sense(c.direction), report, intercept, alt};
}
Out translate(const cmd::Bearing& c) {
  AVREL_EFB_TAKE(navaid, navaid_ident(c.navaid));
  AVREL_EFB_TAKE(bearing, degrees(c.bearing_deg, "bearingDeg"));
  AVREL_EFB_TAKE(intercept, opt_degrees(c.intercept_heading_deg, "interceptHeadingDeg"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  return ins::Bearing{std::move(navaid), bearing, sense(c.direction), intercept, alt};
}
Out translate(const cmd::Direct& c) {
  AVREL_EFB_TAKE(fix, field_ident(c.fix, "fix"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  return ins::Direct{std::move(fix), alt};
}
Out translate(const cmd::Approach& c) {
  // The runway may be left out of an approach; the result then holds an empty runway, not a
  // refusal.
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  AVREL_EFB_TAKE(transition, opt_ident(c.transition, "transition"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  AVREL_EFB_TAKE(heading, opt_degrees(c.heading_deg, "headingDeg"));
  ins::Approach a;
  a.approach = approach(c.approach);
  a.runway = std::move(runway);
  a.category = category(c.category);
  if (c.minima) a.minima = static_cast<ins::RnavMinimaKind>(*c.minima);
  a.transition = std::move(transition);
  a.altitude_ft = alt;
  a.heading_deg = heading;
  a.turn = side(c.turn);
  return a;
}
Out translate(const cmd::Vectors& c) {
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  AVREL_EFB_TAKE(heading, opt_degrees(c.heading_deg, "headingDeg"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  return ins::Vectors{approach(c.approach), std::move(runway), category(c.category), heading, side(c.turn), alt};
}
Out translate(const cmd::Circling& c) {
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  // The runway to circle to is required, while the approach's own runway may be absent. The
  // refusal names circleToRunway, so the sender can tell the two apart.
  AVREL_EFB_TAKE(to, required_runway(c.circle_to_runway, "circleToRunway"));
  return ins::Circling{approach(c.approach), std::move(runway), std::move(to), side(c.turn)};
}
Out translate(const cmd::SideStep& c) {
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  // The same split as in the Circling translation: only the target runway is required.
  AVREL_EFB_TAKE(to, required_runway(c.to_runway, "toRunway"));
  return ins::SideStep{approach(c.approach), std::move(runway), std::move(to)};
}
Out translate(const cmd::MissedApproach& c) {
  AVREL_EFB_TAKE(heading, opt_degrees(c.heading_deg, "headingDeg"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  return ins::MissedApproach{c.published, heading, side(c.turn), alt};
}
Out translate(const cmd::Departure& c) {
  // The procedure's name may be missing whatever the kind of departure. When given, it must pass
  // procedure_name, so a blank one is refused.
  AVREL_EFB_TAKE(sid, opt_procedure(c.sid, "sid"));
  AVREL_EFB_TAKE(toward, opt_ident(c.toward, "toward"));
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  ins::Departure d;
  d.procedure = static_cast<ins::DepartureKind>(c.procedure);
  d.name = std::move(sid);
  d.toward = std::move(toward);
  d.runway = std::move(runway);
  d.altitude_ft = alt;
  // The code stays text, so leading zeros survive: " 0421 " becomes "0421".
  if (c.squawk) d.squawk = trimmed_text(*c.squawk);
  return d;
}
Out translate(const cmd::Arrival& c) {
  AVREL_EFB_TAKE(star, opt_procedure(c.star, "star"));
  AVREL_EFB_TAKE(from, opt_ident(c.from, "from"));
  // The same shape as the clearance time in Holding: the checked value lives inside the if and is
  // moved out to a variable that stays empty when no aerodrome was given.
  Opt<std::string> aerodrome;
  if (c.aerodrome) {
    AVREL_EFB_TAKE(a, aerodrome_ident(*c.aerodrome));
    aerodrome = std::move(a);
  }
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  return ins::Arrival{std::move(star), std::move(from), std::move(aerodrome), std::move(runway), alt};
}
Out translate(const cmd::Divert& c) {
  AVREL_EFB_TAKE(aerodrome, aerodrome_ident(c.aerodrome));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  return ins::Divert{std::move(aerodrome), alt};
}
Out translate(const cmd::DmeArc& c) {
  AVREL_EFB_TAKE(navaid, navaid_ident(c.navaid));
  // The arc's radius is required and must lie from 3 to 30 miles, both included.
  AVREL_EFB_TAKE(arc, whole_number(c.arc_nm, 3, 30, "arcNm"));
  AVREL_EFB_TAKE(join, opt_degrees(c.join_radial_deg, "joinRadialDeg"));
  AVREL_EFB_TAKE(until, opt_degrees(c.until_radial_deg, "untilRadialDeg"));
  AVREL_EFB_TAKE(alt, opt_altitude(c.altitude_ft));
  const auto dir = c.direction == efb::ArcDirection::clockwise ? ins::ArcSense::Clockwise : ins::ArcSense::Counterclockwise;
  // join and until have the same type, so their order here must follow the members of ins::DmeArc;
  // the compiler would not notice a swap.
  return ins::DmeArc{std::move(navaid), arc, dir, join, until, alt};
}
Out translate(const cmd::Heading& c) {
  AVREL_EFB_TAKE(heading, degrees(c.heading_deg, "headingDeg"));
  return ins::Heading{heading, side(c.turn)};
}
Out translate(const cmd::Altitude& c) {
  AVREL_EFB_TAKE(alt, altitude_ft(c.altitude_ft));
  return ins::Altitude{alt};
}
Out translate(const cmd::Squawk& c) { return ins::Squawk{c.code}; }
Out translate(const cmd::Contact& c) {
  const double f = c.frequency_khz;
  // The frequency is in kHz and both ends are allowed. The raw value is tested before rounding, so
  // 136990.4 is refused, not rounded down to 136990.
  if (!std::isfinite(f) || f < 118000.0 || f > 136990.0) return std::unexpected(field_refusal("frequencyKhz"));
  return ins::Contact{common::saturating_cast<std::uint32_t>(std::round(f))};
}
Out translate(const cmd::Report& c) {
  Opt<std::string> navaid;
  if (c.navaid) {
    AVREL_EFB_TAKE(n, navaid_ident(*c.navaid));
    navaid = std::move(n);
  }
  // Absent is fine for any kind of report point; a distance that is given must lie from 1 to 99.
  AVREL_EFB_TAKE(dme, opt_whole(c.dme_nm, 1, 99, "dmeNm"));
  return ins::Report{static_cast<ins::ReportKind>(c.point), std::move(navaid), dme};
}
Out translate(const cmd::Circuit& c) {
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  return ins::Circuit{static_cast<ins::CircuitActionKind>(c.action), std::move(runway), side(c.turn)};
}
Out translate(const cmd::GoAround&) { return ins::GoAround{}; }
Out translate(const cmd::Landing& c) {
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  // This must come before the cast below, since no same_order pair covers unknown and the cast
  // would produce a value without a checked meaning. The runway is checked earlier, so a bad
  // runway is the refusal reported when both are wrong.
  if (c.landing == efb::LandingKind::unknown) {
    return std::unexpected(
        CommandRefusal{ins::RefusalCode::NotSupported, "this version of AvrelATC does not know that kind of landing"});
  }
  return ins::Landing{std::move(runway), static_cast<ins::LandingClearanceKind>(c.landing)};
}
Out translate(const cmd::Takeoff& c) {
  AVREL_EFB_TAKE(runway, runway_designator(c.runway));
  return ins::Takeoff{std::move(runway)};
}
Out translate(const cmd::HoldPosition&) { return ins::HoldPosition{}; }
Out translate(const cmd::Qnh&) { return ins::Qnh{}; }
// Shared by the four transit overloads below. These requests are known, so the code is Invalid,
// not NotSupported: they steer a session and have no instruction to become. The overloads still
// have to exist, because std::visit needs a call that compiles for each alternative.
Out transit_control() {
  return std::unexpected(CommandRefusal{ins::RefusalCode::Invalid, "a transit session control is not an instruction"});
}
Out translate(const cmd::TransitSkip&) { return transit_control(); }
Out translate(const cmd::TransitAbort&) { return transit_control(); }
Out translate(const cmd::TransitEmergency&) { return transit_control(); }
Out translate(const cmd::TransitRefresh&) { return transit_control(); }
Out translate(const cmd::Unknown&) {
  return std::unexpected(
      CommandRefusal{ins::RefusalCode::NotSupported, "this version of AvrelATC does not know that instruction"});
}

#undef AVREL_EFB_TAKE

}  // namespace efb_translation

// Builds the one refusal text used for bad fields: for "legNm" it reads "legNm" is missing or out
// of range, with the quotes. The reserve covers the key and the fixed words in a single
// allocation. The code is Invalid throughout.
CommandRefusal field_refusal(std::string_view key) {
  std::string detail;
  detail.reserve(key.size() + 40);
  detail += '"';
  detail += key;
  detail += "\" is missing or out of range";
  return CommandRefusal{RefusalCode::Invalid, std::move(detail)};
}

// Accepts 0 to 25000 feet and rounds to the nearest hundred: 3449 gives 3400, and 3450 gives 34.5,
// which std::round takes away from zero to 35, so 3500. The range is tested first, so the result
// cannot exceed 25000.
Field<std::uint32_t> altitude_ft(double value) {
  if (!std::isfinite(value) || value < 0.0 || value > 25000.0) return std::unexpected(field_refusal("altitudeFt"));
  return common::saturating_cast<std::uint32_t>(std::round(value / 100.0)) * 100U;
}

Field<std::uint16_t> whole_number(double value, double lo, double hi, std::string_view key) {
  // The range is tested on the raw value, so 20.4 against an upper bound of 20 is refused. As long
  // as both bounds are whole numbers, rounding cannot carry an accepted value past them.
  if (!std::isfinite(value) || value < lo || value > hi) return std::unexpected(field_refusal(key));
  return common::saturating_cast<std::uint16_t>(std::round(value));
}

Field<std::uint16_t> degrees(double value, std::string_view key) {
  if (!std::isfinite(value) || value < 0.0 || value > 360.0) return std::unexpected(field_refusal(key));
  // North is always 360, never 0. The remainder folds 360 to 0, and the next line turns 0 into
  // 360, so 0, 0.4, 359.6 and 360 all give 360, while 89.5 gives 90.
  const auto whole = static_cast<std::uint16_t>(common::saturating_cast<std::uint16_t>(std::round(value)) % 360U);
  return whole == 0 ? std::uint16_t{360} : whole;
}

Field<std::string> navaid_ident(std::string_view value) { return field_ident(value, "navaid"); }

Field<std::string> field_ident(std::string_view value, std::string_view key) {
  // One to five letters or digits, returned in upper case. Fixes, transitions and navaids all pass
  // through here and differ only in the key the refusal names.
  auto r = efb_translation::checked_ident(value, 1, 5);
  if (!r) return std::unexpected(field_refusal(key));
  return std::move(*r);
}

Field<std::optional<std::string>> runway_designator(const std::optional<std::string>& value) {
  // Blank text counts as not given, so an empty runway box in an order is no error. Without this
  // test checked_ident would refuse it for being shorter than one character.
  if (!value || atc::instruction::trim_white(*value).empty()) return std::optional<std::string>{};
  auto r = efb_translation::checked_ident(*value, 1, 3);
  if (!r) return std::unexpected(field_refusal("runway"));
  return std::optional<std::string>{std::move(*r)};
}

Field<std::string> procedure_name(std::string_view value, std::string_view key) {
  // Two to seven characters, against five at most for a fix, so a procedure's name cannot go
  // through field_ident.
  auto r = efb_translation::checked_ident(value, 2, 7);
  if (!r) return std::unexpected(field_refusal(key));
  return std::move(*r);
}

Field<std::string> aerodrome_ident(std::string_view value) {
  // Three or four characters after trimming; a blank aerodrome is therefore refused even where the
  // field itself is optional.
  auto r = efb_translation::checked_ident(value, 3, 4);
  if (!r) return std::unexpected(field_refusal("aerodrome"));
  return std::move(*r);
}

Field<std::uint16_t> efc_time(std::string_view value) {
  const std::string_view t = atc::instruction::trim_white(value);
  // Exactly four characters are required, so "930" is refused and must be sent as "0930". The
  // fixed length also keeps n at 9999 or less, well within 16 bits.
  if (t.size() != 4) return std::unexpected(field_refusal("expectFurtherClearance"));
  unsigned n = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::unexpected(field_refusal("expectFurtherClearance"));
    n = n * 10U + static_cast<unsigned>(c - '0');
  }
  // The number is hours and minutes side by side, not a count of minutes. 2359 passes; 2400 fails
  // the first test, and 1260 fails the second because its last two digits are 60. "0930" is
  // returned as 930, so whoever prints it has to restore the leading zero.
  if (n > 2399U || n % 100U > 59U) return std::unexpected(field_refusal("expectFurtherClearance"));
  return static_cast<std::uint16_t>(n);
}

std::string trimmed_text(std::string_view value) { return std::string(atc::instruction::trim_white(value)); }

// Overload resolution picks the translation from the type of the order held in the variant. An
// alternative without a matching translate stops the build, so a new kind of order cannot be
// forgotten here. The overloads all return the same type, as std::visit requires. The request is
// only read, and the result holds either a complete instruction or the first refusal met.
std::expected<Instruction, CommandRefusal> instruction_from_command(const efb::CommandRequest& request) {
  return std::visit([](const auto& c) { return efb_translation::translate(c); }, request);
}

}  // namespace avrel::scenarios::efb_live
