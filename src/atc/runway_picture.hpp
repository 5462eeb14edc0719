#pragma once
// What the runway handlers, the held-request release and the go-around share
// about the traffic picture of the aircraft view.

#include <avrel/atc/controller.hpp>
#include <avrel/atc/traffic_info.hpp>

#include <string_view>

namespace avrel::atc::ground {

// The runway's occupancy by the view's traffic; Clear without a geometry.
struct RunwayPicture {
  bool has_geometry = false;
  traffic_info::RunwayOccupancy status = traffic_info::RunwayOccupancy::Clear;
  bool on_runway() const noexcept { return status == traffic_info::RunwayOccupancy::OnRunway; }
  bool departing() const noexcept { return status == traffic_info::RunwayOccupancy::Departing; }
  bool occupied() const noexcept { return on_runway() || departing(); }
};
RunwayPicture runway_picture(const AerodromeController& c, std::string_view designator);

// A target on the ground (below the elevation + 100 ft) 15 to 150 m from the point.
bool ground_target_near(const AerodromeController& c, double lat, double lon);

// A target 50 to 2500 ft above the field (bounds excluded) within 5 NM of the
// reference point; never without one.
bool local_traffic(const AerodromeController& c);

// The band of heights in which a target can be on final or local traffic.
bool in_circuit_band(const AerodromeController& c, double altitude_ft) noexcept;

}  // namespace avrel::atc::ground
