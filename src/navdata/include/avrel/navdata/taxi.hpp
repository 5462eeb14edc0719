#pragma once

// The taxi network of an aerodrome as a routable graph, snapping positions to
// it, the A* search for the cheapest taxi route (staying on one taxiway,
// avoiding runways and the listed runways most of all) and the route as a
// controller says it.

#include <avrel/navdata/apt.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata::taxi {

inline constexpr std::uint32_t UNASSIGNED_COMPONENT = 0xFFFFFFFFU;
inline constexpr std::size_t MIN_NETWORK = 20;

struct TaxiNode {
  double lat = 0.0;
  double lon = 0.0;
  std::uint32_t id = 0;
  std::uint32_t component = UNASSIGNED_COMPONENT;
};

struct TaxiEdge {
  std::uint32_t from = 0;  // positions in `nodes`
  std::uint32_t to = 0;
  double length_m = 0.0;
  std::optional<std::uint16_t> name;  // position in `names`
  bool is_runway = false;
  std::uint8_t width_class = WIDTH_CLASS_NONE;
};

struct TaxiGraph {
  std::vector<TaxiNode> nodes;
  std::vector<TaxiEdge> edges;
  std::vector<std::vector<std::uint32_t>> out_edges;
  std::vector<std::string> names;
  std::size_t main_component_size = 0;
  std::uint32_t main_component = 0;
};

struct TaxiConstraints {
  std::vector<std::string> runways;                  // designators to avoid most
  std::uint8_t min_width_class = WIDTH_CLASS_NONE;   // 255: no restriction
};

struct RouteRunway {
  std::string name;
  bool listed = false;
  std::size_t after_taxiways = 0;  // how many taxiways the route names before it
  // Where the route runs on the runway's own edges: the straight distance and
  // true bearing from where it gets on to where it leaves (0 when the route
  // only crosses its centreline at a node). A crossing jogs a few metres; a
  // route along the runway runs its length.
  double run_m = 0.0;
  double run_bearing_deg = 0.0;
  friend bool operator==(const RouteRunway&, const RouteRunway&) = default;
};

struct TaxiRoute {
  std::vector<std::string> taxiways;
  std::vector<RouteRunway> runways;
  double length_m = 0.0;
  double straight_m = 0.0;
  std::size_t edge_count = 0;
  std::size_t unnamed_edges = 0;
};

enum class TaxiError : std::uint8_t { NetworkTooSparse = 0, NotConnected, ImplausiblyLong, AircraftTooLarge };

std::string_view taxi_error_name(TaxiError e) noexcept;

struct NodeHit {
  std::uint32_t node = 0;
  double distance_m = 0.0;
};

struct TaxiwayHit {
  std::optional<std::string> name;
  double distance_m = 0.0;
};

TaxiGraph build_graph(const AptAirport& airport);
std::optional<NodeHit> nearest_node(const TaxiGraph& graph, double lat, double lon);
std::optional<TaxiwayHit> nearest_taxiway(const TaxiGraph& graph, double lat, double lon);
std::expected<TaxiRoute, TaxiError> route(const TaxiGraph& graph, std::uint32_t start, std::uint32_t goal,
                                          const TaxiConstraints& constraints);
std::optional<std::vector<std::uint32_t>> search(const TaxiGraph& graph, std::uint32_t start, std::uint32_t goal,
                                                 const TaxiConstraints& constraints);
TaxiRoute describe_route(const TaxiGraph& graph, const std::vector<std::uint32_t>& edges, double straight_m,
                         const TaxiConstraints& constraints);
bool on_listed_runway(const TaxiGraph& graph, const TaxiEdge& edge, const TaxiConstraints& constraints);

}  // namespace avrel::navdata::taxi
