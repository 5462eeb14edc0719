#include <avrel/navdata/taxi.hpp>

#include <gtest/gtest.h>

#include "synthetic_airport.hpp"

namespace {

using namespace avrel::navdata;
using namespace avrel::navdata::taxi;
using avrel::navdata::test::SyntheticAirport;

std::uint32_t pos_of(const TaxiGraph& g, std::uint32_t id) {
  for (std::uint32_t i = 0; i < g.nodes.size(); ++i) {
    if (g.nodes[i].id == id) {
      return i;
    }
  }
  ADD_FAILURE() << "no node " << id;
  return 0;
}

std::expected<TaxiRoute, TaxiError> route_ids(const TaxiGraph& g, std::uint32_t a, std::uint32_t b,
                                              TaxiConstraints c = {}) {
  return route(g, pos_of(g, a), pos_of(g, b), c);
}

TEST(TaxiGraph, BuildingKeepsFirstNodesSkipsUnknownEdgesAndFindsComponents) {
  SyntheticAirport s;
  s.node(1, 0, 0).node(2, 0, 100).node(1, 500, 500).node(3, 0, 200).node(9, 900, 900);
  s.edge(1, 2, "A").edge(2, 3, "B", true).edge(3, 77, "C").edge(2, 3, "A");
  const TaxiGraph g = build_graph(s.airport);
  ASSERT_EQ(g.nodes.size(), 4U);
  EXPECT_EQ(g.nodes[0].lat, s.layout().at(0, 0).lat);  // the first row of id 1 wins
  EXPECT_EQ(g.edges.size(), 5U);                      // 2 + 1 (one-way) + 2; the row naming 77 is gone
  EXPECT_EQ(g.names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(g.out_edges[0], (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(g.out_edges[1], (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(g.edges[1].from, 1U);  // reverse of the first row
  EXPECT_EQ(g.edges[1].to, 0U);
  EXPECT_NEAR(g.edges[0].length_m, 100.0, 0.01);
  EXPECT_EQ(g.main_component_size, 3U);
  EXPECT_EQ(g.nodes[3].component, 1U);
  EXPECT_EQ(g.main_component, 0U);

  // Two components of equal size: the one found last is the main one.
  SyntheticAirport tie;
  tie.node(1, 0, 0).node(2, 0, 10).node(3, 100, 0).node(4, 100, 10).edge(1, 2, {}).edge(3, 4, {});
  EXPECT_EQ(build_graph(tie.airport).main_component, 1U);
  const TaxiGraph empty = build_graph(AptAirport{});
  EXPECT_EQ(empty.main_component_size, 0U);
  EXPECT_FALSE(nearest_node(empty, 0, 0));
  EXPECT_FALSE(nearest_taxiway(empty, 0, 0));
}

TEST(TaxiRoute, SparseNetworksAndDegenerateRequests) {
  SyntheticAirport nineteen;
  nineteen.chain(0, 19, 0, 0, std::nullopt);
  EXPECT_EQ(route_ids(build_graph(nineteen.airport), 0, 18).error(), TaxiError::NetworkTooSparse);

  // 20 nodes and exactly 20 directed edges are enough; 19 edges are not.
  SyntheticAirport twenty;
  for (std::uint32_t i = 0; i < 20; ++i) {
    twenty.node(i, 50.0 * i, 0);
    if (i > 0) {
      twenty.edge(i - 1, i, "A", true);
    }
  }
  EXPECT_EQ(route_ids(build_graph(twenty.airport), 0, 19).error(), TaxiError::NetworkTooSparse);
  twenty.edge(19, 18, "A", true);
  const TaxiGraph g = build_graph(twenty.airport);
  ASSERT_EQ(g.edges.size(), 20U);
  EXPECT_TRUE(route_ids(g, 0, 19));
  EXPECT_EQ(route_ids(g, 5, 5).error(), TaxiError::NetworkTooSparse);
  EXPECT_EQ(route(g, 0, 20, {}).error(), TaxiError::NotConnected);

  SyntheticAirport apart;
  apart.chain(0, 20, 0, 0, std::nullopt).chain(100, 3, 0, 500, std::nullopt);
  EXPECT_EQ(route_ids(build_graph(apart.airport), 0, 101).error(), TaxiError::NotConnected);
}

TEST(TaxiRoute, DetoursBeyondThreeTimesTheStraightDistanceAreRefused) {
  // Start 1 and goal 2 are 100 m apart; the only way runs out to node 3 at
  // `far_m` and back: 2 * far_m - 100 metres.
  for (const auto& [far_m, accepted] : std::vector<std::pair<double, bool>>{{197.5, true}, {202.5, false}}) {
    SyntheticAirport s;
    s.node(1, 0, 0).node(2, 0, 100).node(3, 0, far_m);
    s.edge(1, 3, "A").edge(3, 2, "A", true).chain(10, 20, 100, 0, 1);
    const auto r = route_ids(build_graph(s.airport), 1, 2);
    SCOPED_TRACE(far_m);
    if (accepted) {
      ASSERT_TRUE(r);
      EXPECT_NEAR(r->length_m / r->straight_m, 2.95, 1e-3);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), TaxiError::ImplausiblyLong);
    }
  }
}

TEST(TaxiRoute, OneWayAndWidthRestrictions) {
  // 1 -> 2 is one-way; the goal 1 is reachable only against it.
  SyntheticAirport s;
  s.node(1, 0, 0).node(2, 0, 100).edge(1, 2, "A", true).chain(10, 20, 100, 100, 2);
  TaxiGraph g = build_graph(s.airport);
  EXPECT_TRUE(route_ids(g, 1, 2));
  EXPECT_EQ(route_ids(g, 2, 1).error(), TaxiError::NotConnected);
  EXPECT_EQ(route_ids(g, 2, 1, {{}, 3}).error(), TaxiError::AircraftTooLarge);

  // The only edge to the goal admits class B; a class D aircraft cannot pass,
  // while unknown widths always pass.
  SyntheticAirport w;
  w.node(1, 0, 0).node(2, 0, 100).node(3, 0, 200).edge(1, 2, "A", false, false, 1).edge(2, 3, "A");
  w.chain(10, 20, 100, 0, 1);
  g = build_graph(w.airport);
  EXPECT_TRUE(route_ids(g, 1, 3, {{}, 1}));
  EXPECT_TRUE(route_ids(g, 1, 3));
  EXPECT_EQ(route_ids(g, 1, 3, {{}, 3}).error(), TaxiError::AircraftTooLarge);
}

TEST(TaxiRoute, PrefersStayingOnOneTaxiwayAndAvoidsRunways) {
  // Two equal ways from 1 to 4: over 2 all on A, over 3 from A onto B.
  SyntheticAirport s;
  s.node(1, 0, 0).node(2, 100, 100).node(3, -100, 100).node(4, 0, 200);
  s.edge(1, 3, "A").edge(3, 4, "B").edge(1, 2, "A").edge(2, 4, "A").chain(10, 20, 0, -100, 1);
  TaxiGraph g = build_graph(s.airport);
  auto r = route_ids(g, 1, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->taxiways, (std::vector<std::string>{"A"}));
  EXPECT_EQ(r->edge_count, 2U);

  // A short way over an unlisted runway (x4) beats a detour only when the
  // detour is long; a listed runway (x25) is crossed only when it must be.
  SyntheticAirport rw;
  rw.node(1, 0, 0).node(2, 0, 100).node(3, 0, 200).node(5, 60, 100);
  rw.edge(1, 2, "A").edge(2, 3, "09/27", false, true).edge(3, 6, "A");
  rw.edge(1, 5, "B").edge(5, 3, "B");
  rw.node(6, 0, 300).chain(10, 20, -100, 0, 1);
  g = build_graph(rw.airport);
  r = route_ids(g, 1, 6);
  ASSERT_TRUE(r);
  // Over the runway: 100 + 4 * 100 + 100 = 600 cost; around: ~233 * 1.35... stays off the runway.
  EXPECT_TRUE(r->runways.empty());
  EXPECT_EQ(r->taxiways, (std::vector<std::string>{"B", "A"}));

  // Only the runway joins the two halves: crossed, shown once, listed or not.
  SyntheticAirport cross;
  cross.node(1, 0, 0).node(2, 0, 100).node(3, 0, 200).node(4, 0, 300);
  cross.edge(1, 2, "A").edge(2, 3, "09/27", false, true).edge(3, 4, "A");
  cross.chain(10, 20, 100, 0, 1);
  g = build_graph(cross.airport);
  for (const auto& [listed_text, listed] : std::vector<std::pair<std::string, bool>>{
           {"27", true}, {"09/27", true}, {"09", true}, {"18", false}, {"9", false}}) {
    r = route_ids(g, 1, 4, {{listed_text}, WIDTH_CLASS_NONE});
    ASSERT_TRUE(r) << listed_text;
    ASSERT_EQ(r->runways.size(), 1U) << listed_text;
    EXPECT_EQ(r->runways[0].name, "09/27");
    EXPECT_EQ(r->runways[0].listed, listed) << listed_text;
    EXPECT_EQ(r->taxiways, (std::vector<std::string>{"A"}));  // A, runway, A: A once
  }
  EXPECT_FALSE(on_listed_runway(g, g.edges[0], {{"27"}, WIDTH_CLASS_NONE}));  // not a name that matches
  EXPECT_FALSE(on_listed_runway(g, g.edges[2], {{}, WIDTH_CLASS_NONE}));      // nothing listed
}

// A taxiway that meets a runway's centreline between two of its edges
// crosses it, though the route never runs along it; one that meets a
// runway only at its end node (a parallel taxiway at the threshold) does not.
// A route that gets on the runway from one taxiway and leaves it for
// another runs along it, from where it got on to where it left.
TEST(TaxiRoute, ATaxiwayThroughARunwaysCentrelineCrossesIt) {
  SyntheticAirport s;
  s.node(50, 0, -200).node(51, 0, 0).node(52, 0, 200);
  s.edge(50, 51, "09/27", false, true).edge(51, 52, "09/27", false, true);
  s.node(1, -100, 0).node(2, 100, 0).edge(1, 51, "A").edge(51, 2, "A");
  s.node(3, -100, 200).node(4, 100, 200).edge(3, 52, "B").edge(52, 4, "B");
  s.chain(10, 20, 100, 0, 2);
  const TaxiGraph g = build_graph(s.airport);
  struct Want {
    bool listed;
    std::size_t after_taxiways;
    double run_m;  // 0: only crossed
    double run_bearing_deg;
  };
  struct Case {
    std::uint32_t from, to;
    std::vector<std::string> listed;
    std::vector<Want> want;  // each for "09/27"
  };
  for (const Case& c : std::vector<Case>{
           {1, 2, {}, {{false, 1, 0.0, 0.0}}},
           {2, 1, {"18"}, {{false, 1, 0.0, 0.0}}},
           // The runway the route may use is crossed all the same (the runway in
           // use crossed on the way to its threshold must be held short of).
           {1, 2, {"27"}, {{true, 1, 0.0, 0.0}}},
           {3, 4, {}, {}},
           // On at A, along 200 m eastwards, off onto B; and back westwards.
           {1, 4, {}, {{false, 1, 200.0, 90.0}}},
           {4, 1, {}, {{false, 1, 200.0, 270.0}}},
       }) {
    const auto r = route_ids(g, c.from, c.to, {c.listed, WIDTH_CLASS_NONE});
    ASSERT_TRUE(r) << c.from << " " << c.to;
    ASSERT_EQ(r->runways.size(), c.want.size()) << c.from << " " << c.to;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.from << " " << c.to);
      EXPECT_EQ(r->runways[i].name, "09/27");
      EXPECT_EQ(r->runways[i].listed, c.want[i].listed);
      EXPECT_EQ(r->runways[i].after_taxiways, c.want[i].after_taxiways);
      EXPECT_NEAR(r->runways[i].run_m, c.want[i].run_m, 0.5);
      if (c.want[i].run_m > 0.0) {
        EXPECT_NEAR(r->runways[i].run_bearing_deg, c.want[i].run_bearing_deg, 0.5);
      }
    }
  }
}

TEST(TaxiRoute, DescribesTaxiwaysInOrder) {
  struct Case {
    std::vector<std::optional<std::string>> names;
    std::vector<std::string> taxiways;
    std::size_t unnamed;
  };
  for (const Case& c : std::vector<Case>{
           {{"A", std::nullopt, "A"}, {"A"}, 1},
           {{"A", "B", "A"}, {"A", "B", "A"}, 0},
           {{"A", "A", "B", "B"}, {"A", "B"}, 0},
           {{std::nullopt, std::nullopt}, {}, 2},
       }) {
    SyntheticAirport s;
    for (std::uint32_t i = 0; i <= c.names.size(); ++i) {
      s.node(i, 0, 100.0 * i);
      if (i > 0) {
        s.edge(i - 1, i, c.names[i - 1]);
      }
    }
    s.chain(100, 20, 100, 0, 0, "Z");
    const TaxiGraph g = build_graph(s.airport);
    const auto r = route_ids(g, 0, static_cast<std::uint32_t>(c.names.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->taxiways, c.taxiways);
    EXPECT_EQ(r->unnamed_edges, c.unnamed);
    EXPECT_EQ(r->edge_count, c.names.size());
    EXPECT_NEAR(r->length_m, 100.0 * c.names.size(), 0.1);
    EXPECT_NEAR(r->straight_m, r->length_m, 0.1);
  }
}

TEST(TaxiRoute, EdgesShorterThanAMetreCostAMetre) {
  // 1 to 2 is 2 m: four collinear 0.5 m edges, or two 1.2 m edges around.
  // By length the four win; at 1 m each they cost 4 against 2.4.
  SyntheticAirport s;
  s.node(1, 0, 0).node(2, 0, 2.0).node(3, 0, 0.5).node(4, 0, 1.0).node(5, 0, 1.5).node(6, std::sqrt(1.44 - 1.0), 1.0);
  s.edge(1, 3, {}).edge(3, 4, {}).edge(4, 5, {}).edge(5, 2, {}).edge(1, 6, {}).edge(6, 2, {});
  s.chain(10, 20, 100, 0, 1);
  const auto r = route_ids(build_graph(s.airport), 1, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->edge_count, 2U);
  EXPECT_NEAR(r->length_m, 2.4, 0.01);
}

TEST(TaxiSnap, NearestNodeAndTaxiway) {
  // On the equator at longitude 0 the halfway point is exactly halfway.
  SyntheticAirport s(avrel::navdata::test::Layout{0.0, 0.0});
  s.node(1, 0, 0).node(2, 0, 400).edge(1, 2, "A").chain(10, 20, 100, 0, 1);
  s.node(50, -30, 1000).node(51, -30, 1010).edge(50, 51, "F");  // an isolated fragment
  const TaxiGraph g = build_graph(s.airport);
  const auto& lay = s.layout();
  struct Case {
    double north, east;
    std::uint32_t id;
    double distance;
  };
  for (const Case& c : std::vector<Case>{
           {10, 150, 1, 10}, {-10, 250, 2, 10}, {0, 200, 2, 0},  // halfway snaps to the edge's far end
           {-30, 1005, 2, 0},                                  // beside the fragment: still the main component
       }) {
    const LatLon p = lay.at(c.north, c.east);
    const auto hit = nearest_node(g, p.lat, p.lon);
    ASSERT_TRUE(hit);
    EXPECT_EQ(g.nodes[hit->node].id, c.id) << c.north << " " << c.east;
    if (c.distance > 0 || c.east < 1000) {
      EXPECT_NEAR(hit->distance_m, c.distance, 0.01);
    }
  }
  // The nearest edge is any edge, fragments included.
  const LatLon frag = lay.at(-28, 1005);
  const auto t = nearest_taxiway(g, frag.lat, frag.lon);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "F");
  EXPECT_NEAR(t->distance_m, 2.0, 0.01);

  // Without edges in the main component, the nearest node by distance.
  SyntheticAirport bare;
  bare.node(1, 0, 0).node(2, 0, 100);
  const TaxiGraph nodes_only = build_graph(bare.airport);
  const LatLon p = lay.at(0, 80);
  EXPECT_EQ(nodes_only.nodes[nearest_node(nodes_only, p.lat, p.lon)->node].id, 2U);
}

TEST(TaxiError, Names) {
  EXPECT_EQ(taxi_error_name(TaxiError::NetworkTooSparse), "NetworkTooSparse");
  EXPECT_EQ(taxi_error_name(TaxiError::NotConnected), "NotConnected");
  EXPECT_EQ(taxi_error_name(TaxiError::ImplausiblyLong), "ImplausiblyLong");
  EXPECT_EQ(taxi_error_name(TaxiError::AircraftTooLarge), "AircraftTooLarge");
}

}  // namespace
