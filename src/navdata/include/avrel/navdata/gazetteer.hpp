#pragma once

// The world gazetteer shipped with the system: aerodromes, runways and
// frequencies from three tab-separated files (OurAirports-derived). Reference
// only; the simulator's own data always wins.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::navdata::gazetteer {

struct GazetteerAirport {
  std::string ident;
  std::string name;
  std::string column_2;
  double lat = 0;
  double lon = 0;
  std::optional<std::int32_t> elevation_ft;
  std::string column_6;
  std::string column_7;
  std::string municipality;
  std::string code;  // a secondary code it can also be found by; may be empty
  bool has_position = false;
};

struct GazetteerRunway {
  std::string airport;
  std::string runway;
  std::optional<std::uint32_t> length;
  std::optional<std::uint32_t> width;
  std::string surface;
  bool lighted = false;
  bool closed = false;
};

struct GazetteerFrequency {
  std::string airport;
  std::string type;
  std::string description;
  double mhz = 0;
};

struct NearbyGazetteerAirport {
  const GazetteerAirport* airport = nullptr;
  double distance_nm = 0;
};

// The lines of a UTF-8 text file ("\r" before "\n" dropped); none when it
// cannot be read or is not valid UTF-8.
std::vector<std::string> read_tsv_lines(const std::filesystem::path& path);

class Gazetteer {
 public:
  // Never fails: unreadable files and bad rows only shrink the tables.
  static Gazetteer load(const std::filesystem::path& folder);

  const GazetteerAirport* airport(std::string_view ident) const;
  const GazetteerAirport* airport_by_code(std::string_view code) const;
  std::vector<const GazetteerRunway*> runways_of(std::string_view ident) const;
  std::vector<const GazetteerFrequency*> frequencies_of(std::string_view ident) const;
  std::vector<NearbyGazetteerAirport> nearest(double lat, double lon, double max_nm) const;
  std::vector<const GazetteerAirport*> find_by_name(std::string_view query, std::optional<std::pair<double, double>> position,
                                                    std::size_t limit) const;

  std::vector<GazetteerAirport> airports;
  std::vector<std::pair<std::string, std::uint32_t>> codes;  // sorted by code, stable
  std::vector<GazetteerRunway> runways;
  std::vector<GazetteerFrequency> frequencies;
};

}  // namespace avrel::navdata::gazetteer
