// Navaids, fixes and holds from the simulator's navigation files, the DME and
// plain-VOR questions, and the description of navaids near the aircraft.

#include <avrel/common/log.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/navaids.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
namespace logging = avrel::common::logging;
namespace fs = std::filesystem;

// Both lists are filled by one pass over a file, so a test can check that localisers end up apart
// from the other navaids.
struct NavLists {
  std::vector<EarthNavaid> navaids;
  std::vector<EarthNavaid> localisers;
};

// EXPECT_TRUE and not ASSERT_TRUE, because googletest's ASSERT macros return without a value and
// so can't be used in a function that returns one. After a failed read the caller still gets the
// rows collected so far.
NavLists read_nav_text(const std::string& text) {
  NavLists out;
  MemoryReader reader(text);
  EXPECT_TRUE(read_earth_nav(reader, out.navaids, out.localisers));
  return out;
}

// The kind is part of the key because one ident can belong to several navaids: VOA is listed twice
// in the nav fixture. The first match in list order wins, and nullptr means there is none. The
// result points into the list, so the list must outlive it and must not grow while it is in use;
// never pass a temporary.
const EarthNavaid* find(const std::vector<EarthNavaid>& list, std::string_view ident, NavaidKind kind) {
  for (const EarthNavaid& n : list) {
    if (n.ident == ident && n.kind == kind) {
      return &n;
    }
  }
  return nullptr;
}

TEST(EarthNav, RowsKeptCheckedAndDropped) {
  const NavLists l = read_nav_text(test::read_file(test::fixture_path("nav/earth_nav.dat")));
  std::vector<std::string> idents;
  for (const EarthNavaid& n : l.navaids) {
    idents.push_back(n.ident);
  }
  // File order; 7-field rows, over-large frequencies, bad latitudes, comments,
  // foreign row codes and everything after "99" are gone.
  EXPECT_EQ(idents, (std::vector<std::string>{"ABC", "VOA", "EIGHT", "VOB", "VOC", "EDGE", "VOA", "SDM"}));

  // Each lookup is followed by an ASSERT, since the lines after it dereference the pointer and a
  // missing row would otherwise crash the whole test program.
  const EarthNavaid* ndb = find(l.navaids, "ABC", NavaidKind::Ndb);
  ASSERT_TRUE(ndb);
  EXPECT_EQ(ndb->frequency_khz, 362U);
  EXPECT_EQ(ndb->range_nm, 25);
  EXPECT_EQ(ndb->elevation_ft, 1400);
  EXPECT_EQ(ndb->name, "ALPHA NDB");
  // The variation is an optional, so this checks that there is no value at all. A stored 0.0 would
  // be a different answer: it would override the aircraft's own variation when a radial is worked
  // out.
  EXPECT_FALSE(ndb->slaved_variation);

  const EarthNavaid* vor = find(l.navaids, "VOA", NavaidKind::Vor);
  ASSERT_TRUE(vor);
  // Frequencies are held in kHz for every kind, so 116300 is 116.30 MHz while the NDB above is
  // plain 362.
  EXPECT_EQ(vor->frequency_khz, 116300U);
  EXPECT_EQ(vor->slaved_variation, 2.0);
  EXPECT_EQ(vor->terminal, "LSZH");
  EXPECT_EQ(vor->region, "LS");

  // A row may end before the region and name. It is kept, with both as empty strings, and is not
  // dropped as too short.
  const EarthNavaid* eight = find(l.navaids, "EIGHT", NavaidKind::Vor);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->terminal, "ENRT");
  EXPECT_EQ(eight->region, "");
  EXPECT_EQ(eight->name, "");

  // Rows at the ends of the number ranges. 65535 is the largest 16-bit range, and 4294967290 is
  // the largest multiple of ten that fits 32 bits (429496729 × 10), so a conversion done in too
  // narrow a type would show here as a wrapped value.
  struct Number {
    const char* ident;
    std::int32_t elevation;
    std::uint16_t range;
    std::uint32_t frequency;
  };
  for (const Number& c : {Number{"VOB", 0, 0, 117000}, Number{"VOC", 0, 65535, 117000},
                          Number{"EDGE", 0, 100, 4294967290U}}) {
    const EarthNavaid* n = find(l.navaids, c.ident, NavaidKind::Vor);
    ASSERT_TRUE(n) << c.ident;
    EXPECT_EQ(n->elevation_ft, c.elevation) << c.ident;
    EXPECT_EQ(n->range_nm, c.range) << c.ident;
    EXPECT_EQ(n->frequency_khz, c.frequency) << c.ident;
  }

  // The true bearing is compared with a tolerance because it is a fraction; the magnetic one is a
  // whole number and must match exactly. The cases include 359.9 and 0.0, the two sides of north.
  struct Loc {
    const char* ident;
    double true_bearing;
    std::uint16_t magnetic;
  };
  ASSERT_EQ(l.localisers.size(), 3U);
  for (const Loc& c : {Loc{"ILA", 180.343, 164}, Loc{"ILB", 359.9, 0}, Loc{"ILE", 0.0, 0}}) {
    const EarthNavaid* n = nullptr;
    // There is no break, so the last localiser with the ident is taken, unlike find(), which
    // returns the first. If none matches, n stays null and the ASSERT below stops the test.
    for (const EarthNavaid& x : l.localisers) {
      n = x.ident == c.ident ? &x : n;
    }
    ASSERT_TRUE(n) << c.ident;
    EXPECT_NEAR(*n->localiser_true_bearing, c.true_bearing, 1e-6) << c.ident;
    EXPECT_EQ(n->localiser_magnetic_bearing, c.magnetic) << c.ident;
  }
  // Relies on the list keeping file order, and on the size check above for the index to be valid.
  EXPECT_EQ(l.localisers[1].kind, NavaidKind::StandaloneLocaliser);
}

// Glideslopes go into neither list, but a malformed glideslope row must still be refused. The good
// and bad rows differ only in the seventh field, "x" for "300164.5", so nothing else can cause the
// refusal.
TEST(EarthNav, RowParserChecksDiscardedKindsToo) {
  const std::vector<std::string_view> good{"6", "47.4", "8.4", "1400", "10990", "10", "300164.5", "ILA", "LSZH"};
  const std::vector<std::string_view> bad{"6", "47.4", "8.4", "1400", "10990", "10", "x", "ILA", "LSZH"};
  EXPECT_TRUE(parse_earth_nav_row(NavaidKind::Glideslope, good));
  EXPECT_FALSE(parse_earth_nav_row(NavaidKind::Glideslope, bad));
  // Common number parsers accept the word "inf" as a valid floating-point value, so a latitude
  // needs a check of its own beyond being readable as a number.
  const std::vector<std::string_view> inf_lat{"2", "inf", "8.4", "0", "362", "10", "0", "X", "ENRT"};
  EXPECT_FALSE(parse_earth_nav_row(NavaidKind::Ndb, inf_lat));
  // 1200 begins with the digits of 12, which is a valid code, so a comparison of leading digits
  // alone would wrongly accept it. The others are single codes that also map to no kind.
  for (std::uint16_t code : {1, 10, 11, 17, 1200}) {
    EXPECT_FALSE(navaid_kind_from_code(code)) << code;
  }
}

TEST(EarthFixAndHold, RowsFromFiles) {
  std::vector<EarthFix> fixes;
  // The text sits in a named string so that it lives as long as the reader, whether the reader
  // copies it or only refers to it.
  const std::string fix_text = test::read_file(test::fixture_path("nav/earth_fix.dat"));
  MemoryReader fix_reader(fix_text);
  ASSERT_TRUE(read_earth_fix(fix_reader, fixes));
  ASSERT_EQ(fixes.size(), 3U);
  EXPECT_EQ(fixes[0].ident, "06TRA");
  EXPECT_EQ(fixes[0].terminal, "ENRT");
  // The region can be empty although a terminal is given; the terminal and region are separate
  // fields and neither implies the other.
  EXPECT_EQ(fixes[0].region, "");
  EXPECT_DOUBLE_EQ(fixes[0].latitude, 47.733334);
  EXPECT_EQ(fixes[1].terminal, "LSZH");
  EXPECT_EQ(fixes[1].region, "LS");
  EXPECT_EQ(fixes[2].ident, "REGIO");
  EXPECT_EQ(fixes[2].region, "");

  std::vector<EarthHold> holds;
  const std::string hold_text = test::read_file(test::fixture_path("nav/earth_hold.dat"));
  MemoryReader hold_reader(hold_text);
  ASSERT_TRUE(read_earth_hold(hold_reader, holds));
  ASSERT_EQ(holds.size(), 4U);
  // The altitudes and speed are plain integers where 0 is a possible value. GHI has a minimum of
  // 3000 with a maximum of 0, so code using a hold can't assume that the minimum is below the
  // maximum.
  struct Case {
    const char* fix;
    bool right;
    std::int32_t min_alt;
    std::int32_t max_alt;
    std::uint16_t speed;
  };
  const Case cases[] = {{"ABC", false, 5000, 17000, 230},
                        {"DEF", true, 0, 0, 1000},
                        {"GHI", true, 3000, 0, 0},
                        {"JKL", true, 3000, 0, 220}};
  // The size check above guards the indexing. Holds are matched by position, so this also fixes
  // their order to that of the file.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(holds[i].fix_ident, cases[i].fix);
    EXPECT_EQ(holds[i].turn_right, cases[i].right) << cases[i].fix;
    EXPECT_EQ(holds[i].minimum_altitude_ft, cases[i].min_alt) << cases[i].fix;
    EXPECT_EQ(holds[i].maximum_altitude_ft, cases[i].max_alt) << cases[i].fix;
    EXPECT_EQ(holds[i].speed_limit_kt, cases[i].speed) << cases[i].fix;
  }
  EXPECT_EQ(holds[1].terminal, "LSZH");
  // DEF has its leg given as a distance: the time is 0.0 and the distance 4.0. Both fields always
  // exist, so a user of the hold must look at which one is set.
  EXPECT_EQ(holds[1].inbound_course_deg, 300.0);
  EXPECT_EQ(holds[1].leg_time_min, 0.0);
  EXPECT_EQ(holds[1].leg_distance_nm, 4.0);
}

// Hands out its text in small pieces, then fails.
class FailingReader final : public ByteReader {
 public:
  explicit FailingReader(std::string text) : text_(std::move(text)) {}
  // When the text runs out the answer is an error and never a count of 0, so the caller sees a
  // failed read and not a normal end of file. An empty text fails on the first call.
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    if (pos_ >= text_.size()) {
      return std::unexpected(IoError{std::make_error_code(std::errc::io_error), "could not read the test file."});
    }
    // At most seven characters go out per call, which cuts rows and even numbers in two. The nav
    // text below arrives as "2 47.0 ", then "8.0 0 3", with the rest of 362 in the third piece, so
    // the parser has to join pieces before it splits fields. The braces around 7 give it the same
    // type as the other two values, which std::min over a list requires.
    const std::size_t n = std::min({buffer.size(), text_.size() - pos_, std::size_t{7}});
    std::copy_n(text_.data() + pos_, n, buffer.data());
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  // Index of the next character to hand out; it never passes text_.size(), because each step is
  // limited to what is left.
  std::size_t pos_ = 0;
};

TEST(EarthNav, RowsBeforeAReadErrorStayAndListsAreOnlyAppended) {
  std::vector<EarthNavaid> navaids(1);  // the caller's earlier content stays
  std::vector<EarthNavaid> localisers;
  // The text breaks off inside a third row. That fragment must not become a navaid, so the
  // expected size is 1 earlier entry + 2 complete rows = 3, with DEF last.
  FailingReader nav("2 47.0 8.0 0 362 25 0.0 ABC ENRT LS ALPHA\n2 47.0 8.0 0 363 25 0.0 DEF ENRT LS BETA\n2 47.0");
  EXPECT_FALSE(read_earth_nav(nav, navaids, localisers));
  ASSERT_EQ(navaids.size(), 3U);
  EXPECT_EQ(navaids[2].ident, "DEF");

  std::vector<EarthFix> fixes;
  // Both rows are complete and end in a newline, so both stay although the call as a whole reports
  // failure.
  FailingReader fix(" 47.0 8.0 AAA\n 47.1 8.1 BBB\n");
  EXPECT_FALSE(read_earth_fix(fix, fixes));
  EXPECT_EQ(fixes.size(), 2U);
}

TEST(EarthNav, LoaderWarnsForMissingFilesAndPrefersCustomData) {
  // Holds are left out, navaids exist only in the default folder, and fixes exist in both folders.
  // This gives one file for each path through the loader: missing, default and custom.
  test::FakeXPlaneRoot x;
  x.write("Resources/default data/earth_nav.dat", "I\n1150 Version\n2 47.0 8.0 0 362 25 0.0 DEF ENRT LS DEFAULT\n99\n");
  x.write("Custom Data/earth_fix.dat", "I\n1101 Version\n 47.0 8.0 CUSTO\n99\n");
  x.write("Resources/default data/earth_fix.dat", " 47.0 8.0 DEFLT\n");
  // The capture has to exist before the load, or the warnings would be logged with nothing there
  // to count them.
  logging::Capture capture;
  const NavigationLists lists = load_navigation_lists(x.root());
  ASSERT_EQ(lists.navaids.size(), 1U);
  // Exactly one fix shows that the custom file replaces the default one as a whole. If the two
  // were merged, DEFLT would be listed as well.
  ASSERT_EQ(lists.fixes.size(), 1U);
  EXPECT_EQ(lists.fixes[0].ident, "CUSTO");
  EXPECT_TRUE(lists.holds.empty());
  EXPECT_EQ(capture.count(logging::Level::warn,
                          "no earth_hold.dat — no published hold can be given while the controller is unable to answer"),
            1U);
  // The count also matches on part of a message, so a zero for this short text rules out the
  // longer warning checked further down.
  EXPECT_EQ(capture.count(logging::Level::warn, "no earth_nav.dat"), 0U);

  test::FakeXPlaneRoot empty;
  // Cleared so that the counts of one below belong to the second load alone; the first load's
  // warnings would otherwise still be in the capture.
  capture.clear();
  const NavigationLists none = load_navigation_lists(empty.root());
  EXPECT_TRUE(none.navaids.empty() && none.localisers.empty() && none.fixes.empty() && none.holds.empty());
  EXPECT_EQ(capture.count(logging::Level::warn, "no earth_nav.dat — clearances will carry no departure radial"), 1U);
  EXPECT_EQ(capture.count(logging::Level::warn, "no earth_fix.dat — position reports cannot be checked"), 1U);
}

// Builds a navaid that passes the nearby search unless a test spoils it: the frequency is not zero
// and the range is a generous 130 NM. Tests that need another range or frequency set it
// afterwards. Elevation, region and variation keep their defaults.
EarthNavaid navaid(NavaidKind kind, std::string ident, double lat, double lon, std::string name = {}) {
  EarthNavaid n;
  n.kind = kind;
  n.ident = std::move(ident);
  n.latitude = lat;
  n.longitude = lon;
  n.name = std::move(name);
  n.frequency_khz = kind == NavaidKind::Ndb ? 362 : 116300;
  n.range_nm = 130;
  return n;
}

TEST(NavaidQuestions, DmeAndPlainVor) {
  const EarthNavaid vor = navaid(NavaidKind::Vor, "ABC", 10.0, 20.0, "ALPHA");
  // Places a DME the given distance north-east of the VOR. destination_point returns an optional;
  // it is dereferenced directly because the inputs here are fixed and ordinary.
  auto dme_at = [&](double nm, std::string ident = "ABC") {
    const LatLon p = *destination_point(10.0, 20.0, 45.0, nm);
    return navaid(NavaidKind::Dme, std::move(ident), p.lat, p.lon);
  };
  // At 1.01 NM only the name can help: a name ending in "DME" counts, and the comparison is
  // case-sensitive, so "VOR-dme" does not. The DME named ABD lies right at the VOR and still
  // fails, because the ident has to match too.
  struct Case {
    std::vector<EarthNavaid> list;
    std::string name;
    bool expected;
  };
  const Case cases[] = {
      {{dme_at(0.99)}, "ALPHA", true},
      {{dme_at(0.999999)}, "ALPHA", true},
      {{dme_at(1.01)}, "ALPHA", false},
      {{dme_at(1.01)}, "ALPHA VOR-DME", true},
      {{dme_at(1.01)}, "ALPHA VOR-dme", false},
      {{dme_at(0.0, "ABD")}, "ALPHA", false},
      {{}, "ALPHA", false},
  };
  for (const Case& c : cases) {
    EarthNavaid v = vor;
    v.name = c.name;
    EXPECT_EQ(navaid_has_dme(v, c.list), c.expected) << c.name << " " << c.list.size();
  }
  // A DME at 1 NM, as the pairing measures it, is not below 1 NM; one just
  // short of it is.
  double lo = 0.99, hi = 1.01;
  // Bisection with the rule that lo measures below 1 NM and hi at or above it. It tests the
  // measured distance and not the requested one, since the trip through latitude and longitude
  // changes the last digits. The interval of 0.02 shrinks to neighbouring doubles after about 50
  // halvings; further rounds change nothing.
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2.0;
    const EarthNavaid d = dme_at(mid);
    (distance_nm(10.0, 20.0, d.latitude, d.longitude) < 1.0 ? lo : hi) = mid;
  }
  const EarthNavaid at_one = dme_at(hi);
  ASSERT_GE(distance_nm(10.0, 20.0, at_one.latitude, at_one.longitude), 1.0);
  EXPECT_FALSE(navaid_has_dme(vor, std::vector<EarthNavaid>{at_one}));
  EXPECT_TRUE(navaid_has_dme(vor, std::vector<EarthNavaid>{dme_at(lo)}));
  // Exactly 1 NM, as the pairing measures it, is not below 1 NM. Near the
  // equator a step of one unit in the last place of the latitude moves the
  // distance by about one unit in the last place of 1 NM, so some latitude
  // lies at exactly 1 NM north of a VOR at 0°, 0°.
  const EarthNavaid equator = navaid(NavaidKind::Vor, "ABC", 0.0, 0.0, "ALPHA");
  // One nautical mile of latitude is about 1/60 = 0.01667 degrees, so these two bounds enclose it.
  // The same bisection then leaves two neighbouring latitudes, one on each side of the mile.
  double below = 0.016, above = 0.017;
  for (int i = 0; i < 200; ++i) {
    const double mid = (below + above) / 2.0;
    (distance_nm(0.0, 0.0, mid, 0.0) < 1.0 ? below : above) = mid;
  }
  double exact = above;
  // The bisection ends on the first latitude that is not below 1 NM, which may be slightly above
  // it. This tries up to eight further representable values for one that measures exactly 1.0, and
  // the ASSERT after it fails if none does.
  for (int i = 0; i < 8 && distance_nm(0.0, 0.0, exact, 0.0) != 1.0; ++i) exact = std::nextafter(exact, 1.0);
  ASSERT_EQ(distance_nm(0.0, 0.0, exact, 0.0), 1.0);
  EXPECT_FALSE(navaid_has_dme(equator, std::vector<EarthNavaid>{navaid(NavaidKind::Dme, "ABC", exact, 0.0)}));
  EXPECT_TRUE(navaid_has_dme(equator, std::vector<EarthNavaid>{navaid(NavaidKind::Dme, "ABC", below, 0.0)}));
  // A standalone DME has DME by its kind, so the answer doesn't depend on the list, which is empty
  // here.
  EXPECT_TRUE(navaid_has_dme(navaid(NavaidKind::StandaloneDme, "X", 0, 0), {}));
  const EarthNavaid self = dme_at(0.5);
  EXPECT_TRUE(navaid_has_dme(self, std::vector<EarthNavaid>{self}));

  struct Vor {
    NavaidKind kind;
    const char* name;
    bool plain;
  };
  // "VORTAC" must not be taken for "TACAN". The TACAN check ignores case and trailing spaces,
  // unlike the DME name check above. "ACAN" and the empty name are shorter than the word looked
  // for, so a comparison of endings has to check the length first.
  for (const Vor& c : {Vor{NavaidKind::Vor, "SEATTLE VORTAC", true}, Vor{NavaidKind::Vor, "NAVY TACAN", false},
                       Vor{NavaidKind::Vor, "navy tacan  ", false}, Vor{NavaidKind::Vor, "ACAN", true},
                       Vor{NavaidKind::Vor, "", true}, Vor{NavaidKind::Ndb, "ALPHA", false}}) {
    EXPECT_EQ(is_plain_vor(navaid(c.kind, "X", 0, 0, c.name)), c.plain) << c.name;
  }
}

TEST(NearbyNavaids, RadialsKindWordsAndCopiedFields) {
  // The radial is the true bearing from the navaid to the aircraft minus the variation: due east
  // is 90, and with a slaved variation of 10 it becomes 80, inbound 260. In the second case a
  // slaved 0.0 wins over the aircraft's 10.0, so having a value is what counts. With no variation
  // at all the bearings stay true. With the aircraft on top of the navaid both bearings start from
  // 0, so radial and inbound are both 350 and not opposite.
  struct Case {
    NavaidKind kind;
    std::optional<double> slaved;
    double aircraft_lat, aircraft_lon;
    std::optional<double> variation;
    double radial, inbound;
  };
  const Case cases[] = {
      {NavaidKind::Vor, 10.0, 0, 1, std::nullopt, 80, 260},
      {NavaidKind::Vor, 0.0, 0, 1, 10.0, 90, 270},
      {NavaidKind::Ndb, std::nullopt, 1, 0, -5.0, 5, 185},
      {NavaidKind::Ndb, std::nullopt, 1, 0, std::nullopt, 0, 180},
      {NavaidKind::Ndb, std::nullopt, 0, 0, 10.0, 350, 350},
      {NavaidKind::Ndb, std::nullopt, 0, 0, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    EarthNavaid n = navaid(c.kind, "ABC", 0, 0, "ALPHA");
    n.slaved_variation = c.slaved;
    // The distance is passed in and copied through, not measured again: four of the cases are a
    // whole degree away, about 60 NM, and still report 0.3.
    const NearbyNavaid d = describe_nearby_navaid(n, 0.3, c.aircraft_lat, c.aircraft_lon, c.variation, {});
    EXPECT_NEAR(d.radial_deg, c.radial, 1e-9);
    EXPECT_NEAR(d.inbound_deg, c.inbound, 1e-9);
    EXPECT_EQ(d.distance_nm, 0.3);
    EXPECT_EQ(d.ident, "ABC");
    EXPECT_EQ(d.name, "ALPHA");
    EXPECT_EQ(d.frequency_khz, n.frequency_khz);
  }
  // Wrap-around both ways: true radial 2 with variation 10, 358 with -5.
  const LatLon north_east = *destination_point(0, 0, 2.0, 5);
  EXPECT_NEAR(describe_nearby_navaid(navaid(NavaidKind::Ndb, "N", 0, 0), 5, north_east.lat, north_east.lon, 10.0, {})
                  .radial_deg,
              352.0, 1e-6);
  // 358 - (-5) = 363, which has to come back to 3; the check before it goes below zero, 2 - 10 =
  // -8, and must give 352.
  const LatLon north_west = *destination_point(0, 0, 358.0, 5);
  EXPECT_NEAR(describe_nearby_navaid(navaid(NavaidKind::Ndb, "N", 0, 0), 5, north_west.lat, north_west.lon, -5.0, {})
                  .radial_deg,
              3.0, 1e-6);

  const EarthNavaid sdm = navaid(NavaidKind::StandaloneDme, "SDM", 0, 0);
  // The name ends in "DME", so has_dme is true, yet the kind word stays "NDB": only a VOR has its
  // word extended.
  const EarthNavaid ndb = navaid(NavaidKind::Ndb, "NDB", 0, 0, "FOO DME");
  const EarthNavaid vor = navaid(NavaidKind::Vor, "VOR", 0, 0, "PLAIN");
  const LatLon close_by = *destination_point(0, 0, 90, 0.5);
  const LatLon distant = *destination_point(0, 0, 90, 1.5);
  // The paired DMEs lie 0.5 and 1.5 NM from the VOR, either side of the one-mile limit, so the
  // same VOR is described as "VOR/DME" with one list and "VOR" with the other.
  const std::vector<EarthNavaid> with_near{vor, navaid(NavaidKind::Dme, "VOR", close_by.lat, close_by.lon)};
  const std::vector<EarthNavaid> with_far{vor, navaid(NavaidKind::Dme, "VOR", distant.lat, distant.lon)};
  struct Kind {
    const EarthNavaid* n;
    const std::vector<EarthNavaid>* list;
    const char* word;
    bool dme;
  };
  const std::vector<EarthNavaid> none;
  for (const Kind& k : {Kind{&sdm, &none, "DME", true}, Kind{&ndb, &none, "NDB", true},
                        Kind{&vor, &with_near, "VOR/DME", true}, Kind{&vor, &with_far, "VOR", false}}) {
    const NearbyNavaid d = describe_nearby_navaid(*k.n, 1, 0, 0.1, std::nullopt, *k.list);
    EXPECT_EQ(d.kind, k.word) << k.n->ident;
    EXPECT_EQ(d.has_dme, k.dme) << k.n->ident;
  }
}

TEST(NearbyNavaids, SelectionByKindRangeAndDistance) {
  // Everything is placed due east of 0/0. Entries given the same distance therefore share one
  // position and tie exactly.
  auto at = [](NavaidKind kind, std::string ident, double nm, std::uint16_t range = 200, std::string name = "X") {
    const LatLon p = *destination_point(0, 0, 90, nm);
    EarthNavaid n = navaid(kind, std::move(ident), p.lat, p.lon, std::move(name));
    n.range_nm = range;
    return n;
  };
  // TAC and DME fail by kind, and ZERO by the frequency cleared below. R20 is 25 NM away with a
  // range of 20. A range of 0 counts as 1 NM, so R0IN at 0.9 stays and R0OUT at 1.1 goes. FAR is
  // within its own 200 NM but beyond the limit of 150.
  std::vector<EarthNavaid> list{
      at(NavaidKind::Vor, "TAC", 1, 200, "NAVY TACAN"),
      at(NavaidKind::Dme, "DME", 1),
      at(NavaidKind::Ndb, "ZERO", 1),
      at(NavaidKind::Ndb, "R20", 25, 20),
      at(NavaidKind::Ndb, "R0IN", 0.9, 0),
      at(NavaidKind::Ndb, "R0OUT", 1.1, 0),
      at(NavaidKind::Ndb, "TIE1", 5),
      at(NavaidKind::Vor, "TIE2", 5),
      at(NavaidKind::StandaloneDme, "FAR", 151),
  };
  // The index refers to ZERO's place in the list above, so it must change if entries are added
  // before it or reordered.
  list[2].frequency_khz = 0;
  const auto got = nearby_navaids(list, 0, 0, 150, 12, std::nullopt);
  std::vector<std::string> idents;
  for (const NearbyNavaid& n : got) {
    idents.push_back(n.ident);
  }
  // TIE1 and TIE2 are equally far away, so the order of the list decides between them.
  EXPECT_EQ(idents, (std::vector<std::string>{"R0IN", "TIE1", "TIE2"}));
  EXPECT_TRUE(nearby_navaids(list, 0, 0, 150, 0, std::nullopt).empty());

  std::vector<EarthNavaid> many;
  // Filled from farthest to nearest, the reverse of the expected order. Cutting to twelve before
  // sorting would leave N30 to N19; the right answer is N1 to N12.
  for (int i = 30; i > 0; --i) {
    many.push_back(at(NavaidKind::Ndb, "N" + std::to_string(i), i));
  }
  const auto twelve = nearby_navaids(many, 0, 0, 150, 12, 3.0);
  ASSERT_EQ(twelve.size(), 12U);
  EXPECT_EQ(twelve.front().ident, "N1");
  EXPECT_EQ(twelve.back().ident, "N12");
  EXPECT_NEAR(twelve.front().distance_nm, 1.0, 1e-6);
}

// The search skips far navaids and far DMEs by cheap bounds; what it lists
// must be what the plain rule lists (kind, frequency, the smaller of the
// limit and the navaid's own range, nearest first, a DME of the same ident
// within a mile), wherever the aircraft is: at the limit's edge, a VOR just
// inside it with its DME just outside, across the antimeridian, near a pole,
// the same ident on the far side of the world; with and without the list's
// grid, which hands over only the navaids that can be in range.
TEST(NearbyNavaids, TheSearchListsWhatThePlainRuleLists) {
  const std::vector<std::array<double, 2>> aircraft{{-34.56, -58.42}, {0.2, 179.9},  {-0.1, -179.95},
                                                    {88.9, 10.0},     {90.0, 0.0},   {-89.5, 180.0}};
  // 80 meets the distances placed just inside and outside it below. 0.5 is less than the 1 NM that
  // a navaid without a range is given, so it checks that the limit still wins over that minimum.
  const std::vector<double> limits{80.0, 150.0, 0.5};
  for (const auto& at : aircraft) {
    std::vector<EarthNavaid> list;
    // One counter picks kind, ident, name, range and frequency through different remainders, which
    // mixes the combinations without random numbers. Idents repeat after 40 navaids, so the same
    // ident turns up at very different distances.
    int k = 0;
    for (double nm : {0.0, 0.7, 10.0, 79.0, 79.9999, 80.0, 80.0001, 80.5, 81.2, 149.5, 400.0, 5000.0, 10'700.0}) {
      for (double bearing = 0.0; bearing < 360.0; bearing += 45.0) {
        const auto p = destination_point(at[0], at[1], bearing + 10.0 * (k % 3), nm);
        // A position that can't be computed is skipped before k moves on, so the pattern carries
        // on unbroken with the next one.
        if (!p) continue;
        const NavaidKind kind = k % 3 == 0 ? NavaidKind::Ndb : k % 3 == 1 ? NavaidKind::Vor : NavaidKind::StandaloneDme;
        const std::string ident = "N" + std::to_string(k % 40);
        EarthNavaid n = navaid(kind, ident, p->lat, p->lon, k % 7 == 0 ? "TEST TACAN" : "TEST");
        // Every fifth navaid has range 0; the others get 60 to 160 NM. For example, k = 1 gives 60
        // + 20 × 1 = 80 and k = 4 gives 140.
        n.range_nm = static_cast<std::uint16_t>(k % 5 == 0 ? 0 : 60 + 20 * (k % 6));
        if (k % 11 == 0) n.frequency_khz = 0;
        list.push_back(n);
        // A DME of the same ident just inside or just outside a mile of it.
        const double off = k % 2 == 0 ? 0.999 : 1.001;
        if (const auto q = destination_point(p->lat, p->lon, 200.0, off)) {
          list.push_back(navaid(NavaidKind::Dme, ident, q->lat, q->lon));
        }
        ++k;
      }
    }
    // The same ident beside an antipodal-ish copy, and a longitude written past 180.
    list.push_back(navaid(NavaidKind::Dme, "N1", -at[0], at[1] + 180.0));
    // The same place as the aircraft, written a full turn away: -58.42 becomes 301.58. It has to
    // be found at distance zero, so a comparison of raw longitudes would lose it.
    list.push_back(navaid(NavaidKind::Ndb, "WRAP", at[0], at[1] + 360.0));
    for (double limit : limits) {
      SCOPED_TRACE(std::to_string(at[0]) + " " + std::to_string(at[1]) + " within " + std::to_string(limit));
      struct Plain {
        double distance;
        std::size_t index;
      };
      std::vector<Plain> plain;
      // The reference answer measures every navaid, without shortcuts or a grid. Looking for
      // "TACAN" anywhere in the name is enough because the names here are "TEST", "TEST TACAN" or
      // empty.
      for (std::size_t i = 0; i < list.size(); ++i) {
        const EarthNavaid& n = list[i];
        const bool tacan = n.name.find("TACAN") != std::string::npos;
        const bool kind_ok = n.kind == NavaidKind::Ndb || n.kind == NavaidKind::StandaloneDme ||
                             (n.kind == NavaidKind::Vor && !tacan);
        const double d = distance_nm(at[0], at[1], n.latitude, n.longitude);
        // The own range is raised to at least 1 NM first and then capped by the limit: range 0
        // with limit 80 gives 1, range 160 with limit 80 gives 80, and range 0 with limit 0.5
        // gives 0.5.
        if (kind_ok && n.frequency_khz != 0 && d <= std::min(limit, std::max(1.0, static_cast<double>(n.range_nm)))) {
          plain.push_back({d, i});
        }
      }
      // Stable, so that navaids at equal distance keep list order, as the search must too. Eight
      // of them are placed at distance zero, so ties do occur.
      std::stable_sort(plain.begin(), plain.end(), [](const Plain& a, const Plain& b) { return a.distance < b.distance; });
      plain.resize(std::min<std::size_t>(plain.size(), 12));
      // Built only after the list is complete, because a grid describes the positions of one
      // particular list.
      const PositionGrid grid = navaid_positions(list);
      for (const bool with_grid : {false, true}) {
      SCOPED_TRACE(with_grid ? "with the grid" : "walking the list");
      const auto got = with_grid ? nearby_navaids(list, grid, at[0], at[1], limit, 12, 2.0)
                                 : nearby_navaids(list, at[0], at[1], limit, 12, 2.0);
      ASSERT_EQ(got.size(), plain.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        const EarthNavaid& n = list[plain[i].index];
        // DME by position and ident alone; the name rule can be left out since no name here ends
        // in "DME". A standalone DME finds itself at distance zero and so counts as having one.
        bool dme = false;
        for (const EarthNavaid& other : list) {
          dme = dme || ((other.kind == NavaidKind::Dme || other.kind == NavaidKind::StandaloneDme) &&
                        other.ident == n.ident && distance_nm(n.latitude, n.longitude, other.latitude, other.longitude) <= 1.0);
        }
        EXPECT_EQ(got[i].ident, n.ident) << i;
        // Exact equality on purpose: the cheap bounds may only decide what to skip, while the
        // distance reported must be the very number distance_nm gives.
        EXPECT_EQ(got[i].distance_nm, plain[i].distance) << i;
        EXPECT_EQ(got[i].has_dme, dme) << n.ident;
      }
      }
    }
  }
}

// The kept navaids list what the search lists at every sample of a path:
// navaids of short own ranges that leave the list as the aircraft flies on,
// DMEs just inside and just outside a mile of their VOR, across the
// antimeridian and over a pole, with the limit and the count changed on the
// way and the list changed under it.
TEST(NearbyNavaids, KeptNavaidsListWhatTheSearchListsAlongAPath) {
  // A fixed seed, so each run flies over the same navaids and a failure can be repeated.
  std::uint64_t state = 4242;
  const auto next = [&state] {
    // Unsigned arithmetic wraps at 64 bits, which the generator relies on. Dropping 11 bits leaves
    // 53, as many as a double holds exactly, so dividing by 2^53 gives a value from 0 up to but
    // not including 1.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
  };
  std::vector<EarthNavaid> list;
  // Scatters navaids within half the spread north and south and the full spread east and west: 3.0
  // means ±1.5 degrees of latitude and ±3 of longitude. Latitudes are clamped at the pole and
  // longitudes brought back into -180 to 180.
  const auto field = [&](double lat, double lon, double spread_deg, int count) {
    for (int k = 0; k < count; ++k) {
      const double nlat = std::clamp(lat + (next() - 0.5) * spread_deg, -90.0, 90.0);
      double nlon = lon + (next() - 0.5) * spread_deg * 2.0;
      nlon = nlon > 180.0 ? nlon - 360.0 : nlon < -180.0 ? nlon + 360.0 : nlon;
      const NavaidKind kind = k % 3 == 0 ? NavaidKind::Ndb : k % 3 == 1 ? NavaidKind::Vor : NavaidKind::StandaloneDme;
      const std::string ident = "N" + std::to_string(list.size() % 300);
      EarthNavaid n = navaid(kind, ident, nlat, nlon, k % 7 == 0 ? "TEST TACAN" : "TEST");
      // Every fourth navaid gets a short range of 5 to 21 NM, which an aircraft soon leaves; the
      // others get 40 to 160. For example, k = 8 gives 13 and k = 9 gives 160.
      n.range_nm = static_cast<std::uint16_t>(k % 4 == 0 ? 5 + k % 20 : 40 + 30 * (k % 5));
      if (k % 13 == 0) n.frequency_khz = 0;
      list.push_back(n);
      if (kind == NavaidKind::Vor) {
        if (const auto q = destination_point(nlat, nlon, 120.0, k % 2 == 0 ? 0.999 : 1.001)) {
          list.push_back(navaid(NavaidKind::Dme, ident, q->lat, q->lon));
        }
      }
    }
  };
  field(-34.6, -58.5, 3.0, 900);  // crowded
  field(-16.5, 180.0, 2.0, 200);  // astride the antimeridian
  field(89.0, 0.0, 2.0, 200);     // round the pole
  const PositionGrid grid = navaid_positions(list);

  // One straight flight in equal steps of degrees, with the limit and count used throughout. The
  // cruise leg, for example, moves about 0.05 NM north per step, and the pole is crossed at about
  // step 2143 of 3000.
  struct Leg {
    const char* what;
    double lat, lon, north_per_step, east_per_step;
    int steps;
    double limit_nm;
    std::size_t count;
  };
  const std::vector<Leg> legs = {
      {"taxi", -34.6, -58.5, 0.00002, 0.00003, 300, 80.0, 8},
      {"cruise", -35.5, -59.5, 0.0008, 0.0011, 2000, 80.0, 8},
      {"short limit, long list", -34.0, -58.0, -0.0004, -0.0004, 800, 12.0, 50},
      {"across the antimeridian", -16.5, 179.5, 0.0, 0.0006, 1500, 40.0, 3},
      {"over the pole", 88.5, 10.0, 0.0007, 0.0, 3000, 40.0, 4},
  };
  // Order and exact values count. Approximate equality would hide a distance or radial left over
  // from an earlier step.
  const auto same = [&](const std::vector<NearbyNavaid>& got, const std::vector<NearbyNavaid>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].ident != want[i].ident || got[i].distance_nm != want[i].distance_nm ||
          got[i].has_dme != want[i].has_dme || got[i].radial_deg != want[i].radial_deg ||
          got[i].kind != want[i].kind) {
        return false;
      }
    }
    return true;
  };
  // Each leg starts with a fresh NearbyNavaids, so nothing carries over from the one before. The
  // list and grid parameters hide the outer ones, which lets the small fields below use the same
  // code.
  const auto fly = [&](const std::vector<EarthNavaid>& list, const PositionGrid& grid, const Leg& leg) {
    NearbyNavaids kept;
    for (int i = 0; i < leg.steps; ++i) {
      double lat = leg.lat + leg.north_per_step * i;
      double lon = leg.lon + leg.east_per_step * i;
      if (lat > 90.0) {  // over the pole and down the other side
        // Beyond the pole the latitude runs back down on the opposite meridian: 90.35 on longitude
        // 10 becomes 89.65 on 190, which the next line turns into -170.
        lat = 180.0 - lat;
        lon += 180.0;
      }
      if (lon > 180.0) lon -= 360.0;
      ASSERT_TRUE(same(kept.around(list, grid, lat, lon, leg.limit_nm, leg.count, 3.0),
                       nearby_navaids(list, grid, lat, lon, leg.limit_nm, leg.count, 3.0)))
          << leg.what << " at step " << i << " (" << lat << ", " << lon << ")";
    }
    // Without this bound, a version that searched afresh at every step would pass all the
    // comparisons. The taxi leg's 300 steps allow fewer than 60.
    EXPECT_LT(kept.made(), static_cast<std::size_t>(leg.steps / 5)) << leg.what << ": the navaids were kept";
  };
  for (const Leg& leg : legs) fly(list, grid, leg);

  // Small fields flown west from the equator's 0/0 along it, 0.05 NM a step.
  const double step_deg = 0.05 / 60.0;
  const auto east = [](double nm) { return *destination_point(0.0, 0.0, 90.0, nm); };
  const auto west = [](double nm) { return *destination_point(0.0, 0.0, 270.0, nm); };
  // Eight beacons 2.9 NM out at the edge of their 3 NM own range: a little
  // farther they leave the list, and the one 10 NM out is listed instead.
  std::vector<EarthNavaid> edge;
  for (int k = 0; k < 8; ++k) {
    // The beacons lie on bearings 60 to 95, so flying west moves away from all of them. The one
    // due east passes 3 NM after about two steps. With a count of 8 they fill the list at first,
    // and the ninth navaid only shows once one of them has gone.
    const auto p = *destination_point(0.0, 0.0, 60.0 + k * 5.0, 2.9);
    edge.push_back(navaid(NavaidKind::Ndb, "E" + std::to_string(k), p.lat, p.lon));
    edge.back().range_nm = 3;
  }
  edge.push_back(navaid(NavaidKind::Ndb, "FAR", east(10.0).lat, east(10.0).lon));
  fly(edge, navaid_positions(edge), Leg{"beacons leaving their own range", 0.0, 0.0, 0.0, -step_deg, 60, 40.0, 8});
  // The nearest VOR 5 NM east, then the one 6.9 NM west, whose DME lies 0.8 NM
  // farther out.
  std::vector<EarthNavaid> pair{navaid(NavaidKind::Vor, "EAST", east(5.0).lat, east(5.0).lon),
                                navaid(NavaidKind::Vor, "WEST", west(6.9).lat, west(6.9).lon),
                                navaid(NavaidKind::Dme, "WEST", west(7.7).lat, west(7.7).lon)};
  // With a count of 1 the answer must switch from EAST to WEST where the distances meet: 5 + 0.95
  // = 6.9 - 0.95, at step 19 of 30. WEST must then still report its DME, although that DME was
  // farther away than the VOR all along.
  fly(pair, navaid_positions(pair), Leg{"a DME beyond its VOR", 0.0, 0.0, 0.0, -step_deg, 30, 40.0, 1});

  // One object for all the checks below, at a fixed position, so that only the changed limit,
  // count or list can tell it that its kept navaids no longer hold.
  NearbyNavaids kept;
  const auto check = [&](const std::vector<EarthNavaid>& in, const PositionGrid& g, double limit, std::size_t count) {
    EXPECT_TRUE(same(kept.around(in, g, -34.6, -58.5, limit, count, 3.0),
                     nearby_navaids(in, g, -34.6, -58.5, limit, count, 3.0)))
        << limit << " " << count;
  };
  check(list, grid, 80.0, 8);
  check(list, grid, 20.0, 8);
  check(list, grid, 20.0, 30);
  // A navaid added where the aircraft is: the list is another size.
  list.push_back(navaid(NavaidKind::Ndb, "HERE", -34.6, -58.5));
  // The grid was built before HERE was added, and the new navaid must be listed all the same.
  check(list, grid, 20.0, 30);
  EXPECT_EQ(kept.around(list, grid, -34.6, -58.5, 20.0, 30, 3.0).front().ident, "HERE");
  // A different list altogether, with a grid that exists only for the call, and then back to the
  // large one. The kept object outlives that grid, so it can't go on referring to it.
  const std::vector<EarthNavaid> other{navaid(NavaidKind::Ndb, "ONLY", -34.61, -58.5)};
  check(other, navaid_positions(other), 20.0, 30);
  check(list, navaid_positions(list), 20.0, 30);
}

// Each listed aid's radial is the bearing from it to the aircraft, its
// inbound course the bearing back, both magnetic and to the last bit, where
// the aircraft is (so a position kept from an earlier call would show), on
// a crowded field, astride the antimeridian and round the pole; an aid's own
// variation wins over the aircraft's.
TEST(NearbyNavaids, RadialsAndInboundCoursesAreTheBearingsBetweenTheAidAndTheAircraft) {
  std::vector<EarthNavaid> list;
  const std::vector<std::pair<double, double>> spots = {{-34.6, -58.5}, {-16.5, 179.9}, {-16.4, -179.95}, {89.9, 0.0},
                                                        {89.8, 170.0}, {0.0, 0.0}};
  for (std::size_t k = 0; k < spots.size(); ++k) {
    const auto [lat, lon] = spots[k];
    for (int j = 0; j < 6; ++j) {
      const auto p = destination_point(lat, lon, 60.0 * j + 10.0, 3.0 + 4.0 * j);
      ASSERT_TRUE(p.has_value());
      // k * 10 + j is different for every aid, since j stays below 10. The lookup by ident further
      // down depends on that.
      EarthNavaid n = navaid(j % 2 == 0 ? NavaidKind::Ndb : NavaidKind::Vor, "A" + std::to_string(k * 10 + j), p->lat,
                             p->lon, "AID");
      if (j == 3) n.slaved_variation = -7.5;
      list.push_back(n);
    }
  }
  const PositionGrid grid = navaid_positions(list);
  // fmod keeps the sign of its first argument, so 2 - 3 = -1 needs 360 added to give 359. Adding
  // 360 to a tiny negative value can round to exactly 360, which the last line turns into 0 so
  // that the result stays below 360.
  const auto magnetic_of = [](double true_deg, double variation) {
    double r = std::fmod(true_deg - variation, 360.0);
    if (r < 0) r += 360.0;
    return r >= 360.0 ? 0.0 : r;
  };
  // Shared by all the spots, so it also has to cope with jumps from one part of the world to
  // another.
  NearbyNavaids kept;
  std::size_t listed = 0;
  for (const auto& [lat0, lon0] : spots) {
    for (int step = 0; step < 40; ++step) {
      const auto at = destination_point(lat0, lon0, 135.0, 0.4 * step);
      ASSERT_TRUE(at.has_value());
      for (const bool keep : {false, true}) {
        const auto found = keep ? kept.around(list, grid, at->lat, at->lon, 40.0, 8, 3.0)
                                : nearby_navaids(list, grid, at->lat, at->lon, 40.0, 8, 3.0);
        for (const NearbyNavaid& got : found) {
          const auto it = std::find_if(list.begin(), list.end(), [&](const EarthNavaid& n) { return n.ident == got.ident; });
          ASSERT_NE(it, list.end());
          // The aid with j = 3 uses its own -7.5; all the others fall back on the 3.0 passed to
          // the search.
          const double v = it->slaved_variation.value_or(3.0);
          EXPECT_EQ(got.radial_deg,
                    magnetic_of(initial_bearing_deg(it->latitude, it->longitude, at->lat, at->lon), v))
              << got.ident << " from (" << at->lat << ", " << at->lon << ")";
          // The inbound course is checked as a bearing of its own and not as radial + 180.
          // Meridians converge, so the two differ slightly on a great circle, and by much more
          // near the pole.
          EXPECT_EQ(got.inbound_deg,
                    magnetic_of(initial_bearing_deg(at->lat, at->lon, it->latitude, it->longitude), v))
              << got.ident << " from (" << at->lat << ", " << at->lon << ")";
          ++listed;
        }
      }
    }
  }
  EXPECT_GT(listed, spots.size() * 40);  // every spot lists aids along its leg
}

// Counts the rows of a navigation file by their first field, as a plain reading would.
std::map<std::string, std::size_t> count_by_code(const fs::path& p) {
  std::map<std::string, std::size_t> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string code;
    // Reading the first field fails on a blank line, so blank lines are not counted. Header lines
    // and the closing "99" are counted under their own codes, which no check asks for. A file that
    // can't be opened gives an empty map.
    if (row >> code) {
      ++out[code];
    }
  }
  return out;
}

TEST(RealNavData, NavaidAndFixCountsMatchThePlainRowCounts) {
  const auto root = test::realdata_xplane_root();
  if (!root) {
    // GTEST_SKIP returns from the test, so the dereference of root below only runs when the folder
    // was found.
    GTEST_SKIP() << "the real X-Plane data folder was not found (set AVREL_REALDATA to the realdata folder, or keep "
                    "it at ../shared/realdata beside the source tree); these checks are skipped.";
  }
  logging::Capture capture;
  const NavigationLists lists = load_navigation_lists(*root);
  const fs::path data = *root / "Resources" / "default data";
  // Not const, because operator[] on a map adds missing keys. A code that never occurs therefore
  // reads as 0.
  auto codes = count_by_code(data / "earth_nav.dat");
  std::map<NavaidKind, std::size_t> kept;
  for (const auto* list : {&lists.navaids, &lists.localisers}) {
    for (const EarthNavaid& n : *list) {
      ++kept[n.kind];
    }
  }
  EXPECT_EQ(kept[NavaidKind::Ndb], codes["2"]);
  EXPECT_EQ(kept[NavaidKind::Vor], codes["3"]);
  EXPECT_EQ(kept[NavaidKind::Localiser], codes["4"]);
  EXPECT_EQ(kept[NavaidKind::StandaloneLocaliser], codes["5"]);
  EXPECT_EQ(kept[NavaidKind::Dme], codes["12"]);
  EXPECT_EQ(kept[NavaidKind::StandaloneDme], codes["13"]);
  // Together with the checks per kind, this shows that the list holds no other kind, such as a
  // localiser.
  EXPECT_EQ(lists.navaids.size(), codes["2"] + codes["3"] + codes["12"] + codes["13"]);
  // A lower bound on the size, since all the equalities above would also hold if both sides had
  // read nothing.
  EXPECT_GT(lists.navaids.size(), 2000U);

  // Fix rows: every line but the "I", the header and the "99".
  std::size_t fix_rows = 0;
  std::ifstream in(data / "earth_fix.dat");
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string a, b, c;
    // Needing three fields leaves out the "I" line and the "99", and the second field "Version"
    // identifies the header.
    if ((row >> a >> b >> c) && b != "Version") {
      ++fix_rows;
    }
  }
  EXPECT_EQ(lists.fixes.size(), fix_rows);
  EXPECT_GT(lists.fixes.size(), 26000U);
  // This data folder has no holds file, so its warning is expected exactly once; the navaid and
  // fix files are there.
  EXPECT_EQ(capture.count(logging::Level::warn, "no earth_hold.dat"), 1U);

  // A known VORTAC of the file: ABI 113.70 MHz, slaved variation 10.
  const EarthNavaid* abi = find(lists.navaids, "ABI", NavaidKind::Vor);
  ASSERT_TRUE(abi);
  EXPECT_EQ(abi->frequency_khz, 113700U);
  EXPECT_EQ(abi->slaved_variation, 10.0);
  EXPECT_EQ(abi->name, "ABILENE VORTAC");
  EXPECT_TRUE(is_plain_vor(*abi));
}

}  // namespace
