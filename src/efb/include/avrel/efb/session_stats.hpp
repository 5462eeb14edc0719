#pragma once
// The counts, history and AI use of one flight session as the Orvane EFB
// keeps them inside a session snapshot: `Stats`, `Event` with its
// `EventKind`, and `AiUsage`. Each is described once as a table; these
// records are read only from JSON text and must be JSON objects there.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"

namespace avrel::efb::session {

namespace json = avrel::common::json;

// ---------------------------------------------------------------------------
// Field rules shared by the session records.

// A JSON integer 0 to 4294967295 (no fraction, no exponent); null fails.
struct U32 {
  using type = std::uint32_t;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = 0; }
  static void write(json::Writer& w, const type& v) { w.u64(v); }
};
// A JSON integer 0 to 18446744073709551615; null fails.
struct U64 {
  using type = std::uint64_t;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = 0; }
  static void write(json::Writer& w, const type& v) { w.u64(v); }
};
// As U32, null or missing meaning absent; absent is written as null.
using OptU32 = json::Optional<U32>;
// A JSON object of 32-bit counts; a repeated key keeps its later value.
// Written with its keys in ascending byte order.
struct CountMap {
  using type = std::map<std::string, std::uint32_t>;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v);
};
// Seconds as any JSON number, held as whole milliseconds: positive numbers
// round half away from zero and saturate, zero and below give 0.
struct AudioMs {
  using type = std::uint64_t;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = 0; }
  static void write(json::Writer& w, const type& v);
};

// Milliseconds for a number of seconds, as AudioMs reads it.
std::uint64_t audio_ms_from_seconds(double seconds) noexcept;

// ---------------------------------------------------------------------------
// Stats

struct Stats {
  std::uint32_t transmissions = 0;
  std::uint32_t fast_path = 0;
  std::uint32_t model_calls = 0;
  std::uint32_t say_again = 0;
  std::uint32_t readbacks_correct = 0;
  std::uint32_t readbacks_incorrect = 0;
  std::uint32_t position_corrections = 0;
  std::uint32_t unprompted = 0;
  std::uint32_t emergencies = 0;
  std::uint32_t instructor_questions = 0;
  std::optional<std::uint32_t> mean_response_ms;
  std::optional<std::uint32_t> p95_response_ms;
  std::uint32_t retries = 0;
  std::uint32_t standbys = 0;
  std::uint32_t callbacks = 0;
  std::map<std::string, std::uint32_t> by_station;
  std::map<std::string, std::uint32_t> by_intent;
  bool operator==(const Stats&) const = default;
};

inline constexpr auto stats_table = json::record<Stats>(
    "struct Stats",
    json::required_field<&Stats::transmissions, U32>("transmissions"),
    json::required_field<&Stats::fast_path, U32>("fastPath"),
    json::required_field<&Stats::model_calls, U32>("modelCalls"),
    json::required_field<&Stats::say_again, U32>("sayAgain"),
    json::required_field<&Stats::readbacks_correct, U32>("readbacksCorrect"),
    json::required_field<&Stats::readbacks_incorrect, U32>("readbacksIncorrect"),
    json::required_field<&Stats::position_corrections, U32>("positionCorrections"),
    json::required_field<&Stats::unprompted, U32>("unprompted"),
    json::required_field<&Stats::emergencies, U32>("emergencies"),
    json::required_field<&Stats::instructor_questions, U32>("instructorQuestions"),
    json::field<&Stats::mean_response_ms, OptU32>("meanResponseMs"),
    json::field<&Stats::p95_response_ms, OptU32>("p95ResponseMs"),
    json::field<&Stats::retries, U32>("retries"),
    json::field<&Stats::standbys, U32>("standbys"),
    json::field<&Stats::callbacks, U32>("callbacks"),
    json::required_field<&Stats::by_station, CountMap>("byStation"),
    json::required_field<&Stats::by_intent, CountMap>("byIntent"));

// ---------------------------------------------------------------------------
// Event

enum class EventKind : std::uint8_t { turn, unprompted, silence, error, instructor };

std::string_view event_kind_name(EventKind k) noexcept;
// The kind whose text `name` is, byte for byte; otherwise the failure naming
// the five texts.
json::Result<EventKind> event_kind_from_name(std::string_view name);

// A JSON string holding one of the texts, or an object whose single member
// is a text with the value null.
struct EventKindRule {
  using type = EventKind;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = EventKind::turn; }
  static void write(json::Writer& w, const type& v) { w.string(event_kind_name(v)); }
};

struct Event {
  std::string at;
  EventKind kind = EventKind::turn;
  std::optional<std::string> station;
  std::optional<std::string> intent;
  std::optional<std::string> template_;
  std::optional<std::string> heard;
  std::optional<std::string> said;
  bool operator==(const Event&) const = default;
};

inline constexpr auto event_table = json::record<Event>(
    "struct Event",
    json::required_field<&Event::at, json::PlainText>("at"),
    json::required_field<&Event::kind, EventKindRule>("kind"),
    json::field<&Event::station, json::OptText>("station"),
    json::field<&Event::intent, json::OptText>("intent"),
    json::field<&Event::template_, json::OptText>("template"),
    json::field<&Event::heard, json::OptText>("heard"),
    json::field<&Event::said, json::OptText>("said"));

// ---------------------------------------------------------------------------
// AiUsage

struct AiUsage {
  std::string provider;
  std::string model;
  std::string kind;
  std::uint64_t requests = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cached_input_tokens = 0;
  std::uint64_t audio_ms = 0;
  std::uint64_t characters = 0;
  bool operator==(const AiUsage&) const = default;
};

inline constexpr auto ai_usage_table = json::record<AiUsage>(
    "struct AiUsage",
    json::required_field<&AiUsage::provider, json::PlainText>("provider"),
    json::required_field<&AiUsage::model, json::PlainText>("model"),
    json::required_field<&AiUsage::kind, json::PlainText>("kind"),
    json::required_field<&AiUsage::requests, U64>("requests"),
    json::required_field<&AiUsage::input_tokens, U64>("inputTokens"),
    json::required_field<&AiUsage::output_tokens, U64>("outputTokens"),
    json::field<&AiUsage::cached_input_tokens, U64>("cachedInputTokens"),
    json::field<&AiUsage::audio_ms, AudioMs>("audioSeconds"),
    json::field<&AiUsage::characters, U64>("characters"));

// ---------------------------------------------------------------------------
// Readers (whole text, white space around the value only) and writers
// (compact, appended to `out`).

json::Result<Stats> read_stats(std::string_view text);
void write_stats(const Stats& s, std::string& out);
json::Result<Event> read_event(std::string_view text);
void write_event(const Event& e, std::string& out);
json::Result<std::vector<Event>> read_event_list(std::string_view text);
json::Result<EventKind> read_event_kind(std::string_view text);
void write_event_kind(EventKind k, std::string& out);
json::Result<AiUsage> read_ai_usage(std::string_view text);
void write_ai_usage(const AiUsage& u, std::string& out);
json::Result<std::vector<AiUsage>> read_ai_usage_list(std::string_view text);

// The same on a reader standing before the value, for enclosing records.
json::Status read_stats(json::Reader& r, Stats& out);
json::Status read_event(json::Reader& r, Event& out);
json::Status read_ai_usage(json::Reader& r, AiUsage& out);
void write_stats(json::Writer& w, const Stats& s);
void write_event(json::Writer& w, const Event& e);
void write_ai_usage(json::Writer& w, const AiUsage& u);

// ---------------------------------------------------------------------------
// What a snapshot builder puts into these records.

// Mean (halves upward) and nearest-rank 95th percentile of response times,
// both absent for no times. `times` is sorted in place.
struct ResponseTimes {
  std::optional<std::uint32_t> mean_ms;
  std::optional<std::uint32_t> p95_ms;
};
ResponseTimes response_times(std::vector<std::uint32_t>& times);

// The key a station text is counted under; empty when it gives none.
std::string station_key(std::string_view station);
// The key an intent text is counted under; empty when it gives none.
std::string intent_key(std::string_view intent);
// Keeps the `limit` entries with the highest counts; among equal counts the
// keys first in byte order.
void keep_top(std::map<std::string, std::uint32_t>& counts, std::size_t limit);
// Adds one, stopping at 4294967295.
constexpr void count_one(std::uint32_t& c) noexcept {
  if (c != UINT32_MAX) ++c;
}

}  // namespace avrel::efb::session
