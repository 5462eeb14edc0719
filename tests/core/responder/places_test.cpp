// Frequency and navaid questions, the airspace at a position, and the places
// a request names, over the fake X-Plane root.

#include <avrel/common/log.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/operators.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "responder_fixture.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
using navdata::airspace::AirspaceClass;
using navdata::airspace::AirspaceVolume;
using navdata::airspace::VerticalLimit;
using test::FakeRoot;
using test::sample_at;
using test::SATA_LAT;
using test::SATA_LON;

// Eight miles north of SATA: SATA (towered) 8 NM, SATB (towered) 26 NM, an
// untowered SATD 2 NM and a heliport half a mile away.
constexpr double NORTH_LAT = SATA_LAT + 8.0 / 60.0;

// Works only while the shared text ends in exactly "99" and a newline: with one more blank line
// the cut would leave a lone "9" in the middle of the file. The added blocks go before the new
// terminator.
std::string places_apt_dat() {
  std::string apt = test::standard_apt_dat();
  apt.resize(apt.size() - 3);  // drop the closing "99\n"
  // SATD's two runway ends lie at longitudes -58.0060 and -57.9940 on the same latitude, so their
  // midpoint is -58.0. The lost aircraft test expects that midpoint as the aerodrome's spot.
  // Neither SATD nor SATH has a tower frequency row, which is what keeps them from being offered
  // as a haven.
  apt +=
      "1 20 0 0 SATD Test Delta\n"
      "100 30.00 1 0 0.25 0 2 1 09 -33.8333 -58.0060 0 0 3 0 0 0 27 -33.8333 -57.9940 0 0 3 0 0 0\n\n"
      "17 20 0 0 SATH Test Helipad\n"
      "14 -33.8583 -58.0000 0 0 Tower\n\n"
      "99\n";
  return apt;
}

// The control polygon is the wide one, from -35 to -33 and -59 to -57. The tower and approach
// share a small square inside it, but the approach stops at 5000 ft. Frequencies are in tens of
// kHz, so 11900 is expected back as 119000. The tower is here to show that it isn't picked as the
// serving unit, although its polygon matches just as well as the approach's.
constexpr std::string_view PLACES_ATC_DAT =
    "A\n1200 Version - test\n\n"
    "CONTROLLER\nNAME TEST CONTROL\nROLE ctr\nFACILITY_ID SATC\nFREQ 12500\n"
    "AIRSPACE_POLYGON_BEGIN 0 60000\nPOINT -33 -59\nPOINT -35 -59\nPOINT -35 -57\nPOINT -33 -57\n"
    "AIRSPACE_POLYGON_END\nCONTROLLER_END\n\n"
    "CONTROLLER\nNAME TEST TOWER\nROLE twr\nFACILITY_ID SATT\nFREQ 11810\n"
    "AIRSPACE_POLYGON_BEGIN 0 60000\nPOINT -33.9 -58.1\nPOINT -34.1 -58.1\nPOINT -34.1 -57.9\nPOINT -33.9 -57.9\n"
    "AIRSPACE_POLYGON_END\nCONTROLLER_END\n\n"
    "CONTROLLER\nNAME TEST APPROACH\nROLE tracon\nFACILITY_ID SATA\nFREQ 11900\nFREQ 12050\n"
    "AIRSPACE_POLYGON_BEGIN 0 5000\nPOINT -33.9 -58.1\nPOINT -34.1 -58.1\nPOINT -34.1 -57.9\nPOINT -33.9 -57.9\n"
    "AIRSPACE_POLYGON_END\nCONTROLLER_END\n";

// The fake root is written once for the suite, while each test loads its own responder from it.
// Tests can therefore replace airspaces, append navaids or change the language without the next
// test seeing it.
class Places : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new FakeRoot();
    root_->write_standard(places_apt_dat());
    root_->write("Resources/default scenery/1200 atc data/Earth nav data/atc.dat", PLACES_ATC_DAT);
  }
  // Each test object, and the responder it owns, is gone before the suite is torn down, so no
  // responder outlives the files it was loaded from.
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    r_ = test::load(*root_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests below
    // dereference the pointer without checking it again.
    ASSERT_NE(r_, nullptr);
  }

  // Passing nullopt stands for a simulator that has sent nothing yet. The guard is released when
  // the method returns, so the state is not locked while the test asks its question. A failed
  // assertion here leaves this helper only; the calling test goes on.
  void set_sim(std::optional<FlightSnapshot> sim) {
    auto g = audio::nonreentrant::lock_responder_state(r_->state);
    ASSERT_TRUE(g.has_value());
    (*g)->sim = std::move(sim);
  }
  // Replaces the whole list under the exclusive lock, so nothing loaded from the fixture root is
  // mixed with a test's own volumes. The position tests count volumes and depend on that.
  void set_airspaces(std::vector<AirspaceVolume> volumes) {
    std::unique_lock lock(r_->airspaces_lock);
    r_->airspaces = std::move(volumes);
  }
  // The expected words come from the production speller, so these tests check which callsign is
  // used and not how it is spelled out.
  std::string callsign_words() const {
    return phraseology::operators::spoken_callsign("LVABC", phraseology::Language::English);
  }

  static FakeRoot* root_;
  std::unique_ptr<AtcResponder> r_;
};
FakeRoot* Places::root_ = nullptr;

// Keeps "not said" (null) apart from "said but blank", two inputs the tables below both try. The
// null check has to come first, since building a std::string from a null pointer is undefined
// behaviour.
std::optional<std::string> opt(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

// The marker tells a slot that was left out from one that is present but empty. Without a
// position, for example, the callsign slot is expected to be "" and not "(absent)".
std::string slot(const atc::ControllerResponse& r, const std::string& key) {
  const auto it = r.slots.find(key);
  return it == r.slots.end() ? std::string("(absent)") : it->second;
}

// Returns the fields of the first event whose message matches exactly. A later event with the same
// text is not seen, so a test that asks two questions must expect different messages or use a new
// capture.
std::string place_fields_of(const logging::Capture& c, std::string_view message) {
  for (const auto& e : c.events()) {
    if (e.message == message) {
      return e.fields;
    }
  }
  return "(none)";
}

// --- Frequency questions ----------------------------------------------------------

TEST_F(Places, FrequencyQuestionsAnswerFromTheDirectory) {
  struct Case {
    const char* airport;
    const char* service;
    const char* template_id;
    const char* airport_slot;
    const char* service_slot;
    const char* frequency;
  };
  // The rows show the fallback order. Test Alfa has no approach frequency, so a question about
  // approach gets its tower, and the service slot names what was really given. No service at all
  // also means the tower. An unknown name is repeated back in the airport slot, whereas a blank
  // name counts as no name and leaves that slot out.
  const Case cases[] = {
      {"Test Bravo", "tower", "frequency-advice", "Test Bravo", "Tower", "one one niner decimal five"},
      // Only a tower is listed: asked for ground, the tower is given and named.
      {"Test Bravo", "ground", "frequency-advice", "Test Bravo", "Tower", "one one niner decimal five"},
      {"Test Alfa", nullptr, "frequency-advice", "Test Alfa", "Tower", "one one eight decimal one"},
      {"Test Alfa", "ground", "frequency-advice", "Test Alfa", "Ground", "one two one decimal niner"},
      {"Test Alfa", "the atis", "frequency-advice", "Test Alfa", "ATIS", "one two seven decimal five"},
      {"Test Alfa", "approach", "frequency-advice", "Test Alfa", "Tower", "one one eight decimal one"},
      {"Nowhere Field", "tower", "frequency-unknown", "Nowhere Field", "(absent)", "(absent)"},
      {"   ", "tower", "frequency-unknown", "(absent)", "(absent)", "(absent)"},
      {nullptr, "tower", "frequency-unknown", "(absent)", "(absent)", "(absent)"},
  };
  set_sim(sample_at(SATA_LAT, SATA_LON, 0));
  for (const auto& c : cases) {
    // The null checks are needed because several rows have no airport or service, and a null
    // pointer cannot be turned into a std::string.
    SCOPED_TRACE(std::string(c.airport ? c.airport : "-") + " / " + (c.service ? c.service : "-"));
    const auto r = answer_frequency_question(*r_, opt(c.airport), opt(c.service));
    EXPECT_EQ(r.template_id, c.template_id);
    EXPECT_EQ(r.station, "Ground");
    EXPECT_EQ(slot(r, "callsign"), callsign_words());
    EXPECT_EQ(slot(r, "airport"), c.airport_slot);
    EXPECT_EQ(slot(r, "service"), c.service_slot);
    EXPECT_EQ(slot(r, "frequency"), c.frequency);
  }
}

TEST_F(Places, FrequencyQuestionLogsItsSourceOrItsFailure) {
  set_sim(sample_at(SATA_LAT, SATA_LON, 0));
  // The capture has to exist before the first question, as it is read for the events those
  // questions produce.
  logging::Capture capture;
  (void)answer_frequency_question(*r_, opt("Test Bravo"), opt("tower"));
  const std::string given = place_fields_of(capture, "frequency given");
  EXPECT_NE(given.find("aerodrome=SATB"), std::string::npos) << given;
  EXPECT_NE(given.find("service=tower"), std::string::npos) << given;
  // The log carries the frequency in kHz: 119500 is the same value the table above expects as "one
  // one niner decimal five".
  EXPECT_NE(given.find("khz=119500"), std::string::npos) << given;
  EXPECT_NE(given.find("source=simulator"), std::string::npos) << given;
  (void)answer_frequency_question(*r_, opt("Nowhere Field"), std::nullopt);
  const std::string none = place_fields_of(capture, "no source anywhere has a frequency for that aerodrome");
  EXPECT_NE(none.find("resolved=false"), std::string::npos) << none;
}

// Asking for a landing aid takes another path than asking for a station: the service slot becomes
// the aid with its runway, and the answer is logged under its own message. Both paths share the
// frequency-advice template.
TEST_F(Places, AidQuestionNamesTheAerodromesAid) {
  set_sim(sample_at(SATA_LAT, SATA_LON, 0));
  logging::Capture capture;
  const auto r = answer_frequency_question(*r_, opt("Test Alfa"), opt("ILS"));
  EXPECT_EQ(r.template_id, "frequency-advice");
  EXPECT_EQ(slot(r, "airport"), "Test Alfa");
  EXPECT_EQ(slot(r, "service"), "ILS runway zero niner");
  EXPECT_EQ(slot(r, "frequency"), "one one zero decimal one");
  // An exact count, so an answer that logged the aid twice would fail as well.
  EXPECT_EQ(capture.count(logging::Level::info, "aid frequency given"), 1U);
}

TEST_F(Places, NavaidQuestionNamesTheNavaidWithinReach) {
  // At SATA the NDB (3.7 NM) is nearest; the VOR/DME is 7.6 NM away.
  set_sim(sample_at(SATA_LAT, SATA_LON, 0));
  auto r = answer_frequency_question(*r_, std::nullopt, opt("navaid"));
  EXPECT_EQ(r.template_id, "navaid-advice");
  EXPECT_EQ(slot(r, "ident"), phraseology::alphabet::spell("TNB", phraseology::Language::English));
  // An NDB answer leaves out the radial and the DME flag, and its frequency is read as plain
  // digits in kHz with no decimal. The 3.7 NM distance is said as four miles.
  EXPECT_EQ(slot(r, "kind"), "NDB");
  EXPECT_EQ(slot(r, "frequency"), "three two zero");
  EXPECT_EQ(slot(r, "radial"), "(absent)");
  EXPECT_EQ(slot(r, "distance"), "four miles");
  EXPECT_EQ(slot(r, "has_dme"), "(absent)");

  // The ident is matched without regard to case, and a named navaid wins over a nearer one: the
  // NDB is closer, yet the VOR/DME is given. Its DME flag is the text "1", and for a VOR the
  // radial is filled in.
  r = answer_frequency_question(*r_, opt("tva"), opt("the nearest navaid"));
  EXPECT_EQ(r.template_id, "navaid-advice");
  EXPECT_EQ(slot(r, "kind"), "VOR/DME");
  EXPECT_EQ(slot(r, "frequency"), "one one six decimal three");
  EXPECT_EQ(slot(r, "has_dme"), "1");
  EXPECT_NE(slot(r, "radial"), "(absent)");

  r = answer_frequency_question(*r_, opt("Xray Yankee"), opt("navaid"));
  EXPECT_EQ(r.template_id, "frequency-unknown");
  // There is no separate slot for an unknown navaid; the words that were heard come back in the
  // airport slot.
  EXPECT_EQ(slot(r, "airport"), "Xray Yankee");

  // Far from every navaid, and without a position at all.
  set_sim(sample_at(10.0, 10.0, 0));
  EXPECT_EQ(answer_frequency_question(*r_, std::nullopt, opt("navaid")).template_id, "frequency-unknown");
  set_sim(std::nullopt);
  r = answer_frequency_question(*r_, std::nullopt, opt("navaid"));
  EXPECT_EQ(r.template_id, "frequency-unknown");
  // With no snapshot there is no callsign to speak. The slot is still written, with an empty
  // value.
  EXPECT_EQ(slot(r, "callsign"), "");
}

TEST_F(Places, NavaidRadialAndDistanceAreReadAsTheControllerSaysThem) {
  // The VOR's own variation is -8: a true radial of 352.2 is magnetic 0.2.
  struct Case {
    double true_radial;
    double distance_nm;
    const char* radial;
    const char* distance;
  };
  // The magnetic radial is the true one plus 8 here. The first row's 0.2 must be said as 360,
  // never as 000. In the second, 1.6 becomes 9.6 and is said as 010. In the third, 172 becomes
  // 180, and 0.3 NM is raised to one mile, so a distance of zero is not spoken.
  const Case cases[] = {
      {352.2, 20.0, "three six zero", "two zero miles"},
      {1.6, 20.0, "zero one zero", "two zero miles"},
      {172.0, 0.3, "one eight zero", "one mile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.true_radial);
    // The point is laid out from the VOR's own coordinates, so the bearing used here is the radial
    // on which the aircraft sits, not the bearing back to the station.
    const auto at = navdata::destination_point(-34.1, -58.1, c.true_radial, c.distance_nm);
    ASSERT_TRUE(at.has_value());
    // This entry point is handed the callsign and position directly, which is why no simulator
    // state is set first.
    const auto r = answer_frequency_request(*r_, "LVABC", at, opt("TVA"));
    EXPECT_EQ(r.template_id, "navaid-advice");
    EXPECT_EQ(slot(r, "radial"), c.radial);
    EXPECT_EQ(slot(r, "distance"), c.distance);
  }
}

TEST_F(Places, NavaidsInRangeKeepTheirOwnReceptionRange) {
  {
    // The lock is held for this block only and is released before the query below runs.
    std::scoped_lock lock(r_->magnetic_variation_lock);
    r_->magnetic_variation = 5.0;
  }
  // Due north of the NDB by 2 NM: the NDB is nearest, its bearing uses the cell's variation.
  auto at = navdata::destination_point(-34.05, -58.05, 0.0, 2.0);
  ASSERT_TRUE(at.has_value());
  // The last two arguments are the search radius in NM and the longest list wanted. Results come
  // nearest first.
  auto list = navaids_in_range(*r_, at->lat, at->lon, 150.0, 12);
  ASSERT_EQ(list.size(), 2U);  // the DME paired with the VOR is not listed
  EXPECT_EQ(list[0].ident, "TNB");
  EXPECT_NEAR(list[0].distance_nm, 2.0, 1e-6);
  // The aircraft is on the true radial 0, and the variation of 5 is subtracted: 0 - 5 wraps to
  // 355. The bearing back to the station is 180 - 5 = 175.
  EXPECT_NEAR(list[0].radial_deg, 355.0, 1e-6);
  EXPECT_NEAR(list[0].bearing_deg, 175.0, 0.05);
  // Both kinds report kHz: 320 for the NDB and 116300 for the VOR.
  EXPECT_EQ(list[0].frequency, 320);
  EXPECT_EQ(list[1].ident, "TVA");
  EXPECT_EQ(list[1].kind, "VOR/DME");
  EXPECT_EQ(list[1].frequency, 116300);
  EXPECT_TRUE(list[1].has_dme);
  // The same query cut to one entry; both navaids are still within reach, so it is the limit that
  // shortens the list.
  EXPECT_EQ(navaids_in_range(*r_, at->lat, at->lon, 150.0, 1).size(), 1U);

  // 30 NM from the NDB (range 25): only the VOR, though the search reaches 150 NM.
  at = navdata::destination_point(-34.05, -58.05, 180.0, 30.0);
  ASSERT_TRUE(at.has_value());
  list = navaids_in_range(*r_, at->lat, at->lon, 150.0, 12);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].ident, "TVA");
  // From the same point the VOR is about 27 NM away, beyond a 20 NM search, although its own
  // reception range would cover it. A navaid has to pass both limits.
  EXPECT_TRUE(navaids_in_range(*r_, at->lat, at->lon, 20.0, 12).empty());
}

TEST(PreferredFrequency, TowerFirstThenTheFixedOrder) {
  using K = directory::FrequencyKind;
  struct Case {
    std::vector<K> kinds;
    std::optional<K> expected;
  };
  // Read together the rows give the order tower, ground, ATIS, approach, delivery, unicom, and
  // departure last. Most of them list the expected kind after a less preferred one, so picking the
  // first entry would fail.
  const Case cases[] = {
      {{K::atis, K::ground, K::tower}, K::tower},
      {{K::atis, K::ground}, K::ground},
      {{K::delivery, K::approach, K::atis}, K::atis},
      {{K::unicom, K::delivery, K::approach}, K::approach},
      {{K::unicom, K::delivery}, K::delivery},
      {{K::departure, K::unicom}, K::unicom},
      {{K::departure}, K::departure},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    directory::DirectoryEntry e;
    std::uint32_t khz = 118000;
    for (const auto k : c.kinds) {
      // The frequency grows by 100 kHz per entry to keep the entries distinct; only the kind is
      // checked.
      e.frequencies.push_back({khz, k, directory::FrequencySource::simulator});
      khz += 100;
    }
    const auto got = preferred_frequency(e);
    // Whether there is a value is asserted first, because an entry without frequencies must give
    // nothing and the comparison below dereferences both sides.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->kind, *c.expected);
    }
  }
}

// --- Airspace at a position ----------------------------------------------------------

AirspaceVolume volume(std::string name, AirspaceClass cls, VerticalLimit lower, VerticalLimit upper,
                      std::vector<navdata::LatLon> points = {{0, 0}, {0, 10}, {10, 0}}) {
  // Without an outline of its own a volume is the triangle (0, 0), (0, 10), (10, 0), latitude
  // first. A point with positive coordinates is inside while latitude plus longitude stays below
  // 10: (2, 2) is in, while (6, 6) adds up to 12 and is out.
  return AirspaceVolume::make(std::move(name), std::move(cls), std::move(points), lower, upper);
}

VerticalLimit msl(std::int32_t feet) { return {VerticalLimit::Kind::Msl, feet, 0}; }
// The level counts hundreds of feet, so fl(65) is compared as 6500 ft and fl(195) as 19500 ft. It
// has its own member; feet stays 0 for this kind.
VerticalLimit fl(std::uint16_t level) { return {VerticalLimit::Kind::FlightLevel, 0, level}; }
VerticalLimit agl(std::int32_t feet) { return {VerticalLimit::Kind::Agl, feet, 0}; }
AirspaceClass class_letter(char c) { return {AirspaceClass::Kind::Class, c, {}}; }

TEST(AirspaceContainment, BoundaryThenVerticalLimits) {
  using C = VolumeContainment;
  // A right triangle with its corner at (0, 0), legs along both axes to 10.
  const auto d = volume("D", class_letter('D'), msl(1000), fl(65));
  // A limit above ground level cannot be compared with an altitude above sea level, because no
  // terrain height is passed in.
  const auto above_ground = volume("AGL", class_letter('E'), agl(500), fl(95));
  struct Case {
    const AirspaceVolume* v;
    double lat;
    double lon;
    std::int32_t alt;
    C expected;
  };
  // Both vertical limits belong to the volume, so one foot decides: 6500 is in and 6501 is out,
  // 1000 is in and 999 is out. For the volume with the AGL floor the altitude has no influence,
  // yet a point beyond the boundary is still plainly outside. A latitude that is not a number
  // counts as outside.
  const Case cases[] = {
      {&d, 2, 2, 3000, C::inside},
      {&d, 6, 6, 3000, C::outside},       // inside the box, beyond the hypotenuse
      {&d, 10, 10, 3000, C::outside},     // the box's corner
      {&d, 0, 5, 3000, C::inside},        // on the box's lower edge: the boundary decides
      {&d, -0.1, 2, 3000, C::outside},    // below the box
      {&d, 2, 2, 6500, C::inside},        // equal to the upper limit
      {&d, 2, 2, 1000, C::inside},        // equal to the lower limit
      {&d, 2, 2, 6501, C::outside},
      {&d, 2, 2, 999, C::outside},
      {&d, std::nan(""), 2, 3000, C::outside},
      {&above_ground, 2, 2, -500, C::inside_not_comparable},
      {&above_ground, 2, 2, 90000, C::inside_not_comparable},
      {&above_ground, 6, 6, 3000, C::outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v->name + " " + std::to_string(c.lat) + "," + std::to_string(c.lon) + " " +
                 std::to_string(c.alt));
    EXPECT_EQ(volume_containment(*c.v, c.lat, c.lon, c.alt), c.expected);
  }
  // Two points enclose no area, so even a position exactly on the line between them is outside.
  const auto two_points = volume("LINE", class_letter('D'), msl(0), fl(100), {{0, 0}, {10, 10}});
  EXPECT_EQ(volume_containment(two_points, 5, 5, 100), C::outside);
}

TEST(AirspaceContainment, ConcaveBoundaryCountsCrossings) {
  // A "U": the notch between the arms is outside.
  const std::vector<navdata::LatLon> u = {{0, 0}, {0, 9}, {9, 9}, {9, 6}, {3, 6}, {3, 3}, {9, 3}, {9, 0}};
  // At latitude 6 the outline is crossed at longitudes 0, 3, 6 and 9. From 4.5 there are two
  // crossings on either side, an even count, so the notch is outside. From 1.5 and 7.5 the counts
  // are odd. At latitude 1 only the outer edges at 0 and 9 are crossed.
  EXPECT_TRUE(boundary_contains(u, 1, 4.5));
  EXPECT_FALSE(boundary_contains(u, 6, 4.5));
  EXPECT_TRUE(boundary_contains(u, 6, 1.5));
  EXPECT_TRUE(boundary_contains(u, 6, 7.5));
  EXPECT_FALSE(boundary_contains(u, 6, 9.5));
}

TEST_F(Places, AirspacesAtReportsEveryVolumeHereInListOrder) {
  set_airspaces({
      volume("ALPHA CTR", {AirspaceClass::Kind::ControlZone, 0, {}}, VerticalLimit::ground(), msl(2500)),
      volume("CHARLIE", class_letter('C'), msl(2500), fl(195)),
      volume("FAR AWAY", class_letter('A'), VerticalLimit::ground(), VerticalLimit::unlimited(),
             {{20, 20}, {20, 30}, {30, 20}}),
      volume("MOA ONE", {AirspaceClass::Kind::Moa, 0, {}}, agl(1000), VerticalLimit::unlimited()),
      volume("ECHO", class_letter('E'), VerticalLimit::ground(), VerticalLimit::unlimited()),
      volume("R-1", {AirspaceClass::Kind::Restricted, 0, {}}, VerticalLimit::ground(), fl(50)),
      volume("GLIDERS", {AirspaceClass::Kind::Other, 0, "W"}, VerticalLimit::ground(), fl(50)),
  });
  // 2500 ft is at once the top of ALPHA CTR and the floor of CHARLIE. Limits are inclusive, so
  // both are reported.
  const auto here = airspaces_at(*r_, 2, 2, 2500);
  // Each limit is a flag and a height in feet. The flag is false for the MOA's floor, which is
  // above ground level, though its figure of 1000 is kept. An unlimited top becomes 2147483647,
  // the largest 32-bit signed value, and FL195 becomes 19500. A class of kind Other reports its
  // own text, here "W".
  const std::vector<AirspaceHere> expected = {
      {"CTR", "ALPHA CTR", true, 0, true, 2500, true},
      {"C", "CHARLIE", true, 2500, true, 19500, true},
      {"MOA", "MOA ONE", false, 1000, true, 2147483647, false},
      {"E", "ECHO", true, 0, true, 2147483647, false},
      {"R", "R-1", true, 0, true, 5000, false},
      {"W", "GLIDERS", true, 0, true, 5000, false},
  };
  EXPECT_EQ(here, expected);
  // At 6000 ft only the volumes reaching that high, and the one that cannot be compared.
  std::vector<std::string> names;
  // At this height ALPHA CTR (top 2500) drops out, and so do R-1 and GLIDERS (top 5000).
  for (const auto& h : airspaces_at(*r_, 2, 2, 6000)) {
    names.push_back(h.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"CHARLIE", "MOA ONE", "ECHO"}));
}

// --- Place resolution ------------------------------------------------------------

TEST(Hhmm, DigitsReadAsATimeOfDay) {
  struct Case {
    const char* text;
    bool valid;
    std::uint16_t value;
  };
  // Anything that is not a digit is dropped first, so "a1b2c3" reads as 123, that is 1:23. Three
  // or four digits are needed; any other count gives 0. With the right count the number is kept
  // even when it is no time of day: 1460 has 60 minutes and 2400 has hour 24, so both are invalid
  // but still returned.
  const Case cases[] = {
      {"1430", true, 1430}, {"14:30", true, 1430}, {"930", true, 930},    {"0000", true, 0},
      {"2359", true, 2359}, {"1460", false, 1460}, {"2400", false, 2400}, {"12345", false, 0},
      {"12", false, 0},     {"", false, 0},        {"a1b2c3", true, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hhmm_from_text(c.text), (HhmmTime{c.valid, c.value}));
  }
}

TEST_F(Places, FlightPlanResolvesItsAerodromesAndTimes) {
  llm::FlightPlan plan;
  plan.rules = llm::TextSlot{"VFR", 0.9F};
  plan.destination = llm::TextSlot{"Test Bravo", 0.9F};
  plan.departure_time = llm::TextSlot{"14:30", 0.9F};
  // Sixty minutes is out of range, so the result is marked invalid but keeps the number 160.
  plan.elapsed = llm::TextSlot{"0160", 0.9F};
  plan.persons = llm::U16Slot{3, 0.9F};
  auto got = std::get<resolution::FlightPlan>(
      resolve_places(*r_, plan, SATA_LAT, SATA_LON, sample_at(SATA_LAT, SATA_LON, 0), "SATA", std::nullopt));
  // A plan that doesn't say what to do is taken as one to file.
  EXPECT_EQ(got.action, "file");
  EXPECT_EQ(got.rules, "VFR");
  EXPECT_EQ(got.destination, (AerodromeName{"SATB", "Test Bravo"}));
  EXPECT_FALSE(got.alternate.has_value());
  // An alternate nobody mentioned is not a failure. The flag is raised further down, where one is
  // named and can't be found, and there the destination is still resolved.
  EXPECT_FALSE(got.unresolved);
  EXPECT_EQ(got.departure_time, (HhmmTime{true, 1430}));
  EXPECT_EQ(got.elapsed, (HhmmTime{false, 160}));
  EXPECT_EQ(got.endurance, HhmmTime{});
  EXPECT_EQ(got.persons, 3);

  plan.action = llm::TextSlot{"cancel", 0.9F};
  plan.alternate = llm::TextSlot{"Atlantis International", 0.9F};
  got = std::get<resolution::FlightPlan>(
      resolve_places(*r_, plan, SATA_LAT, SATA_LON, sample_at(SATA_LAT, SATA_LON, 0), "SATA", std::nullopt));
  EXPECT_EQ(got.action, "cancel");
  EXPECT_TRUE(got.destination.has_value());
  EXPECT_FALSE(got.alternate.has_value());
  EXPECT_TRUE(got.unresolved);

  bool unresolved = false;
  // The flag is passed by reference. A blank name gives no aerodrome and leaves it untouched, just
  // like a name that was never said.
  EXPECT_FALSE(resolve_slot_aerodrome(*r_, std::string("  "), SATA_LAT, SATA_LON, unresolved).has_value());
  EXPECT_FALSE(unresolved);
}

TEST_F(Places, OverFixRecognisesFixesAndNavaidsWithin400Nm) {
  // A null name leaves the slot unset, which the checks below treat differently from a name that
  // isn't known.
  const auto resolve = [&](const char* fix, const char* next, double lat, double lon) {
    llm::ReportOverFix report;
    if (fix != nullptr) report.fix = llm::TextSlot{fix, 0.9F};
    if (next != nullptr) report.next_fix = llm::TextSlot{next, 0.9F};
    return std::get<resolution::OverFix>(
        resolve_places(*r_, report, lat, lon, sample_at(lat, lon, 0), "SATA", std::nullopt));
  };
  // The points lie due north of TFIXA, one mile on either side of the 400 NM limit.
  const auto near_400 = navdata::destination_point(-34.2, -58.2, 0.0, 399.0);
  const auto beyond_400 = navdata::destination_point(-34.2, -58.2, 0.0, 401.0);
  ASSERT_TRUE(near_400 && beyond_400);
  struct Case {
    const char* fix;
    double lat;
    double lon;
    bool recognised;
  };
  // Case does not matter when looking a fix up. A blank fix counts as recognised, since there is
  // no name to doubt. ITA exists in the data but is a localiser, which is not accepted as a
  // reporting point.
  const Case cases[] = {
      {"TFIXA", SATA_LAT, SATA_LON, true},     {"tfixa", SATA_LAT, SATA_LON, true},
      {"TFIXA", near_400->lat, near_400->lon, true}, {"TFIXA", beyond_400->lat, beyond_400->lon, false},
      {"TVA", SATA_LAT, SATA_LON, true},       {"ITA", SATA_LAT, SATA_LON, false},  // a localiser only
      {"NOPE", SATA_LAT, SATA_LON, false},     {"", SATA_LAT, SATA_LON, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fix);
    const auto got = resolve(c.fix, nullptr, c.lat, c.lon);
    // The fix is returned exactly as it was heard, "tfixa" included.
    EXPECT_EQ(got.fix, c.fix);
    EXPECT_EQ(got.fix_recognised, c.recognised);
    EXPECT_FALSE(got.next_fix.has_value());
  }
  EXPECT_EQ(resolve(nullptr, nullptr, SATA_LAT, SATA_LON).fix_recognised, true);
  // The next fix is trimmed, matched without regard to case and returned in its spoken form. It
  // has no recognised flag of its own: an unknown one is simply left out.
  EXPECT_EQ(resolve("TFIXA", " tfixb ", SATA_LAT, SATA_LON).next_fix,
            phraseology::alphabet::spoken_fix_name("TFIXB", phraseology::Language::English));
  EXPECT_FALSE(resolve("TFIXA", "NOPE", SATA_LAT, SATA_LON).next_fix.has_value());
}

TEST_F(Places, WeatherResolvesOnlyMetarRequests) {
  llm::RequestWeather request;
  request.what = llm::TextSlot{"wind", 0.9F};
  const auto sample = sample_at(SATA_LAT, SATA_LON, 0);
  EXPECT_TRUE(std::holds_alternative<resolution::Nothing>(
      resolve_places(*r_, request, SATA_LAT, SATA_LON, sample, "SATA", std::nullopt)));
  request.what = llm::TextSlot{"metar", 0.9F};
  auto got = std::get<resolution::Weather>(resolve_places(*r_, request, SATA_LAT, SATA_LON, sample, "SATA", {}));
  // With no airport in the request the station handed in as "SATA" is used; naming one, as below,
  // takes precedence over it.
  EXPECT_EQ(got.station_name, "Test Alfa");
  EXPECT_FALSE(got.report.has_value());
  request.airport = llm::TextSlot{"Test Bravo", 0.9F};
  got = std::get<resolution::Weather>(resolve_places(*r_, request, SATA_LAT, SATA_LON, sample, "SATA", {}));
  EXPECT_EQ(got.station_name, "Test Bravo");
  // An aerodrome whose block cannot be read is named by its ident.
  request.airport.reset();
  got = std::get<resolution::Weather>(resolve_places(*r_, request, SATA_LAT, SATA_LON, sample, "XXXX", {}));
  EXPECT_EQ(got.station_name, "XXXX");
}

TEST_F(Places, LostAircraftGetsTheNearestTowerOrThePlanAerodrome) {
  struct Case {
    const char* name;
    double lat;
    double lon;
    std::optional<std::string> plan;
    bool reoriented;
    std::optional<std::string> haven;
  };
  // The plan's aerodrome is used within 25 NM, otherwise the nearest towered one within 60 NM. A
  // pilot who has found the way again gets no haven, whatever is near.
  const Case cases[] = {
      // SATB, the plan's destination, is 18 NM away: it is the haven though SATA is nearer.
      {"plan aerodrome within 25 NM", SATA_LAT + 0.01, SATA_LON, "SATB", false, "Test Bravo"},
      // SATB is 26 NM away: the nearest towered aerodrome instead; the nearer untowered
      // SATD and the heliport are passed over.
      {"plan aerodrome 26 NM away", NORTH_LAT, SATA_LON, "SATB", false, "Test Alfa"},
      {"no plan", NORTH_LAT, SATA_LON, std::nullopt, false, "Test Alfa"},
      {"reoriented", NORTH_LAT, SATA_LON, "SATB", true, std::nullopt},
      {"nothing within 60 NM", 10.0, 10.0, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    llm::ReportLost lost;
    lost.emergency = llm::BoolSlot{true, 0.9F};
    lost.reoriented = llm::BoolSlot{c.reoriented, 0.9F};
    const auto got = std::get<resolution::LostAircraft>(
        resolve_places(*r_, lost, c.lat, c.lon, sample_at(c.lat, c.lon, 0), "SATA", c.plan));
    EXPECT_TRUE(got.emergency);
    EXPECT_EQ(got.reoriented, c.reoriented);
    ASSERT_EQ(got.haven.has_value(), c.haven.has_value());
    if (got.haven) {
      EXPECT_EQ(got.haven->short_name, *c.haven);
    }
  }
  const auto spot = aerodrome_spot(*r_, "SATD");
  ASSERT_TRUE(spot.has_value());
  EXPECT_NEAR(spot->lat, -33.8333, 1e-6);
  EXPECT_NEAR(spot->lon, -58.0, 1e-6);
  EXPECT_FALSE(aerodrome_spot(*r_, "ZZZZ").has_value());
}

TEST_F(Places, ActivityNamesTheMatchingVolumeNearestTheAircraft) {
  const double lat = SATA_LAT;
  const double lon = SATA_LON;
  // The first argument sets the southern edge and both sides, the second the northern edge. With
  // equal values the square is centred on the aircraft.
  const auto square = [&](double half_deg_s, double half_deg_n) {
    return std::vector<navdata::LatLon>{{lat - half_deg_s, lon - half_deg_s},
                                        {lat - half_deg_s, lon + half_deg_s},
                                        {lat + half_deg_n, lon + half_deg_s},
                                        {lat + half_deg_n, lon - half_deg_s}};
  };
  set_airspaces({
      volume("ECHO", class_letter('E'), VerticalLimit::ground(), fl(100), square(0.5, 0.5)),
      volume("PARACHUTE BIG", class_letter('G'), VerticalLimit::ground(), fl(150), square(0.5, 0.5)),
      volume("Parachute small", class_letter('G'), VerticalLimit::ground(), fl(100), square(0.05, 0.05)),
      volume("D-7", {AirspaceClass::Kind::Danger, 0, {}}, VerticalLimit::ground(), fl(60), square(0.3, 0.3)),
      volume("MOA TWO", {AirspaceClass::Kind::Moa, 0, {}}, msl(3000), fl(180), square(0.4, 0.4)),
      volume("GLIDING SITE", class_letter('G'), VerticalLimit::ground(), msl(4000), square(0.2, 0.2)),
      volume("R-FAR", {AirspaceClass::Kind::Restricted, 0, {}}, VerticalLimit::ground(), fl(60),
             {{0, 0}, {0, 1}, {1, 1}}),
  });
  struct Case {
    const char* activity;
    const char* area;
    const char* activity_text;
    std::optional<std::string> volume;
  };
  // Both parachute areas contain the aircraft, and the smaller wins although it is listed second.
  // A named area narrows the choice, and one that matches nothing gives no volume instead of
  // falling back to the nearest. With no activity the question is about restricted areas, which
  // takes in the danger area D-7. "gliders" also finds a name that says GLIDING.
  const Case cases[] = {
      {"parachute", nullptr, "parachute", "Parachute small"},
      {"parachute", "big", "parachute", "PARACHUTE BIG"},
      {"parachute", "nowhere", "parachute", std::nullopt},
      {nullptr, nullptr, "restricted", "D-7"},
      {"military", nullptr, "military", "MOA TWO"},
      {"gliders", nullptr, "gliders", "GLIDING SITE"},
      {"balloons", nullptr, "balloons", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.activity_text);
    llm::RequestActivityInfo request;
    if (c.activity != nullptr) request.activity = llm::TextSlot{c.activity, 0.9F};
    if (c.area != nullptr) request.area = llm::TextSlot{c.area, 0.9F};
    const auto got = std::get<resolution::Activity>(
        resolve_places(*r_, request, lat, lon, sample_at(lat, lon, 0), "SATA", std::nullopt));
    EXPECT_EQ(got.activity, c.activity_text);
    ASSERT_EQ(got.volume.has_value(), c.volume.has_value());
    if (got.volume) {
      EXPECT_EQ(got.volume->name, *c.volume);
    }
  }
  // The volumes at a position ignore the altitude.
  EXPECT_EQ(airspace_volumes_at(*r_, lat, lon).size(), 6U);
  EXPECT_TRUE(airspace_volumes_at(*r_, 20.0, 20.0).empty());
}

TEST_F(Places, UnitServingPrefersApproachOverControl) {
  struct Case {
    double lat;
    double lon;
    double altitude;
    std::uint8_t language;
    std::optional<ServingUnit> expected;
  };
  // The approach's 5000 ft ceiling is inclusive, and 5001 goes to control. A slightly negative
  // altitude still counts as being at the floor of 0. Of the approach's two frequencies the first
  // is given. Language 1 translates the role word in the name but not the rest.
  const Case cases[] = {
      {SATA_LAT, SATA_LON, 3000, 0, ServingUnit{"Test Approach", 119000}},
      {SATA_LAT, SATA_LON, 5000, 0, ServingUnit{"Test Approach", 119000}},
      {SATA_LAT, SATA_LON, -40, 0, ServingUnit{"Test Approach", 119000}},
      {SATA_LAT, SATA_LON, 5001, 0, ServingUnit{"Test Control", 125000}},
      {SATA_LAT, SATA_LON, 3000, 1, ServingUnit{"Test Aproximación", 119000}},
      {-34.5, -58.5, 3000, 0, ServingUnit{"Test Control", 125000}},
      {10.0, 10.0, 3000, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.altitude));
    r_->language = c.language;
    EXPECT_EQ(unit_serving(*r_, c.lat, c.lon, c.altitude), c.expected);
  }
  r_->language = 0;
  llm::ReportLeavingZone leaving;
  auto sample = sample_at(SATA_LAT, SATA_LON, 0, std::nullopt, false);
  // Above the approach's ceiling, so the unit named on leaving the zone has to be control.
  sample.altitude_ft = 7000;
  const auto got =
      std::get<resolution::ZoneLeaving>(resolve_places(*r_, leaving, SATA_LAT, SATA_LON, sample, "SATA", {}));
  EXPECT_EQ(got.unit, (ServingUnit{"Test Control", 125000}));
  EXPECT_TRUE(std::holds_alternative<resolution::Nothing>(
      resolve_places(*r_, llm::RequestTaxi{}, SATA_LAT, SATA_LON, sample, "SATA", {})));
}

TEST_F(Places, NearestNavaidPositionMatchesTheIdentExactly) {
  // Relies on the first navaid of the fixture being TVA, the ident both lookups ask for.
  auto second = r_->navaids.front();
  second.latitude = -30.0;
  second.longitude = -58.1;
  r_->navaids.push_back(second);  // a second "TVA", far to the north
  // 30 NM from the added station and over 200 NM from the original, so the choice depends on the
  // aircraft's position and not on list order.
  set_sim(sample_at(-30.5, -58.1, 0));
  auto got = nearest_navaid_position(*r_, "TVA");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (navdata::LatLon{-30.0, -58.1}));
  set_sim(sample_at(SATA_LAT, SATA_LON, 0));
  got = nearest_navaid_position(*r_, "TVA");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (navdata::LatLon{-34.1, -58.1}));
  // Unlike the frequency question, this lookup is case-sensitive. ITA is refused because it is a
  // localiser.
  EXPECT_FALSE(nearest_navaid_position(*r_, "tva").has_value());
  EXPECT_FALSE(nearest_navaid_position(*r_, "ITA").has_value());
  // A snapshot without a position gives no answer even though the ident exists, because there is
  // nothing to measure from.
  set_sim(FlightSnapshot{});
  EXPECT_FALSE(nearest_navaid_position(*r_, "TVA").has_value());
}

// --- On the real data ------------------------------------------------------------

std::filesystem::path places_realdata_root() {
  // An empty variable is treated like an unset one. When it is set, its path is used without a
  // look at whether it exists; the test does that check itself.
  if (const char* source = std::getenv("AVREL_SOURCE_DIR"); source != nullptr && *source != '\0') {
    return std::filesystem::path(source) / ".." / "shared" / "realdata" / "xplane";
  }
  return std::filesystem::path(AVREL_REALDATA_DIR) / "xplane";
}

TEST(PlacesRealData, FrequencyAndAidQuestionsFromEzeiza) {
  const auto root = places_realdata_root();
  // The data set is optional, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists(root / "Custom Scenery" / "scenery_packs.ini")) {
    GTEST_SKIP() << "no real X-Plane data at " << root;
  }
  auto loaded = load_navigation_data(root, true, StationMemories{"session-1", 1, {}},
                                     std::make_shared<test::MapSettings>());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  AtcResponder& r = **loaded;
  r.language = 1;
  {
    // The guard lives in this block only, so the state is unlocked again before the questions are
    // asked.
    auto g = audio::nonreentrant::lock_responder_state(r.state);
    ASSERT_TRUE(g.has_value());
    (*g)->sim = sample_at(-34.8222, -58.5358, 0);
  }
  auto got = answer_frequency_question(r, opt("Aeroparque"), opt("torre"));
  EXPECT_EQ(got.template_id, "frequency-advice");
  EXPECT_EQ(slot(got, "airport"), "Aeroparque");
  EXPECT_EQ(slot(got, "service"), "Torre");
  EXPECT_EQ(slot(got, "frequency"), "uno uno ocho decimal ocho cinco");
  got = answer_frequency_question(r, opt("Aeroparque"), opt("ILS"));
  // The runway is part of the service slot in Spanish as well, so the aid's name and the runway
  // words both follow the responder's language.
  EXPECT_EQ(slot(got, "service"), "ILS pista uno tres");
  EXPECT_EQ(slot(got, "frequency"), "uno cero nueve decimal cinco");
  // The Ezeiza VOR/DME sits on the field.
  got = answer_frequency_question(r, std::nullopt, opt("radioayuda"));
  EXPECT_EQ(got.template_id, "navaid-advice");
  EXPECT_EQ(slot(got, "kind"), "VOR/DME");
  EXPECT_EQ(slot(got, "frequency"), "uno uno seis decimal cinco");
  EXPECT_EQ(slot(got, "distance"), "una milla");
  EXPECT_EQ(slot(got, "has_dme"), "1");
}

}  // namespace
}  // namespace avrel::core::responder
