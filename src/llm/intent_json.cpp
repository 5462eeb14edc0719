/*
 * Reads intents from JSON and writes them back, with one compile-time field table per kind driving
 * both directions. Input may be an object with a "kind" key or an array that starts with the kind.
 * Its members are gathered as borrowed pointers, and the reader for the kind is then picked from a
 * table by enum value. On top of this, a language model's free-text answer is cut down to its JSON
 * object and read, and an answer that fits no kind or is marked as doubtful becomes an
 * Unrecognised intent holding the heard text. Kinds that declare an emergency or urgency skip the
 * doubt test.
 */
#include "avrel/llm/intent_json.hpp"

#include <avrel/common/text.hpp>

#include <bitset>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/common/log.hpp"

namespace avrel::llm::intent {
namespace {

using json::Value;

// One text covers every failure of both slot forms; the reason why either form failed is not kept.
constexpr std::string_view either_text = "data did not match any variant of untagged enum Either";
constexpr std::string_view log_target = "avrel::llm::intent";

// A kind's field: its JSON key and the member it fills.
template <class K, class T>
struct F {
  std::string_view name;
  // Used as out.*f.member when reading and k.*f.member when writing, so one table entry serves
  // both directions.
  T K::*member;
};
// Lets an entry such as F{"runway", &RequestTaxi::runway} take K and T from the member pointer, so
// one tuple can mix member types.
template <class K, class T>
F(std::string_view, T K::*) -> F<K, T>;

// Left undefined, so a kind without a specialisation fails to compile once its reader is
// instantiated. The order of a list is part of the format: it gives the positions in the array
// form and the order of keys written. Inserting a field in the middle shifts the meaning of
// existing arrays.
template <class K>
struct Fields;

// In array form this reads as ["initial_contact", callsign, atis_letter]: the kind takes place 0
// and the list starts behind it.
template <>
struct Fields<InitialContact> {
  static constexpr auto list = std::make_tuple(F{"callsign", &InitialContact::callsign}, F{"atis_letter", &InitialContact::atis_letter});
};
template <>
struct Fields<RequestTaxi> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestTaxi::callsign}, F{"runway", &RequestTaxi::runway});
};
template <>
struct Fields<RequestTakeoff> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestTakeoff::callsign}, F{"runway", &RequestTakeoff::runway});
};
template <>
struct Fields<RequestLanding> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestLanding::callsign}, F{"runway", &RequestLanding::runway});
};
// The elements member is a vector, so it goes through the overload that wants a JSON array and
// refuses null.
template <>
struct Fields<Readback> {
  static constexpr auto list = std::make_tuple(F{"callsign", &Readback::callsign}, F{"elements", &Readback::elements});
};
template <>
struct Fields<ReportPosition> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportPosition::callsign}, F{"position", &ReportPosition::position});
};
template <>
struct Fields<FrequencyChange> {
  static constexpr auto list = std::make_tuple(F{"callsign", &FrequencyChange::callsign}, F{"frequency_khz", &FrequencyChange::frequency_khz});
};
template <>
struct Fields<RequestFrequency> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestFrequency::callsign}, F{"airport", &RequestFrequency::airport}, F{"service", &RequestFrequency::service});
};
// With a single field, the array form takes at most one entry behind the kind.
template <>
struct Fields<RequestStartup> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestStartup::callsign});
};
template <>
struct Fields<RequestClearance> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestClearance::callsign}, F{"destination", &RequestClearance::destination});
};
template <>
struct Fields<RequestAtis> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestAtis::callsign});
};
template <>
struct Fields<RequestTraffic> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestTraffic::callsign});
};
template <>
struct Fields<RadioCheck> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RadioCheck::callsign});
};
template <>
struct Fields<RequestJoin> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestJoin::callsign}, F{"runway", &RequestJoin::runway}, F{"leg", &RequestJoin::leg});
};
template <>
struct Fields<Acknowledge> {
  static constexpr auto list = std::make_tuple(F{"callsign", &Acknowledge::callsign});
};
template <>
struct Fields<ReportVacated> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportVacated::callsign});
};
template <>
struct Fields<RequestInstructions> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestInstructions::callsign});
};
template <>
struct Fields<RequestProcedure> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestProcedure::callsign});
};
template <>
struct Fields<RequestTouchAndGo> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestTouchAndGo::callsign}, F{"stop", &RequestTouchAndGo::stop});
};
template <>
struct Fields<RequestLevelChange> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestLevelChange::callsign}, F{"altitude_ft", &RequestLevelChange::altitude_ft});
};
// flight_plan_field_index hands out positions in this list, from 0 for "callsign" to 8 for
// "persons", so a reorder changes its results too.
template <>
struct Fields<FlightPlan> {
  static constexpr auto list = std::make_tuple(F{"callsign", &FlightPlan::callsign}, F{"action", &FlightPlan::action}, F{"rules", &FlightPlan::rules}, F{"destination", &FlightPlan::destination}, F{"alternate", &FlightPlan::alternate}, F{"departure_time", &FlightPlan::departure_time}, F{"elapsed", &FlightPlan::elapsed}, F{"endurance", &FlightPlan::endurance}, F{"persons", &FlightPlan::persons});
};
template <>
struct Fields<RequestPushback> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestPushback::callsign}, F{"power_back", &RequestPushback::power_back}, F{"with_startup", &RequestPushback::with_startup});
};
template <>
struct Fields<RequestDeicing> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestDeicing::callsign}, F{"again", &RequestDeicing::again});
};
template <>
struct Fields<RequestRunwayCrossing> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestRunwayCrossing::callsign}, F{"runway", &RequestRunwayCrossing::runway});
};
template <>
struct Fields<ReportHoldingShort> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportHoldingShort::callsign});
};
template <>
struct Fields<GoAround> {
  static constexpr auto list = std::make_tuple(F{"callsign", &GoAround::callsign}, F{"reason", &GoAround::reason});
};
template <>
struct Fields<ReportTraffic> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportTraffic::callsign}, F{"in_sight", &ReportTraffic::in_sight});
};
template <>
struct Fields<RequestZoneTransit> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestZoneTransit::callsign}, F{"altitude_ft", &RequestZoneTransit::altitude_ft}, F{"entry", &RequestZoneTransit::entry}, F{"radial", &RequestZoneTransit::radial});
};
template <>
struct Fields<ReportLeavingZone> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportLeavingZone::callsign});
};
template <>
struct Fields<RequestSpecialVfr> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestSpecialVfr::callsign});
};
template <>
struct Fields<ReportLevel> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportLevel::callsign}, F{"altitude_ft", &ReportLevel::altitude_ft});
};
template <>
struct Fields<ReportManoeuvre> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportManoeuvre::callsign}, F{"report", &ReportManoeuvre::report});
};
template <>
struct Fields<ReportOverFix> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportOverFix::callsign}, F{"fix", &ReportOverFix::fix}, F{"altitude_ft", &ReportOverFix::altitude_ft}, F{"next_fix", &ReportOverFix::next_fix}, F{"estimate", &ReportOverFix::estimate});
};
template <>
struct Fields<RequestDeviation> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestDeviation::callsign}, F{"direction", &RequestDeviation::direction}, F{"oclock", &RequestDeviation::oclock}, F{"reason", &RequestDeviation::reason});
};
template <>
struct Fields<RequestApproach> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestApproach::callsign}, F{"approach", &RequestApproach::approach}, F{"runway", &RequestApproach::runway});
};
template <>
struct Fields<RequestWeather> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestWeather::callsign}, F{"what", &RequestWeather::what}, F{"airport", &RequestWeather::airport}, F{"qnh_hpa", &RequestWeather::qnh_hpa});
};
template <>
struct Fields<ReportHazard> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportHazard::callsign}, F{"hazard", &ReportHazard::hazard}, F{"severity", &ReportHazard::severity});
};
template <>
struct Fields<Urgency> {
  static constexpr auto list = std::make_tuple(F{"callsign", &Urgency::callsign}, F{"nature", &Urgency::nature});
};
template <>
struct Fields<ReportLost> {
  static constexpr auto list = std::make_tuple(F{"callsign", &ReportLost::callsign}, F{"emergency", &ReportLost::emergency}, F{"reoriented", &ReportLost::reoriented});
};
template <>
struct Fields<Fuel> {
  static constexpr auto list = std::make_tuple(F{"callsign", &Fuel::callsign}, F{"emergency", &Fuel::emergency}, F{"endurance_min", &Fuel::endurance_min});
};
template <>
struct Fields<RequestPriority> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestPriority::callsign}, F{"reason", &RequestPriority::reason});
};
template <>
struct Fields<RequestActivityInfo> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestActivityInfo::callsign}, F{"activity", &RequestActivityInfo::activity}, F{"area", &RequestActivityInfo::area});
};
template <>
struct Fields<RequestSquawk> {
  static constexpr auto list = std::make_tuple(F{"callsign", &RequestSquawk::callsign});
};
template <>
struct Fields<Cancel> {
  static constexpr auto list = std::make_tuple(F{"callsign", &Cancel::callsign}, F{"what", &Cancel::what});
};
template <>
struct Fields<SayAgain> {
  static constexpr auto list = std::make_tuple(F{"callsign", &SayAgain::callsign});
};
// In array form the nature entry has to be present, though it may be null; Urgency, with the same
// two fields, may leave it out.
template <>
struct Fields<Emergency> {
  static constexpr auto list = std::make_tuple(F{"callsign", &Emergency::callsign}, F{"nature", &Emergency::nature});
};
// No callsign entry here: a "callsign" key in the object form is ignored like any unknown key. The
// heard text must stay first, because read_kind tests position 0 for it.
template <>
struct Fields<Unrecognised> {
  static constexpr auto list = std::make_tuple(F{"heard", &Unrecognised::heard}, F{"guess", &Unrecognised::guess});
};

// Calls fn with every entry and its position, left to right as the comma fold guarantees. The walk
// can't be cut short, so callers that may fail carry a status and skip the remaining entries
// themselves.
template <class Tuple, class Fn>
constexpr void for_each_field(const Tuple& t, Fn&& fn) {
  std::apply([&](const auto&... f) { std::size_t i = 0; (fn(f, i++), ...); }, t);
}

// ---- value conversions ------------------------------------------------------

std::string describe(const Value& v) { return json::Reader::describe(v); }

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  // Any type not named above ends here, so a further integer type needs its own line or its errors
  // will say "i32".
  return "i32";
}

// Strict conversion without coercion: the string "5" is no integer and the number 1 is no boolean.
// The output is written only on success.
template <class T>
json::Status value_as(const Value& v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return json::fail(json::invalid_type(describe(v), "a string"));
    out = v.as_string();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_bool()) return json::fail(json::invalid_type(describe(v), "a boolean"));
    out = v.as_bool();
    return {};
  } else {
    static_assert(std::is_integral_v<T>);
    // A wrong kind of value is reported as an invalid type, while an integer that doesn't fit
    // falls through to the invalid value at the end.
    if (!v.is_number() || !v.as_number().is_integer()) {
      return json::fail(json::invalid_type(describe(v), integer_name<T>()));
    }
    const json::Number& n = v.as_number();
    if (n.form == json::Number::Form::u64) {
      // For u8 the limit is 255, so 300 is refused instead of being cut down to 44.
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return {};
      }
    } else if constexpr (std::is_signed_v<T>) {
      // Only the lower bound is tested, which counts on non-negative integers arriving in the u64
      // form. For an unsigned T this branch isn't compiled, and a negative number drops to the
      // error below.
      if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(n.i);
        return {};
      }
    }
    return json::fail(json::invalid_value(describe(v), integer_name<T>()));
  }
}

// A JSON number as a 32-bit float; magnitudes beyond its range become infinite.
float to_f32(double d) noexcept {
  constexpr double max = static_cast<double>(std::numeric_limits<float>::max());
  // Tested before the cast because converting a double outside the float range is undefined
  // behaviour. For example 1e39 becomes infinity, which slot_to_json later writes as null.
  if (d > max) return std::numeric_limits<float>::infinity();
  if (d < -max) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

bool repeated(const Value& object, std::string_view key) {
  // Looks through the keys the parser noted as doubled, which find() alone would not reveal.
  for (const auto& k : object.repeated_keys()) {
    if (k == key) return true;
  }
  return false;
}

// Unicode White_Space.
bool is_unicode_space(char32_t c) noexcept {
  // The range 0x2000 to 0x200A stops just before the zero-width space U+200B, which therefore
  // counts as text.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the (valid) UTF-8 code point at s[i]; sets its length.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) noexcept {
  // Continuation bytes are not validated, but no read goes past the end of s. The length is at
  // least 1 on every path, so scanning loops always advance.
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  const char32_t c = b(0);
  if (c < 0x80 || i + 1 >= s.size()) {
    len = 1;
    return c;
  }
  if (c < 0xE0) {
    len = 2;
    // Five bits from the lead byte and six from the next: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    len = 3;
    return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  if (i + 3 < s.size()) {
    len = 4;
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  // Reached when a three- or four-byte lead has some but not enough bytes behind it; one byte is
  // consumed and the replacement character returned.
  len = 1;
  return 0xFFFD;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so they are swapped for U+FFFD
  // first.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  // The full qualification matters: an unqualified call would find this very function and recurse
  // without end.
  avrel::common::text::append_utf8(out, c);
}

// ---- field readers ----------------------------------------------------------

template <class T>
json::Status read_field(const Value& v, OptSlot<T>& out) {
  // An explicit null clears the slot, which gives the same result as leaving the key out.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto s = slot_from_either<T>(v);
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

json::Status read_field(const Value& v, OptChar& out) {
  // Null and blank text both come back as an unset letter, not as an error.
  auto s = atis_letter_slot(v);
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

json::Status read_field(const Value& v, std::vector<ReadbackElement>& out) {
  // Unlike a slot, the list can't be null; an absent key leaves it empty.
  if (!v.is_array()) return json::fail(json::invalid_type(describe(v), "a sequence"));
  out.clear();
  for (const auto& item : v.as_array()) {
    auto e = read_readback_element(item);
    // One bad element fails the whole list, and read_kind then drops the half-filled intent.
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return {};
}

json::Status read_field(const Value& v, bool& out) {
  // A plain bool takes neither null nor the {"value", "confidence"} form.
  if (!v.is_bool()) return json::fail(json::invalid_type(describe(v), "a boolean"));
  out = v.as_bool();
  return {};
}

json::Status read_field(const Value& v, std::string& out) {
  if (!v.is_string()) return json::fail(json::invalid_type(describe(v), "a string"));
  out = v.as_string();
  return {};
}

json::Status read_field(const Value& v, std::optional<std::string>& out) {
  // Null is allowed here, but the text must be bare: no wrapped form with a confidence is read.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return json::fail(json::invalid_type(describe(v), "a string"));
  out = v.as_string();
  return {};
}

// ---- field writers ----------------------------------------------------------

template <class T>
Value write_field(const OptSlot<T>& s) {
  // An unset slot is written as null, which read_field turns back into an unset slot.
  return s ? slot_to_json(*s) : Value();
}
Value write_field(const std::vector<ReadbackElement>& list) {
  json::Array a;
  a.reserve(list.size());
  for (const auto& e : list) a.push_back(readback_element_to_json(e));
  return Value(std::move(a));
}
// These overloads write bare values, matching the readers above that expect no confidence.
Value write_field(bool b) { return Value(b); }
Value write_field(const std::string& s) { return Value(s); }
Value write_field(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// ---- a kind from buffered content ---------------------------------------------

struct Buffered {
  // Says which list is in use: elements when true, entries when false.
  bool sequence = false;
  // Keys and pointers are borrowed from the parsed values, which must stay alive and unmoved until
  // read_kind has finished.
  std::vector<std::pair<std::string_view, const Value*>> entries;  // in document order
  // Starts behind the kind, so index 0 belongs to the first entry of the field list.
  std::vector<const Value*> elements;
};

// Kinds whose second field must be present in the array form (null allowed).
bool needs_two_positions(IntentKind k) noexcept {
  switch (k) {
    // So ["request_taxi", null] is refused for having one entry where two are needed, while
    // ["request_taxi", null, null] is read. The object form has no such demand.
    case IntentKind::request_taxi:
    case IntentKind::request_takeoff:
    case IntentKind::request_landing:
    case IntentKind::report_position:
    case IntentKind::frequency_change:
    case IntentKind::request_level_change:
    case IntentKind::emergency:
      return true;
    default:
      return false;
  }
}

// Fills a default-constructed K from the buffered members and wraps it as an Intent. Errors carry
// a message without a position in the text; from_json_text adds the offset.
template <class K>
json::Result<Intent> read_kind(const Buffered& content) {
  constexpr auto& list = Fields<K>::list;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(list)>>;
  // Fields that the input doesn't mention keep the values set here.
  K out{};
  if (content.sequence) {
    const std::size_t n = content.elements.size();
    // A radio check has one field, so ["radio_check", null, null] gives n = 2 and fails with "1
    // element in sequence".
    if (n > count) {
      return json::fail(json::invalid_length(
          n, fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s")));
    }
    // With no minimum, trailing fields may be dropped: ["fuel"] alone is a complete intent.
    std::size_t needed = 0;
    if constexpr (std::is_same_v<K, Unrecognised>) {
      needed = 1;
    } else if (needs_two_positions(K::kind)) {
      needed = 2;
    }
    if (n < needed) {
      return json::fail(json::invalid_length(
          n, fmt::format("struct variant Intent::{} with {} elements", variant_name(K::kind), count)));
    }
    json::Status st;
    for_each_field(list, [&](const auto& f, std::size_t i) {
      // The test of st keeps the first error and stops later reads from overwriting it; i < n
      // keeps the index inside a shortened array.
      if (st && i < n) st = read_field(*content.elements[i], out.*f.member);
    });
    if (!st) return std::unexpected(st.error());
    return Intent(std::move(out));
  }
  std::bitset<count> filled;
  // Entries are taken in document order, so that order decides which of several errors is
  // reported.
  for (const auto& [key, value] : content.entries) {
    json::Status st;
    for_each_field(list, [&](const auto& f, std::size_t i) {
      // A key that matches no field is passed over without an error, even when it appears twice.
      // This is how "confidence" and "needs_clarification" in a model's answer get through.
      if (!st || key != f.name) return;
      // A second occurrence is refused even if it repeats the same value.
      if (filled.test(i)) {
        st = json::fail(json::duplicate_field(f.name));
        return;
      }
      filled.set(i);
      st = read_field(*value, out.*f.member);
    });
    if (!st) return std::unexpected(st.error());
  }
  if constexpr (std::is_same_v<K, Unrecognised>) {
    // The heard text is the one field that an object has to contain; other kinds accept an object
    // with nothing but the kind.
    if (!filled.test(0)) return json::fail(json::missing_field("heard"));
  }
  return Intent(std::move(out));
}

using KindReader = json::Result<Intent> (*)(const Buffered&);

template <std::size_t... I>
constexpr std::array<KindReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_kind<std::variant_alternative_t<I, IntentBody>>...};
}
constexpr auto kind_readers = make_readers(std::make_index_sequence<intent_kind_count>{});

json::Result<IntentKind> kind_from_tag(const Value& tag) {
  // A numeric tag is refused here, although read-back elements do accept an index.
  if (!tag.is_string()) return json::fail(json::invalid_type(describe(tag), "variant identifier"));
  return kind_from_name_or_error(tag.as_string());
}

json::Result<Intent> read_buffered(IntentKind kind, const Buffered& content) {
  return kind_readers[static_cast<std::size_t>(kind)](content);
}

}  // namespace

// ---- slots --------------------------------------------------------------------

template <class T>
json::Result<Slot<T>> slot_from_either(const Value& v) {
  // Wrapped form first.
  if (v.is_object() && !repeated(v, "value") && !repeated(v, "confidence")) {
    // Any failure inside this block falls through to the bare form below. An object is neither
    // text, boolean nor integer, so {"value": 18, "confidence": "high"} ends with the common error
    // text.
    const Value* inner = v.find("value");
    T value{};
    if (inner != nullptr && value_as(*inner, value)) {
      const Value* c = v.find("confidence");
      // A missing confidence and a null one both mean the default.
      if (c == nullptr || c->is_null()) {
        return Slot<T>(std::move(value), default_confidence);
      }
      if (c->is_number()) {
        // The number is taken as it comes, with no clamping to a range from 0 to 1.
        return Slot<T>(std::move(value), to_f32(c->as_number().as_f64()));
      }
    }
  }
  T value{};
  // The bare form: "18L" alone becomes a slot with that text and the default confidence.
  if (value_as(v, value)) {
    return Slot<T>(std::move(value), default_confidence);
  }
  return json::fail(std::string(either_text));
}

// The template's definition is in this file, so other files can link only against the types
// instantiated here. A letter slot needs no entry because it is read as text first.
template json::Result<Slot<std::string>> slot_from_either<std::string>(const Value&);
template json::Result<Slot<bool>> slot_from_either<bool>(const Value&);
template json::Result<Slot<std::uint8_t>> slot_from_either<std::uint8_t>(const Value&);
template json::Result<Slot<std::uint16_t>> slot_from_either<std::uint16_t>(const Value&);
template json::Result<Slot<std::uint32_t>> slot_from_either<std::uint32_t>(const Value&);
template json::Result<Slot<std::int32_t>> slot_from_either<std::int32_t>(const Value&);

json::Result<OptChar> atis_letter_slot(const Value& v) {
  if (v.is_null()) return OptChar{};
  // Read as a text slot, so both the bare and the wrapped form work and the confidence is carried
  // over.
  auto text = slot_from_either<std::string>(v);
  if (!text) return std::unexpected(text.error());
  const std::string& s = text->value;
  std::size_t begin = 0;
  std::size_t end = s.size();
  std::size_t len = 1;
  while (begin < end && is_unicode_space(decode(s, begin, len))) begin += len;
  // Trailing space only matters for an all-blank text: the first character is kept.
  if (begin >= end) return OptChar{};
  // Just the first non-blank character counts: " bravo" gives B. Whether it is a letter isn't
  // checked, so "7" stays 7.
  char32_t c = decode(s, begin, len);
  // Only ASCII letters are raised to upper case; other characters pass unchanged.
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  return OptChar{CharSlot(c, text->confidence)};
}

template <class T>
Value slot_to_json(const Slot<T>& slot) {
  json::Object o;
  const double c = static_cast<double>(slot.confidence);
  // JSON has no infinity or NaN, so these become null. Reading that back yields the default
  // confidence, not the original value.
  o.emplace_back("confidence", std::isfinite(c) ? Value::f64(c) : Value());
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    o.emplace_back("value", Value(slot.value));
  } else if constexpr (std::is_same_v<T, char32_t>) {
    // char32_t is an unsigned integer type, so without this branch B would be written as the
    // number 66.
    std::string s;
    append_utf8(s, slot.value);
    o.emplace_back("value", Value(std::move(s)));
  } else if constexpr (std::is_signed_v<T>) {
    o.emplace_back("value", Value::i64(slot.value));
  } else {
    o.emplace_back("value", Value::u64(slot.value));
  }
  return Value::object(std::move(o));
}

// The char32_t version exists only on the writing side; the reading list above has none.
template Value slot_to_json<std::string>(const Slot<std::string>&);
template Value slot_to_json<bool>(const Slot<bool>&);
template Value slot_to_json<char32_t>(const Slot<char32_t>&);
template Value slot_to_json<std::uint8_t>(const Slot<std::uint8_t>&);
template Value slot_to_json<std::uint16_t>(const Slot<std::uint16_t>&);
template Value slot_to_json<std::uint32_t>(const Slot<std::uint32_t>&);
template Value slot_to_json<std::int32_t>(const Slot<std::int32_t>&);

// ---- read-back elements ---------------------------------------------------------

json::Result<ReadbackElementKind> element_from_name(const Value& tag) {
  // The tag may be a name or an index into element_names: "heading" and 4 select the same element.
  if (tag.is_string()) {
    if (auto k = element_kind_from_name(tag.as_string())) return *k;
    return json::fail(json::unknown_variant(tag.as_string(), element_names.data(), element_names.size()));
  }
  if (tag.is_number() && tag.as_number().form == json::Number::Form::u64) {
    if (tag.as_number().u < readback_element_kind_count) {
      return static_cast<ReadbackElementKind>(tag.as_number().u);
    }
    // The 9 is written out by hand and has to follow readback_element_kind_count when an element
    // is added.
    return json::fail(json::invalid_value(describe(tag), "variant index 0 <= i < 9"));
  }
  return json::fail(json::invalid_type(describe(tag), "variant identifier"));
}

namespace {
template <class E>
json::Result<ReadbackElement> element_value(const Value& v) {
  E e{};
  // The value must be bare, and its range comes from the type of the element's value member. No
  // confidence is read for read-back elements.
  if (auto s = value_as(v, e.value); !s) return std::unexpected(s.error());
  return ReadbackElement(std::move(e));
}

template <std::size_t... I>
json::Result<ReadbackElement> element_of(ReadbackElementKind k, const Value& v, std::index_sequence<I...>) {
  using Fn = json::Result<ReadbackElement> (*)(const Value&);
  // One function per variant alternative, indexed by the kind, so ReadbackElementBody has to keep
  // the order of ReadbackElementKind.
  constexpr Fn fns[] = {&element_value<std::variant_alternative_t<I, ReadbackElementBody>>...};
  return fns[static_cast<std::size_t>(k)](v);
}
}  // namespace

json::Result<ReadbackElement> read_readback_element(const Value& v) {
  const Value* tag = nullptr;
  const Value* value = nullptr;
  if (v.is_object()) {
    // Doubles are refused before the lookups, because find() returns a single member and would
    // hide the second one.
    if (repeated(v, "element")) return json::fail(json::duplicate_field("element"));
    if (repeated(v, "value")) return json::fail(json::duplicate_field("value"));
    tag = v.find("element");
    if (tag == nullptr) return json::fail(json::missing_field("element"));
    value = v.find("value");
  } else if (v.is_array()) {
    const json::Array& a = v.as_array();
    if (a.empty()) return json::fail(json::missing_field("element"));
    // The count includes the tag, which the message leaves out: an array of three is reported as
    // having 2 elements.
    if (a.size() > 2) return json::fail(json::invalid_length(a.size() - 1, "1 element in sequence"));
    tag = &a[0];
    if (a.size() == 2) value = &a[1];
  } else {
    return json::fail(json::invalid_type(describe(v), "internally tagged enum ReadbackElement"));
  }
  // The tag is checked before the value, so an unknown element name is reported even when the
  // value is missing as well.
  auto kind = element_from_name(*tag);
  if (!kind) return std::unexpected(kind.error());
  // Only an absent value is caught here. A null one goes on and fails in value_as as an invalid
  // type.
  if (value == nullptr) return json::fail(json::missing_field("value"));
  return element_of(*kind, *value, std::make_index_sequence<readback_element_kind_count>{});
}

Value readback_element_to_json(const ReadbackElement& element) {
  json::Object o;
  // The name is written even if the element was read from an index or from an array.
  o.emplace_back("element", Value(element_name(element.kind())));
  std::visit(
      [&](const auto& e) {
        using T = std::remove_cvref_t<decltype(e.value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          o.emplace_back("value", Value(e.value));
        } else {
          // Every value that isn't text goes out as an unsigned number, so a signed element type
          // would need a branch of its own.
          o.emplace_back("value", Value::u64(e.value));
        }
      },
      element.body);
  return Value::object(std::move(o));
}

// ---- names --------------------------------------------------------------------

json::Result<IntentKind> kind_from_name_or_error(std::string_view name) {
  if (auto k = kind_from_name(name)) return *k;
  // The error is given the whole name table, so that it can list the accepted kinds.
  return json::fail(json::unknown_variant(name, kind_names.data(), kind_names.size()));
}

std::optional<std::size_t> flight_plan_field_index(std::string_view key) {
  std::optional<std::size_t> found;
  for_each_field(Fields<FlightPlan>::list, [&](const auto& f, std::size_t i) {
    // The walk visits all nine entries regardless, so the first match is held. For example "rules"
    // gives 2, and an unknown key gives none.
    if (!found && f.name == key) found = i;
  });
  return found;
}

// ---- whole intents ------------------------------------------------------------

json::Result<Intent> intent_from_buffered_content(const Value& value) {
  // Takes a value that is already parsed, and therefore returns errors without a text offset. The
  // buffer only borrows from value.
  Buffered content;
  const Value* tag = nullptr;
  if (value.is_object()) {
    for (const auto& [key, entry] : value.as_object()) {
      if (key == "kind") {
        // The kind is remembered and resolved after the loop, so it may stand anywhere in the
        // object.
        tag = &entry;
      } else {
        content.entries.emplace_back(key, &entry);
      }
    }
    if (tag == nullptr) return json::fail(json::missing_field("kind"));
  } else if (value.is_array()) {
    const json::Array& a = value.as_array();
    if (a.empty()) return json::fail(json::missing_field("kind"));
    tag = &a[0];
    content.sequence = true;
    // Starting at 1 skips the kind, so array entry 1 lands on field 0.
    for (std::size_t i = 1; i < a.size(); ++i) content.elements.push_back(&a[i]);
  } else {
    return json::fail(json::invalid_type(describe(value), "internally tagged enum Intent"));
  }
  auto kind = kind_from_tag(*tag);
  if (!kind) return std::unexpected(kind.error());
  return read_buffered(*kind, content);
}

// Walks the outer object or array member by member instead of parsing it whole, so that doubled
// keys survive and errors can name an offset.
json::Result<Intent> from_json_text(std::string_view text) {
  json::Reader r(text);
  const char c = r.peek();
  // The pairs are held in document order so that a repeated field is seen.
  std::vector<std::pair<std::string, Value>> pairs;
  std::vector<Value> elements;
  std::optional<IntentKind> kind;
  Buffered content;
  if (c == '{') {
    if (auto s = r.begin_object(); !s) return std::unexpected(s.error());
    std::string key;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto v = r.value();
      if (!v) return std::unexpected(v.error());
      if (key == "kind") {
        // A doubled kind has to be caught here, because it is never put into pairs and read_kind
        // would not see it.
        if (kind) return std::unexpected(r.error_at(json::duplicate_field("kind"), r.offset()));
        auto k = kind_from_tag(*v);
        // An unknown kind ends the read at once, ahead of any error further on in the text.
        if (!k) return std::unexpected(r.error_at(k.error().message, r.offset()));
        kind = *k;
        continue;
      }
      // The key is copied because next_key reuses the same string on the next round.
      pairs.emplace_back(key, std::move(*v));
    }
    if (!kind) return std::unexpected(r.error_at(json::missing_field("kind"), r.offset()));
    // Views and pointers are taken only once the loop is done: growing the vector moves its pairs
    // and would leave earlier ones dangling.
    for (const auto& [k, v] : pairs) content.entries.emplace_back(k, &v);
  } else if (c == '[') {
    if (auto s = r.begin_array(); !s) return std::unexpected(s.error());
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto v = r.value();
      if (!v) return std::unexpected(v.error());
      // The first array entry is the kind; everything behind it is kept for the fields.
      if (!kind) {
        auto k = kind_from_tag(*v);
        if (!k) return std::unexpected(r.error_at(k.error().message, r.offset()));
        kind = *k;
        continue;
      }
      elements.push_back(std::move(*v));
    }
    if (!kind) return std::unexpected(r.error_at(json::missing_field("kind"), r.offset()));
    content.sequence = true;
    // Taken after the last push_back for the same reason as the pairs above.
    for (const auto& v : elements) content.elements.push_back(&v);
  } else {
    return std::unexpected(r.invalid_type_here("internally tagged enum Intent"));
  }
  auto intent = read_buffered(*kind, content);
  // Field errors carry the offset reached after the closing bracket, not that of the faulty
  // member.
  if (!intent) return std::unexpected(r.error_at(intent.error().message, r.offset()));
  // Asked last, so a field error is reported ahead of any error that finish() finds.
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return intent;
}

Value read_intent_fields(const Intent& intent) {
  // Builds the JSON object of an intent, with the kind first and then the fields in table order.
  // Unset fields appear as null instead of being left out, so a kind has the same set of keys each
  // time.
  return std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        json::Object o;
        o.emplace_back("kind", Value(kind_name(K::kind)));
        for_each_field(Fields<K>::list, [&](const auto& f, std::size_t) {
          o.emplace_back(std::string(f.name), write_field(k.*f.member));
        });
        return Value::object(std::move(o));
      },
      intent.body);
}

std::string to_json(const Intent& intent) { return json::write(read_intent_fields(intent)); }

// ---- accessors ------------------------------------------------------------------

std::optional<std::string> callsign_text(const Intent& intent) {
  auto slot = callsign_slot(intent);
  if (!slot) return std::nullopt;
  // The slot is a local copy, so its text can be moved out without touching the intent.
  return std::move(slot->value);
}

namespace {
// Covers the two kinds that carry a separate emergency flag; an unset flag counts as false and its
// confidence plays no part. Emergency and Urgency themselves give false here, so callers test for
// those kinds first.
bool emergency_declared(const Intent& intent) {
  if (const auto* lost = intent.get_if<ReportLost>()) return lost->emergency && lost->emergency->value;
  if (const auto* fuel = intent.get_if<Fuel>()) return fuel->emergency && fuel->emergency->value;
  return false;
}
}  // namespace

bool callsign_doubtful(const Intent& intent) {
  // An intent with no recognised kind is always doubtful. Urgent kinds never are, however low the
  // callsign's confidence.
  switch (intent.kind()) {
    case IntentKind::unrecognised: return true;
    case IntentKind::urgency:
    case IntentKind::report_lost:
    case IntentKind::emergency: return false;
    default: break;
  }
  if (intent.kind() == IntentKind::fuel && emergency_declared(intent)) return false;
  auto slot = callsign_slot(intent);
  // A missing callsign is not doubtful, and neither is a confidence of exactly 0.75.
  return slot && slot->confidence < 0.75F;
}

// ---- the model's answer -----------------------------------------------------------

namespace {
// Without the white space (Unicode's) around it.
std::string_view trim_space(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  std::size_t len = 1;
  while (begin < end && is_unicode_space(decode(s, begin, len))) begin += len;
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character. For "ok"
    // followed by C2 A0 it moves from A0 to C2, decodes U+00A0 and cuts both bytes.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) --start;
    if (!is_unicode_space(decode(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// An answer wrapped like a slot ({"value": {...}, "confidence": ...}) is
// lifted once: the inner members join the outer object, the outer ones winning.
std::string lift(std::string_view slice) {
  auto parsed = json::parse(slice);
  // Whatever can't be lifted is returned unchanged, which leaves it to from_json_text to report
  // what is wrong with it.
  if (!parsed || !parsed->is_object()) return std::string(slice);
  const Value* inner = parsed->find("value");
  if (inner == nullptr || !inner->is_object()) return std::string(slice);
  // A copy is edited because inner points into parsed, and erasing "value" there would destroy the
  // members still to be merged.
  Value merged = *parsed;
  merged.erase("value");
  for (const auto& [k, v] : inner->as_object()) {
    // For {"value": {"kind": "fuel", "confidence": 0.9}, "confidence": 0.2} the result keeps the
    // kind and the outer 0.2.
    if (merged.find(k) == nullptr) merged.set(k, v);
  }
  return json::write(merged);
}

bool exempt_from_doubt(const Intent& intent) {
  // These intents are kept whatever doubt the model states, so an emergency isn't turned into a
  // request to say again. Unrecognised is exempt because the doubt path would only produce it once
  // more.
  switch (intent.kind()) {
    case IntentKind::urgency:
    case IntentKind::emergency:
    case IntentKind::unrecognised: return true;
    default: return emergency_declared(intent);
  }
}
}  // namespace

// Fails only if no {...} span is found. An object that doesn't read as an intent and one marked as
// doubtful both give Unrecognised with the heard text; the second also keeps the kind as a guess.
std::expected<Intent, IntentParseError> parse_model_answer(std::string_view answer,
                                                           std::string_view heard) {
  // Runs from the first opening to the last closing brace, so words around the object are dropped.
  // A stray brace in those words widens the slice, which then usually fails to read and ends as
  // Unrecognised.
  const std::size_t open = answer.find('{');
  const std::size_t close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::unexpected(IntentParseError{});
  }
  const std::string text = lift(answer.substr(open, close - open + 1));
  auto intent = from_json_text(text);
  if (!intent) {
    const std::string error = intent.error().text();
    common::logging::info(log_target,
                          "the model's answer did not match any intent — treating it as unrecognised",
                          {{"error", error}, {"raw", text}});
    // No guess is given, since no kind could be established.
    return Intent(Unrecognised{std::string(heard), std::nullopt});
  }
  if (exempt_from_doubt(*intent)) return std::move(*intent);
  // Parsed a second time because from_json_text ignores the two top-level keys needed below.
  auto top = json::parse(text);
  if (!top || !top->is_object()) return std::move(*intent);
  const Value* flag = top->find("needs_clarification");
  // Only a real true counts; the text "true" or a missing key leaves the answer unflagged.
  const bool flagged = flag != nullptr && flag->is_bool() && flag->as_bool();
  // This is the confidence in the answer as a whole, separate from those inside the slots. A plain
  // 0.3 passes, 0.29 doesn't, and a missing value raises no doubt.
  const Value* conf = top->find("confidence");
  // Below the 32-bit 0.3: every double that rounds to a float under 0.3f.
  const bool unsure = conf != nullptr && conf->is_number() && conf->as_number().as_f64() < 0.29999999701976776;
  if (!flagged && !unsure) return std::move(*intent);
  const std::string_view kind = kind_name(*intent);
  common::logging::info(log_target, "the model is not sure what the pilot wants — say again, keeping its guess",
                        {{"kind", kind}, {"flagged", flagged}, {"unsure", unsure}});
  // Only the kind's name survives as the guess; the callsign and the other fields that were read
  // are dropped.
  return Intent(Unrecognised{std::string(heard), std::string(kind)});
}

std::expected<Intent, IntentParseError> parse_model_answer(std::string_view answer) {
  // Without a transcript, the trimmed answer itself is stored as the heard text if the result is
  // Unrecognised.
  return parse_model_answer(answer, trim_space(answer));
}

}  // namespace avrel::llm::intent
