#include <avrel/navdata/airport_index.hpp>

#include <avrel/common/log.hpp>
#include <avrel/platform/file_io.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
using avrel::navdata::test::FakeXPlaneRoot;
namespace fs = std::filesystem;
namespace logging = avrel::common::logging;

AirportIndex build_index(const FakeXPlaneRoot& x) {
  auto list = apt_dat_files(x.root());
  EXPECT_TRUE(list);
  auto index = AirportIndex::build(*list);
  EXPECT_TRUE(index);
  return index ? std::move(*index) : AirportIndex{};
}

TEST(AirportIndex, FirstPackInSceneryOrderWinsADuplicatedIdent) {
  FakeXPlaneRoot x;
  x.add_pack("A", "pack_a.apt.dat");
  x.add_pack("B", "pack_b.apt.dat");
  x.add_global_airports("global.apt.dat");
  x.write_scenery_ini({"SCENERY_PACK Custom Scenery/B/", "SCENERY_PACK Custom Scenery/A/",
                       "SCENERY_PACK *GLOBAL_AIRPORTS*"});
  const AirportIndex index = build_index(x);
  EXPECT_EQ(index.stats.files_opened, 3U);
  EXPECT_EQ(index.stats.airports_seen, 6U);  // the global file's aerodrome without an ident included
  EXPECT_EQ(index.stats.duplicates, 2U);
  EXPECT_EQ(index.stats.airports_indexed, 3U);
  ASSERT_EQ(index.entries.size(), 3U);
  EXPECT_EQ(index.entries[0].ident, "SABE");
  EXPECT_EQ(index.entries[1].ident, "SAEZ");
  EXPECT_EQ(index.entries[2].ident, "SAHP");

  const AirportIndexEntry* sabe = index.entry("  sabe ");
  ASSERT_NE(sabe, nullptr);
  EXPECT_EQ(sabe->name, "Aeroparque Pack B");
  EXPECT_EQ(index.files[sabe->file].path, x.root() / "Custom Scenery/B/Earth nav data/apt.dat");
  EXPECT_FALSE(sabe->has_tower_frequency);
  EXPECT_EQ(index.entry("SAHP")->kind, AirportKind::heliport);
  EXPECT_TRUE(index.entry("SAEZ")->has_tower_frequency);
  EXPECT_EQ(index.entry("SAEZ")->reference, (LatLon{-34.82, -58.535}));

  // Every entry reads back to the aerodrome the scan saw.
  for (const AirportIndexEntry& e : index.entries) {
    auto a = index.read_block(e);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(*a);
    EXPECT_EQ((*a)->ident, e.ident);
    EXPECT_EQ((*a)->name, e.name);
  }
  auto saez = index.load_airport("saez");
  ASSERT_TRUE(saez);
  ASSERT_TRUE(*saez);
  EXPECT_EQ((*saez)->runways.size(), 1U);
  EXPECT_EQ((*saez)->frequencies.at(0).khz, 119100U);

  // Swap the order: pack A wins now.
  x.write_scenery_ini({"SCENERY_PACK Custom Scenery/A/", "SCENERY_PACK Custom Scenery/B/"});
  const AirportIndex swapped = build_index(x);
  EXPECT_EQ(swapped.entry("SABE")->name, "Aeroparque Pack A");
  EXPECT_TRUE(swapped.entry("SABE")->has_tower_frequency);
}

// Thousands of aerodromes over two files, idents that share their first
// eight bytes or differ only past them, in lower case or beyond ASCII, many
// given twice: the index holds each ident once, in byte order, as the first
// file (then the first row) that gave it.
TEST(AirportIndex, SortedByIdentBytesWithTheFirstOfEachIdentKept) {
  FakeXPlaneRoot x;
  std::vector<std::string> idents = {"ABCDEFGH",  "ABCDEFGHA", "ABCDEFGH1", "ABCDEFG",   "ABCDEFGI", "abcdefgha",
                                     "ABCDEFGHAB", "\xC3\x91" "AAA", "\xC3\xB1" "aaa", "ZZZZ",   "zzzz", "A",
                                     "AB",        "A0",        "SAEZ",      "saez"};
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245U + 12345U;
    std::string ident;
    for (std::uint32_t k = 0, n = 3 + (seed >> 28) % 6; k < n; ++k) {
      ident.push_back(static_cast<char>('A' + (seed >> (3 * k)) % 4));  // few letters: many repeats
    }
    idents.push_back(ident);
  }
  std::map<std::string, std::string> first;  // upper-cased ident -> name of its first aerodrome
  std::size_t seen = 0;
  std::string files[2];
  for (int f = 0; f < 2; ++f) {
    files[f] = "I\n1000 Version\n\n";
    for (std::size_t i = f; i < idents.size(); i += 1 + static_cast<std::size_t>(f)) {
      const std::string name = "File" + std::to_string(f) + " Row" + std::to_string(i);
      files[f] += "1 100 0 0 " + idents[i] + " " + name + "\n";
      ++seen;
      std::string upper = idents[i];
      for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      }
      if (upper == "\xC3\xB1" "AAA") {
        upper = "\xC3\x91" "AAA";  // the full upper case of the one non-ASCII letter here
      }
      first.emplace(upper, name);
    }
    files[f] += "99\n";
  }
  const std::vector<SceneryEntry> list = {SceneryEntry{"one", x.write("one/apt.dat", files[0]), false, false},
                                          SceneryEntry{"two", x.write("two/apt.dat", files[1]), false, false}};
  auto index = AirportIndex::build(list);
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(index->stats.airports_seen, seen);
  EXPECT_EQ(index->stats.duplicates, seen - first.size());
  ASSERT_EQ(index->entries.size(), first.size());
  std::size_t i = 0;
  for (const auto& [ident, name] : first) {  // std::map orders by the same bytes
    EXPECT_EQ(index->entries[i].ident, ident) << i;
    EXPECT_EQ(index->entries[i].name, name) << ident;
    ++i;
  }
  EXPECT_EQ(index->entry("abcdefgha")->name, first.at("ABCDEFGHA"));
}

TEST(AirportIndex, LookupsThatFindNothingAndBadEntries) {
  FakeXPlaneRoot x;
  x.add_global_airports("global.apt.dat");
  const AirportIndex index = build_index(x);
  EXPECT_EQ(index.entry("ZZZZ"), nullptr);
  EXPECT_EQ(index.entry("SAB"), nullptr);
  auto none = index.load_airport("ZZZZ");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  AirportIndexEntry stray = index.entries.front();
  stray.file = 7;
  auto bad = index.read_block(stray);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "index entry points at a source file that is not in the index");

  // A block that holds no header gives none, not an error.
  AirportIndexEntry empty = index.entries.front();
  empty.length = 0;
  auto nothing = index.read_block(empty);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  // The file went away after the build: an open error.
  fs::remove(index.files.front().path);
  EXPECT_FALSE(index.load_airport("SAEZ"));
}

TEST(AirportIndex, FilesThatCannotBeReadAreSkippedOrCounted) {
  FakeXPlaneRoot x;
  const fs::path good = x.add_pack("A", "pack_a.apt.dat");
  std::vector<SceneryEntry> list = {
      {"missing", x.root() / "nope/apt.dat", false, false},  // cannot be examined: skipped silently
      {"A", good, false, false},
      {"disabled", good, false, true},
      {"no file", std::nullopt, false, false},
  };
  auto index = AirportIndex::build(list);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->stats.files_opened, 1U);
  EXPECT_EQ(index->stats.files_failed, 0U);

  // A folder can be examined but not read: counted as failed, the rest indexed.
  list = {{"folder", x.root() / "Custom Scenery", false, false}, {"A", good, false, false}};
  index = AirportIndex::build(list);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->stats.files_failed, 1U);
  EXPECT_TRUE(index->entry("SABE"));
#ifdef _WIN32
  // A file another program holds locked opens but cannot be read: counted as
  // failed like any file read short, the build goes on.
  auto holder = avrel::platform::file_io::open(good, avrel::platform::file_io::OpenMode::read_write, 0600);
  ASSERT_TRUE(holder);
  std::error_code lock_error;
  ASSERT_EQ(holder->try_lock_exclusive(lock_error), avrel::platform::file_io::LockOutcome::taken)
      << lock_error.message();
  auto reader = avrel::platform::file_io::open(good, avrel::platform::file_io::OpenMode::read, 0);
  ASSERT_TRUE(reader);
  char byte = 0;
  if (reader->read_some(&byte, 1)) {
    GTEST_SKIP() << "needs a file that opens but cannot be read: this system (Wine) reads through another "
                    "handle's lock";
  }
  list = {{"locked", good, false, false}};
  index = AirportIndex::build(list);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->stats.files_failed, 1U);
#endif
}

// A custom pack whose apt.dat holds a 100 MiB line is refused with its file
// named, and one cut short (no closing 99 row) is named as such; the global
// aerodromes are indexed all the same.
TEST(AirportIndex, ABrokenPackIsNamedAndCostsOnlyItself) {
  FakeXPlaneRoot x;
  x.add_global_airports("global.apt.dat");
  const fs::path huge = x.write("Custom Scenery/Huge/Earth nav data/apt.dat", "I\n1000 Version\n\n1 ");
  fs::resize_file(huge, std::uintmax_t{100} << 20);  // one line of 100 MiB
  x.write("Custom Scenery/Cut/Earth nav data/apt.dat",
          "I\n1000 Version\n\n1 25 1 0 SABE Aeroparque cut\n100 45.00 1 0 0.25 0 2 1 13 -34");
  x.write_scenery_ini({"SCENERY_PACK Custom Scenery/Huge/", "SCENERY_PACK Custom Scenery/Cut/",
                       "SCENERY_PACK *GLOBAL_AIRPORTS*"});
  logging::Capture capture(logging::Level::warn);
  const AirportIndex index = build_index(x);
  EXPECT_EQ(index.stats.files_failed, 1U);
  EXPECT_TRUE(index.entry("SAEZ"));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].message, "an apt.dat file could not be read to its end — the rest of it is skipped");
  // The log quotes the path with its backslashes escaped on Windows: its pack names it.
  EXPECT_NE(events[0].fields.find("Huge"), std::string::npos) << events[0].fields;
  EXPECT_NE(events[0].fields.find("longer than 1 MiB"), std::string::npos) << events[0].fields;
  EXPECT_EQ(events[1].message,
            "an apt.dat file ends without its closing 99 row — it may be cut short, and its aerodromes still take the "
            "place of the global ones");
  EXPECT_NE(events[1].fields.find("Cut"), std::string::npos) << events[1].fields;
}

TEST(AirportIndex, FileNumbersStopAt65536Files) {
  FakeXPlaneRoot x;
  const fs::path one = x.write("tiny/apt.dat", "1 0 0 0 XXXX Tiny\n99\n");
  std::vector<SceneryEntry> list(AirportIndex::MAX_FILES + 3, SceneryEntry{"tiny", one, false, false});
  logging::Capture capture;
  auto index = AirportIndex::build(list);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->files.size(), AirportIndex::MAX_FILES);
  EXPECT_EQ(index->stats.files_opened, AirportIndex::MAX_FILES);
  EXPECT_EQ(index->stats.files_failed, 3U);
  EXPECT_EQ(index->stats.airports_seen, AirportIndex::MAX_FILES);
  EXPECT_EQ(index->stats.duplicates, AirportIndex::MAX_FILES - 1);
  EXPECT_EQ(capture.count(logging::Level::warn, "more than 65536 apt.dat files"), 1U);
  for (const AirportIndexEntry& e : index->entries) {
    EXPECT_LT(e.file, index->files.size());
  }
}

// Entries placed by hand, for the geometric and name searches.
AirportIndex synthetic(std::vector<std::tuple<std::string, std::string, LatLon, AirportKind>> rows) {
  AirportIndex index;
  for (auto& [ident, name, ref, kind] : rows) {
    AirportIndexEntry e;
    e.ident = ident;
    e.name = name;
    e.reference = ref;
    e.kind = kind;
    index.entries.push_back(e);
  }
  std::sort(index.entries.begin(), index.entries.end(),
            [](const AirportIndexEntry& a, const AirportIndexEntry& b) { return a.ident < b.ident; });
  index.index_positions();
  return index;
}

std::string fmt_ident(int k) { return "F" + std::to_string(100000 + k); }

LatLon north_of(double nm) { return LatLon{nm * METRES_PER_NM / (EARTH_DIAMETER_M / 2.0) * RAD_TO_DEG, 0.0}; }

// The nearest aerodromes skip far ones by a cheap floor; the list must be
// the plain rule's (great circle not over the limit, nearest first, ties in
// ident order) at the limit's edge, across the antimeridian and near a pole.
TEST(AirportIndex, NearestListsWhatThePlainRuleLists) {
  for (const LatLon at : {LatLon{-34.82, -58.53}, LatLon{0.1, 179.97}, LatLon{89.7, -20.0}}) {
    std::vector<std::tuple<std::string, std::string, LatLon, AirportKind>> rows;
    int k = 0;
    for (double nm : {0.0, 3.0, 79.9999999, 80.0, 80.0000001, 80.3, 200.0, 6000.0}) {
      for (double bearing = 5.0; bearing < 360.0; bearing += 40.0) {
        if (const auto p = destination_point(at.lat, at.lon, bearing, nm)) {
          rows.emplace_back("A" + std::to_string(k++), "Field", *p, AirportKind::airport);
        }
      }
    }
    rows.emplace_back("WRAP", "Field", LatLon{at.lat, at.lon + 360.0}, AirportKind::airport);
    const AirportIndex index = synthetic(rows);
    for (double limit : {80.0, 5.0, 0.0}) {
      std::vector<std::pair<double, std::string>> plain;
      for (const AirportIndexEntry& e : index.entries) {
        const double d = distance_nm(at.lat, at.lon, e.reference->lat, e.reference->lon);
        if (d <= limit) plain.emplace_back(d, e.ident);
      }
      std::stable_sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::pair<double, std::string>> got;
      for (const NearbyAirport& n : index.nearest(at.lat, at.lon, limit, 500)) got.emplace_back(n.distance_nm, n.entry->ident);
      EXPECT_EQ(got, plain) << at.lat << " " << at.lon << " within " << limit;
    }
  }
}

// The plain rule: every entry within the limit, nearest first, ties in ident order.
std::vector<std::pair<double, std::string>> plain_nearest(const AirportIndex& index, LatLon at, double limit_nm) {
  std::vector<std::pair<double, std::string>> plain;
  for (const AirportIndexEntry& e : index.entries) {
    if (!e.reference) continue;
    const double d = distance_nm(at.lat, at.lon, e.reference->lat, e.reference->lon);
    if (d <= limit_nm) plain.emplace_back(d, e.ident);
  }
  std::stable_sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return plain;
}

std::vector<std::pair<double, std::string>> listed(const std::vector<NearbyAirport>& near) {
  std::vector<std::pair<double, std::string>> got;
  for (const NearbyAirport& n : near) got.emplace_back(n.distance_nm, n.entry->ident);
  return got;
}

// The search by position looks only where an aerodrome can be: it must find
// what the walk over every entry finds, in the same order, on a crowded
// world with fields stacked on one spot, on the antimeridian and the poles,
// and with positions no grid holds (not numbers, past 90 or 180 degrees).
TEST(AirportIndex, TheSearchByPositionFindsWhatTheWalkOverEveryEntryFinds) {
  std::vector<std::tuple<std::string, std::string, LatLon, AirportKind>> rows;
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
  };
  int k = 0;
  const auto add = [&](LatLon p) { rows.emplace_back(fmt_ident(k++), "Field", p, AirportKind::airport); };
  for (int i = 0; i < 3000; ++i) add(LatLon{next() * 180.0 - 90.0, next() * 360.0 - 180.0});
  // A crowded region, as Europe or the United States hold.
  for (int i = 0; i < 2000; ++i) add(LatLon{40.0 + next() * 2.0, -74.0 + next() * 2.0});
  for (int i = 0; i < 20; ++i) add(LatLon{-34.5597, -58.7896});  // stacked: ties
  for (double lat : {-90.0, -89.99, 89.995, 90.0}) {
    for (double lon : {-180.0, -90.0, 0.0, 179.999, 180.0}) add(LatLon{lat, lon});
  }
  for (double lat : {-60.0, -0.001, 0.0, 51.5, 65.0}) {
    for (double lon : {-180.0, -179.9999, 179.9999, 180.0}) add(LatLon{lat, lon});
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const LatLon odd : {LatLon{nan, 0.0}, LatLon{10.0, nan}, LatLon{95.0, 0.0}, LatLon{-34.56, 301.21},
                           LatLon{40.5, -433.0}, LatLon{40.5, 286.5}, LatLon{0.0, 540.0}}) {
    add(odd);
  }
  AirportIndex index = synthetic(rows);
  index.entries.front().reference.reset();  // an entry with no position is never listed
  index.index_positions();

  std::vector<LatLon> places = {{-34.5597, -58.7896}, {41.0, -73.0}, {40.5, -73.5}, {90.0, 0.0}, {-90.0, 45.0},
                                {89.9, 179.9},        {0.0, 180.0},  {0.0, -180.0}, {-16.5, 179.99}, {65.0, -179.9},
                                {-34.56, -58.79}};
  for (int i = 0; i < 25; ++i) places.push_back(LatLon{next() * 180.0 - 90.0, next() * 360.0 - 180.0});
  for (const LatLon at : places) {
    for (const double limit : {0.0, 0.5, 5.0, 30.0, 150.0, 1200.0, 5400.0, 10900.0}) {
      EXPECT_EQ(listed(index.nearest(at.lat, at.lon, limit, 100000)), plain_nearest(index, at, limit))
          << at.lat << " " << at.lon << " within " << limit;
    }
  }
  // Positions no search can bound walk every entry, with the plain answer.
  for (const LatLon at : {LatLon{nan, 0.0}, LatLon{91.0, 0.0}, LatLon{-34.56, 301.21}}) {
    EXPECT_EQ(listed(index.nearest(at.lat, at.lon, 40.0, 100000)), plain_nearest(index, at, 40.0)) << at.lon;
  }
  EXPECT_EQ(listed(index.nearest(40.5, -73.5, std::numeric_limits<double>::infinity(), 100000)),
            plain_nearest(index, LatLon{40.5, -73.5}, std::numeric_limits<double>::infinity()));

  // Entries changed after the filing are searched as they now are: an
  // aerodrome added, and a copy of the index.
  AirportIndex copy = index;
  index.entries.push_back(AirportIndexEntry{LatLon{40.6, -73.6}, "ZZZZ", "Added", 0, 0, 0, false, false,
                                            AirportKind::airport});
  EXPECT_EQ(listed(index.nearest(40.6, -73.6, 3.0, 100000)), plain_nearest(index, LatLon{40.6, -73.6}, 3.0));
  EXPECT_EQ(index.nearest(40.6, -73.6, 0.0, 1).front().entry->ident, "ZZZZ");
  EXPECT_EQ(listed(copy.nearest(41.0, -73.0, 30.0, 100000)), plain_nearest(copy, LatLon{41.0, -73.0}, 30.0));
}

// The kept lists answer as the search does at every sample of a path: slow
// and fast flights over a crowded region and an empty one, across the
// antimeridian and over a pole, through a stack of equal distances, with the
// radius and the limit changed on the way and the index changed under it.
TEST(NearestAerodromes, KeptListsAnswerAsTheSearchAlongAPath) {
  std::vector<std::tuple<std::string, std::string, LatLon, AirportKind>> rows;
  std::uint64_t state = 777;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
  };
  int k = 0;
  const auto add = [&](LatLon p) { rows.emplace_back(fmt_ident(k++), "Field", p, AirportKind::airport); };
  for (int i = 0; i < 1500; ++i) add(LatLon{40.0 + next() * 2.0, -74.0 + next() * 2.0});
  for (int i = 0; i < 500; ++i) add(LatLon{next() * 180.0 - 90.0, next() * 360.0 - 180.0});
  for (int i = 0; i < 12; ++i) add(LatLon{40.9, -73.1});  // stacked: ties
  for (const double lon : {179.95, -179.95, 179.5, -179.2}) add(LatLon{-16.5, lon});
  for (const double lon : {0.0, 90.0, 180.0, -90.0}) add(LatLon{89.7, lon});
  AirportIndex index = synthetic(rows);

  struct Leg {
    const char* what;
    LatLon from;
    double north_deg_per_step;
    double east_deg_per_step;
    int steps;
    double radius_nm;
    std::size_t limit;
  };
  const std::vector<Leg> legs = {
      {"taxi through the crowd", {40.5, -73.5}, 0.00002, 0.00003, 400, 80.0, 12},
      {"cruise through the crowd", {40.2, -73.9}, 0.0007, 0.0011, 1500, 80.0, 12},
      {"through the stack of ties", {40.85, -73.15}, 0.0002, 0.0002, 400, 20.0, 3},
      {"a long list, every field", {41.0, -73.0}, 0.0005, -0.0003, 300, 15.0, 100000},
      {"over the empty ocean", {-30.0, -140.0}, 0.001, 0.001, 300, 80.0, 12},
      {"across the antimeridian", {-16.5, 179.8}, 0.0, 0.0007, 800, 30.0, 2},
      {"over the pole", {89.5, 0.0}, 0.0007, 0.0, 1200, 40.0, 3},
      {"a tiny radius", {40.3, -73.3}, 0.0003, 0.0003, 300, 0.7, 12},
  };
  for (const Leg& leg : legs) {
    NearestAerodromes kept;
    for (int i = 0; i < leg.steps; ++i) {
      double lat = leg.from.lat + leg.north_deg_per_step * i;
      double lon = leg.from.lon + leg.east_deg_per_step * i;
      if (lat > 90.0) {  // over the pole and down the other side
        lat = 180.0 - lat;
        lon += 180.0;
      }
      if (lon > 180.0) lon -= 360.0;
      ASSERT_EQ(listed(kept.around(index, lat, lon, leg.radius_nm, leg.limit)),
                listed(index.nearest(lat, lon, leg.radius_nm, leg.limit)))
          << leg.what << " at step " << i << " (" << lat << ", " << lon << ")";
    }
    EXPECT_LT(kept.made(), static_cast<std::size_t>(leg.steps / 5)) << leg.what << ": the lists were kept";
  }

  // The radius, the limit and the index changed under a kept list.
  NearestAerodromes kept;
  const auto same = [&](const AirportIndex& in, double radius, std::size_t limit) {
    EXPECT_EQ(listed(kept.around(in, 40.5, -73.5, radius, limit)), listed(in.nearest(40.5, -73.5, radius, limit)))
        << radius << " " << limit;
  };
  same(index, 80.0, 12);
  same(index, 10.0, 12);
  same(index, 10.0, 40);
  index.entries.push_back(AirportIndexEntry{LatLon{40.5001, -73.5001}, "ZZZZ", "Added", 0, 0, 0, false, false,
                                            AirportKind::airport});
  same(index, 10.0, 40);
  EXPECT_EQ(kept.around(index, 40.5, -73.5, 10.0, 40).front().entry->ident, "ZZZZ");
  index.index_positions();
  same(index, 10.0, 40);
  const AirportIndex other = synthetic({{"ONLY", "Only Field", LatLon{40.5, -73.5}, AirportKind::airport}});
  same(other, 10.0, 40);
  same(index, 10.0, 40);
}

TEST(AirportIndex, NearestAndCurrentAerodrome) {
  const AirportIndex index = synthetic({
      {"HELI", "Heliport", north_of(2.0), AirportKind::heliport},
      {"NEAR", "Near Field", north_of(3.0), AirportKind::airport},
      {"HINT", "Hinted Field", north_of(4.49), AirportKind::airport},
      {"FARR", "Far Field", north_of(4.6), AirportKind::airport},
      {"ZERO", "At The Point", LatLon{0, 0}, AirportKind::seaplane_base},
  });
  const auto close_by = index.nearest(0, 0, 4.55, 10);
  ASSERT_EQ(close_by.size(), 4U);
  EXPECT_EQ(close_by[0].entry->ident, "ZERO");
  EXPECT_EQ(close_by[1].entry->ident, "HELI");
  EXPECT_EQ(close_by[3].entry->ident, "HINT");
  EXPECT_TRUE(index.nearest(0, 0, 100, 0).empty());
  const auto at = index.nearest(0, 0, 0, 10);
  ASSERT_EQ(at.size(), 1U);
  EXPECT_EQ(at[0].entry->ident, "ZERO");

  const AirportIndex without_zero = synthetic({
      {"HELI", "Heliport", north_of(2.0), AirportKind::heliport},
      {"NEAR", "Near Field", north_of(3.0), AirportKind::airport},
      {"HINT", "Hinted Field", north_of(4.49), AirportKind::airport},
      {"FARR", "Far Field", north_of(4.6), AirportKind::airport},
  });
  EXPECT_EQ(without_zero.pick_current(0, 0, 5, std::nullopt, false)->ident, "NEAR");
  EXPECT_EQ(without_zero.pick_current(0, 0, 5, std::nullopt, true)->ident, "HELI");
  EXPECT_EQ(without_zero.pick_current(0, 0, 5, "hint", false)->ident, "HINT");  // within 1.5 NM of the default
  EXPECT_EQ(without_zero.pick_current(0, 0, 5, "FARR", false)->ident, "NEAR");  // more than 1.5 NM past it
  EXPECT_EQ(without_zero.pick_current(0, 0, 5, "HELI", false)->ident, "NEAR");  // a heliport hint needs any_kind
  EXPECT_EQ(without_zero.pick_current(0, 0, 1, std::nullopt, false), nullptr);
  // Only a heliport in range: it is the pick even without any_kind.
  EXPECT_EQ(without_zero.pick_current(0, 0, 2.5, std::nullopt, false)->ident, "HELI");
}

TEST(PlaceNames, QueryNormalisation) {
  for (const auto& [query, expected] : std::vector<std::pair<std::string, std::string>>{
           {"Aeropuerto de Ezeiza", "ezeiza"},
           {"S A E Z", "saez"},
           {"de", "de"},
           {"Torre Rosario", "rosario"},
           {"Rosario Airport", "rosario airport"},
           {"Córdoba", "cordoba"},
           {"San-Juan", "san juan"},
           {"  ÑANDÚ  ", "nandu"},
           {"São Paulo", "são paulo"},
           {"the tower of London", "london"},
           {"¿?", ""},
           {"A B", "a b"},
       }) {
    EXPECT_EQ(normalise_place_query(query), expected) << query;
  }
  EXPECT_EQ(fold_place_text("  Él Palomar "), "el palomar");
  EXPECT_EQ(match_place_text("Rosario", "rosario"), 1);
  EXPECT_EQ(match_place_text("Rosario Islas Malvinas", "rosario"), 2);
  EXPECT_EQ(match_place_text("Islas Malvinas Rosario", "rosario"), 3);
  EXPECT_EQ(match_place_text("Aerorosario", "rosario"), 4);
  EXPECT_EQ(match_place_text("Aerorosario", "ro"), std::nullopt);  // short queries never as a substring
  EXPECT_EQ(match_place_text("Ro Field", "ro"), 2);
}

TEST(PlaceNames, FindByName) {
  const AirportIndex index = synthetic({
      {"SAAR", "Islas Malvinas Intl", LatLon{-32.90, -60.78}, AirportKind::airport},
      {"SAZS", "Teniente Luis Candelaria", LatLon{-41.15, -71.16}, AirportKind::airport},
      {"ROSA", "Rosario", LatLon{10, 10}, AirportKind::airport},
      {"ROS1", "Rosario Field One", LatLon{-33.0, -60.0}, AirportKind::airport},
      {"ROS2", "Rosario Field Two", LatLon{-32.0, -60.0}, AirportKind::airport},
      {"EZEI", "Ezeiza Aeroclub", LatLon{-34.9, -58.5}, AirportKind::airport},
  });
  const auto idents = [](const std::vector<const AirportIndexEntry*>& v) {
    std::vector<std::string> out;
    for (const auto* e : v) {
      out.push_back(e->ident);
    }
    return out;
  };
  // The built-in table names SAAR Rosario: equal to ROSA's name, ordered by ident.
  EXPECT_EQ(idents(index.find_by_name("Aeropuerto Rosario", std::nullopt, 10)),
            (std::vector<std::string>{"ROSA", "SAAR", "ROS1", "ROS2"}));
  // With a position the nearer one comes first among equal scores.
  EXPECT_EQ(idents(index.find_by_name("rosario", LatLon{-32.9, -60.7}, 2)),
            (std::vector<std::string>{"SAAR", "ROSA"}));
  EXPECT_EQ(idents(index.find_by_name("Bariloche", std::nullopt, 1)), (std::vector<std::string>{"SAZS"}));
  // An ident ranks first even when another aerodrome's name equals the query.
  const AirportIndex clash = synthetic({
      {"EZE", "Somewhere", LatLon{0, 0}, AirportKind::airport},
      {"XEZE", "Eze", LatLon{0, 0}, AirportKind::airport},
  });
  EXPECT_EQ(idents(clash.find_by_name("eze", std::nullopt, 2)), (std::vector<std::string>{"EZE", "XEZE"}));
  EXPECT_TRUE(index.find_by_name("aeropuerto", std::nullopt, 0).empty());
  EXPECT_TRUE(index.find_by_name("¿?", std::nullopt, 5).empty());
  EXPECT_TRUE(index.find_by_name("zz", std::nullopt, 5).empty());
}

}  // namespace
