/*
 * Turns a JSON command into the matching alternative of CommandRequest.
 * command_request_from_content takes the kind from an object or from the front of an array, and
 * kind_entry looks it up in kinds. The entry found holds two function pointers, one per shape,
 * which walk the variant's field table and let each field's rule check and store its value. The
 * field tables therefore serve both shapes: their keys matter for objects and their order for
 * arrays. command_kind_text goes the other way, from alternative to kind, and relies on kinds
 * having the order of the variant.
 */
#include "avrel/efb/command_request.hpp"

#include <array>
#include <bitset>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/common/json/writer.hpp"

namespace avrel::efb {

namespace json = common::json;
using namespace command;

namespace {

// Puts what was found beside what was expected, so a rule needs to name only the type it wants.
json::Status wrong_type(const json::Value& v, std::string_view expected) {
  return json::fail(json::invalid_type(describe_command_value(v), expected));
}

// Field rules of command records. The core never writes commands; the write
// hooks exist because every table field carries one.
template <class T>
json::Status from_text(json::Reader& r, T& out, json::Status (*read)(const json::Value&, T&)) {
  // Parses one whole value and passes it to the rule's own value check, so text and parsed input
  // are accepted or refused alike.
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return read(*v, out);
}

// The shape shared by all field rules: value and text read, absent fills in for a missing field,
// and write puts the field out. The tables call them through this common form.
struct Text {
  using type = std::string;
  static json::Status value(const json::Value& v, type& out) {
    if (!v.is_string()) return wrong_type(v, "a string");
    out = v.as_string();
    return {};
  }
  static json::Status text(json::Reader& r, type& out) { return from_text(r, out, &value); }
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v) { w.string(v); }
};
struct Num {
  using type = double;
  // Takes any JSON number, so 5000 and 5000.0 both store 5000.0. Text such as "5000" is refused,
  // and no range is checked here.
  static json::Status value(const json::Value& v, type& out) {
    if (!v.is_number()) return wrong_type(v, "f64");
    out = v.as_number().as_f64();
    return {};
  }
  static json::Status text(json::Reader& r, type& out) { return from_text(r, out, &value); }
  static void absent(type& out) { out = 0.0; }
  static void write(json::Writer& w, const type& v) { w.f64(v); }
};
struct Flag {
  using type = bool;
  // Only true and false pass; 0, 1 and "true" are type errors.
  static json::Status value(const json::Value& v, type& out) {
    if (!v.is_bool()) return wrong_type(v, "a boolean");
    out = v.as_bool();
    return {};
  }
  static json::Status text(json::Reader& r, type& out) { return from_text(r, out, &value); }
  static void absent(type& out) { out = false; }
  static void write(json::Writer& w, const type& v) { w.boolean(v); }
};
template <class E>
struct Enum {
  using type = E;
  static json::Status value(const json::Value& v, type& out) {
    // The command payload also lets an enum be written as an object with one key holding null or
    // an empty object, not only as a string.
    auto e = enum_from_value<E>(v, EnumPayload::command);
    if (!e) return std::unexpected(e.error());
    out = *e;
    return {};
  }
  static json::Status text(json::Reader& r, type& out) { return from_text(r, out, &value); }
  static void absent(type& out) { out = E{}; }
  static void write(json::Writer& w, const type& v) { w.string(wire_text(v)); }
};
// Null or absent is none; anything else follows the inner rule.
template <class Rule>
struct Opt {
  using type = std::optional<typename Rule::type>;
  // Keeps "not given" apart from a given 0 or empty text, which the bare rules could not do.
  static json::Status value(const json::Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // The inner value is read into a local first, so a failed read leaves out as it was.
    typename Rule::type inner{};
    if (auto s = Rule::value(v, inner); !s) return s;
    out = std::move(inner);
    return {};
  }
  static json::Status text(json::Reader& r, type& out) { return from_text(r, out, &value); }
  static void absent(type& out) { out.reset(); }
  // None is written as null, which value above reads back as none.
  static void write(json::Writer& w, const type& v) {
    if (v) {
      Rule::write(w, *v);
    } else {
      w.null();
    }
  }
};
using OptNumRule = Opt<Num>;
using OptTextRule = Opt<Text>;

using json::field;
using json::record;
using json::required_field;

// One table per variant, fields in declared order (also the array order).
inline constexpr auto holding_table = record<Holding>(
    "struct variant CommandRequest::Holding",
    required_field<&Holding::navaid, Text>("navaid"),
    required_field<&Holding::inbound_course_deg, Num>("inboundCourseDeg"),
    required_field<&Holding::turn, Enum<Turn>>("turn"),
    field<&Holding::leg_minutes, OptNumRule>("legMinutes"),
    field<&Holding::leg_nm, OptNumRule>("legNm"),
    field<&Holding::entry, Opt<Enum<HoldEntry>>>("entry"),
    field<&Holding::expect_further_clearance, OptTextRule>("expectFurtherClearance"),
    field<&Holding::altitude_ft, OptNumRule>("altitudeFt"));
// The record and the enum are both named CourseReversal, in different namespaces, so each use here
// spells out which one it means.
inline constexpr auto course_reversal_table = record<command::CourseReversal>(
    "struct variant CommandRequest::CourseReversal",
    required_field<&command::CourseReversal::reversal, Enum<efb::CourseReversal>>("reversal"),
    required_field<&command::CourseReversal::navaid, Text>("navaid"),
    required_field<&command::CourseReversal::outbound_radial_deg, Num>("outboundRadialDeg"),
    required_field<&command::CourseReversal::turn, Enum<Turn>>("turn"),
    field<&command::CourseReversal::leg_minutes, OptNumRule>("legMinutes"),
    field<&command::CourseReversal::altitude_ft, OptNumRule>("altitudeFt"));
// Here the fourth element after the kind is reportDmeNm, a field bearing_table does not have, so
// the later positions of the two tables differ by one.
inline constexpr auto radial_table = record<Radial>(
    "struct variant CommandRequest::Radial",
    required_field<&Radial::navaid, Text>("navaid"),
    required_field<&Radial::radial_deg, Num>("radialDeg"),
    required_field<&Radial::direction, Enum<RadialDirection>>("direction"),
    field<&Radial::report_dme_nm, OptNumRule>("reportDmeNm"),
    field<&Radial::intercept_heading_deg, OptNumRule>("interceptHeadingDeg"),
    field<&Radial::altitude_ft, OptNumRule>("altitudeFt"));
inline constexpr auto bearing_table = record<Bearing>(
    "struct variant CommandRequest::Bearing",
    required_field<&Bearing::navaid, Text>("navaid"),
    required_field<&Bearing::bearing_deg, Num>("bearingDeg"),
    required_field<&Bearing::direction, Enum<RadialDirection>>("direction"),
    field<&Bearing::intercept_heading_deg, OptNumRule>("interceptHeadingDeg"),
    field<&Bearing::altitude_ft, OptNumRule>("altitudeFt"));
// {"kind": "direct", "fix": "ABC", "altitudeFt": 5000} and ["direct", "ABC", 5000] give the same
// command; without the altitude, both forms leave it as none.
inline constexpr auto direct_table = record<Direct>(
    "struct variant CommandRequest::Direct", required_field<&Direct::fix, Text>("fix"),
    field<&Direct::altitude_ft, OptNumRule>("altitudeFt"));
inline constexpr auto approach_table = record<Approach>(
    "struct variant CommandRequest::Approach",
    required_field<&Approach::approach, Enum<ApproachType>>("approach"),
    field<&Approach::runway, OptTextRule>("runway"),
    field<&Approach::category, Opt<Enum<IlsCategory>>>("category"),
    field<&Approach::minima, Opt<Enum<RnavMinima>>>("minima"),
    field<&Approach::transition, OptTextRule>("transition"),
    field<&Approach::altitude_ft, OptNumRule>("altitudeFt"),
    field<&Approach::heading_deg, OptNumRule>("headingDeg"),
    field<&Approach::turn, Opt<Enum<Turn>>>("turn"));
// Not a shorter approach_table: the altitude stands last here but before heading and turn there.
// Changing the order in either table would silently change what an array means.
inline constexpr auto vectors_table = record<Vectors>(
    "struct variant CommandRequest::Vectors",
    required_field<&Vectors::approach, Enum<ApproachType>>("approach"),
    field<&Vectors::runway, OptTextRule>("runway"),
    field<&Vectors::category, Opt<Enum<IlsCategory>>>("category"),
    field<&Vectors::heading_deg, OptNumRule>("headingDeg"),
    field<&Vectors::turn, Opt<Enum<Turn>>>("turn"),
    field<&Vectors::altitude_ft, OptNumRule>("altitudeFt"));
// An optional field stands before a required one. An array cannot skip a position, so without a
// runway it must hold null there for circleToRunway to land in the third place; an object can
// simply leave the key out.
inline constexpr auto circling_table = record<Circling>(
    "struct variant CommandRequest::Circling",
    required_field<&Circling::approach, Enum<ApproachType>>("approach"),
    field<&Circling::runway, OptTextRule>("runway"),
    required_field<&Circling::circle_to_runway, Text>("circleToRunway"),
    field<&Circling::turn, Opt<Enum<Turn>>>("turn"));
inline constexpr auto side_step_table = record<SideStep>(
    "struct variant CommandRequest::SideStep",
    required_field<&SideStep::approach, Enum<ApproachType>>("approach"),
    field<&SideStep::runway, OptTextRule>("runway"),
    required_field<&SideStep::to_runway, Text>("toRunway"));
// published has to be sent as true or false; leaving it out is an error and is not read as false.
inline constexpr auto missed_approach_table = record<MissedApproach>(
    "struct variant CommandRequest::MissedApproach",
    required_field<&MissedApproach::published, Flag>("published"),
    field<&MissedApproach::heading_deg, OptNumRule>("headingDeg"),
    field<&MissedApproach::turn, Opt<Enum<Turn>>>("turn"),
    field<&MissedApproach::altitude_ft, OptNumRule>("altitudeFt"));
inline constexpr auto departure_table = record<Departure>(
    "struct variant CommandRequest::Departure",
    required_field<&Departure::procedure, Enum<DepartureProcedure>>("procedure"),
    field<&Departure::sid, OptTextRule>("sid"), field<&Departure::toward, OptTextRule>("toward"),
    field<&Departure::runway, OptTextRule>("runway"),
    field<&Departure::altitude_ft, OptNumRule>("altitudeFt"),
    field<&Departure::squawk, OptTextRule>("squawk"));
// Nothing is required, so {"kind": "arrival"} and ["arrival"] are both complete and leave every
// field as none.
inline constexpr auto arrival_table = record<Arrival>(
    "struct variant CommandRequest::Arrival", field<&Arrival::star, OptTextRule>("star"),
    field<&Arrival::from, OptTextRule>("from"),
    field<&Arrival::aerodrome, OptTextRule>("aerodrome"),
    field<&Arrival::runway, OptTextRule>("runway"),
    field<&Arrival::altitude_ft, OptNumRule>("altitudeFt"));
inline constexpr auto divert_table = record<Divert>(
    "struct variant CommandRequest::Divert", required_field<&Divert::aerodrome, Text>("aerodrome"),
    field<&Divert::altitude_ft, OptNumRule>("altitudeFt"));
inline constexpr auto dme_arc_table = record<DmeArc>(
    "struct variant CommandRequest::DmeArc", required_field<&DmeArc::navaid, Text>("navaid"),
    required_field<&DmeArc::arc_nm, Num>("arcNm"),
    required_field<&DmeArc::direction, Enum<ArcDirection>>("direction"),
    field<&DmeArc::join_radial_deg, OptNumRule>("joinRadialDeg"),
    field<&DmeArc::until_radial_deg, OptNumRule>("untilRadialDeg"),
    field<&DmeArc::altitude_ft, OptNumRule>("altitudeFt"));
inline constexpr auto heading_table = record<Heading>(
    "struct variant CommandRequest::Heading",
    required_field<&Heading::heading_deg, Num>("headingDeg"),
    field<&Heading::turn, Opt<Enum<Turn>>>("turn"));
inline constexpr auto altitude_table = record<Altitude>(
    "struct variant CommandRequest::Altitude",
    required_field<&Altitude::altitude_ft, Num>("altitudeFt"));
// The code is text, so leading zeros, as in "0123", survive; a bare JSON number is refused.
inline constexpr auto squawk_table = record<Squawk>(
    "struct variant CommandRequest::Squawk", required_field<&Squawk::code, Text>("code"));
// The frequency is a number, the opposite of the squawk code: a quoted one is a type error.
inline constexpr auto contact_table = record<Contact>(
    "struct variant CommandRequest::Contact",
    required_field<&Contact::frequency_khz, Num>("frequencyKhz"));
// The navaid and distance are optional for any point; this table does not tie them to the kind of
// report.
inline constexpr auto report_table = record<Report>(
    "struct variant CommandRequest::Report",
    required_field<&Report::point, Enum<ReportPoint>>("point"),
    field<&Report::navaid, OptTextRule>("navaid"), field<&Report::dme_nm, OptNumRule>("dmeNm"));
inline constexpr auto circuit_table = record<Circuit>(
    "struct variant CommandRequest::Circuit",
    required_field<&Circuit::action, Enum<CircuitAction>>("action"),
    field<&Circuit::runway, OptTextRule>("runway"), field<&Circuit::turn, Opt<Enum<Turn>>>("turn"));
// The optional runway is first, so an array without one starts ["landing", null] and gives the
// landing kind in the next place.
inline constexpr auto landing_table = record<Landing>(
    "struct variant CommandRequest::Landing", field<&Landing::runway, OptTextRule>("runway"),
    required_field<&Landing::landing, Enum<LandingKind>>("landing"),
    field<&Landing::technique, Opt<Enum<Technique>>>("technique"));
inline constexpr auto takeoff_table = record<Takeoff>(
    "struct variant CommandRequest::Takeoff", field<&Takeoff::runway, OptTextRule>("runway"),
    field<&Takeoff::technique, Opt<Enum<Technique>>>("technique"));
inline constexpr auto transit_skip_table = record<TransitSkip>(
    "struct variant CommandRequest::TransitSkip",
    required_field<&TransitSkip::run_id, Text>("runId"),
    required_field<&TransitSkip::step_id, Text>("stepId"));
inline constexpr auto transit_abort_table = record<TransitAbort>(
    "struct variant CommandRequest::TransitAbort",
    required_field<&TransitAbort::run_id, Text>("runId"));
// Both fields are needed, so an emergency without its run id fails on reading and never becomes a
// command.
inline constexpr auto transit_emergency_table = record<TransitEmergency>(
    "struct variant CommandRequest::TransitEmergency",
    required_field<&TransitEmergency::run_id, Text>("runId"),
    required_field<&TransitEmergency::emergency, Enum<EmergencyKind>>("emergency"));
inline constexpr auto transit_refresh_table = record<TransitRefresh>(
    "struct variant CommandRequest::TransitRefresh",
    required_field<&TransitRefresh::run_id, Text>("runId"));

using SetAside = std::vector<const json::Member*>;
using Elements = std::span<const json::Value>;

// Keeps the error text grammatical: "1 element", but "0 elements" and "2 elements".
std::string elements_text(std::size_t n) {
  return n == 1 ? std::string("1 element") : fmt::format("{} elements", n);
}

// A struct variant from the members set aside, in key order.
template <const auto& Table>
json::Result<CommandRequest> struct_from_map(const SetAside& members) {
  using R = typename std::remove_cvref_t<decltype(Table)>::record_type;
  constexpr std::size_t n = std::remove_cvref_t<decltype(Table)>::size;
  // Starts from a value-initialised record; after the two loops every field has been read or set
  // by its rule's absent, or the function has returned an error.
  R out{};
  std::bitset<n> seen;
  for (const json::Member* m : members) {
    const std::size_t i = Table.index_of(m->first);
    // index_of gives n for a key that is not in the table. Such members are ignored, so an object
    // with extra keys still reads.
    if (i == n) continue;
    // If a key is repeated, each occurrence is checked and the last one stays. A null also counts
    // as seen, so for a required field it is a type error, not a missing field.
    seen.set(i);
    if (auto s = Table.fields[i].read_value(m->second, out); !s) return std::unexpected(s.error());
  }
  // Runs after all members have been read, so a wrong type is reported before a missing field.
  // Among missing fields, the first in table order is named.
  for (std::size_t i = 0; i < n; ++i) {
    if (seen.test(i)) continue;
    if (Table.fields[i].required) return json::fail(json::missing_field(Table.fields[i].key));
    Table.fields[i].absent(out);
  }
  return CommandRequest(std::move(out));
}

// A struct variant from the elements after the kind, by position.
template <const auto& Table>
json::Result<CommandRequest> struct_from_array(Elements elements) {
  using R = typename std::remove_cvref_t<decltype(Table)>::record_type;
  constexpr std::size_t n = std::remove_cvref_t<decltype(Table)>::size;
  R out{};
  // Walks the table, not the elements, so that fields past the end of a short array are either set
  // to absent or reported.
  for (std::size_t i = 0; i < n; ++i) {
    if (i < elements.size()) {
      if (auto s = Table.fields[i].read_value(elements[i], out); !s) {
        return std::unexpected(s.error());
      }
    } else if (Table.fields[i].required) {
      // Carries the position of the missing field. For ["direct"] that is 0, with the text "struct
      // variant CommandRequest::Direct with 2 elements".
      return json::fail(json::invalid_length(
          i, fmt::format("{} with {}", Table.expected, elements_text(n))));
    } else {
      Table.fields[i].absent(out);
    }
  }
  // Extra elements are an error, while extra object keys are ignored. The check comes after the
  // reads, so a wrong type among the known fields is reported first.
  if (elements.size() > n) {
    return json::fail(
        json::invalid_length(elements.size(), elements_text(n) + " in sequence"));
  }
  return CommandRequest(std::move(out));
}

// A kind without fields takes an object with any other members and drops them: {"kind":
// "goAround", "x": 1} is a plain GoAround.
template <class T>
json::Result<CommandRequest> unit_from_map(const SetAside&) {
  return CommandRequest(T{});
}
template <class T>
json::Result<CommandRequest> unit_from_array(Elements elements) {
  // The array form is strict: ["goAround"] reads, and ["goAround", 1] fails with length 1.
  if (!elements.empty()) {
    return json::fail(json::invalid_length(elements.size(), "0 elements in sequence"));
  }
  return CommandRequest(T{});
}

// Ties a kind's text to its two readers. The readers are templates fixed at compile time, and
// these pointers are what lets text known only at run time choose among them.
struct KindEntry {
  std::string_view kind;
  json::Result<CommandRequest> (*from_map)(const SetAside&);
  json::Result<CommandRequest> (*from_array)(Elements);
};

// The table is a template argument by reference, which is why each one is a constant at namespace
// scope and not a local.
template <const auto& Table>
constexpr KindEntry with_fields(std::string_view kind) {
  return {kind, &struct_from_map<Table>, &struct_from_array<Table>};
}
// The counterpart for kinds with no table: the type alone is enough to make the command.
template <class T>
constexpr KindEntry without_fields(std::string_view kind) {
  return {kind, &unit_from_map<T>, &unit_from_array<T>};
}

// In the variants' declared order; `Unknown` is every other text.
constexpr std::array<KindEntry, 29> kinds = {
    with_fields<holding_table>("holding"),
    with_fields<course_reversal_table>("courseReversal"),
    with_fields<radial_table>("radial"),
    with_fields<bearing_table>("bearing"),
    with_fields<direct_table>("direct"),
    with_fields<approach_table>("approach"),
    with_fields<vectors_table>("vectors"),
    with_fields<circling_table>("circling"),
    with_fields<side_step_table>("sideStep"),
    with_fields<missed_approach_table>("missedApproach"),
    with_fields<departure_table>("departure"),
    with_fields<arrival_table>("arrival"),
    with_fields<divert_table>("divert"),
    with_fields<dme_arc_table>("dmeArc"),
    with_fields<heading_table>("heading"),
    with_fields<altitude_table>("altitude"),
    with_fields<squawk_table>("squawk"),
    with_fields<contact_table>("contact"),
    with_fields<report_table>("report"),
    with_fields<circuit_table>("circuit"),
    without_fields<GoAround>("goAround"),
    with_fields<landing_table>("landing"),
    with_fields<takeoff_table>("takeoff"),
    without_fields<HoldPosition>("holdPosition"),
    without_fields<Qnh>("qnh"),
    with_fields<transit_skip_table>("transitSkip"),
    with_fields<transit_abort_table>("transitAbort"),
    with_fields<transit_emergency_table>("transitEmergency"),
    with_fields<transit_refresh_table>("transitRefresh"),
};
// One more for Unknown, which has no entry. This catches a variant added without a kind, but it
// compares only the counts; the order has to be kept by hand, since command_kind_text depends on
// it.
static_assert(kinds.size() + 1 == std::variant_size_v<CommandRequest>);

// Kept outside kinds, so the search does not find it by text; it is handed out only when nothing
// matched.
constexpr KindEntry unknown_kind = without_fields<Unknown>("");

// On success the pointer is never null and refers to a constant, so it stays valid for the whole
// run.
json::Result<const KindEntry*> kind_entry(const json::Value& kind) {
  if (!kind.is_string()) {
    return std::unexpected(json::Error{
        json::invalid_type(describe_command_value(kind), "variant identifier"), std::nullopt});
  }
  for (const KindEntry& e : kinds) {
    // Compared exactly, case included: "GoAround" does not match "goAround" and is treated as
    // unknown.
    if (e.kind == kind.as_string()) return &e;
  }
  // Unfamiliar text is not an error. An object with such a kind becomes Unknown whatever its other
  // members, while an array must hold nothing after the kind, because unit_from_array reads it.
  return &unknown_kind;
}

}  // namespace

// The variant's index doubles as the position in kinds. Unknown comes after the last entry and so
// gives an empty text, as does a variant left without a value.
std::string_view command_kind_text(const CommandRequest& c) noexcept {
  return c.index() < kinds.size() ? kinds[c.index()].kind : std::string_view();
}

json::Result<CommandRequest> command_request_from_content(const json::Value& v) {
  if (v.is_object()) {
    // The kind may stand anywhere in the object, so the other members wait here until it is known.
    // These are pointers into v, not copies.
    SetAside rest;
    const KindEntry* entry = nullptr;
    for (const json::Member& m : v.as_object()) {
      if (m.first != "kind") {
        rest.push_back(&m);
        continue;
      }
      auto e = kind_entry(m.second);
      if (!e) return std::unexpected(e.error());
      // If the kind is repeated, the last one decides, but each has to be a string or the read
      // stops there.
      entry = *e;
    }
    if (entry == nullptr) return json::fail(json::missing_field("kind"));
    return entry->from_map(rest);
  }
  if (v.is_array()) {
    const json::Array& a = v.as_array();
    // An empty array has no kind to look up, and gets the same error as an object without one.
    if (a.empty()) return json::fail(json::missing_field("kind"));
    auto e = kind_entry(a.front());
    if (!e) return std::unexpected(e.error());
    // Drops the kind, so that element 0 lines up with the first field of the table. The span
    // borrows from v, and the reader copies what it keeps.
    return (*e)->from_array(Elements(a).subspan(1));
  }
  return json::fail(
      json::invalid_type(describe_command_value(v), "internally tagged enum CommandRequest"));
}

}  // namespace avrel::efb
