/*
 * Turns session snapshots and their nested records into JSON text and back, and shrinks a snapshot
 * that has grown too large. The text-level readers run a rule or a field table over the input and
 * return a value or an error; the text-level writers append to the caller's string. Records are
 * written by one shared walk over a field table, steered by small predicates that decide by
 * position which fields to leave out. Each enum name array serves both directions, so one edit
 * changes what is read and what is written. The two limit functions change the snapshot they are
 * given and count what they remove.
 */
#include "avrel/efb/session_snapshot.hpp"

#include <algorithm>
#include <array>

#include "session_support.hpp"

namespace avrel::efb::session {

namespace {

// The position in the array is the enumerator's numeric value: a name is found by casting the
// enumerator to an index, and a value is made by casting the index back. The order must follow the
// enum, as a name inserted in the middle would shift the meaning of those after it.
constexpr std::array<std::string_view, 3> status_names = {"in_progress", "completed", "aborted"};
constexpr std::array<std::string_view, 3> data_source_names = {"sim", "both", "efb"};

// Adds in 64 bits, where a 32-bit counter plus a number of events has room, and then clamps:
// 4294967290 + 10 gives 4294967295 instead of wrapping round to 4.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

json::Status U8::text(json::Reader& r, type& out) { return detail::narrow_text(r, "u8", out); }
json::Status U8::value(const json::Value& v, type& out) { return detail::narrow_value(v, "u8", out); }

std::string_view snapshot_status_name(SnapshotStatus s) noexcept { return status_names[static_cast<std::size_t>(s)]; }
json::Result<SnapshotStatus> snapshot_status_from_name(std::string_view name) {
  return detail::enum_from<SnapshotStatus>(status_names, name);
}
std::string_view data_source_name(DataSource d) noexcept { return data_source_names[static_cast<std::size_t>(d)]; }
json::Result<DataSource> data_source_from_name(std::string_view name) {
  return detail::enum_from<DataSource>(data_source_names, name);
}

json::Status SnapshotStatusRule::text(json::Reader& r, type& out) {
  return detail::enum_text(r, "enum SnapshotStatus", detail::picker(status_names, out));
}
json::Status SnapshotStatusRule::value(const json::Value& v, type& out) {
  return detail::enum_value(v, "enum SnapshotStatus", detail::picker(status_names, out));
}
json::Status DataSourceRule::text(json::Reader& r, type& out) {
  return detail::enum_text(r, "enum DataSource", detail::picker(data_source_names, out));
}
json::Status DataSourceRule::value(const json::Value& v, type& out) {
  return detail::enum_value(v, "enum DataSource", detail::picker(data_source_names, out));
}

// ---------------------------------------------------------------------------
// SlotValue

json::Result<SlotValue> read_slot_value(const json::Value& v) {
  // Integers in the int64 range and strings are taken. A number in f64 form, or an unsigned one
  // above INT64_MAX, falls through to the shared failure at the end: 9223372036854775807 is
  // accepted, 9223372036854775808 is not.
  if (v.is_number()) {
    const auto& n = v.as_number();
    if (n.form == json::Number::Form::i64) return SlotValue{n.i};
    if (n.form == json::Number::Form::u64 && n.u <= static_cast<std::uint64_t>(INT64_MAX)) {
      return SlotValue{static_cast<std::int64_t>(n.u)};
    }
  } else if (v.is_string()) {
    return SlotValue{v.as_string()};
  }
  return json::fail(std::string(slot_value_mismatch));
}

namespace {
void write_slot(json::Writer& w, const SlotValue& s) {
  if (const auto* i = std::get_if<std::int64_t>(&s)) {
    w.i64(*i);
  } else {
    w.string(std::get<std::string>(s));
  }
}
}  // namespace

void write_slot_value(const SlotValue& s, std::string& out) {
  detail::append(out, [&](json::Writer& w) { write_slot(w, s); });
}

json::Status SlotMap::text(json::Reader& r, type& out) {
  return json::read_map(r, out, [](json::Reader& rr, SlotValue& slot) -> json::Status {
    // The untagged value is buffered whole so that both forms can be tried.
    auto v = rr.value();
    if (!v) return std::unexpected(v.error());
    auto got = read_slot_value(*v);
    // read_slot_value sees just the tree and knows no position, so its message is raised again
    // here with the reader's offset, taken after the value has been read.
    if (!got) return std::unexpected(rr.error_at(got.error().message, rr.offset()));
    slot = std::move(*got);
    return {};
  });
}
json::Status SlotMap::value(const json::Value& v, type& out) {
  return json::read_map_value(v, out, [](const json::Value& entry, SlotValue& slot) -> json::Status {
    auto got = read_slot_value(entry);
    if (!got) return std::unexpected(got.error());
    slot = std::move(*got);
    return {};
  });
}
void SlotMap::write(json::Writer& w, const type& v) {
  w.begin_object();
  for (const auto& [key, slot] : v) {
    w.key(key);
    write_slot(w, slot);
  }
  w.end_object();
}

// ---------------------------------------------------------------------------
// Writers and readers

namespace {
// Serves the records whose fields are all written. The second parameter is generic, so the caller
// picks the record type, as in never<Debrief>.
bool never(std::size_t, const auto&) { return false; }
// The index is the field's position in aircraft_ident_table. Position 0 tests registration and any
// other tests icao_type, so a further field in the table would need its own case here, or it would
// disappear whenever icao_type is unset.
bool aircraft_omits(std::size_t i, const AircraftIdent& a) { return i == 0 ? !a.registration : !a.icao_type; }
// The case numbers are positions in snapshot_table. Inserting or moving a field there means
// renumbering here, since a stale number would tie one field's presence to another field's value.
// Positions without a case are written even when they are empty or zero.
bool snapshot_omits(std::size_t i, const SessionSnapshot& s) {
  switch (i) {
    case 4: return !s.plugin_version;
    case 5: return !s.protocol_version;
    case 6: return !s.simulator;
    case 7: return !s.language;
    case 8: return !s.region;
    case 9: return !s.data_source;
    case 10: return !s.aircraft;
    case 17: return s.ai_usage.empty();
    case 18: return !s.debrief;
    default: return false;
  }
}
}  // namespace

void write_aircraft_ident(json::Writer& w, const AircraftIdent& a) {
  detail::write_omitting(w, aircraft_ident_table, a, aircraft_omits);
}
void write_debrief(json::Writer& w, const Debrief& d) {
  detail::write_omitting(w, debrief_table, d, never<Debrief>);
}
void write_debrief_finding(json::Writer& w, const DebriefFinding& f) {
  detail::write_omitting(w, debrief_finding_table, f, never<DebriefFinding>);
}

json::Result<SessionSnapshot> read_snapshot(std::string_view text) {
  return rules::object_from_text(text, snapshot_table);
}
void write_snapshot(const SessionSnapshot& s, std::string& out) {
  detail::append(out, [&](json::Writer& w) { detail::write_omitting(w, snapshot_table, s, snapshot_omits); });
}
json::Result<AircraftIdent> read_aircraft_ident(std::string_view text) {
  return rules::object_from_text(text, aircraft_ident_table);
}
void write_aircraft_ident(const AircraftIdent& a, std::string& out) {
  detail::append(out, [&](json::Writer& w) { write_aircraft_ident(w, a); });
}
json::Result<Debrief> read_debrief(std::string_view text) { return rules::object_from_text(text, debrief_table); }
void write_debrief(const Debrief& d, std::string& out) {
  detail::append(out, [&](json::Writer& w) { write_debrief(w, d); });
}
json::Result<DebriefFinding> read_debrief_finding(std::string_view text) {
  return rules::object_from_text(text, debrief_finding_table);
}
void write_debrief_finding(const DebriefFinding& f, std::string& out) {
  detail::append(out, [&](json::Writer& w) { write_debrief_finding(w, f); });
}
json::Result<std::vector<DebriefFinding>> read_finding_list(std::string_view text) {
  using List = ObjList<debrief_finding_table, write_debrief_finding_fn>;
  return detail::read_whole<std::vector<DebriefFinding>>(text, List::text);
}
json::Result<SnapshotStatus> read_snapshot_status(std::string_view text) {
  return detail::read_whole<SnapshotStatus>(text, SnapshotStatusRule::text);
}
void write_snapshot_status(SnapshotStatus s, std::string& out) {
  detail::append(out, [&](json::Writer& w) { w.string(snapshot_status_name(s)); });
}
json::Result<DataSource> read_data_source(std::string_view text) {
  return detail::read_whole<DataSource>(text, DataSourceRule::text);
}
void write_data_source(DataSource d, std::string& out) {
  detail::append(out, [&](json::Writer& w) { w.string(data_source_name(d)); });
}

// ---------------------------------------------------------------------------
// Limits

void keep_newest_events(SessionSnapshot& s, std::size_t limit) {
  // Returning here also keeps the subtraction below from wrapping. Past this point entries go from
  // the front, so the list must run from oldest to newest: with 120 events and a limit of 100, the
  // first 20 are erased and events_dropped grows by 20.
  if (s.events.size() <= limit) return;
  const std::size_t drop = s.events.size() - limit;
  s.events.erase(s.events.begin(), s.events.begin() + static_cast<std::ptrdiff_t>(drop));
  s.events_dropped = saturating_add(s.events_dropped, drop);
}

// Encodes the snapshot and, while the text is longer than limit bytes, cuts about a tenth of the
// events from the front and encodes again. 25 events become 22 and then 19, as both passes drop 3.
// Cutting a share instead of single events keeps the number of full encodings low. The cuts stay
// in the caller's snapshot, which therefore matches the returned text.
std::string encode_capped(SessionSnapshot& s, std::size_t limit) {
  std::string text;
  write_snapshot(s, text);
  // Once the events are used up the loop ends whatever the size, so the result can still be longer
  // than the limit and callers must allow for that.
  while (text.size() > limit && !s.events.empty()) {
    const std::size_t n = s.events.size();
    const std::size_t drop = (n + 9) / 10;  // ceil(n / 10), at least one
    s.events.erase(s.events.begin(), s.events.begin() + static_cast<std::ptrdiff_t>(drop));
    s.events_dropped = saturating_add(s.events_dropped, drop);
    // write_snapshot appends, so without this the new encoding would follow the old one in the
    // same string.
    text.clear();
    write_snapshot(s, text);
  }
  return text;
}

}  // namespace avrel::efb::session
