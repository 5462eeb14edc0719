// One line of the instructor's radio directory as the model reads it, and an
// overheard transmission's age, over the cases that used to go wrong: the
// city that is only the name in other letters, the empty IATA code, a bearing
// under ten degrees, an NDB's kHz, the no-tower note of aerodromes outside
// the simulator's data, a clock behind the transmission.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <avrel/core/instructor/intercom.hpp>

namespace {

namespace ins = avrel::core::instructor;
namespace dir = avrel::core::responder::directory;
using dir::FrequencyKind;
using dir::FrequencySource;

dir::DirectoryEntry entry() {
  dir::DirectoryEntry e;
  e.ident = "SADF";
  e.name = "San Fernando";
  e.distance_nm = 12.4;
  e.bearing_deg = 45.0;
  e.in_scenery = true;
  return e;
}

TEST(AerodromeLine, EdgeCases) {
  struct Case {
    const char* what;
    dir::DirectoryEntry entry;
    std::string line;
  };
  auto city_is_name = entry();
  city_is_name.city = "SAN FERNANDO";
  city_is_name.iata = "";
  auto everything = entry();
  everything.iata = "FDO";
  everything.city = "Victoria";
  everything.bearing_deg = 7.4;
  everything.distance_nm = 0.3;
  everything.frequencies = {{119850, FrequencyKind::tower, FrequencySource::simulator},
                            {118100, FrequencyKind::tower, FrequencySource::efb_card},
                            {121700, FrequencyKind::ground, FrequencySource::world_reference}};
  everything.aids = {{"IFD", std::string("05"), "ILS", 110300}, {"FD", std::nullopt, "NDB", 320}};
  auto outside = entry();
  outside.in_scenery = false;
  auto no_tower = entry();
  no_tower.frequencies = {{122800, FrequencyKind::unicom, FrequencySource::simulator}};
  const Case cases[] = {
      {"the city is the name, the IATA code empty", city_is_name,
       "SADF San Fernando, 12 nm bearing 045 true; no tower in the simulator"},
      {"every part", everything,
       "SADF San Fernando (IATA FDO), Victoria, 0 nm bearing 007 true: tower 119.850, tower 118.100 [EFB card], "
       "ground 121.700 [world reference]; aids ILS IFD rwy 05 110.30, NDB FD 320"},
      {"not in the simulator's data", outside, "SADF San Fernando, 12 nm bearing 045 true"},
      {"frequencies without a tower", no_tower,
       "SADF San Fernando, 12 nm bearing 045 true: unicom 122.800; no tower in the simulator"},
  };
  for (const auto& c : cases) EXPECT_EQ(ins::aerodrome_line(c.entry), c.line) << c.what;
}

TEST(OverheardEntry, AgeInWholeSecondsNeverNegative) {
  const avrel::common::Instant heard{std::chrono::seconds(100)};
  const ins::OverheardTransmission tx{"tower", "LV-ABC cleared to land", heard};
  const auto later = ins::overheard_entry(tx, heard + std::chrono::milliseconds(42'900));
  EXPECT_EQ(later.ago, 42U);
  EXPECT_EQ(later.kind, "tower");
  EXPECT_EQ(later.text, "LV-ABC cleared to land");
  EXPECT_EQ(ins::overheard_entry(tx, heard - std::chrono::seconds(5)).ago, 0U);
}

}  // namespace
