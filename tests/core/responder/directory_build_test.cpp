// Building the radio directory: merged aerodrome and frequency sources, the
// 80-entry choice, radio aids, and the reuse rule of the cache.

#include "directory_world.hpp"

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>

#include <gtest/gtest.h>

namespace avrel::core::responder::directory {
namespace {

using namespace testing;
using navdata::NavaidKind;
using FK = FrequencyKind;
using FS = FrequencySource;

// Linear search by exact ident. The pointer refers into the directory itself, so it is valid only
// while that directory lives; nullptr means the aerodrome is not listed, which the choice test
// uses to prove that an entry was left out.
const DirectoryEntry* find(const RadioDirectory& d, std::string_view ident) {
  for (const auto& e : d.entries) {
    if (e.ident == ident) {
      return &e;
    }
  }
  return nullptr;
}

// Each aerodrome here takes its frequencies from a different source, so the source tags in the
// expected lists show which one was used. The distances 5, 10 and 20 NM fix the result order as
// SADM, SAEZ, SADF.
TEST(DirectoryBuild, MergesSceneryGazetteerAndEfbSources) {
  FakeWorld w;
  // Towered scenery aerodrome: apt.dat frequencies, out-of-band and repeated pairs dropped.
  w.scenery("SAEZ", "Ministro Pistarini", at(10), true,
            {apt_frequency(118600, FK::tower), apt_frequency(121900, FK::ground), apt_frequency(118600, FK::tower),
             apt_frequency(117000, FK::approach), apt_frequency(121500, FK::ground), apt_frequency(137000, FK::atis)});
  // These edits must follow the scenery() call, which creates the record and would overwrite them.
  // The emptied code lets the gazetteer's EZE through, while the city set here wins over the
  // gazetteer's Buenos Aires.
  w.records["SAEZ"].iata_code = "";  // empty metadata falls back to the gazetteer
  w.records["SAEZ"].city = "Ezeiza";
  // No tower mark: its apt.dat is never read, although it lists 121.5 and 122.8.
  w.scenery("SADM", "Moron", at(5), false, {apt_frequency(121500, FK::unicom), apt_frequency(122800, FK::unicom)});
  // The third value decides the source tag: true becomes efb_card, false becomes efb_reference.
  // The pair 120300/tower comes twice, and the first one stays, so the card version is the one
  // expected below.
  w.efb["SADM"] = {{120300, FK::tower, true}, {120300, FK::tower, false}, {118200, FK::ground, false}};
  // Gazetteer-only aerodrome with world-reference frequencies.
  w.gazetteer_airport("SADF", "San Fernando", at(20), "medium_airport", "FDO", "San Fernando");
  // In kHz this is 119999.9996, which must round to 120000. Truncation would give 119999, and the
  // TWR row after it would then no longer count as a repeat.
  w.gazetteer_frequency("SADF", "Tower", 119.9999996);
  w.gazetteer_frequency("SADF", "TWR", 120.0);    // same kind and kHz: dropped
  w.gazetteer_frequency("SADF", "RDO", 121.3);    // no station kind: dropped
  w.gazetteer_frequency("SADF", "Ground", 135.0);
  w.gazetteer_frequency("SADF", "ATIS", 140.0);   // out of band: dropped
  // Closed, and a duplicate of a scenery ident: neither listed from the gazetteer.
  w.gazetteer_airport("SAXX", "Closed Field", at(3), "closed");
  // This row differs from the scenery's in name and distance (11 NM against 10), so the checks on
  // SAEZ show that the scenery's values are kept and only the missing IATA code is filled in.
  w.gazetteer_airport("SAEZ", "Ezeiza (gazetteer)", at(11), "large_airport", "EZE", "Buenos Aires");
  // SAEZ already has usable frequencies from its record, so this one must not be added to them,
  // although its kind is new and it is in band.
  w.gazetteer_frequency("SAEZ", "ATIS", 127.8);
  // Out of the 60 NM radius.
  w.scenery("SAAR", "Rosario", at(60.5), true, {apt_frequency(119100, FK::tower)});

  const SharedDirectory d = build_directory(w.world(), ORIGIN);
  ASSERT_EQ(d->entries.size(), 3U);
  EXPECT_EQ(d->entries[0].ident, "SADM");
  EXPECT_EQ(d->entries[1].ident, "SAEZ");
  EXPECT_EQ(d->entries[2].ident, "SADF");
  // The fake notes each record lookup, so this proves that the untowered SADM was not read, nor
  // the towered SAAR, which lies beyond the radius.
  EXPECT_EQ(w.record_reads, std::vector<std::string>{"SAEZ"});

  const DirectoryEntry& saez = d->entries[1];
  EXPECT_TRUE(saez.in_scenery);
  EXPECT_TRUE(saez.controlled);
  EXPECT_EQ(saez.name, "Ministro Pistarini");
  EXPECT_EQ(saez.short_name, "Ezeiza");  // the built-in table's name for SAEZ
  EXPECT_EQ(saez.iata, std::optional<std::string>("EZE"));
  EXPECT_EQ(saez.city, std::optional<std::string>("Ezeiza"));
  // Six pairs shrink to two, in record order: the second 118600/tower is a repeat, 117000 and
  // 137000 lie outside the band, and 121500, the emergency frequency, is not listed as a ground
  // station.
  EXPECT_EQ(saez.frequencies, (std::vector<DirectoryFrequency>{{118600, FK::tower, FS::simulator},
                                                               {121900, FK::ground, FS::simulator}}));
  EXPECT_NEAR(saez.distance_nm, 10.0, 1e-6);
  EXPECT_NEAR(saez.bearing_deg, 90.0, 0.1);

  const DirectoryEntry& sadm = d->entries[0];
  EXPECT_TRUE(sadm.in_scenery);
  EXPECT_FALSE(sadm.controlled);
  EXPECT_EQ(sadm.frequencies, (std::vector<DirectoryFrequency>{{120300, FK::tower, FS::efb_card},
                                                               {118200, FK::ground, FS::efb_reference}}));

  const DirectoryEntry& sadf = d->entries[2];
  EXPECT_FALSE(sadf.in_scenery);
  EXPECT_FALSE(sadf.controlled);
  EXPECT_EQ(sadf.iata, std::optional<std::string>("FDO"));
  EXPECT_EQ(sadf.frequencies, (std::vector<DirectoryFrequency>{{120000, FK::tower, FS::world_reference},
                                                               {135000, FK::ground, FS::world_reference}}));
  // The EFB is asked by ident and, once known, the IATA code.
  EXPECT_EQ(w.efb_queries.back(), (std::vector<std::string>{"SADF", "FDO"}));
}

TEST(DirectoryBuild, WithoutGazetteerOrEfbOnlyTheSimulatorCounts) {
  FakeWorld w;
  // Both switches are read inside world(), so they have to be set before it is called.
  w.use_gazetteer = false;
  w.use_efb = false;
  w.scenery("SADM", "Moron", at(5), false);
  w.gazetteer_airport("SADF", "San Fernando", at(20));
  // The row names the listed SADM, so the empty frequency list below can only mean that the
  // gazetteer was not consulted.
  w.gazetteer_frequency("SADM", "Tower", 120.3);
  const SharedDirectory d = build_directory(w.world(), ORIGIN);
  ASSERT_EQ(d->entries.size(), 1U);
  EXPECT_TRUE(d->entries[0].frequencies.empty());
}

TEST(DirectoryBuild, UnreadableRecordGivesAnUncontrolledEntryFromTheGazetteer) {
  FakeWorld w;
  w.scenery("SAEZ", "Ministro Pistarini", at(10), true, {apt_frequency(118600, FK::tower)});
  // The index entry still carries the tower mark, but the record lookup now returns nullopt. The
  // mark alone must not make the aerodrome controlled, and its frequencies have to come from the
  // world reference instead.
  w.records.erase("SAEZ");
  w.gazetteer_airport("SAEZ", "Ezeiza", at(10), "large_airport", "EZE", "Buenos Aires");
  w.gazetteer_frequency("SAEZ", "Tower", 118.6);
  const SharedDirectory d = build_directory(w.world(), ORIGIN);
  ASSERT_EQ(d->entries.size(), 1U);
  EXPECT_FALSE(d->entries[0].controlled);
  EXPECT_EQ(d->entries[0].city, std::optional<std::string>("Buenos Aires"));
  EXPECT_EQ(d->entries[0].frequencies,
            (std::vector<DirectoryFrequency>{{118600, FK::tower, FS::world_reference}}));
}

TEST(DirectoryBuild, KeepsEightyPreferringAerodromesWithFrequenciesThenOrdersByDistance) {
  FakeWorld w;
  // 90 aerodromes at 0.5 NM steps, 80 of them with a frequency.
  for (int i = 0; i < 90; ++i) {
    // Starting at 100 keeps every ident at the same length, so sorting by ident in world() gives
    // the same order as distance. The farthest field lies at 45 NM, so the radius removes none of
    // them.
    const std::string ident = "A" + std::to_string(100 + i);
    w.scenery(ident, "Field " + ident, at(0.5 * (i + 1)), false);
    if (i >= 10) {  // the ten nearest have no frequency anywhere
      w.efb[ident] = {{122000, FK::unicom, false}};
    }
  }
  const SharedDirectory d = build_directory(w.world(), ORIGIN);
  ASSERT_EQ(d->entries.size(), MAX_ENTRIES);
  // Having a frequency decides who is chosen, not where an entry stands: the final list must rise
  // in distance from end to end.
  for (std::size_t i = 1; i < d->entries.size(); ++i) {
    EXPECT_LE(d->entries[i - 1].distance_nm, d->entries[i].distance_nm);
  }
  // A100 is the nearest of all at 0.5 NM but has no frequency, so it gives way to A189 at 45 NM.
  EXPECT_EQ(find(*d, "A100"), nullptr);
  EXPECT_NE(find(*d, "A189"), nullptr);

  // With only 75 that have frequencies, the five nearest without fill the list,
  // placed by distance among the others.
  FakeWorld v;
  for (int i = 0; i < 90; ++i) {
    const std::string ident = "B" + std::to_string(100 + i);
    v.scenery(ident, "Field " + ident, at(0.5 * (i + 1)), false);
    // Indices 15 to 89 have a frequency, which makes 75 and leaves five places. B100 to B104 take
    // them, B105 to B114 are left out, and so B115 follows B104 directly.
    if (i >= 15) {
      v.efb[ident] = {{122000, FK::unicom, false}};
    }
  }
  const SharedDirectory e = build_directory(v.world(), ORIGIN);
  ASSERT_EQ(e->entries.size(), MAX_ENTRIES);
  EXPECT_EQ(e->entries[0].ident, "B100");
  EXPECT_TRUE(e->entries[0].frequencies.empty());
  EXPECT_EQ(e->entries[4].ident, "B104");
  EXPECT_EQ(e->entries[5].ident, "B115");
  EXPECT_EQ(e->entries.back().ident, "B189");
}

TEST(DirectoryBuild, RadioAidsOfAnAerodrome) {
  FakeWorld w;
  const navdata::LatLon field = at(10);
  w.scenery("SAEZ", "Ezeiza", field, false);
  // The terminal matches the ident whatever its case. The name has no digits, so the runway stays
  // empty; "II" must not be taken for one.
  w.navaid(NavaidKind::Localiser, "IEZE", field, 109100, "saez", "ILS-cat-II");
  w.navaid(NavaidKind::Localiser, "ITX", field, 110300, "SAEZ", "27L CAT II");
  w.navaid(NavaidKind::StandaloneLocaliser, "LEZ", field, 108900, "SAEZ", "LOC BACK COURSE");
  w.navaid(NavaidKind::Localiser, "IOTH", field, 111100, "SABE", "13");  // another aerodrome
  // For these aids nearness to the field decides, not the terminal, which is left at its default.
  // The distances are measured from the field, not from ORIGIN.
  w.navaid(NavaidKind::Vor, "EZE", at(2.0, 0, field), 116500);
  w.navaid(NavaidKind::Vor, "EZE", at(2.5, 180, field), 116500);   // same ident and kind: once
  w.navaid(NavaidKind::Dme, "EZE", at(2.0, 0, field), 116500);     // paired DME: never listed
  w.navaid(NavaidKind::StandaloneDme, "DEZ", at(1.0, 0, field), 115000);
  w.navaid(NavaidKind::Ndb, "FAR", at(3.1, 270, field), 350);      // beyond 3 NM
  w.navaid(NavaidKind::Ndb, "NEA", at(2.9, 270, field), 360);
  const SharedDirectory d = build_directory(w.world(), ORIGIN);
  ASSERT_EQ(d->entries.size(), 1U);
  EXPECT_EQ(d->entries[0].aids, (std::vector<DirectoryAid>{
                                    {"IEZE", std::nullopt, "ILS", 109100},
                                    {"ITX", "27L", "ILS", 110300},
                                    {"LEZ", std::nullopt, "LOC", 108900},
                                    {"EZE", std::nullopt, "VOR", 116500},
                                    {"DEZ", std::nullopt, "DME", 115000},
                                    {"NEA", std::nullopt, "NDB", 360},
                                }));

  // At most eight, in walk order.
  for (int i = 0; i < 10; ++i) {
    // Six aids are listed already, so only N0 and N1 fit within eight. They lie at the field
    // itself, yet come after NEA at 2.9 NM, so the aids are not sorted by distance.
    w.navaid(NavaidKind::Ndb, "N" + std::to_string(i), field, 200U + static_cast<std::uint32_t>(i));
  }
  // A new world is needed because the navaid table has grown since the last one was made.
  const SharedDirectory full = build_directory(w.world(), ORIGIN);
  ASSERT_EQ(full->entries[0].aids.size(), MAX_AIDS);
  EXPECT_EQ(full->entries[0].aids.back().ident, "N1");
}

TEST(DirectoryBuild, RunwayInAidName) {
  // A runway is one or two digits with at most one letter, L, C or R in these cases, standing as a
  // word of its own. The last such word wins, so "ILS 13 31" gives 31, and a single digit is not
  // padded: "5" stays "5".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"27L CAT II", "27L"},   {"ILS 09", "09"},       {"ILS-cat-I 5", "5"},  {"RWY 11 LOC", "11"},
      {"ILS 13 31", "31"},     {"ILS 1C", "1C"},       {"ILS 123", std::nullopt}, {"ILS 09LR", std::nullopt},
      {"ILS 27X", std::nullopt}, {"ILS", std::nullopt}, {"", std::nullopt},    {"L", std::nullopt},
  };
  for (const auto& [name, runway] : cases) {
    EXPECT_EQ(runway_in_aid_name(name), runway) << name;
  }
}

TEST(DirectoryBuild, GazetteerTypeTexts) {
  // Texts naming both approach and departure count as approach; only "DEP" alone gives departure.
  // An unknown text gives no kind, and a frequency row with such a text is dropped, as the RDO row
  // in the merge test shows.
  const std::vector<std::pair<std::string, std::optional<FrequencyKind>>> cases = {
      {"Tower", FK::tower},       {"TWR", FK::tower},          {"tower", FK::tower},
      {"ATIS", FK::atis},         {"CTAF", FK::unicom},        {"UNICOM", FK::unicom},
      {"Clearance Delivery", FK::delivery}, {"DEL", FK::delivery}, {"Ground", FK::ground},
      {"GND", FK::ground},        {"Approach", FK::approach},  {"APP/DEP", FK::approach},
      {"Approach/departure", FK::approach}, {"DEP", FK::departure}, {"RDO", std::nullopt},
      {"Center", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(gazetteer_frequency_kind(text), kind) << text;
  }
}

TEST(DirectoryBuild, LogsTheCounts) {
  FakeWorld w;
  w.scenery("SAEZ", "Ezeiza", at(10), true, {apt_frequency(118600, FK::tower)});
  w.scenery("SADM", "Moron", at(5), false);
  w.gazetteer_airport("SADF", "San Fernando", at(20));
  w.gazetteer_frequency("SADF", "Tower", 120.0);
  // The capture has to exist before the build, or the event would be missed.
  common::logging::Capture capture;
  (void)build_directory(w.world(), ORIGIN);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].level, common::logging::Level::info);
  EXPECT_EQ(events[0].target, "AvrelCore::responder::directory");
  EXPECT_EQ(events[0].message, "radio directory built");
  EXPECT_NE(events[0].fields.find("aerodromes=3"), std::string::npos) << events[0].fields;
  // Only SAEZ has a tower and a readable record. SAEZ and SADF have frequencies while SADM has
  // none, which gives the two counted next.
  EXPECT_NE(events[0].fields.find("controlled=1"), std::string::npos) << events[0].fields;
  EXPECT_NE(events[0].fields.find("with_frequencies=2"), std::string::npos) << events[0].fields;
  EXPECT_EQ(events[0].category, common::logging::LogCategory::nav);
}

TEST(DirectoryCache, ReusesWithinThreeMilesAndTwoMinutes) {
  FakeWorld w;
  w.scenery("SAEZ", "Ezeiza", at(10), true, {apt_frequency(118600, FK::tower)});
  const DirectoryWorld world = w.world();
  common::ManualClock clock;
  DirectoryCache cache(clock);
  EXPECT_FALSE(cache.last().has_value());

  const SharedDirectory first = cache.rebuild(world, ORIGIN);
  ASSERT_TRUE(cache.last().has_value());
  EXPECT_EQ(*cache.last(), first);

  struct Step {
    double moved_nm;
    std::chrono::seconds after;
    bool same;
  };
  // Reuse needs both less than 3 NM and less than 120 s. The first step stays just inside both
  // limits; each of the others breaks one limit and keeps the other at zero, so either alone must
  // force a new directory.
  const std::vector<Step> steps = {
      {2.9, std::chrono::seconds(119), true},
      {3.000001, std::chrono::seconds(0), false},  // 3.0 NM, past the rounding of the point's placement
      {0.0, std::chrono::seconds(120), false},
  };
  for (const Step& s : steps) {
    // A new cache for each step ties the age and the distance to the directory built just here,
    // although the clock is shared and keeps running.
    DirectoryCache fresh(clock);
    const SharedDirectory built = fresh.rebuild(world, ORIGIN);
    clock.advance(s.after);
    const SharedDirectory next = fresh.rebuild(world, at(s.moved_nm, 45));
    EXPECT_EQ(next == built, s.same) << s.moved_nm << " NM after " << s.after.count() << " s";
    // The cache must hold what the call returned, in the reuse case as well.
    EXPECT_EQ(*fresh.last(), next);
  }
}

}  // namespace
}  // namespace avrel::core::responder::directory
