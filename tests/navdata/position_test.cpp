#include <avrel/navdata/position.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "synthetic_airport.hpp"

namespace {

using namespace avrel::navdata;
using namespace avrel::navdata::position;
using avrel::navdata::test::Layout;
using avrel::navdata::test::SyntheticAirport;

// Runway 09/27 from (0, 0) to (0, 0.01) on the equator (about 1112 m, 45 m
// wide), a stand north of it and a taxi network further north.
struct Field {
  Layout lay{0.0, 0.0};
  SyntheticAirport s{lay};
  taxi::TaxiGraph graph;

  Field() {
    s.runway("09", "27", LatLon{0, 0}, LatLon{0, 0.01});
    s.stand("Stand 1", lay.at(300, 500));
    s.stand(std::nullopt, lay.at(300, 900));
    s.node(1, 150, 0).node(2, 150, 1000).node(3, 250, 1000);
    s.edge(1, 2, "A").edge(2, 3, "B").edge(3, 4, "C");
    s.node(4, 250, 1200).edge(1, 5, std::nullopt).node(5, 200, -100);
    s.airport.tower = AptTower{0.001, 0.005, 0};
    graph = taxi::build_graph(s.airport);
  }
  GroundLocation at(double north, double east, bool with_graph = true) const {
    const LatLon p = lay.at(north, east);
    return locate(s.airport, with_graph ? &graph : nullptr, p.lat, p.lon);
  }
};

TEST(Locate, Runways) {
  const Field f;
  const double length = distance_m(0, 0, 0, 0.01);
  auto mid = std::get<OnRunway>(f.at(0, 0.005 * FLAT_METRES_PER_DEGREE));
  EXPECT_EQ(mid.designator, "09");  // exactly halfway counts for the first end
  EXPECT_DOUBLE_EQ(mid.from_threshold_m, length / 2);

  auto near_27 = std::get<OnRunway>(f.at(20, 1000));
  EXPECT_EQ(near_27.designator, "27");
  EXPECT_NEAR(near_27.from_threshold_m, length - 1000 * (length / (0.01 * FLAT_METRES_PER_DEGREE)), 0.01);
  EXPECT_NEAR(near_27.remaining_m, length - near_27.from_threshold_m, 1e-9);
  EXPECT_NEAR(near_27.lateral_m, 20, 1e-6);

  auto short_of = std::get<OnRunway>(f.at(0, -30));  // 30 m short on the extended centreline
  EXPECT_EQ(short_of.designator, "09");
  EXPECT_EQ(short_of.from_threshold_m, 0);
  EXPECT_DOUBLE_EQ(short_of.remaining_m, length);
  EXPECT_NEAR(short_of.lateral_m, 30, 1e-6);
  EXPECT_FALSE(std::holds_alternative<OnRunway>(f.at(0, -60)));
  EXPECT_TRUE(std::holds_alternative<OnRunway>(f.at(32.4, 500)));   // 45 m wide: half plus 10 m
  EXPECT_FALSE(std::holds_alternative<OnRunway>(f.at(32.6, 500)));
}

TEST(Locate, CrossingAndDegenerateRunways) {
  const Layout lay{0.0, 0.0};
  SyntheticAirport s(lay);
  s.runway("09", "27", lay.at(0, 0), lay.at(0, 1000));
  s.runway("18", "36", lay.at(500, 500), lay.at(-500, 500));
  const LatLon p = lay.at(5, 520);  // 5 m off 09/27, 20 m off 18/36
  EXPECT_EQ(std::get<OnRunway>(locate(s.airport, nullptr, p.lat, p.lon)).runway_index, 0U);
  const LatLon q = lay.at(20, 505);
  EXPECT_EQ(std::get<OnRunway>(locate(s.airport, nullptr, q.lat, q.lon)).runway_index, 1U);

  // Equal offsets: the runway listed first.
  SyntheticAirport twin(lay);
  twin.runway("09", "27", lay.at(0, 0), lay.at(0, 1000)).runway("09", "27", lay.at(0, 0), lay.at(0, 1000));
  EXPECT_EQ(std::get<OnRunway>(locate(twin.airport, nullptr, p.lat, p.lon)).runway_index, 0U);

  // A runway whose ends are one point is never matched.
  SyntheticAirport point(lay);
  point.runway("09", "27", lay.at(0, 0), lay.at(0, 0));
  EXPECT_TRUE(std::holds_alternative<NearAerodrome>(locate(point.airport, nullptr, 0, 0)) ||
              std::holds_alternative<Away>(locate(point.airport, nullptr, 0, 0)));
  EXPECT_TRUE(std::holds_alternative<Away>(locate(AptAirport{}, nullptr, 0, 0)));
}

// Far stands are skipped by a cheap floor; the stand found must be the plain
// rule's (the nearest within 40 m, the first of equals) for a ring of stands
// around the radius, at an aerodrome on the antimeridian too.
TEST(Locate, TheStandFoundIsThePlainRulesNearest) {
  for (const LatLon centre : {LatLon{-34.82, -58.53}, LatLon{0.0, 179.9995}}) {
    AptAirport airport;
    std::size_t k = 0;
    for (double metres : {80.0, 40.0001, 39.9999, 40.0, 25.0, 25.0, 60.0, 12000.0}) {
      for (double bearing = 0.0; bearing < 360.0; bearing += 60.0) {
        const auto p = destination_point(centre.lat, centre.lon, bearing + 7.0 * static_cast<double>(k % 5),
                                         metres / METRES_PER_NM);
        AptStartLocation s;
        s.lat = p->lat;
        s.lon = p->lon;
        s.name = "S" + std::to_string(k++);
        airport.start_locations.push_back(s);
      }
    }
    for (double north : {0.0, 5.0, 15.0, 39.0}) {
      const auto at = destination_point(centre.lat, centre.lon, 30.0, north / METRES_PER_NM);
      std::optional<std::size_t> plain;
      double best = 0.0;
      for (std::size_t i = 0; i < airport.start_locations.size(); ++i) {
        const double d = distance_m(at->lat, at->lon, airport.start_locations[i].lat, airport.start_locations[i].lon);
        if (d <= STAND_RADIUS_M && (!plain || d < best)) {
          plain = i;
          best = d;
        }
      }
      const GroundLocation where = locate(airport, nullptr, at->lat, at->lon);
      ASSERT_EQ(std::holds_alternative<AtStand>(where), plain.has_value()) << north;
      if (plain) {
        EXPECT_EQ(std::get<AtStand>(where).stand_index, *plain) << north;
        EXPECT_EQ(std::get<AtStand>(where).distance_m, best) << north;
      }
    }
  }
}

TEST(Locate, StandsTaxiwaysAndSurroundings) {
  const Field f;
  const LatLon stand = f.lay.at(300, 500);
  struct Case {
    double bearing, metres;
    bool at_stand;
  };
  for (const Case& c : std::vector<Case>{{0, 39.999, true}, {90, 40.001, false}, {200, 0, true}}) {
    const auto p = destination_point(stand.lat, stand.lon, c.bearing, c.metres / METRES_PER_NM);
    const auto where = locate(f.s.airport, nullptr, p->lat, p->lon);
    EXPECT_EQ(std::holds_alternative<AtStand>(where), c.at_stand) << c.metres;
    if (c.at_stand) {
      EXPECT_EQ(std::get<AtStand>(where).name, "Stand 1");
      EXPECT_EQ(std::get<AtStand>(where).stand_index, 0U);
      EXPECT_NEAR(std::get<AtStand>(where).distance_m, c.metres, 1e-6);
    }
  }
  EXPECT_FALSE(std::get<AtStand>(f.at(300, 900)).name);

  auto on_a = std::get<OnTaxiway>(f.at(150 + 44.99, 400));
  EXPECT_EQ(on_a.name, "A");
  EXPECT_NEAR(on_a.distance_m, 44.99, 1e-6);
  EXPECT_FALSE(std::holds_alternative<OnTaxiway>(f.at(150 - 45.01, 400)));
  EXPECT_FALSE(std::get<OnTaxiway>(f.at(175, -50)).name);  // the unnamed edge
  // Without a graph there is no taxiway.
  EXPECT_TRUE(std::holds_alternative<NearAerodrome>(f.at(150, 400, false)));

  // Around the tower viewpoint: strictly inside 8000 m is near.
  const LatLon ref{0.001, 0.005};
  for (const auto& [metres, close_by] : std::vector<std::pair<double, bool>>{{7999.99, true}, {8000.01, false}}) {
    const auto p = destination_point(ref.lat, ref.lon, 0, metres / METRES_PER_NM);
    EXPECT_EQ(std::holds_alternative<NearAerodrome>(locate(f.s.airport, nullptr, p->lat, p->lon)), close_by) << metres;
    EXPECT_EQ(std::holds_alternative<Away>(locate(f.s.airport, nullptr, p->lat, p->lon)), !close_by) << metres;
  }
}

// The tracker looks only at the stands near the aircraft's latitude: on a
// walk through a dense apron (on the antimeridian and across the pole too),
// far away and back, past a stand with no position and with a sample that
// has none, every sample's place is the one the walk over every stand finds.
TEST(Tracker, TheStandsItLooksAtFindWhatTheWalkOverEveryStandFinds) {
  for (const LatLon centre : {LatLon{-34.82, -58.53}, LatLon{0.0, 179.999}, LatLon{89.9985, 10.0}}) {
    AptAirport airport;
    for (int row = 0; row < 30; ++row) {
      for (int column = 0; column < 30; ++column) {
        const auto p = destination_point(centre.lat, centre.lon, 90.0, column * 31.0 / METRES_PER_NM);
        const auto q = destination_point(p->lat, p->lon, 0.0, row * 29.0 / METRES_PER_NM);
        AptStartLocation s;
        s.lat = q->lat;
        s.lon = q->lon;
        s.name = "R" + std::to_string(row) + "C" + std::to_string(column);
        airport.start_locations.push_back(s);
      }
    }
    AptStartLocation lost;
    lost.lat = std::nan("");
    lost.lon = centre.lon;
    airport.start_locations.insert(airport.start_locations.begin() + 400, lost);
    // Two stands at one place: the first of them is the one found.
    airport.start_locations.push_back(airport.start_locations[35]);

    std::vector<LatLon> path;
    LatLon at = centre;
    std::uint64_t seed = 12345;
    const auto draw = [&seed] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(seed >> 11) * 0x1.0p-53;
    };
    for (int i = 0; i < 3000; ++i) {
      const double metres = i % 500 == 250 ? 12000.0 : 2.0 + 40.0 * draw();
      const double bearing = i % 500 == 251 ? -1.0 : 360.0 * draw();
      if (bearing < 0.0) {
        at = centre;  // back from far away
      } else if (const auto next = destination_point(at.lat, at.lon, bearing, metres / METRES_PER_NM)) {
        at = *next;
      }
      if (distance_m(at.lat, at.lon, centre.lat, centre.lon) > 1500.0 && metres < 100.0) at = centre;
      path.push_back(at);
      if (i == 1000) path.push_back(LatLon{std::nan(""), centre.lon});
    }

    PositionTracker tracker;
    std::size_t at_stand = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      const GroundLocation kept = track_position(tracker, airport, nullptr, path[i].lat, path[i].lon).second;
      const GroundLocation full = locate(airport, nullptr, path[i].lat, path[i].lon);
      ASSERT_EQ(kept.index(), full.index()) << i;
      if (const auto* stand = std::get_if<AtStand>(&full)) {
        ++at_stand;
        EXPECT_EQ(std::get<AtStand>(kept).stand_index, stand->stand_index) << i;
        const double d = std::get<AtStand>(kept).distance_m;
        EXPECT_TRUE(d == stand->distance_m || (std::isnan(d) && std::isnan(stand->distance_m))) << i;
      }
    }
    EXPECT_GT(at_stand, 1000U);  // the walk is mostly among the stands

    // Another aerodrome's stands under the same tracker are picked afresh.
    AptAirport other;
    other.start_locations.assign(airport.start_locations.begin() + 450, airport.start_locations.end());
    const GroundLocation there = track_position(tracker, other, nullptr, path.back().lat, path.back().lon).second;
    const GroundLocation full = locate(other, nullptr, path.back().lat, path.back().lon);
    ASSERT_EQ(there.index(), full.index());
    if (const auto* stand = std::get_if<AtStand>(&full)) {
      EXPECT_EQ(std::get<AtStand>(there).stand_index, stand->stand_index);
    }
  }
}

// Far from the aerodrome the tracker answers Away without looking at the
// runways and stands; it must answer what the full look answers everywhere,
// out to where the reach ends and beyond, and afresh for another aerodrome.
TEST(Tracker, FarFromTheAerodromeItAnswersWhatTheFullLookAnswers) {
  for (const LatLon centre : {LatLon{-34.82, -58.53}, LatLon{0.0, 179.99}, LatLon{79.9, 10.0}, LatLon{85.0, 10.0}}) {
    const Layout lay{centre.lat, centre.lon};
    SyntheticAirport s{lay};
    // A 3 km runway reaching away from the tower, a wide one across it, and
    // a stand 2 km out on the other side.
    s.runway("09", "27", lay.at(0, 0), lay.at(0, 3000), 60.0);
    s.runway("18", "36", lay.at(1500, 1000), lay.at(-1500, 1000), 150.0);
    s.stand("Far", lay.at(-2000, -200));
    s.airport.tower = AptTower{centre.lat, centre.lon, 0};
    SyntheticAirport other{lay};
    other.runway("04", "22", lay.at(14000, 14000), lay.at(15000, 15000));
    other.airport.tower = s.airport.tower;

    PositionTracker tracker;
    const auto same = [&](const AptAirport& airport, LatLon p, const std::string& what) {
      const GroundLocation kept = track_position(tracker, airport, nullptr, p.lat, p.lon).second;
      const GroundLocation full = locate(airport, nullptr, p.lat, p.lon);
      EXPECT_EQ(kept.index(), full.index()) << what;
      if (const auto* runway = std::get_if<OnRunway>(&full); runway && std::holds_alternative<OnRunway>(kept)) {
        // The kept projection factor gives the very same figures.
        const OnRunway& on = std::get<OnRunway>(kept);
        EXPECT_EQ(on.designator, runway->designator) << what;
        EXPECT_EQ(on.runway_index, runway->runway_index) << what;
        EXPECT_EQ(on.from_threshold_m, runway->from_threshold_m) << what;
        EXPECT_EQ(on.remaining_m, runway->remaining_m) << what;
        EXPECT_EQ(on.lateral_m, runway->lateral_m) << what;
      }
      return full.index();
    };
    std::array<std::size_t, std::variant_size_v<GroundLocation>> seen{};
    for (int bearing = 0; bearing < 360; bearing += 15) {
      for (double metres = 0.0; metres <= 30'000.0; metres += metres < 4000.0 ? 20.0 : 250.0) {
        const auto p = destination_point(centre.lat, centre.lon, bearing, metres / METRES_PER_NM);
        ASSERT_TRUE(p);
        ++seen[same(s.airport, *p, fmt::format("{} {} {} m", centre.lat, bearing, metres))];
      }
      // Either side of the edge of the surroundings, where the floor leaves
      // it to the exact distance.
      for (const double metres : {7998.9, 7999.5, 8000.0, 8000.5, 8001.1}) {
        const auto p = destination_point(centre.lat, centre.lon, bearing, metres / METRES_PER_NM);
        ASSERT_TRUE(p);
        same(s.airport, *p, fmt::format("{} {} {} m", centre.lat, bearing, metres));
      }
    }
    EXPECT_GT(seen[0], 0U) << "on a runway";
    EXPECT_GT(seen[3], 0U) << "near the aerodrome";
    EXPECT_GT(seen[4], 0U) << "away";
    // Another aerodrome's runway, where the first one's reach has ended.
    EXPECT_EQ(same(other.airport, lay.at(14500, 14500), "the other runway"), 0U);
    EXPECT_EQ(same(s.airport, lay.at(14500, 14500), "back at the first"), 4U);
  }
}

TEST(Tracker, EventsBetweenSamples) {
  const Field f;
  const auto runway_a = f.lay.at(0, 200);
  const auto runway_b = f.lay.at(0, 900);
  const auto stand1 = f.lay.at(300, 500);
  const auto stand2 = f.lay.at(300, 900);
  const auto taxi_a = f.lay.at(150, 400);
  const auto taxi_b = f.lay.at(200, 1000);
  const auto unnamed = f.lay.at(175, -50);
  const auto away = LatLon{1.0, 1.0};

  using Events = std::vector<PositionEvent>;
  const auto run = [&](std::vector<LatLon> path) {
    PositionTracker t;
    std::vector<Events> all;
    for (const LatLon& p : path) {
      all.push_back(track_position(t, f.s.airport, &f.graph, p.lat, p.lon).first);
    }
    return all;
  };
  const auto kinds = [](const Events& e) {
    std::vector<std::size_t> out;
    for (const auto& x : e) {
      out.push_back(x.index());
    }
    return out;
  };

  auto e = run({stand1, runway_a});
  EXPECT_TRUE(e[0].empty());  // the first call reports nothing
  ASSERT_EQ(e[1].size(), 2U);
  EXPECT_EQ(std::get<EnteredRunway>(e[1][0]).designator, "09");
  EXPECT_EQ(std::get<LeftStand>(e[1][1]).name, "Stand 1");

  e = run({runway_b, stand2});
  ASSERT_EQ(e[1].size(), 2U);
  EXPECT_EQ(std::get<LeftRunway>(e[1][0]).designator, "27");
  EXPECT_FALSE(std::get<ArrivedAtStand>(e[1][1]).name);

  // Rolling past the midpoint, stand to stand, taxiway to unnamed edge: nothing.
  e = run({runway_a, runway_b, stand1, stand2, taxi_a, unnamed, taxi_a});
  for (std::size_t i : {1U, 3U, 5U, 6U}) {
    EXPECT_TRUE(e[i].empty()) << i;
  }
  EXPECT_EQ(kinds(e[2]), (std::vector<std::size_t>{1, 3}));  // left runway, arrived at stand
  EXPECT_EQ(kinds(e[4]), (std::vector<std::size_t>{2}));     // left stand

  e = run({taxi_a, taxi_b, away, runway_a, away, stand1});
  ASSERT_EQ(e[1].size(), 1U);
  EXPECT_EQ(std::get<TaxiwayChanged>(e[1][0]).from, "A");
  EXPECT_EQ(std::get<TaxiwayChanged>(e[1][0]).to, "B");
  EXPECT_TRUE(e[2].empty());
  EXPECT_EQ(kinds(e[3]), (std::vector<std::size_t>{0}));
  EXPECT_EQ(kinds(e[4]), (std::vector<std::size_t>{1}));
  EXPECT_EQ(kinds(e[5]), (std::vector<std::size_t>{3}));

  // Emptied again, the tracker reports nothing on its next call.
  PositionTracker t;
  (void)track_position(t, f.s.airport, &f.graph, stand1.lat, stand1.lon);
  t.last.reset();
  EXPECT_TRUE(track_position(t, f.s.airport, &f.graph, runway_a.lat, runway_a.lon).first.empty());
  EXPECT_TRUE(std::holds_alternative<OnRunway>(*t.last));
}

}  // namespace
