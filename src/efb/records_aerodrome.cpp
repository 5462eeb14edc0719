/*
 * Converts aerodrome records to and from JSON, with one field table per type behind reading,
 * writing and key lookup. Two rules are more forgiving than the tables: TmaList for the list of
 * TMA frequencies and LenientFuel for fuel data. Each has a text step that parses a value from the
 * reader and hands it to its value step, which turns unsuitable data into an empty result. Thus
 * one odd field does not cost the whole aerodrome.
 */
#include "avrel/efb/records_aerodrome.hpp"

#include "records_support.hpp"

namespace avrel::efb {

// ---------------------------------------------------------------------------
// The lenient rules: the value is read whole first, so only malformed JSON
// fails; its kind never does.

json::Status TmaList::value(const json::Value& v, type& out) {
  // Cleared first, so that an early return cannot leave an older value in out.
  out.reset();
  if (!v.is_array()) return {};
  // An empty array gives a present but empty list, while a value that is not an array gives no
  // list. write keeps the difference, as [] and null.
  out.emplace();
  for (const auto& e : v.as_array()) {
    // Unusable entries are dropped one by one and the rest keep their order, so the list can be
    // shorter than the array.
    if (auto t = tma_frequency_or_skip(e)) out->push_back(std::move(*t));
  }
  return {};
}
// The whole value is consumed before it is judged, so the reader stands after it even when the
// content is then ignored.
json::Status TmaList::text(json::Reader& r, type& out) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return value(*v, out);
}
void TmaList::write(json::Writer& w, const type& v) {
  if (!v) {
    w.null();
    return;
  }
  w.begin_array();
  for (const auto& t : *v) write_tma_frequency(w, t);
  w.end_array();
}

json::Status LenientFuel::value(const json::Value& v, type& out) {
  out.reset();
  // Null, text, numbers and arrays all mean that no fuel data is given, and none of them is an
  // error.
  if (!v.is_object()) return {};
  // An object that does not fit the table also leaves out empty; the error from the record is
  // dropped on purpose.
  if (auto f = airfield_fuel_from_value(v)) out = std::move(*f);
  return {};
}
json::Status LenientFuel::text(json::Reader& r, type& out) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return value(*v, out);
}
void LenientFuel::write(json::Writer& w, const type& v) {
  // Absent fuel data is written as null, which value reads back as absent.
  if (v) {
    write_fuel(w, *v);
  } else {
    w.null();
  }
}

// Wraps the same rule for callers outside a field table, so a fuel value read alone is treated
// exactly like one inside an aerodrome.
json::Result<std::optional<AirfieldFuel>> opt_fuel_from_json(json::Reader& r) {
  std::optional<AirfieldFuel> out;
  if (auto s = LenientFuel::text(r, out); !s) return std::unexpected(s.error());
  return out;
}
// The counterpart for the frequency list; an error here comes from the reader, not from the kind
// of value found.
json::Result<std::optional<std::vector<TmaFrequency>>> tma_list_from_json(json::Reader& r) {
  std::optional<std::vector<TmaFrequency>> out;
  if (auto s = TmaList::text(r, out); !s) return std::unexpected(s.error());
  return out;
}

json::Result<AirfieldFuel> airfield_fuel_from_value(const json::Value& v) {
  return json::record_from_value(v, airfield_fuel_table);
}

// Always returns an entry, unlike tma_frequency_or_skip, which lets the caller leave a bad one
// out.
TmaFrequency tma_frequency_from_value(const json::Value& object) {
  // Every field is text or empty and there is no alias, so an object of the
  // tree always reads; anything else gives the empty entry.
  auto t = json::record_from_value(object, tma_frequency_table);
  return t ? std::move(*t) : TmaFrequency{};
}

std::optional<TmaFrequency> tma_frequency_or_skip(const json::Value& v) {
  // Arrays are let through to the table as well as objects, and record_from_value decides whether
  // they fit. Plain values such as text or null are skipped without trying.
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  auto t = json::record_from_value(v, tma_frequency_table);
  if (!t) return std::nullopt;
  return std::move(*t);
}

// ---------------------------------------------------------------------------

json::Result<Aerodrome> read_aerodrome(json::Reader& r) { return detail::read_one(r, aerodrome_table); }
json::Result<Frequencies> read_frequencies(json::Reader& r) { return detail::read_one(r, frequencies_table); }
json::Result<Contacts> read_contacts(json::Reader& r) { return detail::read_one(r, contacts_table); }
json::Result<Runway> read_runway(json::Reader& r) { return detail::read_one(r, runway_table); }
json::Result<RunwayEnd> read_runway_end(json::Reader& r) { return detail::read_one(r, runway_end_table); }
json::Result<Taxiway> read_taxiway(json::Reader& r) { return detail::read_one(r, taxiway_table); }
json::Result<Navaid> read_navaid(json::Reader& r) { return detail::read_one(r, navaid_table); }
json::Result<Aerodrome> aerodrome_from_value(const json::Value& v) {
  return json::record_from_value(v, aerodrome_table);
}

// This lookup and its siblings below use the table that also drives reading and writing, so an
// index always refers to the current field order. Reordering a table changes the indices, so they
// should not be stored.
std::optional<std::size_t> aerodrome_field_index(std::string_view key) noexcept {
  return detail::index_of(aerodrome_table, key);
}
std::optional<std::size_t> frequencies_field_index(std::string_view key) noexcept {
  return detail::index_of(frequencies_table, key);
}
std::optional<std::size_t> runway_field_index(std::string_view key) noexcept {
  return detail::index_of(runway_table, key);
}
std::optional<std::size_t> contacts_field_index(std::string_view key) noexcept {
  return detail::index_of(contacts_table, key);
}
std::optional<std::size_t> fuel_field_index(std::string_view key) noexcept {
  return detail::index_of(airfield_fuel_table, key);
}

// The writers take their fields from the same tables as the readers, so a field added to a table
// appears in both directions.
void write_aerodrome(json::Writer& w, const Aerodrome& a) { json::write_record(w, aerodrome_table, a); }
void write_frequencies(json::Writer& w, const Frequencies& f) { json::write_record(w, frequencies_table, f); }
void write_tma_frequency(json::Writer& w, const TmaFrequency& t) { json::write_record(w, tma_frequency_table, t); }
void write_contacts(json::Writer& w, const Contacts& c) { json::write_record(w, contacts_table, c); }
void write_runway(json::Writer& w, const Runway& rw) { json::write_record(w, runway_table, rw); }
void write_runway_end(json::Writer& w, const RunwayEnd& e) { json::write_record(w, runway_end_table, e); }
void write_taxiway(json::Writer& w, const Taxiway& t) { json::write_record(w, taxiway_table, t); }
void write_navaid(json::Writer& w, const Navaid& n) { json::write_record(w, navaid_table, n); }
void write_fuel(json::Writer& w, const AirfieldFuel& f) { json::write_record(w, airfield_fuel_table, f); }

}  // namespace avrel::efb
