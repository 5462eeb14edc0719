#pragma once

// X-Plane's air-traffic-control units (atc.dat): names, roles, frequencies,
// transition altitudes and airspace polygons, with the lookups the controller
// makes of them.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata {

enum class AtcRole : std::uint8_t { Ctr = 0, Tracon = 1, Twr = 2 };

struct UnitPolygon {
  std::vector<LatLon> points;  // at least 3
  std::int32_t floor_ft = 0;
  std::int32_t ceiling_ft = 60000;
};

struct AtcUnit {
  std::string facility_id;
  std::optional<std::string> name;
  AtcRole role = AtcRole::Ctr;
  std::optional<std::string> icao;
  std::vector<std::uint32_t> frequencies_khz;  // distinct, ascending
  std::optional<std::int32_t> transition_altitude_ft;
  std::vector<UnitPolygon> polygons;

  bool contains(LatLon position) const noexcept;
  bool contains_at(LatLon position, double altitude_ft) const noexcept;
};

// Ray casting along the longitude axis, coordinates as plain numbers.
bool polygon_contains(std::span<const LatLon> points, LatLon position) noexcept;

struct AtcReadResult {
  std::uint64_t lines = 0;
  std::uint64_t kept = 0;
  std::uint64_t skipped = 0;  // closed without a name or with an unknown role
};

namespace cifp {
// Appends the units of an atc.dat file in file order. Fails on a read error
// or a line that is not valid UTF-8; the units appended before stay.
std::expected<AtcReadResult, IoError> read_atc_dat(ByteReader& reader, std::vector<AtcUnit>& units);
// The same through the caller's buffer (at least 64 bytes; a smaller one gets the reader's own).
std::expected<AtcReadResult, IoError> read_atc_dat(ByteReader& reader, std::vector<AtcUnit>& units,
                                                   std::span<char> buffer);
}  // namespace cifp

std::optional<std::int32_t> unit_transition_altitude(std::span<const AtcUnit> units, std::string_view name,
                                                     AtcRole role);
std::optional<std::int32_t> find_atc_unit(std::span<const AtcUnit> units, std::string_view name,
                                          std::optional<LatLon> position);
// The unit's name without facility words, each word capitalised: EZEIZA TWR gives Ezeiza.
std::string unit_place_name(std::string_view name);

}  // namespace avrel::navdata
