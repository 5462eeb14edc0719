/*
 * Plain values for one sample, compared member by member. A field that can be absent is an
 * optional and must be tested before use; the others start at zero, false or empty, so a
 * default-made snapshot can stand in where no sample has arrived, as situation_prompt and ambience
 * do with value_or.
 */
#pragma once
// One simulator sample as the controller keeps it. Timed rules measure with
// atc::common::elapsed_s (avrel/atc/elapsed.hpp).

#include <avrel/core/responder/traffic_types.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace avrel::core::responder {

struct SnapshotPosition {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  friend bool operator==(const SnapshotPosition&, const SnapshotPosition&) = default;
};

struct SnapshotWind {
  double direction_deg = 0.0;  // true, where it blows from, [0, 360)
  double speed_kt = 0.0;       // never negative
  friend bool operator==(const SnapshotWind&, const SnapshotWind&) = default;
};

struct FlightSnapshot {
  std::optional<SnapshotPosition> position;
  std::optional<SnapshotWind> wind;
  std::optional<double> magnetic_variation_deg;
  // Goes into the situation prompt as it stands, so a snapshot without a sample reads "aircraft
  // Unknown" there.
  std::string phase = "Unknown";
  std::vector<TrafficTarget> traffic;
  std::string callsign;
  std::string aircraft_type;
  std::string icao_type;
  std::optional<float> max_takeoff_mass_kg;
  std::optional<std::int32_t> metadata_flags;
  std::optional<std::uint32_t> visibility_m;
  std::optional<std::uint16_t> qnh_hpa;
  std::optional<std::uint16_t> altimeter_inhg_hundredths;
  std::optional<std::int16_t> temperature_c;
  std::optional<std::int16_t> dewpoint_c;
  std::optional<std::uint32_t> ceiling_ft;  // above sea level
  bool ceiling_overcast = false;            // else broken
  double zulu_time_s = 0.0;
  double local_time_s = 0.0;
  // Kept apart from the size of `traffic`; ambience picks its traffic level from this count, not
  // from the list.
  std::uint64_t traffic_count = 0;
  double altitude_ft = 0.0;
  double vertical_speed_fpm = 0.0;
  double height_agl_ft = 0.0;
  double groundspeed_kt = 0.0;
  double heading_deg = 0.0;  // true
  std::optional<std::uint16_t> wind_gust_kt;
  std::optional<std::uint16_t> transponder_code;
  std::int32_t com1_khz = 0;
  std::optional<std::uint8_t> runway_friction;
  // False by default, so test `position` too before taking the aircraft as airborne.
  bool on_ground = false;
  bool altitude_reporting = false;
};

}  // namespace avrel::core::responder
