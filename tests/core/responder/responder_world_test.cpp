// The controller's world at start-up over fake X-Plane roots, the set-once
// handles, the re-entry-checked state lock, the station key and the
// simulator-time helper.

#include <avrel/common/log.hpp>
#include <avrel/core/responder/responder.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "responder_fixture.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
using test::FakeRoot;

// Builds a throwaway installation on disk for the tests that load, breaks or replaces one part of
// it, then loads the controller and compares its lists, its state and the events it logged. The
// capture has to exist before the load whose events are checked. messages() keeps the events of
// one level under this module's log target, in the order they were logged, so comparing its result
// also checks order and catches extra lines. fields_of() looks an event up by its text. The last
// test loads nothing and works on hand-made values.
std::vector<std::string> messages(const logging::Capture& capture, logging::Level level) {
  std::vector<std::string> out;
  for (const auto& e : capture.events()) {
    if (e.level == level && e.target == LOG_TARGET) {
      out.push_back(e.message);
    }
  }
  return out;
}

// Returns the fields of the first event with this text, whatever its level or target. The fallback
// text holds none of the fields searched for, so a missing event fails the find() checks and shows
// up in their failure output.
std::string fields_of(const logging::Capture& capture, std::string_view message) {
  for (const auto& e : capture.events()) {
    if (e.message == message) {
      return e.fields;
    }
  }
  return "(no such event)";
}

TEST(ResponderWorld, CompleteInstallationLogsInFixedOrderWithCounts) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  logging::Capture capture;
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  // Compares the whole vector, so a missing, extra or reordered info line fails here.
  EXPECT_EQ(messages(capture, logging::Level::info),
            (std::vector<std::string>{"airport index built", "navaids loaded", "fixes and ATC units loaded",
                                      "holding patterns loaded", "airspace loaded"}));
  EXPECT_TRUE(messages(capture, logging::Level::warn).empty());
  EXPECT_EQ(r->airport_index.entries.size(), 2U);
  EXPECT_EQ(r->navaids.size(), 3U);  // VOR, DME, NDB
  // The localiser has its own list and does not count among the three navaids above.
  EXPECT_EQ(r->localisers.size(), 1U);
  EXPECT_EQ(r->fixes.size(), 2U);
  EXPECT_EQ(r->holds.size(), 2U);
  EXPECT_EQ(r->atc_units.size(), 1U);
  EXPECT_EQ(r->airspaces.size(), 1U);
  // find() matches a substring, so "navaids=3" would also be found in "navaids=30"; the size
  // checks above pin the exact numbers.
  EXPECT_NE(fields_of(capture, "navaids loaded").find("navaids=3"), std::string::npos)
      << fields_of(capture, "navaids loaded");
  EXPECT_NE(fields_of(capture, "navaids loaded").find("localisers=1"), std::string::npos);
  EXPECT_NE(fields_of(capture, "airport index built").find("airports=2"), std::string::npos);

  // The initial state.
  auto guard = audio::nonreentrant::lock_responder_state(r->state);
  // Must stop the test on failure, because the next line dereferences the guard.
  ASSERT_TRUE(guard);
  // The first star opens the lock result, the second reaches the state through the guard. The
  // reference is for use while the guard is held.
  const ControllerState& st = **guard;
  // The simulator state is present from the start but blank: no position, no callsign, and 0 on
  // COM1.
  ASSERT_TRUE(st.sim.has_value());
  EXPECT_FALSE(st.sim->position.has_value());
  EXPECT_TRUE(st.sim->callsign.empty());
  EXPECT_EQ(st.sim->com1_khz, 0);
  EXPECT_FALSE(st.aerodrome.has_value());
  EXPECT_EQ(st.memory.session_id, "session-1");
  EXPECT_EQ(st.memory.seed, 42U);
  EXPECT_TRUE(st.atis.empty());
  EXPECT_FALSE(st.handoff_pending);
}

TEST(ResponderWorld, EachMissingFileWarnsAndLeavesItsListEmpty) {
  // One removed file, the single warning it must cause, and the info event whose fields must show
  // a zero count.
  struct Case {
    std::string_view file;
    std::string_view warning;
    std::string_view count_line;
    std::string_view zero_field;
  };
  // Fixes and ATC units share one info event, so two rows look at the same event for different
  // fields.
  const Case cases[] = {
      {"Resources/default data/earth_nav.dat", "no earth_nav.dat — clearances will carry no departure radial",
       "navaids loaded", "navaids=0"},
      {"Resources/default data/earth_fix.dat", "no earth_fix.dat — position reports cannot be checked",
       "fixes and ATC units loaded", "fixes=0"},
      {"Resources/default scenery/1200 atc data/Earth nav data/atc.dat",
       "no atc.dat — no centre or approach unit can be named", "fixes and ATC units loaded", "atc_units=0"},
      {"Resources/default data/earth_hold.dat",
       "no earth_hold.dat — no published hold can be given while the controller is unable to answer",
       "holding patterns loaded", "holds=0"},
      {"Resources/default data/airspaces/airspace.txt", "no airspaces/airspace.txt — the instructor cannot name airspace",
       "airspace loaded", "airspaces=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh root for each case, so one file at a time is missing.
    FakeRoot root;
    root.write_standard(test::standard_apt_dat());
    root.remove(c.file);
    logging::Capture capture;
    auto r = test::load(root);
    ASSERT_NE(r, nullptr);
    // Equality with a one-element list also proves that the other files raise no warning.
    EXPECT_EQ(messages(capture, logging::Level::warn), std::vector<std::string>{std::string(c.warning)});
    EXPECT_NE(fields_of(capture, c.count_line).find(c.zero_field), std::string::npos)
        << fields_of(capture, c.count_line);
    // Loading goes on: all five info lines are still there.
    EXPECT_EQ(messages(capture, logging::Level::info).size(), 5U);
  }
}

TEST(ResponderWorld, AtcWarningNamesTheFixedPathAndCustomDataCopyIsIgnored) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  const std::string atc = "Resources/default scenery/1200 atc data/Earth nav data/atc.dat";
  root.remove(atc);
  // This copy holds a complete unit, so reading it would leave one entry in atc_units instead of
  // none.
  root.write("Custom Data/atc.dat", "A\n1200 Version\n\nCONTROLLER\nNAME X CONTROL\nROLE ctr\nCONTROLLER_END\n");
  logging::Capture capture;
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->atc_units.empty());
  const std::string fields = fields_of(capture, "no atc.dat — no centre or approach unit can be named");
  EXPECT_NE(fields.find((root.root() / atc).string()), std::string::npos) << fields;
}

TEST(ResponderWorld, CustomDataCopyWinsOverDefaultData) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  root.write("Custom Data/earth_fix.dat", "I\n1101 Version\n -34.2 -58.2 CUSTOM ENRT SA 2013\n99\n");
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  // The standard root gives two fixes and the custom file holds one. A size of 1 shows that the
  // custom file replaces the default one; merging would give more.
  ASSERT_EQ(r->fixes.size(), 1U);
  EXPECT_EQ(r->fixes[0].ident, "CUSTOM");
}

TEST(ResponderWorld, TruncatedFilesKeepWhatWasReadAndAFolderInPlaceOfOneIsMissing) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  // No "99" end row: the rows before the cut are kept, with no warning.
  root.write("Resources/default data/earth_hold.dat",
             "I\n1140 Version\nTFIXA SA ENRT 11 120.0 1.0 0.0 L 5000 17000 230\nTFIXB SA ENRT 11 300.0 1.0 0.0 R 3");
  // A folder where atc.dat belongs is no file to read: warned as missing, the list empty.
  const std::string atc = "Resources/default scenery/1200 atc data/Earth nav data/atc.dat";
  // The file has to go first: create_directories cannot make a folder where a regular file stands.
  root.remove(atc);
  std::filesystem::create_directories(root.root() / atc);
  logging::Capture capture;
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  // The second row breaks off at "3", in the column where the first row has 5000. The test leaves
  // open whether that row is kept and asks only for the whole one.
  EXPECT_GE(r->holds.size(), 1U);
  EXPECT_EQ(r->holds[0].fix_ident, "TFIXA");
  EXPECT_TRUE(r->atc_units.empty());
  // The one warning is about atc.dat, so the cut hold file is accepted silently.
  EXPECT_EQ(messages(capture, logging::Level::warn),
            std::vector<std::string>{"no atc.dat — no centre or approach unit can be named"});
}

// A scenery list that cannot be taken (a folder in its place, a FIFO, one
// larger than 16 MiB) is a missing one: the controller loads on the global airports.
TEST(ResponderWorld, ASceneryListThatCannotBeTakenCostsOnlyItselfAndSoDoesABadLine) {
  // Each entry puts something unusable at the path it is given. The FIFO matters because a plain
  // open for reading waits for a writer, so a loader that did not check the file type would hang.
  const std::function<void(const std::filesystem::path&)> refused[] = {
      [](const std::filesystem::path& ini) { std::filesystem::create_directories(ini); },
      [](const std::filesystem::path& ini) {
        { std::ofstream(ini) << "I\n1000 Version\n"; }
        // One byte over the limit: 16 << 20 is 16777216, so the file becomes 16777217 bytes long.
        std::filesystem::resize_file(ini, (std::uintmax_t{16} << 20) + 1);
      },
#ifndef _WIN32
      [](const std::filesystem::path& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
#endif
  };
  for (const auto& make : refused) {
    FakeRoot root;
    root.write_standard(test::standard_apt_dat());
    const std::filesystem::path ini = root.root() / "Custom Scenery/scenery_packs.ini";
    // Creates the parent folder only; the path of the list itself must stay free for make() to
    // fill.
    std::filesystem::create_directories(ini.parent_path());
    make(ini);
    logging::Capture capture;
    // Calls the loader directly, so that a failure can print its error text.
    auto loaded = load_navigation_data(root.root(), false, {}, nullptr);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_FALSE((*loaded)->airport_index.entries.empty()) << "the global airports are used";
    EXPECT_EQ(capture.count(logging::Level::warn, "scenery_packs.ini could not be read — only the global airports are used"),
              1U);
  }
  // One line that is not UTF-8 costs only that line: the controller still loads.
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  // The bytes FF and FE never occur in valid UTF-8. The slash after them is not a hex digit, so it
  // also ends the escape.
  root.write("Custom Scenery/scenery_packs.ini", "I\n1000 Version\nSCENERY\n\nSCENERY_PACK \xff\xfe/\n");
  auto loaded = load_navigation_data(root.root(), false, {}, nullptr);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
}

TEST(ResponderWorld, HandlesAreSetOnce) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  auto first = std::make_shared<navdata::gazetteer::Gazetteer>();
  auto second = std::make_shared<navdata::gazetteer::Gazetteer>();
  r->set_gazetteer(first);
  r->set_gazetteer(second);
  // Both gazetteers are default-made, so contents could not tell them apart. Comparing pointers
  // shows that the second call left the first object in place.
  EXPECT_EQ(r->gazetteer.get(), first);

  // The smallest class that satisfies the interface; its empty list is enough because only the
  // object's identity is checked.
  struct Plan final : TransitRunways {
    std::vector<PlanRunway> session_plan_runways() const override { return {}; }
  };
  auto t1 = std::make_shared<Plan>();
  r->set_transit(t1);
  r->set_transit(std::make_shared<Plan>());
  EXPECT_EQ(r->transit.get(), t1);
}

TEST(ResponderWorld, ReentrantCallFindsStateUnreadableInsteadOfDeadlocking) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  follow_sim_state(*r, test::sample_at(test::SATA_LAT, test::SATA_LON, 1000));
  // Shows that the broadcast is available before the lock is taken, so the empty result further
  // down comes from the lock and not from a missing aerodrome.
  ASSERT_TRUE(atis_broadcast(*r, "SATA").has_value());

  // Starts after the calls above, so the count at the end covers just those made while the lock is
  // held.
  logging::Capture capture;
  auto held = audio::nonreentrant::lock_responder_state(r->state);
  ASSERT_TRUE(held);
  // Each of these two queries logs one refused lock; with the two from the sample below, that
  // makes the four errors expected.
  EXPECT_FALSE(atis_broadcast(*r, "SATA").has_value());
  EXPECT_FALSE(aerodrome_named(*r, "Test Alfa").has_value());
  // A sample arriving meanwhile on this thread is skipped, not blocked.
  follow_sim_state(*r, test::sample_at(test::SATB_LAT, test::SATB_LON, 1001));
  // Read through the guard already held, since locking again would be refused. Still SATA,
  // although the sample was at SATB.
  EXPECT_EQ((*held)->aerodrome->ident, "SATA");
  // The sample asks twice: for the radar unit (dropped on the ground) and for its main section.
  EXPECT_EQ(capture.count(logging::Level::error, "a thread asked for a lock it is already holding"), 4U);
}

// An aerodrome read without apt.dat's transition-altitude row takes the one
// of the approach unit whose airspace holds it (or that its ident names);
// apt.dat's own row, where there is one, wins.
TEST(ResponderWorld, AnAerodromeWithoutItsTransitionAltitudeTakesItsApproachUnits) {
  struct Case {
    const char* what;
    const char* apt_row;  // SATA's transition-altitude row, "" for none
    const char* units;    // atc.dat's approach unit
    std::optional<std::int32_t> want;
  };
  // A one-degree square, from 33.5 to 34.5 south and 57.5 to 58.5 west. The first point is not
  // repeated at the end.
  const std::string around_sata = "AIRSPACE_POLYGON_BEGIN 0 24500\nPOINT -33.5 -58.5\nPOINT -34.5 -58.5\n"
                                  "POINT -34.5 -57.5\nPOINT -33.5 -57.5\nAIRSPACE_POLYGON_END\n";
  const std::string elsewhere = "AIRSPACE_POLYGON_BEGIN 0 24500\nPOINT -20 -50\nPOINT -21 -50\nPOINT -21 -49\n"
                                "AIRSPACE_POLYGON_END\n";
  const std::string holding = "CONTROLLER\nNAME TEST APPROACH\nROLE tracon\nTRANSITION_ALT 3000\n" + around_sata +
                              "CONTROLLER_END\n";
  // Its airspace lies far from SATA, so the name is the one thing that can link the two.
  const std::string named = "CONTROLLER\nNAME SATA\nROLE tracon\nTRANSITION_ALT 4000\n" + elsewhere + "CONTROLLER_END\n";
  const std::string far_away =
      "CONTROLLER\nNAME TEST APPROACH\nROLE tracon\nTRANSITION_ALT 3000\n" + elsewhere + "CONTROLLER_END\n";
  const std::string without = "CONTROLLER\nNAME TEST APPROACH\nROLE tracon\n" + around_sata + "CONTROLLER_END\n";
  // The altitudes 3000, 4000 and 6000 differ so that the result tells which source supplied it.
  // The c_str() pointers stay valid because the strings above outlive this table.
  const Case cases[] = {
      {"the unit whose airspace holds it", "", holding.c_str(), 3000},
      {"the unit its ident names", "", named.c_str(), 4000},
      {"apt.dat's own row wins", "1302 transition_alt 6000\n", holding.c_str(), 6000},
      {"a unit elsewhere gives none", "", far_away.c_str(), std::nullopt},
      {"a unit without one gives none", "", without.c_str(), std::nullopt},
  };
  for (const Case& k : cases) {
    FakeRoot root;
    std::string apt = test::standard_apt_dat();
    // Puts the row just ahead of the first transition_level row; an empty string leaves the text
    // unchanged. If the fixture had no such row, find() would return npos and insert() would
    // throw.
    apt.insert(apt.find("1302 transition_level"), k.apt_row);
    root.write_standard(apt);
    root.write("Resources/default scenery/1200 atc data/Earth nav data/atc.dat",
               std::string("A\n1200 Version - test\n\n") + k.units);
    auto r = test::load(root);
    ASSERT_NE(r, nullptr) << k.what;
    const auto sata = aerodrome_by_ident(*r, "SATA");
    ASSERT_TRUE(sata) << k.what;
    EXPECT_EQ(sata->transition_alt, k.want) << k.what;
  }
}

// The record COM1 selects is the controller's: the first controlled service on
// the frequency, so a CTAF listed before the tower on its frequency (as at
// Providence) still keys the tower.
TEST(ResponderWorld, StationKeyFollowsTheRecordTheControllerWorks) {
  // 118100 is shared by tower and ground, and 120700 by a unicom and a tower, to test both the
  // order of records and the skipping of uncontrolled ones.
  atc::AerodromeController c;
  c.aerodrome.frequencies = {{"DEL", 121700, navdata::FrequencyKind::delivery},
                             {"TWR", 118100, navdata::FrequencyKind::tower},
                             {"GND", 118100, navdata::FrequencyKind::ground},
                             {"ATIS", 127500, navdata::FrequencyKind::atis},
                             {"CTAF", 120700, navdata::FrequencyKind::unicom},
                             {"PROVIDENCE TWR", 120700, navdata::FrequencyKind::tower}};
  // 118100 gives 2 because the tower is listed before the ground record. 120700 passes over the
  // unicom and also gives 2. The ATIS frequency, an unlisted one, zero and a negative value all
  // give 1.
  const std::pair<std::int32_t, std::uint8_t> cases[] = {
      {0, 1}, {121700, 0}, {118100, 2}, {127500, 1}, {130000, 1}, {-5, 1}, {120700, 2}};
  for (const auto& [khz, code] : cases) {
    EXPECT_EQ(station_code_for(c, khz), code) << khz;
  }
  ControllerState st;
  // Without an aerodrome there is no key at all, not one with the fallback code 1.
  EXPECT_FALSE(tuned_station_key(st).has_value());
  st.aerodrome = LoadedAerodrome{"SATA", c, {}, 0};
  // Relies on a default state already holding a simulator state. Delivery's frequency then gives
  // code 0, paired with the aerodrome's ident.
  st.sim->com1_khz = 121700;
  EXPECT_EQ(tuned_station_key(st), (StationKey{"SATA", 0}));
}

}  // namespace
}  // namespace avrel::core::responder
