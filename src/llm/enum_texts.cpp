/*
 * Renders intents, slots and read-back elements as one-line log records, and gives three enums the
 * fixed words they have in JSON. An intent is visited for its kind, record_of prints that kind's
 * fields by name, and text_of picks the form of each value, going back through log_text for slots
 * and elements. Strings and characters end in append_escaped, so quotes, backslashes and control
 * characters inside them cannot break the line or be mistaken for its punctuation.
 */
#include "avrel/llm/enum_texts.hpp"

#include <avrel/common/text.hpp>

#include <tuple>

#include <fmt/format.h>

#include "avrel/common/json/number_text.hpp"

namespace avrel::llm {
namespace {

// The control characters (C0, DEL, C1) are the ones shown by code point.
bool is_control(char32_t c) noexcept { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escaped(std::string& out, char32_t c, char quote) {
  switch (c) {
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
    return;
  }
  if (is_control(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    return;
  }
  avrel::common::text::append_utf8(out, c);
}

std::string text_of(const std::string& s) { return quoted_log_text(s); }
// This overload and the one for bool must stay beside the integral template: both types satisfy
// std::is_integral_v, so without them a character would print as its number and true as a number
// or a word by the formatter's choice. A non-template function wins over a template on an equal
// match.
std::string text_of(char32_t c) { return quoted_log_char(c); }
std::string text_of(bool b) { return b ? "true" : "false"; }
template <class I>
  requires std::is_integral_v<I>
std::string text_of(I i) {
  return fmt::format("{}", i);
}
template <class T>
std::string text_of(const Slot<T>& s) {
  return log_text(s);
}
template <class T>
std::string text_of(const std::optional<T>& o) {
  return o ? "Some(" + text_of(*o) + ")" : "None";
}
std::string text_of(const std::vector<ReadbackElement>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += log_text(list[i]);
  }
  out += ']';
  return out;
}

// Each kind's fields, in declaration order, for the record form.
template <class K>
std::string record_of(const K& k);

// Defines record_of for one kind. The field list is used twice: as text, from which add cuts one
// name at a time at the commas and strips the "k.", and as a tuple of references, which supplies
// the values. Both run in the same order, so name and value stay paired; an argument must
// therefore be a plain k.member without a comma of its own. RequestTaxi with empty slots gives
// "RequestTaxi { callsign: None, runway: None }".
#define AVREL_LOG_FIELDS(Kind, ...)                                  \
  template <>                                                        \
  std::string record_of<Kind>(const Kind& k) {                       \
    std::string out = #Kind " { ";                                   \
    const char* names = #__VA_ARGS__;                                \
    std::string_view rest(names);                                    \
    bool first = true;                                               \
    auto add = [&](const auto& member) {                             \
      auto comma = rest.find(',');                                   \
      std::string_view name = rest.substr(0, comma);                 \
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1); \
      name.remove_prefix(name.find("k.") + 2);                       \
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1); \
      if (!first) out += ", ";                                       \
      first = false;                                                 \
      out += name;                                                   \
      out += ": ";                                                   \
      out += text_of(member);                                        \
    };                                                               \
    std::apply([&](const auto&... m) { (add(m), ...); }, std::tie(__VA_ARGS__)); \
    out += " }";                                                     \
    return out;                                                      \
  }

// record_of is only declared in its general form, so an intent kind without a line here does not
// build. A field left out of its line does build and is merely absent from the log, so a new field
// has to be added by hand.
AVREL_LOG_FIELDS(InitialContact, k.callsign, k.atis_letter)
AVREL_LOG_FIELDS(RequestTaxi, k.callsign, k.runway)
AVREL_LOG_FIELDS(RequestTakeoff, k.callsign, k.runway)
AVREL_LOG_FIELDS(RequestLanding, k.callsign, k.runway)
AVREL_LOG_FIELDS(Readback, k.callsign, k.elements)
AVREL_LOG_FIELDS(ReportPosition, k.callsign, k.position)
AVREL_LOG_FIELDS(FrequencyChange, k.callsign, k.frequency_khz)
AVREL_LOG_FIELDS(RequestFrequency, k.callsign, k.airport, k.service)
AVREL_LOG_FIELDS(RequestStartup, k.callsign)
AVREL_LOG_FIELDS(RequestClearance, k.callsign, k.destination)
AVREL_LOG_FIELDS(RequestAtis, k.callsign)
AVREL_LOG_FIELDS(RequestTraffic, k.callsign)
AVREL_LOG_FIELDS(RadioCheck, k.callsign)
AVREL_LOG_FIELDS(RequestJoin, k.callsign, k.runway, k.leg)
AVREL_LOG_FIELDS(Acknowledge, k.callsign)
AVREL_LOG_FIELDS(ReportVacated, k.callsign)
AVREL_LOG_FIELDS(RequestInstructions, k.callsign)
AVREL_LOG_FIELDS(RequestProcedure, k.callsign)
AVREL_LOG_FIELDS(RequestTouchAndGo, k.callsign, k.stop)
AVREL_LOG_FIELDS(RequestLevelChange, k.callsign, k.altitude_ft)
AVREL_LOG_FIELDS(FlightPlan, k.callsign, k.action, k.rules, k.destination, k.alternate, k.departure_time, k.elapsed, k.endurance, k.persons)
AVREL_LOG_FIELDS(RequestPushback, k.callsign, k.power_back, k.with_startup)
AVREL_LOG_FIELDS(RequestDeicing, k.callsign, k.again)
AVREL_LOG_FIELDS(RequestRunwayCrossing, k.callsign, k.runway)
AVREL_LOG_FIELDS(ReportHoldingShort, k.callsign)
AVREL_LOG_FIELDS(GoAround, k.callsign, k.reason)
AVREL_LOG_FIELDS(ReportTraffic, k.callsign, k.in_sight)
AVREL_LOG_FIELDS(RequestZoneTransit, k.callsign, k.altitude_ft, k.entry, k.radial)
AVREL_LOG_FIELDS(ReportLeavingZone, k.callsign)
AVREL_LOG_FIELDS(RequestSpecialVfr, k.callsign)
AVREL_LOG_FIELDS(ReportLevel, k.callsign, k.altitude_ft)
AVREL_LOG_FIELDS(ReportManoeuvre, k.callsign, k.report)
AVREL_LOG_FIELDS(ReportOverFix, k.callsign, k.fix, k.altitude_ft, k.next_fix, k.estimate)
AVREL_LOG_FIELDS(RequestDeviation, k.callsign, k.direction, k.oclock, k.reason)
AVREL_LOG_FIELDS(RequestApproach, k.callsign, k.approach, k.runway)
AVREL_LOG_FIELDS(RequestWeather, k.callsign, k.what, k.airport, k.qnh_hpa)
AVREL_LOG_FIELDS(ReportHazard, k.callsign, k.hazard, k.severity)
AVREL_LOG_FIELDS(Urgency, k.callsign, k.nature)
AVREL_LOG_FIELDS(ReportLost, k.callsign, k.emergency, k.reoriented)
AVREL_LOG_FIELDS(Fuel, k.callsign, k.emergency, k.endurance_min)
AVREL_LOG_FIELDS(RequestPriority, k.callsign, k.reason)
AVREL_LOG_FIELDS(RequestActivityInfo, k.callsign, k.activity, k.area)
AVREL_LOG_FIELDS(RequestSquawk, k.callsign)
AVREL_LOG_FIELDS(Cancel, k.callsign, k.what)
AVREL_LOG_FIELDS(SayAgain, k.callsign)
AVREL_LOG_FIELDS(Emergency, k.callsign, k.nature)
AVREL_LOG_FIELDS(Unrecognised, k.heard, k.guess)

#undef AVREL_LOG_FIELDS

constexpr std::string_view element_variants[] = {"Runway", "Taxiway", "HoldShort", "Altitude", "Heading",
                                                 "FrequencyKhz", "Squawk", "QnhHpa", "AltimeterInhg"};

}  // namespace

// The loop has no increment of its own: next_code_point moves i past the bytes it has read. An
// empty text gives a pair of quotes.
std::string quoted_log_text(std::string_view text) {
  std::string out = "\"";
  // A byte that begins no well-formed sequence shows as U+FFFD, so the log line stays UTF-8.
  for (std::size_t i = 0; i < text.size();) append_escaped(out, avrel::common::text::next_code_point(text, i), '"');
  out += '"';
  return out;
}

std::string quoted_log_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, '\'');
  out += '\'';
  return out;
}

// The body is in this source file, so other files can use just the types instantiated below; a
// Slot of a new type needs its own line there or the program does not link.
template <class T>
std::string log_text(const Slot<T>& slot) {
  return "Slot { value: " + text_of(slot.value) + ", confidence: " + common::json::log_text(slot.confidence) +
         " }";
}
template std::string log_text<std::string>(const Slot<std::string>&);
template std::string log_text<char32_t>(const Slot<char32_t>&);
template std::string log_text<bool>(const Slot<bool>&);
template std::string log_text<std::uint8_t>(const Slot<std::uint8_t>&);
template std::string log_text<std::uint16_t>(const Slot<std::uint16_t>&);
template std::string log_text<std::uint32_t>(const Slot<std::uint32_t>&);
template std::string log_text<std::int32_t>(const Slot<std::int32_t>&);

std::string log_text(const ReadbackElement& element) {
  return std::visit(
      [&](const auto& e) {
        // The variant supplies the value and kind() the name, by position in element_variants.
        // Those names must therefore stay in the numeric order of the kinds, or an element would
        // be logged under another's name.
        return std::string(element_variants[static_cast<std::size_t>(element.kind())]) + "(" + text_of(e.value) + ")";
      },
      element.body);
}

std::string log_text(const Intent& intent) {
  return std::visit([](const auto& k) { return record_of(k); }, intent.body);
}

namespace {
// The numeric value of the enum is the index into these tables, so the words must follow the order
// of the enumerators, and a new enumerator needs its word at the matching place.
constexpr std::string_view ack_texts[] = {"spoken", "refused", "held", "cancelled"};
constexpr std::string_view speaker_texts[] = {"pilot", "atc", "instructor", "efb"};
constexpr std::string_view rank_texts[] = {"safety", "caution", "technique", "good"};
}  // namespace

std::string_view record_text(AckOutcome v) noexcept { return ack_texts[static_cast<std::size_t>(v)]; }
std::string_view record_text(LineSpeaker v) noexcept { return speaker_texts[static_cast<std::size_t>(v)]; }
std::string_view record_text(FindingRank v) noexcept { return rank_texts[static_cast<std::size_t>(v)]; }

void write_ack_status(common::json::Writer& w, std::string_view key, AckOutcome v) {
  w.key(key);
  w.string(record_text(v));
}
void write_transcript_speaker(common::json::Writer& w, std::string_view key, LineSpeaker v) {
  w.key(key);
  w.string(record_text(v));
}
void write_finding_kind(common::json::Writer& w, std::string_view key, FindingRank v) {
  w.key(key);
  w.string(record_text(v));
}

}  // namespace avrel::llm
