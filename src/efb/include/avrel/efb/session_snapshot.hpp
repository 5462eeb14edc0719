/*
 * Defines the session snapshot with its nested records, and the rules and tables that turn it into
 * JSON and back. Reading starts from a queue file's text and goes through snapshot_table, whose
 * nested rules pair a table for reading with a writer function for output. The function pointers
 * and inner tables have to be declared before the tables that name them. Two functions at the end
 * shorten a snapshot by dropping old events, and both keep count of the loss in the snapshot
 * itself.
 */
#pragma once
// The summary of one flight session that the core hands to the Orvane EFB
// and keeps in its session queue: `SessionSnapshot` and the small records
// only it uses. Read only from JSON text (the queue files); written compact,
// some members left out when absent.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/efb/session_stats.hpp"
#include "avrel/efb/strict_rules.hpp"

namespace avrel::efb::session {

// ---------------------------------------------------------------------------
// Rules for records nested in a snapshot: objects only, written by the
// record's own writer.

template <const auto& Table, auto Write>
using Obj = rules::Object<Table, Write>;
// For a member that may be none, as `aircraft` and `debrief` are. Table is bound by reference, so
// it has to be an object with static storage; being `inline`, the tables are one object across the
// program, and the rule is the same type wherever the header is included.
template <const auto& Table, auto Write>
using OptObj = rules::OptObject<Table, Write>;
// Elements follow the same rule as Obj, so a list such as `findings` accepts objects alone, not
// the positional lists some other records allow.
template <const auto& Table, auto Write>
using ObjList = rules::ListOf<rules::Object<Table, Write>>;

// A JSON integer 0 to 255.
struct U8 {
  using type = std::uint8_t;
  // A number outside the range is an error and is not wrapped: 256 must not come out as 0.
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = 0; }
  // The value widens to 64 bits on the way, so it is written as a number and not as a character.
  static void write(json::Writer& w, const type& v) { w.u64(v); }
};
// A list of JSON strings only.
using StrictTextList = rules::StrictTextList;

// ---------------------------------------------------------------------------
// Enums

enum class SnapshotStatus : std::uint8_t { in_progress, completed, aborted };
// The JSON carries names, not these numbers, so reordering does not change the files. The first
// enumerator is what a value-initialised variable holds.
enum class DataSource : std::uint8_t { sim, both, efb };

std::string_view snapshot_status_name(SnapshotStatus s) noexcept;
// Can fail, unlike the opposite direction: a text need not be one of the three names.
json::Result<SnapshotStatus> snapshot_status_from_name(std::string_view name);
std::string_view data_source_name(DataSource d) noexcept;
json::Result<DataSource> data_source_from_name(std::string_view name);

struct SnapshotStatusRule {
  using type = SnapshotStatus;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  // Matches the default of the snapshot's own `status` member; keep the two the same.
  static void absent(type& out) { out = SnapshotStatus::in_progress; }
  static void write(json::Writer& w, const type& v) { w.string(snapshot_status_name(v)); }
};
struct DataSourceRule {
  using type = DataSource;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  // This rule's type has no empty state, so it has to settle on some source. The snapshot's member
  // is an optional and goes through OptDataSource, where a missing source can stay none.
  static void absent(type& out) { out = DataSource::sim; }
  static void write(json::Writer& w, const type& v) { w.string(data_source_name(v)); }
};
using OptDataSource = json::Optional<DataSourceRule>;

// ---------------------------------------------------------------------------
// SlotValue: a signed 64-bit whole number or a text, untagged.

using SlotValue = std::variant<std::int64_t, std::string>;
// The message for a slot that is neither a whole number nor a text, for instance `true`.
inline constexpr std::string_view slot_value_mismatch = "data did not match any variant of untagged enum SlotValue";

// The JSON kind alone chooses the alternative: 7 becomes an integer and "7" a text, and the two
// are not equal afterwards. Ask which alternative is held before std::get, which throws for the
// wrong one.
json::Result<SlotValue> read_slot_value(const json::Value& v);
void write_slot_value(const SlotValue& s, std::string& out);

// A JSON object of slots; the later of a repeated name wins.
struct SlotMap {
  using type = std::map<std::string, SlotValue>;
  // The result is an ordered map, so the names come out sorted by bytes and the order in the text
  // is lost: {"b":1,"a":2} is walked as a, then b.
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v);
};

// ---------------------------------------------------------------------------
// Records

struct AircraftIdent {
  // Both members may be none, and so may the whole record in the snapshot.
  std::optional<std::string> registration;
  std::optional<std::string> icao_type;
  bool operator==(const AircraftIdent&) const = default;
};
inline constexpr auto aircraft_ident_table = json::record<AircraftIdent>(
    "struct AircraftIdent", json::field<&AircraftIdent::registration, json::OptText>("registration"),
    json::field<&AircraftIdent::icao_type, json::OptText>("icaoType"));

struct DebriefFinding {
  std::string id;
  // Held as text, not as an enum. The ranks the summary keeps are "safety", "caution", "technique"
  // and "good"; is_valid_finding tests for them, and this type by itself does not.
  std::string rank;
  std::map<std::string, SlotValue> slots;
  bool operator==(const DebriefFinding&) const = default;
};
// All three keys are required, `slots` included, so a finding without slots is to carry an empty
// object.
inline constexpr auto debrief_finding_table = json::record<DebriefFinding>(
    "struct DebriefFinding", json::required_field<&DebriefFinding::id, json::PlainText>("id"),
    json::required_field<&DebriefFinding::rank, json::PlainText>("rank"),
    json::required_field<&DebriefFinding::slots, SlotMap>("slots"));

void write_debrief_finding(json::Writer& w, const DebriefFinding& f);
// Giving the pointer its full type picks one overload. The name also has a version that writes to
// a string, and an `auto` template parameter cannot choose from an overloaded name, so the rules
// take this constant instead.
inline constexpr void (*write_debrief_finding_fn)(json::Writer&, const DebriefFinding&) = &write_debrief_finding;

struct Debrief {
  std::uint32_t airborne_minutes = 0;
  std::uint32_t takeoffs = 0;
  std::uint32_t landings = 0;
  std::vector<DebriefFinding> findings;
  bool operator==(const Debrief&) const = default;
};
// Names both debrief_finding_table and write_debrief_finding_fn, which is why the finding's parts
// stand above the debrief's.
inline constexpr auto debrief_table = json::record<Debrief>(
    "struct Debrief", json::required_field<&Debrief::airborne_minutes, U32>("airborneMinutes"),
    json::required_field<&Debrief::takeoffs, U32>("takeoffs"),
    json::required_field<&Debrief::landings, U32>("landings"),
    json::required_field<&Debrief::findings, ObjList<debrief_finding_table, write_debrief_finding_fn>>("findings"));

void write_aircraft_ident(json::Writer& w, const AircraftIdent& a);
// Writes into a writer that may be in the middle of a larger document; the overload taking a
// string is for a debrief on its own.
void write_debrief(json::Writer& w, const Debrief& d);
inline constexpr void (*write_aircraft_ident_fn)(json::Writer&, const AircraftIdent&) = &write_aircraft_ident;
inline constexpr void (*write_debrief_fn)(json::Writer&, const Debrief&) = &write_debrief;
inline constexpr void (*write_stats_fn)(json::Writer&, const Stats&) = &write_stats;
inline constexpr void (*write_event_fn)(json::Writer&, const Event&) = &write_event;
inline constexpr void (*write_ai_usage_fn)(json::Writer&, const AiUsage&) = &write_ai_usage;

struct SessionSnapshot {
  std::uint8_t schema = 1;
  SnapshotStatus status = SnapshotStatus::in_progress;
  std::string started_at;
  std::optional<std::string> ended_at;
  std::optional<std::string> plugin_version;
  std::optional<std::string> protocol_version;
  std::optional<std::string> simulator;
  std::optional<std::string> language;
  std::optional<std::string> region;
  std::optional<DataSource> data_source;
  std::optional<AircraftIdent> aircraft;
  std::optional<std::string> departure;
  std::optional<std::string> arrival;
  std::vector<std::string> aerodromes_visited;
  Stats stats;
  // Oldest first: shortening removes from the old end. Once no events are left encode_capped
  // stops, so its text can still exceed the limit if the other members are large.
  std::vector<Event> events;
  // Adds up over both ways of shortening. With 230 events, keep_newest_events at its limit of 200
  // drops 30 and counts 30; if encode_capped then removes a tenth, 20 more go and the count is 50.
  std::uint32_t events_dropped = 0;
  std::vector<AiUsage> ai_usage;
  std::optional<Debrief> debrief;
  // Never in the JSON: the upload path's last segment and the queue file's name.
  std::string session_id;
  // Includes session_id, which the JSON lacks. A snapshot read back from its own text therefore
  // differs from the original until the id has been set again.
  bool operator==(const SessionSnapshot&) const = default;
};

// `aiUsage` is the one list here that is not required, so a text without it is still accepted,
// unlike one without `events` or `aerodromesVisited`.
inline constexpr auto snapshot_table = json::record<SessionSnapshot>(
    "struct SessionSnapshot", json::required_field<&SessionSnapshot::schema, U8>("schema"),
    json::required_field<&SessionSnapshot::status, SnapshotStatusRule>("status"),
    json::required_field<&SessionSnapshot::started_at, json::PlainText>("startedAt"),
    json::field<&SessionSnapshot::ended_at, json::OptText>("endedAt"),
    json::field<&SessionSnapshot::plugin_version, json::OptText>("pluginVersion"),
    json::field<&SessionSnapshot::protocol_version, json::OptText>("protocolVersion"),
    json::field<&SessionSnapshot::simulator, json::OptText>("simulator"),
    json::field<&SessionSnapshot::language, json::OptText>("language"),
    json::field<&SessionSnapshot::region, json::OptText>("region"),
    json::field<&SessionSnapshot::data_source, OptDataSource>("dataSource"),
    json::field<&SessionSnapshot::aircraft, OptObj<aircraft_ident_table, write_aircraft_ident_fn>>("aircraft"),
    json::field<&SessionSnapshot::departure, json::OptText>("departure"),
    json::field<&SessionSnapshot::arrival, json::OptText>("arrival"),
    json::required_field<&SessionSnapshot::aerodromes_visited, StrictTextList>("aerodromesVisited"),
    json::required_field<&SessionSnapshot::stats, Obj<stats_table, write_stats_fn>>("stats"),
    json::required_field<&SessionSnapshot::events, ObjList<event_table, write_event_fn>>("events"),
    json::required_field<&SessionSnapshot::events_dropped, U32>("eventsDropped"),
    json::field<&SessionSnapshot::ai_usage, ObjList<ai_usage_table, write_ai_usage_fn>>("aiUsage"),
    json::field<&SessionSnapshot::debrief, OptObj<debrief_table, write_debrief_fn>>("debrief"));

// The text holds no session id, so session_id is empty in the result and the caller has to supply
// it, for example from the queue file's name.
json::Result<SessionSnapshot> read_snapshot(std::string_view text);
// Takes the snapshot as const and so cannot shorten it; holding the text to a size is the work of
// encode_capped, which changes the snapshot it is given.
void write_snapshot(const SessionSnapshot& s, std::string& out);
json::Result<AircraftIdent> read_aircraft_ident(std::string_view text);
void write_aircraft_ident(const AircraftIdent& a, std::string& out);
json::Result<Debrief> read_debrief(std::string_view text);
void write_debrief(const Debrief& d, std::string& out);
json::Result<DebriefFinding> read_debrief_finding(std::string_view text);
void write_debrief_finding(const DebriefFinding& f, std::string& out);
// Reads a bare list of findings, without the debrief around it.
json::Result<std::vector<DebriefFinding>> read_finding_list(std::string_view text);
json::Result<SnapshotStatus> read_snapshot_status(std::string_view text);
void write_snapshot_status(SnapshotStatus s, std::string& out);
json::Result<DataSource> read_data_source(std::string_view text);
void write_data_source(DataSource d, std::string& out);

// The snapshot's JSON text, held to `limit` bytes while events remain: the
// oldest tenth of the events (at least one) goes, and is counted in
// `eventsDropped`, until the text fits. Works on the given snapshot.
std::string encode_capped(SessionSnapshot& s, std::size_t limit = 200000);
// Keeps the newest `limit` events, counting the others as dropped.
void keep_newest_events(SessionSnapshot& s, std::size_t limit = 200);

}  // namespace avrel::efb::session
