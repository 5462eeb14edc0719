/*
 * Reads aircraft and speeds records from a JSON reader or a value tree and writes them back, with
 * one field table per record type serving both directions. A failed read comes back as an error
 * result. aircraft_or_skip is the exception for lists: it logs the error and returns nothing, so
 * one bad element need not stop the rest.
 */
#include "avrel/efb/records_aircraft.hpp"

#include "records_support.hpp"

namespace avrel::efb {

json::Result<Aircraft> read_aircraft(json::Reader& r) { return detail::read_one(r, aircraft_table); }
json::Result<Aircraft> aircraft_from_value(const json::Value& v) { return json::record_from_value(v, aircraft_table); }
json::Result<Aircraft> aircraft_from_taken(json::Value&& v) {
  return json::record_from_value(std::move(v), aircraft_table);
}
json::Result<AircraftSpeeds> read_aircraft_speeds(json::Reader& r) {
  return detail::read_one(r, aircraft_speeds_table);
}
json::Result<AircraftSpeeds> aircraft_speeds_from_value(const json::Value& v) {
  return json::record_from_value(v, aircraft_speeds_table);
}
void write_aircraft(json::Writer& w, const Aircraft& a) { json::write_record(w, aircraft_table, a); }
void write_aircraft_speeds(json::Writer& w, const AircraftSpeeds& s) {
  json::write_record(w, aircraft_speeds_table, s);
}

// The place of `key` in the aircraft table, or none for an unknown key.
std::optional<std::size_t> aircraft_field_index(std::string_view key) noexcept {
  return detail::index_of(aircraft_table, key);
}

std::optional<Aircraft> aircraft_or_skip(const json::Value& v) {
  auto a = aircraft_from_value(v);
  if (!a) {
    detail::log_skipped(a.error());
    return std::nullopt;
  }
  return std::move(*a);
}

}  // namespace avrel::efb
