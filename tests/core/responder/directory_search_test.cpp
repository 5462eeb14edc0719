// Finding aerodromes by name (in a directory, then the scenery, then the
// gazetteer) and the named stations near a position.

#include "directory_world.hpp"

#include <avrel/common/clock.hpp>
#include <avrel/navdata/aerodrome_names.hpp>

#include <gtest/gtest.h>

namespace avrel::core::responder::directory {
namespace {

using namespace testing;
using FK = FrequencyKind;

// Builds an entry without the directory builder. The order matters: the short name is worked out
// from e.ident after the ident has been moved in, and from name before that is moved away.
DirectoryEntry entry(std::string ident, std::string name, double distance_nm, std::optional<std::string> iata = {},
                     std::optional<std::string> city = {}) {
  DirectoryEntry e;
  e.ident = std::move(ident);
  e.short_name = navdata::aerodrome_short_name(e.ident, name);
  e.name = std::move(name);
  e.iata = std::move(iata);
  e.city = std::move(city);
  e.distance_nm = distance_nm;
  return e;
}

// A lower score is a better match, and nullopt is no match at all. In these cases 0 is the ident
// or IATA code, 1 a full name, 2 the start of a name, 3 a word in it, 4 a part inside it and 5 a
// spelling one letter off.
TEST(DirectorySearch, ScoresOfOneEntry) {
  const DirectoryEntry moreno = entry("ZZMO", "Moreno", 10);
  const DirectoryEntry ezeiza = entry("SAEZ", "Ministro Pistarini", 20, "EZE", "Buenos Aires");
  // Short queries are limited: "mor" counts as a start but "mo" does not, and "oren" counts as an
  // inner part but "ore" does not. "moren" is both a start and one letter short, and the better
  // score, 2, wins. "mrno" lacks two letters, so it fails.
  const std::vector<std::tuple<const DirectoryEntry*, std::string, std::optional<int>>> cases = {
      {&moreno, "zzmo", 0},         {&moreno, "moreno", 1},       {&moreno, "mor", 2},
      {&moreno, "morena", 5},       {&moreno, "moren", 2},        {&moreno, "mo", std::nullopt},
      {&moreno, "oren", 4},         {&moreno, "ore", std::nullopt}, {&moreno, "mareno", 5},
      {&moreno, "morenos", 5},      {&moreno, "mrno", std::nullopt}, {&ezeiza, "eze", 0},
      {&ezeiza, "ezeiza", 1},       {&ezeiza, "pistarini", 3},    {&ezeiza, "aires", 3},
      {&ezeiza, "ministro", 2},     {&ezeiza, "pistarina", 5},    {&ezeiza, "tari", 4},
      // The built-in table's full name for SAEZ is searched too.
      {&ezeiza, "ezeiza ministro pistarini", 1},
  };
  for (const auto& [e, query, score] : cases) {
    EXPECT_EQ(name_score(*e, query), score) << e->ident << " / " << query;
  }
}

TEST(DirectorySearch, BestEntryByScoreThenDistanceThenOrder) {
  // ZZMN is the nearest at 4 NM, but "Moreno" is only the start of its name and scores 2, so it
  // loses to the exact names. ZZM2 and ZZM3 tie in both score and distance, which leaves list
  // order to decide.
  const std::vector<DirectoryEntry> entries = {
      entry("ZZMO", "Moreno", 10),          entry("ZZMN", "Moreno Norte", 4),
      entry("ZZM2", "Moreno", 5),           entry("ZZM3", "Moreno", 5),
      entry("SAEZ", "Ministro Pistarini", 20, "EZE", "Buenos Aires"),
  };
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Moreno", "ZZM2"},                 // score 1 thrice: the nearest, then the earlier
      {"Aeropuerto de Ezeiza", "SAEZ"},   // stop words and accents folded
      {"EZE", "SAEZ"},
      {"norte", "ZZMN"},
      {"", std::nullopt},
      {"mo", std::nullopt},
      {"Rosario", std::nullopt},
  };
  for (const auto& [query, ident] : cases) {
    const auto hit = find_by_name(entries, query);
    // Only the ident is compared, and nullopt on both sides means that finding nothing was
    // expected.
    EXPECT_EQ(hit ? std::optional(hit->ident) : std::nullopt, ident) << query;
  }
  EXPECT_FALSE(find_by_name({}, "Moreno").has_value());

  // Words picked out of a question name a place by whole words only.
  const std::vector<DirectoryEntry> around = {entry("SAEZ", "Ministro Pistarini", 20, "EZE", "Buenos Aires"),
                                              entry("LECU", "Cuatro Vientos", 30), entry("ZZWH", "Whatley Field", 40)};
  // Idents, IATA codes and complete words still match in this mode. A near spelling such as
  // "pistarina" does not, although the default scoring accepts it with 5.
  const std::vector<std::pair<std::string, std::optional<std::string>>> whole = {
      {"pista", std::nullopt},     {"pistarini", "SAEZ"}, {"viento", std::nullopt}, {"vientos", "LECU"},
      {"what", std::nullopt},      {"eze", "SAEZ"},       {"aires", "SAEZ"},        {"cuatro vientos", "LECU"},
      {"pistarina", std::nullopt},
  };
  for (const auto& [query, ident] : whole) {
    const auto hit = find_by_name(around, query, NameMatch::whole_words);
    EXPECT_EQ(hit ? std::optional(hit->ident) : std::nullopt, ident) << query;
  }
  EXPECT_EQ(find_by_name(around, "pista").value().ident, "SAEZ");  // a call heard not quite right still finds it
}

// Only SAEZ and ZZNR lie within the 60 NM directory around ORIGIN; the others must be found by the
// later stages. ZZAB has one name in the scenery and another in the gazetteer. The world is not
// made here, so that a test can still change the tables.
struct NamedAerodrome : ::testing::Test {
  NamedAerodrome() {
    w.scenery("SAEZ", "Ministro Pistarini", at(10), true, {apt_frequency(118600, FK::tower)});
    w.scenery("SAAR", "Rosario Islas Malvinas", at(150, 0), true, {apt_frequency(119100, FK::tower)});
    w.scenery("ZZAB", "Field Alpha", at(200, 180), false, {apt_frequency(122800, FK::unicom)});
    w.scenery("ZZNR", "Gamma Noref", at(5), false);
    w.gazetteer_airport("ZZAB", "Gamma Regional", at(200, 180));
    w.gazetteer_airport("SAZS", "Teniente Luis Candelaria", at(500, 200), "medium_airport", "BRC", "Bariloche");
    w.gazetteer_frequency("SAZS", "Tower", 118.1);
  }
  FakeWorld w;
  common::ManualClock clock;
};

TEST_F(NamedAerodrome, DirectoryThenSceneryThenGazetteer) {
  // The constructor added ZZNR last, so back() is that entry. Its ident also sorts last, so
  // world() leaves it there.
  w.index.entries.back().reference.reset();  // ZZNR ("Gamma Noref") has no reference point
  const DirectoryWorld world = w.world();
  DirectoryCache cache(clock);

  // In the directory around the aircraft: returned as listed.
  const auto near = find_named_aerodrome(world, cache, "Ezeiza", ORIGIN);
  ASSERT_TRUE(near.has_value());
  // SAEZ comes first only because ZZNR, placed nearer at 5 NM, is not listed without a reference
  // point. The cache was empty before the call, so the lookup itself must have built this
  // directory.
  EXPECT_EQ(*near, cache.last().value()->entries.front());

  // Beyond the directory: the scenery, with the record read although untowered.
  const auto scenery = find_named_aerodrome(world, cache, "Rosario", ORIGIN);
  // At 150 NM Rosario lies beyond the directory radius, so the distance here also shows that the
  // name search in the scenery has no such limit.
  ASSERT_TRUE(scenery.has_value());
  EXPECT_EQ(scenery->ident, "SAAR");
  EXPECT_TRUE(scenery->in_scenery);
  EXPECT_TRUE(scenery->controlled);
  EXPECT_NEAR(scenery->distance_nm, 150.0, 1e-6);
  EXPECT_NEAR(scenery->bearing_deg, 0.0, 1e-6);

  // Only the gazetteer knows the name, but the scenery knows the ident: built from the scenery.
  const auto renamed = find_named_aerodrome(world, cache, "Gamma Regional", ORIGIN);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->ident, "ZZAB");
  EXPECT_EQ(renamed->name, "Field Alpha");
  EXPECT_TRUE(renamed->in_scenery);
  // ZZAB has no tower mark, and neither the gazetteer nor the EFB holds a frequency for it, so
  // this one can only come from its record.
  EXPECT_EQ(renamed->frequencies.size(), 1U);

  // Gazetteer only.
  const auto world_only = find_named_aerodrome(world, cache, "Bariloche", ORIGIN);
  ASSERT_TRUE(world_only.has_value());
  EXPECT_EQ(world_only->ident, "SAZS");
  EXPECT_FALSE(world_only->in_scenery);
  // The single frequency is the gazetteer's 118.1 MHz tower row; no scenery record exists for
  // SAZS.
  EXPECT_EQ(world_only->frequencies.size(), 1U);

  // A scenery hit without a reference point gives nothing; so does an unknown name.
  EXPECT_FALSE(find_named_aerodrome(world, cache, "Noref", ORIGIN).has_value());
  EXPECT_FALSE(find_named_aerodrome(world, cache, "Atlantis", ORIGIN).has_value());

  // Whole words: a part of a word in the scenery or the gazetteer names nothing.
  for (const std::string part : {"Ros", "Malvin", "Barilo", "Candela"}) {
    EXPECT_FALSE(find_named_aerodrome(world, cache, part, ORIGIN, NameMatch::whole_words).has_value()) << part;
  }
  EXPECT_EQ(find_named_aerodrome(world, cache, "Malvinas", ORIGIN, NameMatch::whole_words).value().ident, "SAAR");
  EXPECT_EQ(find_named_aerodrome(world, cache, "Candelaria", ORIGIN, NameMatch::whole_words).value().ident, "SAZS");
}

// Rosario covers the scenery stage and Bariloche the gazetteer stage. With no position to measure
// from, both distance and bearing are exactly zero rather than unset.
TEST_F(NamedAerodrome, WithoutPositionMeasuresFromTheAerodromeItself) {
  const DirectoryWorld world = w.world();
  DirectoryCache cache(clock);
  for (const std::string name : {"Rosario", "Bariloche"}) {
    const auto hit = find_named_aerodrome(world, cache, name, std::nullopt);
    ASSERT_TRUE(hit.has_value()) << name;
    EXPECT_EQ(hit->distance_nm, 0.0) << name;
    EXPECT_EQ(hit->bearing_deg, 0.0) << name;
  }
  EXPECT_FALSE(cache.last().has_value());  // no directory is built without a position
}

TEST(StationsNear, AerodromeStationsThenAtcUnits) {
  FakeWorld w;
  // ATIS and UNICOM are in the record but must not appear among the stations; the other five keep
  // their record order.
  w.scenery("SAEZ", "Ministro Pistarini", at(10), true,
            {apt_frequency(127800, FK::atis), apt_frequency(121900, FK::ground), apt_frequency(118600, FK::tower),
             apt_frequency(121700, FK::delivery), apt_frequency(119900, FK::approach),
             apt_frequency(120500, FK::departure), apt_frequency(122800, FK::unicom)});
  w.scenery("ZZUR", "Unreadable", at(2), true);
  // ZZUR is close and marked as towered, but without a record it has no frequencies to offer. It
  // must be passed over without ending the walk, since SAEZ lies farther out.
  w.records.erase("ZZUR");
  w.scenery("ZZFA", "Far Away", at(61), true, {apt_frequency(118100, FK::tower)});
  navdata::AtcUnit inside;
  inside.name = "EZEIZA CONTROL";
  inside.role = navdata::AtcRole::Tracon;
  inside.frequencies_khz = {119900, 124100};
  navdata::UnitPolygon line;  // two points contain nothing
  line.points = {at(5, 0), at(5, 180)};
  navdata::UnitPolygon box;
  // Corners at 20 NM on the four diagonals make a square with ORIGIN well inside it.
  box.points = {at(20, 45), at(20, 135), at(20, 225), at(20, 315)};
  // One containing polygon is enough: the line matches nothing, the box does.
  inside.polygons = {line, box};
  // The copy is taken once the role and frequencies are set, so only its polygons keep CORDOBA
  // CONTROL out of the result. It also comes first in the list, which shows that a unit that fails
  // does not stop the search.
  navdata::AtcUnit outside = inside;
  outside.name = "CORDOBA CONTROL";
  outside.polygons = {line};
  w.units = {outside, inside};

  const std::vector<NearbyStation> english = stations_near(w.world(), ORIGIN);
  // The unit gives one station for each of its two frequencies, after those of the aerodrome.
  // 119900 therefore appears twice under the same name, as repeats are not merged between the two
  // sources.
  EXPECT_EQ(english, (std::vector<NearbyStation>{{"Ezeiza Ground", 121900},
                                                 {"Ezeiza Tower", 118600},
                                                 {"Ezeiza Delivery", 121700},
                                                 {"Ezeiza Approach", 119900},
                                                 {"Ezeiza Departure", 120500},
                                                 {"Ezeiza Approach", 119900},
                                                 {"Ezeiza Approach", 124100}}));

  // world() copies the language when it is called, so the change takes effect only through the new
  // world made next.
  w.language = phraseology::Language::Spanish;
  const std::vector<NearbyStation> spanish = stations_near(w.world(), ORIGIN);
  // The later checks use fixed positions, which hold only while both lists have the same length
  // and order. Position 6 is the unit's second frequency, so unit names are translated as well.
  ASSERT_EQ(spanish.size(), english.size());
  EXPECT_EQ(spanish[0].name, "Ezeiza Rodaje");
  EXPECT_EQ(spanish[1].name, "Ezeiza Torre");
  EXPECT_EQ(spanish[2].name, "Ezeiza Autorizaciones");
  EXPECT_EQ(spanish[4].name, "Ezeiza Salida");
  EXPECT_EQ(spanish[6].name, "Ezeiza Aproximación");
}

}  // namespace
}  // namespace avrel::core::responder::directory
