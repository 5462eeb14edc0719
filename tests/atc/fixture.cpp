/*
 * Builds the small aerodrome, its radio aids, a controller and the aircraft views that the tests
 * talk to. Each function returns a fresh value, so a test may edit its copy without touching
 * another. The controller joins the parts: it takes the aerodrome with runway 36 in use, then the
 * radio aids as selected by common::places_near_point, then the wind and pressure that tests
 * repeat in their expected texts. The stands use the points of fixture.hpp, where tests also place
 * the aircraft.
 */
#include "fixture.hpp"

#include <avrel/atc/common.hpp>

namespace avrel::atc::testing {

namespace {

navdata::AptTaxiNode node(std::uint32_t id, double lat, double lon) {
  return navdata::AptTaxiNode{std::nullopt, lat, lon, id, navdata::TaxiNodeUsage::junc};
}
navdata::AptTaxiEdge edge(std::uint32_t from, std::uint32_t to, std::string name, bool runway = false) {
  return navdata::AptTaxiEdge{std::move(name), from, to, false, runway, navdata::WIDTH_CLASS_NONE};
}

}  // namespace

navdata::AptAirport fixture_aerodrome() {
  navdata::AptAirport a;
  a.ident = "SXTF";
  a.name = "Testfield";
  a.elevation_ft = 66;
  a.runways.push_back(navdata::AptRunway{{navdata::AptRunwayEnd{"09", -34.0, -58.0100, 0.0},
                                          navdata::AptRunwayEnd{"27", -34.0, -57.9900, 0.0}},
                                         45.0, 1});
  a.runways.push_back(navdata::AptRunway{{navdata::AptRunwayEnd{"18", -33.9800, -58.0000, 0.0},
                                          navdata::AptRunwayEnd{"36", -33.9960, -58.0000, 0.0}},
                                         30.0, 1});
  a.frequencies = {{"ATIS", 127650, navdata::FrequencyKind::atis},
                   {"GND", 121900, navdata::FrequencyKind::ground},
                   {"TWR", 118300, navdata::FrequencyKind::tower}};
  navdata::AptStartLocation gate;
  gate.name = "Gate 10";
  gate.lat = kGate10.lat;
  gate.lon = kGate10.lon;
  navdata::AptStartLocation stand = gate;
  stand.name = "Stand 12";
  stand.lat = kStand12.lat;
  stand.lon = kStand12.lon;
  a.start_locations = {gate, stand};
  // Taxiway C along the apron, west to east, nodes 1..13 every 0.0005 degrees.
  std::uint32_t id = 1;
  // The id is k + 1, so id 5 lies beside Gate 10 at -58.0020 and id 13 beside Stand 12 at
  // -57.9980.
  for (int k = 0; k <= 12; ++k) {
    a.taxi_nodes.push_back(node(id++, -34.0030, -58.0040 + 0.0005 * k));
  }
  for (std::uint32_t k = 1; k < 13; ++k) {
    a.taxi_edges.push_back(edge(k, k + 1, "C"));
  }
  // Node 9 is C at -58.0000. Taxiway A north from it to the runway edge.
  const std::uint32_t a1 = id++;
  // The ids run on from the 13 of taxiway C: A takes 14 to 16, the crossing 17 and 18, B 19 to 21.
  // Edges refer to nodes by these ids.
  const std::uint32_t a2 = id++;
  const std::uint32_t a3 = id++;
  a.taxi_nodes.push_back(node(a1, -34.0023, -58.0));
  a.taxi_nodes.push_back(node(a2, -34.0016, -58.0));
  a.taxi_nodes.push_back(node(a3, -34.0008, -58.0));
  a.taxi_edges.push_back(edge(9, a1, "A"));
  a.taxi_edges.push_back(edge(a1, a2, "A"));
  a.taxi_edges.push_back(edge(a2, a3, "A"));
  // Across runway 09/27.
  const std::uint32_t r1 = id++;
  const std::uint32_t r2 = id++;
  a.taxi_nodes.push_back(node(r1, -34.0000, -58.0));
  a.taxi_nodes.push_back(node(r2, -33.9992, -58.0));
  // The runway flag marks these two edges as a crossing to hold short of, and keeps their name out
  // of the spoken taxiways.
  a.taxi_edges.push_back(edge(a3, r1, "09/27", true));
  a.taxi_edges.push_back(edge(r1, r2, "09/27", true));
  // Taxiway B to the holding point of 36.
  const std::uint32_t b1 = id++;
  const std::uint32_t b2 = id++;
  const std::uint32_t b3 = id++;
  a.taxi_nodes.push_back(node(b1, -33.9984, -58.0));
  a.taxi_nodes.push_back(node(b2, -33.9974, -58.0));
  a.taxi_nodes.push_back(node(b3, -33.9962, -58.0));
  a.taxi_edges.push_back(edge(r2, b1, "B"));
  a.taxi_edges.push_back(edge(b1, b2, "B"));
  a.taxi_edges.push_back(edge(b2, b3, "B"));
  return a;
}

std::vector<navdata::EarthNavaid> fixture_navaids() {
  navdata::EarthNavaid vor;
  vor.kind = navdata::NavaidKind::Vor;
  vor.latitude = -33.95;
  vor.longitude = -57.94;
  vor.frequency_khz = 113100;
  vor.range_nm = 130;
  vor.slaved_variation = -8.0;
  vor.ident = "TFD";
  vor.name = "TESTFIELD VOR/DME";
  vor.terminal = "ENRT";
  navdata::EarthNavaid dme = vor;
  dme.kind = navdata::NavaidKind::Dme;
  dme.slaved_variation.reset();
  dme.name = "TESTFIELD VOR/DME";
  return {vor, dme};
}

AerodromeController fixture_controller(Language language) {
  AerodromeController c = ground::new_controller(fixture_aerodrome(), language, "36");
  const auto navaids = fixture_navaids();
  c.navaids = common::places_near_point(navaids, kRefLat, kRefLon);
  c.wind_direction_deg = 360;
  c.wind_speed_kt = 10;
  c.weather.qnh_hpa = 1013;
  return c;
}

AircraftView view_at(Point p, bool on_ground) {
  AircraftView v;
  v.position = navdata::LatLon{p.lat, p.lon};
  v.on_ground = on_ground;
  // 66 ft is the aerodrome's elevation_ft, so the height in the air is 3000 - 66 = 2934 ft; the
  // figures have to change together.
  v.altitude_ft = on_ground ? 66.0 : 3000.0;
  v.height_ft = on_ground ? 0.0 : 2934.0;
  return v;
}

std::uint64_t seed_offered(std::string_view tag, bool offered) {
  for (std::uint64_t seed = 1;; ++seed) {
    // Trying seeds from 1 upwards gives the same tag the same seed on every run. There is no upper
    // bound: the search relies on the hash reaching both outcomes.
    if ((common::flight_choice_hash(seed, tag) % 3 == 0) == offered) {
      return seed;
    }
  }
}

llm::TextSlot text(std::string v) { return llm::TextSlot{std::move(v), 0.9F}; }

}  // namespace avrel::atc::testing
