// The airspace volumes around the aircraft, for the instructor's picture of
// where it is: boundary and vertical tests over the world's airspace list.

#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>

#include <cstdint>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace avrel::core::responder {

namespace {

using navdata::airspace::AirspaceClass;
using navdata::airspace::AirspaceVolume;
using navdata::airspace::VerticalLimit;

// A limit in feet above sea level; none when it cannot be compared with an
// altitude (a height above the ground varies with the terrain below).
std::optional<std::int32_t> airspace_limit_feet(const VerticalLimit& limit) noexcept {
  switch (limit.kind) {
    case VerticalLimit::Kind::Ground: return 0;
    case VerticalLimit::Kind::Msl: return limit.feet;
    case VerticalLimit::Kind::FlightLevel: return static_cast<std::int32_t>(limit.level) * 100;
    case VerticalLimit::Kind::Unlimited: return std::numeric_limits<std::int32_t>::max();
    case VerticalLimit::Kind::Agl: return std::nullopt;
  }
  return std::nullopt;
}

std::string airspace_class_text(const AirspaceClass& c) {
  switch (c.kind) {
    case AirspaceClass::Kind::Class: return std::string(1, c.letter);
    case AirspaceClass::Kind::Restricted: return "R";
    case AirspaceClass::Kind::Prohibited: return "P";
    case AirspaceClass::Kind::Danger: return "Q";  // as the airspace data writes it, never class D
    case AirspaceClass::Kind::Moa: return "MOA";
    case AirspaceClass::Kind::ControlZone: return "CTR";
    case AirspaceClass::Kind::Border: return "border";
    case AirspaceClass::Kind::Other: return c.other;
  }
  return c.other;
}

bool airspace_is_controlled(const AirspaceClass& c) noexcept {
  if (c.kind == AirspaceClass::Kind::ControlZone) {
    return true;
  }
  return c.kind == AirspaceClass::Kind::Class && c.letter >= 'A' && c.letter <= 'D';
}

AirspaceHere airspace_here_of(const AirspaceVolume& v) {
  AirspaceHere h;
  h.class_text = airspace_class_text(v.airspace_class);
  h.name = v.name;
  const auto low = airspace_limit_feet(v.lower);
  const auto high = airspace_limit_feet(v.upper);
  h.lower_known = low.has_value();
  h.lower_ft = low.value_or(v.lower.feet);
  h.upper_known = high.has_value();
  h.upper_ft = high.value_or(v.upper.feet);
  h.controlled = airspace_is_controlled(v.airspace_class);
  return h;
}

}  // namespace

bool boundary_contains(std::span<const navdata::LatLon> points, double lat, double lon) noexcept {
  const std::size_t n = points.size();
  if (n < 3) {
    return false;
  }
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const navdata::LatLon& a = points[i];
    const navdata::LatLon& b = points[j];
    // Exactly one end strictly above the point's latitude: the edge crosses it
    // (and the two latitudes differ, so the division is safe).
    if ((lat < a.lat) != (lat < b.lat)) {
      const double crossing = a.lon + (lat - a.lat) * (b.lon - a.lon) / (b.lat - a.lat);
      if (lon < crossing) {
        inside = !inside;
      }
    }
  }
  return inside;
}

VolumeContainment volume_containment(const AirspaceVolume& volume, double lat, double lon,
                                     std::int32_t altitude_ft) noexcept {
  // A NaN position falls outside the box.
  if (!volume.box_holds(lat, lon)) {
    return VolumeContainment::outside;
  }
  if (!boundary_contains(volume.points, lat, lon)) {
    return VolumeContainment::outside;
  }
  const auto low = airspace_limit_feet(volume.lower);
  if (!low) {
    return VolumeContainment::inside_not_comparable;
  }
  const auto high = airspace_limit_feet(volume.upper);
  if (!high) {
    return VolumeContainment::inside_not_comparable;
  }
  return altitude_ft < *low || altitude_ft > *high ? VolumeContainment::outside : VolumeContainment::inside;
}

std::vector<AirspaceHere> airspaces_at(const AtcResponder& responder, double lat, double lon,
                                       std::int32_t altitude_ft) {
  std::vector<AirspaceHere> out;
  std::shared_lock lock(responder.airspaces_lock);
  for (const auto& v : responder.airspaces) {
    if (volume_containment(v, lat, lon, altitude_ft) != VolumeContainment::outside) {
      out.push_back(airspace_here_of(v));
    }
  }
  return out;
}

}  // namespace avrel::core::responder
