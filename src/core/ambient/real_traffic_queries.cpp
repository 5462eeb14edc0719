// What the chatter reads of the real-traffic picture: whether it is fresh,
// how many aircraft are around, and which of them the frequency can hear.

#include <avrel/core/ambient/real_traffic.hpp>
#include <avrel/core/responder/traffic_types.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <mutex>

#include <avrel/navdata/geodesy.hpp>

namespace avrel::core::ambient::real_traffic {

namespace {

constexpr double kHeardAirborneWithinNm = 10.0;
constexpr double kHeardOnGroundWithinNm = 1.5;
constexpr double kHeardBelowFieldFt = 4000.0;
constexpr double kHeardClimbAtMostFpm = 500.0;

bool queries_position_valid(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

bool queries_fresh(const TrafficSnapshot& snapshot, common::Instant now) noexcept {
  return snapshot.aircraft.has_value() && now - snapshot.fetched_at <= SNAPSHOT_FRESH_FOR;
}

// Whether an airborne aircraft is low, slow-climbing and near enough.
bool queries_airborne_heard(const RealAircraft& a, double distance_nm, double elevation_ft,
                            std::optional<double> qnh_hpa) noexcept {
  if (!a.altitude_ft || !a.baro_rate_fpm) return false;
  const double correction = qnh_hpa ? responder::qnh_correction_ft(*qnh_hpa) : 0.0;
  const double above_field = static_cast<double>(*a.altitude_ft) + correction - elevation_ft;
  return distance_nm <= kHeardAirborneWithinNm && above_field < kHeardBelowFieldFt &&
         *a.baro_rate_fpm <= kHeardClimbAtMostFpm;
}

}  // namespace

common::Instant picture_now(const RealTraffic& traffic) {
  const common::Clock* clock = traffic.context().clock;
  return clock != nullptr ? clock->now() : common::system_clock().now();
}

std::optional<common::Instant> fresh_snapshot_time(const RealTraffic& traffic, common::Instant now) {
  std::lock_guard hold(traffic.snapshot()->lock);
  const TrafficSnapshot& snapshot = traffic.snapshot()->value();
  if (!queries_fresh(snapshot, now)) return std::nullopt;
  return snapshot.fetched_at;
}

CountWithin count_within_nm(const RealTraffic& traffic, double lat, double lon, double radius_nm,
                            common::Instant now) {
  SnapshotHalf& half = *traffic.snapshot();
  std::lock_guard hold(half.lock);
  const TrafficSnapshot& snapshot = half.value();
  if (!queries_fresh(snapshot, now)) return {};
  // The tick asks for the same point and radius on every sample, while the
  // picture changes once a fetch: the count of this generation is kept.
  const SnapshotHalf::CountMemo key{half.generation(), std::bit_cast<std::uint64_t>(lat),
                                    std::bit_cast<std::uint64_t>(lon), std::bit_cast<std::uint64_t>(radius_nm), 0};
  const auto& memo = half.count_memo;
  if (memo && memo->generation == key.generation && memo->lat_bits == key.lat_bits &&
      memo->lon_bits == key.lon_bits && memo->radius_bits == key.radius_bits) {
    return {true, memo->count};
  }
  CountWithin out{true, 0};
  // Most aircraft are settled by the cheap bounds on either side; only those
  // near the edge take the exact distance.
  const navdata::DistanceFloor bounds(lat, lon);
  const double radius_m = radius_nm * navdata::METRES_PER_NM;
  const double beyond = navdata::DistanceFloor::term_beyond(radius_m);
  const double within = navdata::DistanceFloor::term_within(radius_m);
  for (const RealAircraft& a : *snapshot.aircraft) {
    if (!queries_position_valid(a.lat, a.lon)) continue;
    if (bounds.term(a.lat, a.lon) > beyond) continue;
    const bool close_by =
        bounds.term_ceiling(a.lat, a.lon) < within || navdata::distance_nm(lat, lon, a.lat, a.lon) <= radius_nm;
    if (close_by && out.count != UINT32_MAX) ++out.count;
  }
  half.count_memo = key;
  half.count_memo->count = out.count;
  return out;
}

std::vector<NearbyAircraft> nearby_sorted(const RealTraffic& traffic, double ref_lat, double ref_lon,
                                          double elevation_ft, std::optional<double> qnh_hpa, common::Instant now) {
  std::vector<NearbyAircraft> out;
  {
    std::lock_guard hold(traffic.snapshot()->lock);
    const TrafficSnapshot& snapshot = traffic.snapshot()->value();
    if (!queries_fresh(snapshot, now)) return out;
    for (const RealAircraft& a : *snapshot.aircraft) {
      if (!queries_position_valid(a.lat, a.lon)) continue;
      const double d = navdata::distance_nm(ref_lat, ref_lon, a.lat, a.lon);
      const bool airborne = !a.on_ground;
      const bool close_by =
          airborne ? queries_airborne_heard(a, d, elevation_ft, qnh_hpa) : d <= kHeardOnGroundWithinNm;
      if (!close_by) continue;
      auto heard = atc::traffic::heard_aircraft(a.hex, a.flight, a.registration, airborne);
      if (!heard) continue;
      out.push_back(NearbyAircraft{a.hex, d, std::move(*heard)});
    }
  }
  std::sort(out.begin(), out.end(), [](const NearbyAircraft& x, const NearbyAircraft& y) {
    const std::strong_ordering by_distance = std::strong_order(x.distance_nm, y.distance_nm);
    if (by_distance != 0) return by_distance < 0;
    // The bytes, then the length: the string's own order.
    return x.hex < y.hex;
  });
  return out;
}

}  // namespace avrel::core::ambient::real_traffic
