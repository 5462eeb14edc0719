// The controller on X-Plane's own data: a taxi request from every start
// location of every aerodrome with a taxi network, and every runway end's
// true heading against its designator through the nearest VOR's variation.
#include <avrel/atc/common.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>
#include <avrel/navdata/navaids.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "fixture.hpp"

namespace avrel::atc {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> xplane_root() {
  std::vector<fs::path> candidates;
  if (const char* real = std::getenv("AVREL_REALDATA"); real != nullptr && *real != '\0') {
    candidates.push_back(fs::path(real) / "xplane");
  }
  candidates.emplace_back(AVREL_REALDATA_XPLANE);
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_directory(c / "Resources", ec)) {
      return c;
    }
  }
  return std::nullopt;
}

std::vector<navdata::AptAirport> all_aerodromes(const fs::path& root) {
  std::vector<navdata::AptAirport> out;
  std::vector<fs::path> files = {root / "Resources" / "default scenery" / "default apt dat" / "Earth nav data" / "apt.dat"};
  std::error_code ec;
  for (const auto& pack : fs::directory_iterator(root / "Custom Scenery", ec)) {
    if (fs::is_regular_file(pack.path() / "Earth nav data" / "apt.dat", ec)) {
      files.push_back(pack.path() / "Earth nav data" / "apt.dat");
    }
  }
  for (const auto& f : files) {
    auto reader = navdata::FileReader::open(f);
    if (!reader) {
      ADD_FAILURE() << "cannot open " << f;
      continue;
    }
    const auto scanned = navdata::scan_apt_file(
        *reader, [&](navdata::AptAirport&& a, std::uint64_t, std::uint64_t) { out.push_back(std::move(a)); });
    EXPECT_TRUE(scanned) << f;
  }
  return out;
}

// Seattle as the real data has it; none without the data (a failure when
// the data lacks it).
std::optional<navdata::AptAirport> real_seattle() {
  const auto root = xplane_root();
  if (!root) {
    return std::nullopt;
  }
  for (auto& a : all_aerodromes(*root)) {
    if (a.ident == "KSEA") {
      return std::move(a);
    }
  }
  ADD_FAILURE() << "no KSEA in the real data";
  return std::nullopt;
}

TEST(RealData, TaxiRequestFromEveryStartLocation) {
  const auto root = xplane_root();
  if (!root) {
    GTEST_SKIP() << "no real X-Plane data beside the repository";
  }
  const auto aerodromes = all_aerodromes(*root);
  ASSERT_FALSE(aerodromes.empty());
  std::size_t networks = 0;
  std::size_t clearances = 0;
  std::size_t no_route = 0;
  for (const auto& a : aerodromes) {
    if (a.taxi_edges.empty() || a.runways.empty()) {
      continue;
    }
    ++networks;
    AerodromeController c = ground::new_controller(a, Language::English, a.runways.front().ends[0].designator);
    for (const auto& stand : a.start_locations) {
      c.assigned_squawk.reset();
      c.atis_given = false;
      ground::set_aircraft_view(c, testing::view_at({stand.lat, stand.lon}, true));
      const auto r = ground::decide(c, llm::RequestTaxi{}, stand.lat, stand.lon, "N123AB", 0, "request taxi");
      ASSERT_TRUE(r) << a.ident << " " << stand.name.value_or("?");
      if (r->template_id == "taxi-clearance") {
        ++clearances;
        EXPECT_FALSE(r->slots.at("taxiways").empty()) << a.ident;
        EXPECT_EQ(r->readback.at("runway"), c.runway_in_use);
      } else {
        ++no_route;
        EXPECT_EQ(r->template_id, "taxi-no-route") << a.ident;
      }
    }
  }
  std::cout << networks << " taxi networks: " << clearances << " taxi clearances with named taxiways, " << no_route
            << " without a route\n";
  EXPECT_GT(clearances, no_route);
}

TEST(RealData, PushbackFromEveryNamedStandAtSeattle) {
  const auto ksea = real_seattle();
  if (!ksea) {
    GTEST_SKIP() << "no real X-Plane data beside the repository";
  }
  AerodromeController c = ground::new_controller(*ksea, Language::English, "16L");
  std::size_t approved = 0;
  std::size_t held = 0;
  const auto& stands = ksea->start_locations;
  for (std::size_t i = 0; i < stands.size(); ++i) {
    if (!stands[i].name) {
      continue;
    }
    // The neighbouring stand occupied, as on a busy apron.
    AircraftView v = testing::view_at({stands[i].lat, stands[i].lon}, true);
    const auto& next = stands[(i + 1) % stands.size()];
    v.traffic.push_back(TrafficTarget{next.lat, next.lon, static_cast<double>(ksea->elevation_ft), 0.0, {}, {}});
    ground::set_aircraft_view(c, std::move(v));
    const auto r = ground::pushback_request(c, "N123AB", AerodromeStation::Ground, stands[i].lat, stands[i].lon,
                                            false, true);
    if (r.template_id == "pushback-approved") {
      ++approved;
      EXPECT_TRUE(r.slots.contains("facing")) << *stands[i].name;  // on the stand, with the runway's geometry
      EXPECT_EQ(r.slots.at("startup"), "1");
    } else {
      ASSERT_EQ(r.template_id, "pushback-hold") << *stands[i].name;
      ++held;
    }
  }
  std::cout << "KSEA pushback: " << approved << " approved, " << held << " held for a neighbour\n";
  EXPECT_GT(approved + held, 50u);
  EXPECT_GT(held, 0u);
}

// From gate A1 at Seattle the route to 16L crosses 16L on Delta and runs
// north along 16C before Charlie brings it back to the threshold: 16L is held
// short of where it is crossed, 16C is told as part of the route in the
// direction taxied, not as a hold short of its far end. To 16C the route
// only jogs across 16L's threshold on its way to Charlie: a hold short.
TEST(RealData, SeattleRoutesHoldShortOfRunwaysCrossedAndNameThoseTaxiedAlong) {
  const auto ksea = real_seattle();
  if (!ksea) {
    GTEST_SKIP() << "no real X-Plane data beside the repository";
  }
  const auto a1 = std::find_if(ksea->start_locations.begin(), ksea->start_locations.end(),
                               [](const navdata::AptStartLocation& s) { return s.name == "A1"; });
  ASSERT_NE(a1, ksea->start_locations.end());
  struct Case {
    std::string runway;
    Language language;
    std::string taxiways;
    std::string hold_short;  // as read back
  };
  for (const Case& c : std::vector<Case>{
           {"16L", Language::English, "Bravo, Delta, runway three four center, Charlie", "16L"},
           {"16L", Language::Spanish, "Bravo, Delta, pista tres cuatro central, Charlie", "16L"},
           {"16C", Language::English, "Bravo, Charlie", "34R"},
       }) {
    SCOPED_TRACE(c.runway);
    AerodromeController controller = ground::new_controller(*ksea, c.language, c.runway);
    ground::set_aircraft_view(controller, testing::view_at({a1->lat, a1->lon}, true));
    const auto r = ground::decide(controller, llm::RequestTaxi{}, a1->lat, a1->lon, "N172SP", 0, "request taxi");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->template_id, "taxi-clearance");
    EXPECT_EQ(r->slots.at("taxiways"), c.taxiways);
    EXPECT_EQ(r->readback.at("hold_short"), c.hold_short);
    EXPECT_FALSE(r->slots.contains("hold_short_more"));
  }
}

TEST(RealData, RunwayHeadingsAgreeWithDesignatorsThroughVorVariation) {
  const auto root = xplane_root();
  if (!root) {
    GTEST_SKIP() << "no real X-Plane data beside the repository";
  }
  const auto lists = navdata::load_navigation_lists(*root);
  std::vector<const navdata::EarthNavaid*> vors;
  for (const auto& n : lists.navaids) {
    if (n.kind == navdata::NavaidKind::Vor && n.slaved_variation) {
      vors.push_back(&n);
    }
  }
  ASSERT_FALSE(vors.empty());
  std::size_t ends = 0;
  std::vector<std::string> outliers;
  for (const auto& a : all_aerodromes(*root)) {
    for (const auto& rw : a.runways) {
      for (const auto& end : rw.ends) {
        const std::size_t digits = std::min<std::size_t>(end.designator.find_first_not_of("0123456789"), end.designator.size());
        if (digits == 0 || digits > 2) {
          continue;  // helipads and named ends carry no heading
        }
        const auto g = common::runway_geometry(a, end.designator);
        ASSERT_TRUE(g);
        const navdata::EarthNavaid* nearest = nullptr;
        double best = 0.0;
        for (const auto* v : vors) {
          const double d = navdata::distance_nm(end.lat, end.lon, v->latitude, v->longitude);
          if (nearest == nullptr || d < best) {
            nearest = v;
            best = d;
          }
        }
        ++ends;
        const double magnetic = g->heading_true - *nearest->slaved_variation;
        const double designated = std::stod(end.designator.substr(0, digits)) * 10.0;
        const double off = common::angle_difference(magnetic, designated);
        if (off > 15.0) {
          outliers.push_back(a.ident + " " + end.designator + ": true " + std::to_string(g->heading_true) + ", " +
                             nearest->ident + " variation " + std::to_string(*nearest->slaved_variation) + " at " +
                             std::to_string(best) + " NM, " + std::to_string(off) + " degrees off");
        }
      }
    }
  }
  std::cout << ends << " runway ends, " << outliers.size() << " more than 15 degrees off:\n";
  for (const auto& o : outliers) {
    std::cout << "  " << o << "\n";
  }
  ASSERT_GT(ends, 0U);
  // A few ends are named for an older variation or sit far from any VOR;
  // the rule must hold for nearly all.
  EXPECT_LE(outliers.size() * 50, ends);
}

}  // namespace
}  // namespace avrel::atc
