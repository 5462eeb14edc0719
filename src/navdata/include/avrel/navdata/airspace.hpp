#pragma once

// Airspace volumes from OpenAir records (airspaces/airspace.txt): class,
// name, vertical limits and the boundary corners, and the point test.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::navdata::airspace {

struct AirspaceClass {
  enum class Kind : std::uint8_t { Class, Restricted, Prohibited, Danger, Moa, ControlZone, Border, Other };
  Kind kind = Kind::Other;
  char letter = 0;    // for Class: 'A' to 'G'
  std::string other;  // for Other: the class text as read (trimmed)
  friend bool operator==(const AirspaceClass&, const AirspaceClass&) = default;
};

struct VerticalLimit {
  enum class Kind : std::uint8_t { Ground, Msl, Agl, FlightLevel, Unlimited };
  Kind kind = Kind::Ground;
  std::int32_t feet = 0;      // Msl and Agl
  std::uint16_t level = 0;    // FlightLevel
  static VerticalLimit ground() { return {}; }
  static VerticalLimit unlimited() { return {Kind::Unlimited, 0, 0}; }
  friend bool operator==(const VerticalLimit&, const VerticalLimit&) = default;
};

enum class Containment : std::uint8_t { Inside, Outside, Unknown };

struct AirspaceVolume {
  std::string name;
  std::vector<LatLon> points;  // closes from the last point back to the first
  AirspaceClass airspace_class;
  VerticalLimit lower;
  VerticalLimit upper;
  double min_latitude = 0;
  double max_latitude = 0;
  double min_longitude = 0;
  double max_longitude = 0;

  // Builds the volume and its bounding box (points that are not numbers are left out of the box).
  static AirspaceVolume make(std::string name, AirspaceClass airspace_class, std::vector<LatLon> points,
                             VerticalLimit lower, VerticalLimit upper);
  // Whether the point falls within the bounding box (a NaN on either side does not): a point outside it is
  // outside the volume, so a scan over many volumes can pass over most of them without a call.
  bool box_holds(double lat, double lon) const noexcept {
    return lat >= min_latitude && lat <= max_latitude && lon >= min_longitude && lon <= max_longitude;
  }
  Containment contains(double lat, double lon, std::int32_t altitude_ft) const noexcept;
};

AirspaceClass parse_openair_class(std::string_view text);
std::optional<VerticalLimit> parse_vertical_limit(std::string_view text);
std::optional<LatLon> parse_openair_point(std::string_view text);
std::optional<double> parse_dms(std::string_view number, std::string_view hemisphere);

// Appends the volumes of an OpenAir file in file order; stops on a read error
// (the record under construction is lost, earlier volumes stay).
std::expected<void, IoError> read_openair_file(ByteReader& reader, std::vector<AirspaceVolume>& volumes);
// The same through the caller's buffer (at least 64 bytes; a smaller one gets the reader's own).
std::expected<void, IoError> read_openair_file(ByteReader& reader, std::vector<AirspaceVolume>& volumes,
                                               std::span<char> buffer);

// The simulator's airspace file found through the data folders; a missing
// file gives an empty list and a warning, one that cannot be opened an empty
// list, and a read error keeps the volumes read before it.
std::vector<AirspaceVolume> load_airspace(const std::filesystem::path& xplane_root);

}  // namespace avrel::navdata::airspace
