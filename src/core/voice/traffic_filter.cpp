/*
 * Decides whether another aircraft counts as nearby traffic and, if so, returns its distance and
 * description. A target must pass a position check, then a distance limit that depends on whether
 * it is on the ground; airborne ones must also pass height and speed limits. The describer is
 * called last, so it runs only for targets that passed, and it can still turn one down.
 */
#include "avrel/core/voice/traffic_filter.hpp"

#include <avrel/core/responder/traffic_types.hpp>

#include <algorithm>
#include <cmath>

namespace avrel::core::traffic {

namespace {

constexpr double kTrafficRadiansPerDegree = 0.017453292519943295;

bool traffic_position_valid(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

// The view borrows the string's memory, so the optional passed in must outlive it.
std::optional<std::string_view> traffic_view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

// `asin` gives half the central angle, hence the diameter and not the radius. One degree of
// latitude gives half an angle of 0.5 degrees, or about 60 nm.
double haversine_nm(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept {
  const double phi1 = lat1_deg * kTrafficRadiansPerDegree;
  const double phi2 = lat2_deg * kTrafficRadiansPerDegree;
  const double dphi = std::sin((phi1 - phi2) / 2.0);
  const double dlambda = std::sin((lon1_deg - lon2_deg) * kTrafficRadiansPerDegree / 2.0);
  // Rounding can push a past 1 for nearly antipodal points; asin would give NaN.
  const double a = std::min(1.0, dphi * dphi + std::cos(phi1) * std::cos(phi2) * dlambda * dlambda);
  return std::asin(std::sqrt(a)) * kEarthDiameterM / kMetresPerNm;
}

std::optional<NearbyTarget> nearby_target(const OwnAircraft& own, const TrafficAircraft& aircraft,
                                          const TrafficDescriber& describe) {
  if (!traffic_position_valid(aircraft.latitude_deg, aircraft.longitude_deg)) return std::nullopt;
  const double distance = haversine_nm(own.latitude_deg, own.longitude_deg, aircraft.latitude_deg, aircraft.longitude_deg);
  // Every comparison is written so that a NaN (an own position or altitude
  // that is not a number) keeps the aircraft out.
  if (aircraft.on_ground) {
    if (!(distance <= kGroundRadiusNm)) return std::nullopt;
  } else {
    if (!aircraft.altitude_baro_ft || !aircraft.ground_speed_kt) return std::nullopt;
    if (!(distance <= kAirborneRadiusNm)) return std::nullopt;
    // Without a QNH the barometric altitude is compared uncorrected with the own altitude. `above`
    // is positive when the other aircraft is higher.
    const double correction =
        own.qnh_hpa ? responder::qnh_correction_ft(static_cast<double>(*own.qnh_hpa)) : 0.0;
    const double above = correction + static_cast<double>(*aircraft.altitude_baro_ft) - own.altitude_ft;
    if (!(above < kAboveLimitFt)) return std::nullopt;
    if (!(*aircraft.ground_speed_kt <= kMaxGroundSpeedKt)) return std::nullopt;
  }
  if (!describe) return std::nullopt;
  auto description = describe(aircraft.identifier, traffic_view_of(aircraft.first_text),
                              traffic_view_of(aircraft.second_text), !aircraft.on_ground);
  if (!description) return std::nullopt;
  return NearbyTarget{aircraft.identifier, distance, std::move(*description)};
}

}  // namespace avrel::core::traffic
