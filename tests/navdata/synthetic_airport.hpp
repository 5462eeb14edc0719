#pragma once

// Aerodromes laid out in metres north and east of an origin, for the
// geometric tests (the flat factor of the position code, so distances come
// out as written).

#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <cmath>
#include <optional>
#include <string>

namespace avrel::navdata::test {

struct Layout {
  double lat0 = -34.0;
  double lon0 = -58.0;

  LatLon at(double north_m, double east_m) const {
    return LatLon{lat0 + north_m / FLAT_METRES_PER_DEGREE,
                  lon0 + east_m / (FLAT_METRES_PER_DEGREE * std::cos(lat0 * DEG_TO_RAD))};
  }
};

class SyntheticAirport {
 public:
  explicit SyntheticAirport(Layout layout = {}) : layout_(layout) {}

  SyntheticAirport& node(std::uint32_t id, double north_m, double east_m) {
    const LatLon p = layout_.at(north_m, east_m);
    airport.taxi_nodes.push_back(AptTaxiNode{std::nullopt, p.lat, p.lon, id, TaxiNodeUsage::both});
    return *this;
  }
  SyntheticAirport& edge(std::uint32_t from, std::uint32_t to, std::optional<std::string> name, bool one_way = false,
                         bool runway = false, std::uint8_t width = WIDTH_CLASS_NONE) {
    airport.taxi_edges.push_back(AptTaxiEdge{std::move(name), from, to, one_way, runway, width});
    return *this;
  }
  // A chain of `count` nodes going north from (north_m, east_m), 50 m apart,
  // joined to `attach` when given; ids from `first_id`.
  SyntheticAirport& chain(std::uint32_t first_id, std::size_t count, double north_m, double east_m,
                          std::optional<std::uint32_t> attach, const std::string& name = "Z") {
    for (std::size_t i = 0; i < count; ++i) {
      const auto id = static_cast<std::uint32_t>(first_id + i);
      node(id, north_m + 50.0 * static_cast<double>(i), east_m);
      if (i > 0) {
        edge(id - 1, id, name);
      } else if (attach) {
        edge(*attach, id, name);
      }
    }
    return *this;
  }
  SyntheticAirport& runway(std::string a, std::string b, LatLon pa, LatLon pb, double width_m = 45.0) {
    AptRunway r;
    r.ends[0] = AptRunwayEnd{std::move(a), pa.lat, pa.lon, 0};
    r.ends[1] = AptRunwayEnd{std::move(b), pb.lat, pb.lon, 0};
    r.width_m = width_m;
    airport.runways.push_back(std::move(r));
    return *this;
  }
  SyntheticAirport& stand(std::optional<std::string> name, LatLon p) {
    AptStartLocation s;
    s.name = std::move(name);
    s.lat = p.lat;
    s.lon = p.lon;
    airport.start_locations.push_back(std::move(s));
    return *this;
  }

  const Layout& layout() const { return layout_; }
  AptAirport airport;

 private:
  Layout layout_;
};

}  // namespace avrel::navdata::test
