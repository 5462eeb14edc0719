#pragma once
// Which aircraft of the real-traffic picture are close enough to the own
// aircraft to matter: on the ground within 1.5 NM; airborne within 10 NM,
// less than 4,000 ft above (any height below), with a known altitude and a
// known ground speed of at most 500 kt. Pure: the caller holds the picture's
// lock while it runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::core::traffic {

inline constexpr double kGroundRadiusNm = 1.5;
inline constexpr double kAirborneRadiusNm = 10.0;
inline constexpr double kAboveLimitFt = 4000.0;
inline constexpr double kMaxGroundSpeedKt = 500.0;
inline constexpr double kEarthDiameterM = 12'742'017.6;
inline constexpr double kMetresPerNm = 1852.0;

// One aircraft of the real-traffic picture, as far as the filter reads it.
struct TrafficAircraft {
  std::string identifier;
  std::optional<std::string> first_text;   // handed to the description first
  std::optional<std::string> second_text;  // and second
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  std::optional<std::int32_t> altitude_baro_ft;
  bool on_ground = false;
  std::optional<double> ground_speed_kt;
};

// The own aircraft, shared by every check of one list.
struct OwnAircraft {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double altitude_ft = 0.0;
  std::optional<std::uint16_t> qnh_hpa;
};

struct NearbyTarget {
  std::string_view identifier;  // borrowed from the aircraft
  double distance_nm = 0.0;
  std::string description;
};

// The spoken description of another aircraft from its identifier, its two
// optional texts and whether it is airborne; none when none can be made.
using TrafficDescriber = std::function<std::optional<std::string>(
    std::string_view identifier, std::optional<std::string_view> first, std::optional<std::string_view> second,
    bool airborne)>;

// Great-circle distance on the sphere of diameter kEarthDiameterM, in NM.
double haversine_nm(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept;

// Called by none: the running traffic list (`ambient::real_traffic::nearby_sorted`)
// keeps the chatter's own rule, heights above the field's elevation rather than
// the aircraft's and a climb of at most 500 ft/min rather than a ground speed.
std::optional<NearbyTarget> nearby_target(const OwnAircraft& own, const TrafficAircraft& aircraft,
                                          const TrafficDescriber& describe);

}  // namespace avrel::core::traffic
