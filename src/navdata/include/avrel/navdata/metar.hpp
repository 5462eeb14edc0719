#pragma once

// METAR and SPECI reports turned into records, and the newest METAR file of
// the simulator's real-weather download. The decoder is tolerant: it reads the
// groups it knows, skips the rest, and drops a report only when its station
// identifier is missing or invalid.

#include <avrel/navdata/io.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace avrel::navdata {

struct MetarTime {
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  friend bool operator==(const MetarTime&, const MetarTime&) = default;
};

struct MetarWind {
  std::optional<std::uint16_t> direction_deg;  // absent for VRB and calm
  bool variable = false;
  std::uint16_t speed_kt = 0;
  std::optional<std::uint16_t> gust_kt;
  // The two directions of a dddVddd group, as written (no range test); set together.
  std::optional<std::uint16_t> variable_from_deg;
  std::optional<std::uint16_t> variable_to_deg;
  friend bool operator==(const MetarWind&, const MetarWind&) = default;
};

// The order matters: Broken and above count toward the ceiling.
enum class CloudCover : std::uint8_t { None = 0, Few = 1, Scattered = 2, Broken = 3, Overcast = 4, VerticalVisibility = 5 };

struct MetarCloudLayer {
  CloudCover cover = CloudCover::None;
  std::optional<std::uint32_t> height_ft;
  std::optional<std::string> cloud_type;  // "CB" or "TCU"
  friend bool operator==(const MetarCloudLayer&, const MetarCloudLayer&) = default;
};

struct DecodedMetar {
  std::string station;
  std::optional<MetarTime> observed;
  bool automated = false;
  std::optional<MetarWind> wind;
  std::optional<std::uint32_t> visibility_m;
  std::optional<double> visibility_sm;
  std::vector<std::string> weather;
  std::vector<MetarCloudLayer> clouds;
  std::optional<std::int16_t> temperature_c;
  std::optional<std::int16_t> dew_point_c;
  std::optional<double> qnh_hpa;
  bool pressure_from_altimeter = false;
  std::optional<std::string> trend;
  std::optional<std::string> remarks;
  std::string raw;

  // Lowest known height of a Broken, Overcast or vertical-visibility layer.
  std::optional<std::uint32_t> ceiling_ft() const noexcept;
  // Metres when given, else statute miles converted.
  std::optional<double> visibility_in_metres() const noexcept;
};

std::optional<DecodedMetar> decode_metar(std::string_view report);

// Every report line of a file; the last report of a station wins.
std::unordered_map<std::string, DecodedMetar> decode_metar_text(std::string_view text);

// The newest "metar-*.txt" in "Output/real weather" under the X-Plane root;
// none when the folder does not exist or holds no such file.
std::expected<std::optional<std::filesystem::path>, IoError> newest_real_weather_file(
    const std::filesystem::path& xplane_root);

}  // namespace avrel::navdata
