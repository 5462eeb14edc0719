#pragma once
// The world cache's records: winds aloft, live-traffic counts, terrain
// elevation, airspace volumes, METAR and TAF. Every field is required unless
// its type is optional; a positional array must hold every value.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"

namespace avrel::world {

namespace json = avrel::common::json;

struct Level {
  std::uint32_t altitude_ft = 0;
  std::uint16_t direction_true_deg = 0;
  std::uint16_t speed_kt = 0;
  std::int16_t temperature_c = 0;
  bool operator==(const Level&) const = default;
};

struct WindsAloft {
  std::vector<Level> levels;  // lowest first
  std::string model;
  bool operator==(const WindsAloft&) const = default;
};

struct Busyness {
  std::uint32_t count = 0;
  bool operator==(const Busyness&) const = default;
};

struct Elevation {
  double feet = 0.0;
  bool operator==(const Elevation&) const = default;
};

// Codes as the airspace service gives them; no list of codes is consulted.
struct Limit {
  std::int64_t value = 0;
  std::uint8_t unit = 0;   // 0 metres, 1 feet, 6 flight level
  std::uint8_t datum = 0;  // 0 ground, 1 mean sea level, 2 standard pressure
  bool operator==(const Limit&) const = default;
};

struct Point {
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const Point&) const = default;
};

struct Volume {
  std::string name;
  std::uint8_t kind = 0;
  std::optional<std::uint8_t> icao_class;  // 0 to 6: A to G
  Limit lower;
  Limit upper;
  std::vector<Point> boundary;  // held and written latitude first
  bool operator==(const Volume&) const = default;
};

struct StoredMetar {
  std::string station;
  std::string raw;
  bool operator==(const StoredMetar&) const = default;
};

struct Taf {
  std::string station;
  std::string raw;
  std::optional<std::uint64_t> issued_unix_s;
  std::optional<std::uint64_t> valid_from_unix_s;
  std::optional<std::uint64_t> valid_to_unix_s;
  bool operator==(const Taf&) const = default;
};

// Readers stand before a value (object or positional array) and, on success,
// just past it.
json::Result<WindsAloft> read_winds_aloft(json::Reader& r);
json::Result<Level> read_level(json::Reader& r);
json::Result<Busyness> read_busyness(json::Reader& r);
json::Result<Elevation> read_elevation(json::Reader& r);
json::Result<Volume> read_volume(json::Reader& r);
json::Result<Limit> read_limit(json::Reader& r);
json::Result<StoredMetar> read_stored_metar(json::Reader& r);
json::Result<Taf> read_taf(json::Reader& r);
// A cached airspace entry: a list of volumes, every one of which must read.
json::Result<std::vector<Volume>> read_volumes(json::Reader& r);

// Compact writers, every key in table order; a float that is not finite is
// written as null (which its reader refuses).
void write_winds_aloft(json::Writer& w, const WindsAloft& v);
void write_level(json::Writer& w, const Level& v);
void write_busyness(json::Writer& w, const Busyness& v);
void write_elevation(json::Writer& w, const Elevation& v);
void write_volume(json::Writer& w, const Volume& v);
void write_limit(json::Writer& w, const Limit& v);
void write_stored_metar(json::Writer& w, const StoredMetar& v);
void write_taf(json::Writer& w, const Taf& v);
void write_volumes(json::Writer& w, const std::vector<Volume>& v);

}  // namespace avrel::world
