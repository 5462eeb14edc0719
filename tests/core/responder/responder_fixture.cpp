/*
 * Builds a small X-Plane directory tree under the system's temporary folder and loads a responder
 * from it. FakeRoot owns the tree: write_standard fills it with matching navigation files around
 * the aerodrome text it is given, and the destructor deletes it. load passes the root's path on,
 * so the files it should find must be written first. sample_at then supplies the flight state that
 * tests feed to the loaded responder.
 */
#include "responder_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace avrel::core::responder::test {
namespace fs = std::filesystem;

// SATA has two runways crossing at 34 S 58 W, a transition level and four frequencies. SATB lies
// 0.3 degrees, or 18 NM, to the south with one runway and only a tower. Tests count on these
// runways and idents.
std::string standard_apt_dat() {
  return "I\n1100 Version - responder test aerodromes\n\n"
         "1 66 0 0 SATA Test Alfa\n"
         "1302 icao_code SATA\n"
         "1302 transition_level FL030\n"
         "100 45.00 1 0 0.25 0 2 1 09 -34.0000 -58.0117 0 0 3 0 0 0 27 -34.0000 -57.9883 0 0 3 0 0 0\n"
         "100 45.00 1 0 0.25 0 2 1 18 -33.9900 -58.0000 0 0 3 0 0 0 36 -34.0100 -58.0000 0 0 3 0 0 0\n"
         "50 12750 ATIS\n52 12170 DEL\n53 12190 GND\n54 11810 TWR\n\n"
         "1 20 0 0 SATB Test Bravo\n"
         "100 30.00 1 0 0.25 0 2 1 09 -34.3000 -58.0117 0 0 3 0 0 0 27 -34.3000 -57.9883 0 0 3 0 0 0\n"
         "54 11950 TWR\n\n"
         "99\n";
}

FakeRoot::FakeRoot() {
  std::random_device rd;
  // Two random numbers in the name keep tests that run at the same time out of each other's trees.
  root_ = fs::temp_directory_path() / ("avrel-responder-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root_);
}

FakeRoot::~FakeRoot() {
  std::error_code ec;
  // The error_code form swallows a failed removal; an exception leaving a destructor would end the
  // whole test run.
  fs::remove_all(root_, ec);
}

fs::path FakeRoot::write(std::string_view relative, std::string_view content) const {
  // The path must be relative, since joining an absolute one would drop root_ and write outside
  // the tree. An existing file is replaced, not appended to.
  const fs::path p = root_ / fs::path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

void FakeRoot::remove(std::string_view relative) const {
  std::error_code ec;
  fs::remove_all(root_ / fs::path(relative), ec);
}

void FakeRoot::write_standard(std::string_view apt) const {
  write("Global Scenery/Global Airports/Earth nav data/apt.dat", apt);
  // TVA has a VOR row and a DME row at the same position, while TNB is an NDB without DME; the
  // navaid checks rely on that difference.
  write("Resources/default data/earth_nav.dat",
        "I\n1150 Version - test\n"
        "3 -34.1 -58.1 60 11630 130 -8.0 TVA ENRT SA TEST VOR-DME\n"
        "12 -34.1 -58.1 60 11630 130 0.0 TVA ENRT SA TEST DME\n"
        "2 -34.05 -58.05 60 320 25 0.0 TNB ENRT SA TEST NDB\n"
        "4 -34.0 -58.02 60 11010 18 90.0 ITA SATA SA 09 ILS-cat-I\n"
        "99\n");
  write("Resources/default data/earth_fix.dat",
        "I\n1101 Version - test\n -34.2 -58.2 TFIXA ENRT SA 2013\n -34.3 -58.3 TFIXB ENRT SA 2013\n99\n");
  write("Resources/default data/earth_hold.dat",
        "I\n1140 Version - test\nTFIXA SA ENRT 11 120.0 1.0 0.0 L 5000 17000 230\n"
        "TFIXB SA ENRT 11 300.0 1.0 0.0 R 3000 9000 200\n99\n");
  write("Resources/default scenery/1200 atc data/Earth nav data/atc.dat",
        "A\n1200 Version - test\n\nCONTROLLER\nNAME TEST CONTROL\nROLE ctr\nFACILITY_ID SATC\nFREQ 12500\n"
        "AIRSPACE_POLYGON_BEGIN 0 60000\nPOINT -33 -59\nPOINT -35 -59\nPOINT -35 -57\nPOINT -33 -57\n"
        "AIRSPACE_POLYGON_END\nCONTROLLER_END\n");
  write("Resources/default data/airspaces/airspace.txt",
        "AC D\nAN TEST CTR\nAL GND\nAH 3000 ft\nDP 34:00:00 S 058:10:00 W\nDP 34:10:00 S 058:10:00 W\n"
        "DP 34:10:00 S 057:50:00 W\n");
}

std::unique_ptr<AtcResponder> load(const FakeRoot& root, std::map<std::string, std::string, std::less<>> settings) {
  auto loaded = load_navigation_data(root.root(), false, StationMemories{"session-1", 42, {}},
                                     std::make_shared<MapSettings>(std::move(settings)));
  // EXPECT is used because ASSERT can't be used in a function that returns a value. The failure is
  // recorded with its reason, and the caller gets null.
  EXPECT_TRUE(loaded.has_value()) << (loaded ? std::string() : loaded.error());
  return loaded ? std::move(*loaded) : nullptr;
}

FlightSnapshot sample_at(double lat, double lon, double zulu_s, std::optional<SnapshotWind> wind, bool on_ground) {
  FlightSnapshot s;
  s.position = SnapshotPosition{lat, lon};
  s.wind = wind;
  s.zulu_time_s = zulu_s;
  s.on_ground = on_ground;
  s.callsign = "LVABC";
  s.icao_type = "C172";
  s.qnh_hpa = 1013;
  s.altimeter_inhg_hundredths = 2992;
  s.temperature_c = 20;
  s.dewpoint_c = 10;
  s.visibility_m = 10000;
  return s;
}

// A degree of longitude spans 60 x cos(lat) NM. At 34 S that is about 49.7 NM, so 10 NM east adds
// about 0.201 degrees. At the poles the divisor goes to zero.
double lon_east_nm(double lat, double lon, double nm) {
  return lon + nm / (60.0 * std::cos(lat * 3.14159265358979323846 / 180.0));
}

}  // namespace avrel::core::responder::test
