// The real aerodrome data (a trimmed X-Plane root with verbatim apt.dat files)
// through the whole chain: scenery order, index, block reads, taxi graphs.

#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/navdata/runway_wind.hpp>
#include <avrel/navdata/taxi.hpp>

#include <gtest/gtest.h>

#include <set>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
namespace fs = std::filesystem;

class RealData : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto root = test::realdata_xplane_root();
    if (!root) {
      GTEST_SKIP() << "the real X-Plane data folder was not found (set AVREL_REALDATA to the realdata folder, "
                      "or keep it at ../shared/realdata beside the source tree); these checks are skipped.";
    }
    root_ = *root;
    auto list = apt_dat_files(root_);
    ASSERT_TRUE(list) << list.error().message;
    list_ = *list;
    auto index = AirportIndex::build(list_);
    ASSERT_TRUE(index) << index.error().message;
    index_ = std::move(*index);
  }

  // Every header ident of an apt.dat file, read straight from its bytes.
  static std::vector<std::string> idents_in(const fs::path& file) {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(file));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string code, elevation, a, b, ident;
      row >> code;
      if ((code == "1" || code == "16" || code == "17") && (row >> elevation >> a >> b >> ident)) {
        out.push_back(ident);
      }
    }
    return out;
  }

  fs::path root_;
  std::vector<SceneryEntry> list_;
  AirportIndex index_;
};

TEST_F(RealData, EveryAerodromeIsFoundAndTheCustomPackWinsItsDuplicate) {
  std::vector<fs::path> used;
  for (const SceneryEntry& e : list_) {
    if (!e.disabled && e.apt_dat) {
      used.push_back(*e.apt_dat);
    }
  }
  ASSERT_EQ(used.size(), 2U) << "expected the custom pack and the default airports";
  EXPECT_TRUE(used[0].string().find("Custom Scenery") != std::string::npos);

  std::set<std::string> expected;
  std::size_t total = 0;
  for (const fs::path& p : used) {
    for (const std::string& ident : idents_in(p)) {
      expected.insert(ident);
      ++total;
    }
  }
  EXPECT_EQ(index_.stats.files_opened, 2U);
  EXPECT_EQ(index_.stats.airports_seen, total);
  EXPECT_EQ(index_.stats.duplicates, total - expected.size());
  EXPECT_GE(index_.stats.duplicates, 1U);
  EXPECT_EQ(index_.entries.size(), expected.size());
  for (const std::string& ident : expected) {
    const AirportIndexEntry* e = index_.entry(ident);
    ASSERT_NE(e, nullptr) << ident;
    auto a = index_.read_block(*e);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(*a) << ident;
    EXPECT_EQ((*a)->ident, ident);
    EXPECT_EQ(e->reference, airport_reference_point(**a)) << ident;
  }
  const AirportIndexEntry* saez = index_.entry("SAEZ");
  ASSERT_NE(saez, nullptr);
  EXPECT_EQ(index_.files[saez->file].path, used[0]);
  EXPECT_TRUE(saez->has_tower_frequency);

  // At the Ezeiza threshold the current aerodrome is Ezeiza, and by name too.
  auto ezeiza = index_.load_airport("SAEZ");
  ASSERT_TRUE(ezeiza && *ezeiza);
  const AptRunwayEnd& end = (*ezeiza)->runways.at(0).ends[0];
  EXPECT_EQ(index_.pick_current(end.lat, end.lon, 5, std::nullopt, false)->ident, "SAEZ");
  EXPECT_EQ(index_.find_by_name("Aeropuerto Ezeiza", std::nullopt, 1).at(0)->ident, "SAEZ");
  EXPECT_EQ(index_.find_by_name("Aeroparque", LatLon{-34.6, -58.4}, 1).at(0)->ident, "SABE");
  EXPECT_FALSE(runway_ends_for_wind(**ezeiza, 110, 12, 900).empty());
}

TEST_F(RealData, EveryTaxiNetworkIsConnectedAndRoutesBetweenRunways) {
  std::size_t networks = 0;
  std::size_t routed = 0;
  for (const AirportIndexEntry& e : index_.entries) {
    if (!e.has_taxi_network) {
      continue;
    }
    SCOPED_TRACE(e.ident);
    auto loaded = index_.read_block(e);
    ASSERT_TRUE(loaded && *loaded);
    const AptAirport& a = **loaded;
    const taxi::TaxiGraph g = taxi::build_graph(a);
    ++networks;
    // The main component holds most of the network.
    EXPECT_GE(g.main_component_size, taxi::MIN_NETWORK);
    EXPECT_GE(g.main_component_size * 2, g.nodes.size());

    // Between the ends of two runways (or the two ends of the only one): the
    // first pair in file order that routes must exist, and be plausible.
    struct End {
      std::size_t runway;
      const AptRunwayEnd* end;
    };
    std::vector<End> ends;
    for (std::size_t i = 0; i < a.runways.size(); ++i) {
      ends.push_back({i, &a.runways[i].ends[0]});
      ends.push_back({i, &a.runways[i].ends[1]});
    }
    std::optional<taxi::TaxiRoute> found;
    std::size_t tried = 0;
    for (const End& from : ends) {
      for (const End& to : ends) {
        const bool other_runway = from.runway != to.runway;
        if (found || from.end == to.end || !other_runway) {
          continue;
        }
        const auto start = taxi::nearest_node(g, from.end->lat, from.end->lon);
        const auto goal = taxi::nearest_node(g, to.end->lat, to.end->lon);
        ASSERT_TRUE(start && goal);
        if (start->node == goal->node) {
          continue;
        }
        ++tried;
        taxi::TaxiConstraints c;
        c.runways = {to.end->designator};
        auto r = taxi::route(g, start->node, goal->node, c);
        if (!r) {
          EXPECT_NE(r.error(), taxi::TaxiError::NetworkTooSparse);
          EXPECT_NE(r.error(), taxi::TaxiError::AircraftTooLarge);  // no width was asked for
          continue;
        }
        found = std::move(*r);
        // The route starts where the aircraft is: on or beside the aerodrome.
        const auto where = position::locate(a, &g, g.nodes[start->node].lat, g.nodes[start->node].lon);
        EXPECT_FALSE(std::holds_alternative<position::Away>(where));
      }
    }
    // With a single runway: from the first stand to either end (one-way
    // turn pads at the thresholds may make the ends unreachable from each other).
    if (a.runways.size() == 1 && !a.start_locations.empty()) {
      const auto start = taxi::nearest_node(g, a.start_locations[0].lat, a.start_locations[0].lon);
      for (const AptRunwayEnd& end : a.runways[0].ends) {
        const auto goal = taxi::nearest_node(g, end.lat, end.lon);
        if (!found && start && goal && start->node != goal->node) {
          ++tried;
          if (auto r = taxi::route(g, start->node, goal->node, {{end.designator}, WIDTH_CLASS_NONE})) {
            found = std::move(*r);
          }
        }
      }
    }
    if (tried == 0) {
      // Nothing to route between: one runway and no stand (or ends on one node).
      EXPECT_LE(a.runways.size(), 1U);
      continue;
    }
    ASSERT_TRUE(found) << "no route between two runways";
    EXPECT_GT(found->edge_count, 0U);
    EXPECT_GE(found->length_m + 1e-6, found->straight_m);
    EXPECT_LE(found->length_m, 3 * found->straight_m);
    EXPECT_EQ(found->taxiways.size() + found->runways.size() + found->unnamed_edges > 0, true);
    ++routed;
  }
  EXPECT_GE(networks, 30U);
  EXPECT_GE(routed, 30U);
}

}  // namespace
