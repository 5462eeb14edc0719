// The radar unit on the tuned frequency over the real X-Plane data: its name
// from the frequency row, the approach from the pilot's procedure file, its
// answers through the answer ladder and its unprompted vectors; and the
// departure unit on the ground.
#include <avrel/audio/nonreentrant.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/radar.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "responder_fixture.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;

// AVREL_REALDATA names the real data folder where it is not beside the repository.
std::filesystem::path radar_realdata_root() {
  const char* named = std::getenv("AVREL_REALDATA");
  return std::filesystem::path(named != nullptr && *named != 0 ? named : AVREL_REALDATA_DIR) / "xplane";
}

// A root beside the real data that links its folders and adds the pilot's
// procedure file for Ezeiza; the real folders are never written.
class RootWithCifp {
 public:
  RootWithCifp() {
    root_ = std::filesystem::temp_directory_path() / ("avrel-radar-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "Custom Data" / "CIFP");
    std::filesystem::create_directory_symlink(radar_realdata_root() / "Custom Scenery", root_ / "Custom Scenery");
    std::filesystem::create_directory_symlink(radar_realdata_root() / "Resources", root_ / "Resources");
    std::filesystem::copy_file(std::filesystem::path(AVREL_RADAR_CIFP), root_ / "Custom Data" / "CIFP" / "SAEZ.dat");
  }
  ~RootWithCifp() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

std::unique_ptr<AtcResponder> radar_load(const std::filesystem::path& root) {
  auto loaded =
      load_navigation_data(root, false, StationMemories{"session-1", 1, {}}, std::make_shared<test::MapSettings>());
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
  return loaded ? std::move(*loaded) : nullptr;
}

FlightSnapshot airborne_at(double lat, double lon, std::int32_t com1, double zulu_s, double altitude_ft,
                           double heading) {
  FlightSnapshot s = test::sample_at(lat, lon, zulu_s, SnapshotWind{110, 10}, false);
  s.com1_khz = com1;
  s.altitude_ft = altitude_ft;
  s.height_agl_ft = altitude_ft - 66.0;
  s.heading_deg = heading;
  s.groundspeed_kt = 160;
  s.magnetic_variation_deg = -8.0;
  return s;
}

std::optional<RadarUnit> radar_of(AtcResponder& r) {
  auto g = audio::nonreentrant::lock_responder_state(r.state);
  return g ? (*g)->radar : std::nullopt;
}

TEST(RadarRealData, SeattleApproachIsNamedFromItsFrequencyRow) {
  if (!std::filesystem::exists(radar_realdata_root() / "Custom Scenery" / "scenery_packs.ini")) {
    GTEST_SKIP() << "no real X-Plane data";
  }
  logging::Capture log;
  auto r = radar_load(radar_realdata_root());
  ASSERT_TRUE(r);
  // North of Boeing Field on Seattle's 119.200, which Boeing Field lists as
  // "SEATTLE APP/DEP" (Seattle-Tacoma, farther, lists it as plain "APP/DEP").
  for (double t : {43'200.0, 43'201.0}) {
    follow_sim_state(*r, airborne_at(47.60, -122.31, 119'200, t, 4000, 0));
  }
  const auto unit = radar_of(*r);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->unit, "Seattle Approach");
  EXPECT_TRUE(unit->approach_role);
  EXPECT_EQ(station_on_com1(*r), "Seattle Approach");
  const auto made = log.events();
  std::size_t lines = 0;
  for (const auto& e : made) {
    if (e.message == "radar unit on the frequency") {
      ++lines;
      EXPECT_NE(e.fields.find("approach=\"none in the user's data\""), std::string::npos) << e.fields;
    }
  }
  EXPECT_EQ(lines, 1U);
  // Without a procedure file there is no approach to offer.
  const auto asked =
      answer_call(*r, llm::RequestApproach{.callsign = llm::TextSlot{"LVABC", 0.9F}}, "Seattle Approach LVABC request approach");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->template_id, "approach-unavailable-radar");
  EXPECT_EQ(asked->station, "Seattle Approach");
  // On the ground the unit goes.
  follow_sim_state(*r, test::sample_at(47.53, -122.30, 43'202.0));
  EXPECT_FALSE(radar_of(*r));
}

TEST(RadarRealData, EzeizaApproachVectorsToTheIlsAndHandsToTheTower) {
  if (!std::filesystem::exists(radar_realdata_root() / "Custom Scenery" / "scenery_packs.ini")) {
    GTEST_SKIP() << "no real X-Plane data";
  }
  RootWithCifp copy;
  auto r = radar_load(copy.root());
  ASSERT_TRUE(r);
  // 35 NM north-west of Ezeiza at 6,000 ft on Ezeiza Approach, 119.900.
  const auto here = navdata::destination_point(-34.8222, -58.5358, 315.0, 35.0);
  FlightSnapshot s = airborne_at(here->lat, here->lon, 119'900, 43'200.0, 6000, 135);
  follow_sim_state(*r, s);
  const auto unit = radar_of(*r);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->unit, "Ezeiza Approach");
  ASSERT_TRUE(unit->setup);
  EXPECT_EQ(unit->setup->runway, "11");
  EXPECT_EQ(unit->setup->approach_kind, "ils");
  EXPECT_EQ(unit->setup->approach_altitude_ft, 3000);
  ASSERT_TRUE(unit->setup->next_unit);
  EXPECT_EQ(unit->setup->next_unit->khz, 118600);

  // The first call makes radar contact with vectors and the descent.
  const auto contact = answer_call(*r, llm::InitialContact{.callsign = llm::TextSlot{"LVABC", 0.9F}}, "Ezeiza Approach LVABC");
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->template_id, "radar-contact");
  EXPECT_EQ(contact->station, "Ezeiza Approach");
  EXPECT_EQ(contact->slots.at("vectors"), "1");
  EXPECT_EQ(contact->slots.at("approach"), "ILS");
  EXPECT_EQ(contact->readback.at("altitude"), "3000");
  // Beyond 30 NM it is left alone; closer in the unprompted call vectors it,
  // and says nothing again within 45 s.
  EXPECT_FALSE(radar::unprompted_radar_call(*r));
  const auto closer = navdata::destination_point(-34.8222, -58.5358, 315.0, 28.0);
  s = airborne_at(closer->lat, closer->lon, 119'900, 43'260.0, 5000, 135);
  follow_sim_state(*r, s);
  const auto first = radar::unprompted_radar_call(*r);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->template_id, "radar-vector");
  EXPECT_FALSE(radar::unprompted_radar_call(*r));
  EXPECT_EQ(first->readback.count("heading"), 1U);
  // COM1 elsewhere: the unit stays but says nothing.
  s.com1_khz = 118'600;
  follow_sim_state(*r, s);
  EXPECT_TRUE(radar_of(*r));
  EXPECT_FALSE(radar::unprompted_radar_call(*r));
}

TEST(RadarRealData, DepartureFromEzeizaGoesToEzeizaApproach) {
  if (!std::filesystem::exists(radar_realdata_root() / "Custom Scenery" / "scenery_packs.ini")) {
    GTEST_SKIP() << "no real X-Plane data";
  }
  auto r = radar_load(radar_realdata_root());
  ASSERT_TRUE(r);
  const auto unit = departure_unit(*r, navdata::LatLon{-34.8222, -58.5358});
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->name, "Ezeiza Approach");
  EXPECT_EQ(unit->khz, 119'900U);
}

}  // namespace
}  // namespace avrel::core::responder
