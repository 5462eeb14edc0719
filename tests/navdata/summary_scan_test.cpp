// The index's summary scan against the careful scan that builds every
// record: the same blocks, summaries, line and bad-row counts, on the real
// apt.dat files and on lines made to fool the shortcuts the summary scan takes
// (row codes it passes over by their first bytes, tokens read only as far as a
// check looks, coordinates judged by their shape, lines that straddle buffers).

#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/apt.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
using namespace std::string_literals;
namespace fs = std::filesystem;

struct Pass {
  std::vector<std::tuple<AptSummary, std::uint64_t, std::uint64_t>> blocks;
  AptScanStats stats;
};

// Whether the scans started from now on take the 64-byte forms: in the
// portable build (navdata_portable_test, SIMDe's portable C) as the test says;
// in every other build as the processor has them, which no call changes.
void take_wide_forms([[maybe_unused]] bool taken) {
#if defined(AVREL_NAVDATA_PORTABLE_WIDE)
  avrel::navdata::testing::use_wide_registers(taken);
#endif
}

// The careful scan, the reference: in the portable build it is kept from the
// 64-byte forms, so that a fault in them shows against it.
Pass careful_pass(std::string_view text, std::size_t buffer) {
  Pass p;
  take_wide_forms(false);
  MemoryReader reader(text);
  auto stats = scan_apt_file(
      reader,
      [&](AptAirport&& a, std::uint64_t o, std::uint64_t l) { p.blocks.emplace_back(summarise_apt_airport(a), o, l); },
      buffer);
  take_wide_forms(true);
  EXPECT_TRUE(stats);
  if (stats) {
    p.stats = *stats;
  }
  return p;
}

Pass summary_pass(std::string_view text, std::size_t buffer, bool wide = true) {
  Pass p;
  MemoryReader reader(text);
  std::vector<char> bytes(buffer);
  auto stats = scan_apt_summaries(
      reader, [&](AptSummary&& s, std::uint64_t o, std::uint64_t l) { p.blocks.emplace_back(std::move(s), o, l); },
      std::span<char>(bytes), wide);
  EXPECT_TRUE(stats);
  if (stats) {
    p.stats = *stats;
  }
  return p;
}

void expect_same(const Pass& careful, const Pass& summary, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(careful.blocks.size(), summary.blocks.size());
  for (std::size_t i = 0; i < careful.blocks.size(); ++i) {
    const auto& [a, ao, al] = careful.blocks[i];
    const auto& [b, bo, bl] = summary.blocks[i];
    SCOPED_TRACE("block " + std::to_string(i) + " " + a.ident);
    EXPECT_EQ(a.ident, b.ident);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.reference.has_value(), b.reference.has_value());
    if (a.reference && b.reference) {
      EXPECT_EQ(a.reference->lat, b.reference->lat);
      EXPECT_EQ(a.reference->lon, b.reference->lon);
    }
    EXPECT_EQ(a.taxi_nodes, b.taxi_nodes);
    EXPECT_EQ(a.taxi_edges, b.taxi_edges);
    EXPECT_EQ(a.has_tower_frequency, b.has_tower_frequency);
    EXPECT_EQ(ao, bo);
    EXPECT_EQ(al, bl);
  }
  EXPECT_EQ(careful.stats.lines, summary.stats.lines);
  EXPECT_EQ(careful.stats.airports, summary.stats.airports);
  EXPECT_EQ(careful.stats.bad_rows, summary.stats.bad_rows);
  EXPECT_EQ(careful.stats.bad_row_samples, summary.stats.bad_row_samples);
}

// Buffer sizes that put buffer ends inside lines, at them and far from them.
constexpr std::size_t BUFFERS[] = {64, 65, 100, 333, 4096, SCAN_BUFFER_BYTES};

TEST(SummaryScan, AgreesWithTheCarefulScanOnTheRealData) {
  const auto root = test::realdata_xplane_root();
  if (!root) {
    GTEST_SKIP() << "the real X-Plane data folder was not found (set AVREL_REALDATA); skipped.";
  }
  auto list = apt_dat_files(*root);
  ASSERT_TRUE(list) << list.error().message;
  std::size_t files = 0;
  for (const SceneryEntry& e : *list) {
    if (e.disabled || !e.apt_dat) {
      continue;
    }
    ++files;
    const std::string text = test::read_file(*e.apt_dat);
    const Pass careful = careful_pass(text, SCAN_BUFFER_BYTES);
    ASSERT_FALSE(careful.blocks.empty());
    for (const bool wide : {true, false}) {
      for (const std::size_t buffer : {std::size_t{4096 + 7}, SCAN_BUFFER_BYTES}) {
        expect_same(careful, summary_pass(text, buffer, wide),
                    e.apt_dat->string() + " buffer " + std::to_string(buffer) + (wide ? "" : ", narrow"));
      }
    }
  }
  EXPECT_GE(files, 2U);
}

// The fixtures' apt.dat files and the fuzz target's seeds (rows cut short, bytes
// beyond ASCII, lines longer than a register): the summary scan in both forms
// against the careful scan, at every buffer size.
TEST(SummaryScan, AgreesWithTheCarefulScanOnTheFixturesAndTheFuzzCorpus) {
  const char* source = std::getenv("AVREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::vector<fs::path> files;
  for (const fs::path& dir : {fs::path(source) / "tests/navdata/fixtures", fs::path(source) / "fuzz/apt_dat/corpus"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  ASSERT_GE(files.size(), 8U);
  for (const fs::path& file : files) {
    const std::string text = test::read_file(file);
    const Pass careful = careful_pass(text, SCAN_BUFFER_BYTES);
    for (const bool wide : {true, false}) {
      for (const std::size_t buffer : BUFFERS) {
        expect_same(careful, summary_pass(text, buffer, wide),
                    file.string() + " buffer " + std::to_string(buffer) + (wide ? "" : ", narrow"));
      }
    }
  }
}

#if defined(AVREL_NAVDATA_PORTABLE_WIDE)
// The run-time choice, forced each way in the portable build: the summary
// scan's 64-byte forms (the line pass and the token splitter) run when taken
// and asked for, and never when either says no.
TEST(SummaryScan, EachFormOfTheRunTimeChoiceIsTheOneTaken) {
  const std::string text = "I\n1000 Version\n\n1 100 0 0 AAAA First\n14 -34.8 -58.5 0 0 tower\n"
                           "1201 -34.8 -58.5 both 1 first\n1300 -34.8 -58.5 0 gate first\n99\n";
  struct Case {
    bool taken;
    bool asked;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.taken ? "taken" : "not taken") + (c.asked ? ", asked" : ", not asked"));
    const std::uint64_t before = avrel::navdata::testing::wide_form_runs();
    take_wide_forms(c.taken);
    MemoryReader reader(text);
    std::vector<char> bytes(SCAN_BUFFER_BYTES);
    EXPECT_TRUE(scan_apt_summaries(reader, [](AptSummary&&, std::uint64_t, std::uint64_t) {}, std::span<char>(bytes),
                                   c.asked));
    take_wide_forms(true);
    EXPECT_EQ(avrel::navdata::testing::wide_form_runs() > before, c.taken && c.asked);
  }
}
#endif

// Twenty good taxi nodes and edges, so the network flag hangs on one more bad row.
std::string taxi_rows(int nodes, int edges) {
  std::string s;
  for (int i = 0; i < nodes; ++i) {
    s += "1201 -34." + std::to_string(800 + i) + " -58.5" + std::to_string(i) + " both " + std::to_string(i) +
         " n" + std::to_string(i) + "\n";
  }
  for (int i = 0; i < edges; ++i) {
    s += "1202 " + std::to_string(i) + " " + std::to_string(i + 1) + " twoway taxiway_C A\n";
  }
  return s;
}

// Taxi rows and stands in the spellings real files use and in near misses:
// numbers with leading zeros, of 8, 9 and 10 digits, equal ids, coordinates
// at and past their bounds, words one letter off, white space other than
// spaces, bytes beyond ASCII or NUL in and after the tokens read, and lines
// padded to end just before, at and past 64 bytes.
std::string shape_settled_rows() {
  const std::vector<std::string> rows = {
      "1202 1 2 twoway taxiway_C",
      "1202 2110 2112 twoway taxiway ",
      "1202 0 1 oneway runway",
      "1202 007 7 twoway runway",
      "1202 0 0 twoway runway",
      "1202 0 00 twoway runway",
      "1202 7 7 twoway taxiway",
      "1202 12345678 12345679 oneway runway",
      "1202 12345678 12345678 oneway runway",
      "1202 123456789 12345678 oneway runway",
      "1202 5 6 oneway runwayx",
      "1202 5 6 oneway taxiwa",
      "1202 5 6 onewayy runway",
      "1202 5 6 onewa runway",
      "1202 5 6 oneway Runway",
      "1202 5 6 oneway taxiwayX name",
      "1202 5 6 oneway run\0way",
      "1202 5 6 twoway taxiway\xC3\xA9",
      "1202 5 6 twoway taxiway \xC3\xA9t\xC3\xA9",
      "1202 5 6\xC2\xA0twoway taxiway",
      "1202\t5\v6\ftwoway\ttaxiway\r",
      "1202 5 6 twoway",
      "1202 5 6",
      "1202 -5 6 twoway runway",
      "1202 5 6a twoway runway",
      "12021 5 6 twoway runway",
      "1201 47.5 -122.3 both 12",
      "1201  42.75457409 -073.80880021 both 2110 _start",
      "1201 90 1 both 1",
      "1201 89.99999999 179.9999999 junc 3",
      "1201 -90 -180 junc 3",
      "1201 -0.5 -0.5 init 4",
      "1201 1. 1 dest 5",
      "1201 .5 1 dest 5",
      "1201 1.5.5 1 dest 5",
      "1201 1.5 1-2 dest 5",
      "1201 1.5 --1 dest 5",
      "1201 1234 1 dest 5",
      "1201 123 1 dest 5",
      "1201 12 181 dest 5",
      "1201 12 1800 dest 5",
      "1201 1.5 1 bothx 6",
      "1201 1.5 1 bot 6",
      "1201 1.5 1 both 0",
      "1201 1.5 1 both 00",
      "1201 1.5 1 both 06",
      "1201 1.5 1 both 123456789",
      "1201 1.5 1 both 4294967296",
      "1201 1.5 1 both 6x",
      "1201 1.5 1 both",
      "1201 1.5\xC3\xA9 1 both 6",
      "1201 1.5 1 both 6 \xFF",
      "1300 -45.91889698 -071.69799441 115.85 misc props Aeroclub 1",
      "1300  41.16916233 -071.57876620 263.48 tie_down turboprops|props East Start",
      "1300 1.5 1 90 gate",
      "1300 1.5 1 90 Gate",
      "1300 1.5 1 90 gates",
      "1300 1.5 1 90 hangar x",
      "1300 1.5 1 90 hangars",
      "1300 1.5 1 90 tie-down",
      "1300 1.5 1 90 tie_dow",
      "1300 1.5 1 90 tie-downs",
      "1300 1.5 1 90 tie_down heavy|jets A1",
      "1300 1.5 1 nan misc",
      "1300 1.5 1 x misc",
      "1300 1.5 1 misc",
      "1300 1.5 1",
      "1300 91 1 0 gate",
      "1300 1.5 180 0 gate",
      "1300 1.5 1 0 gate\xC3\xA9",
      "1300 1.5 1 0\xC2\xA0gate",
      "13000 1.5 1 0 gate",
  };
  std::string s;
  for (const std::string& row : rows) {
    s += row + "\n";
    // The same row padded so that the line ends just before, at and past
    // 64 bytes, with its fifth token running to the padding or not.
    for (const std::size_t length :
         {std::size_t{62}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{90}}) {
      if (row.size() + 1 < length) {
        s += row + std::string(length - 1 - row.size(), 'x') + "\n";
        s += row + " " + std::string(length - 2 - row.size(), 'n') + "\n";
      }
    }
  }
  return s;
}

// Runway rows next to what their checks hang on: ends about a metre apart
// (north-south, east-west, near the poles and across the date line), widths,
// surfaces and designators at their bounds, numbers in spellings the plain
// reader takes and hands on, 19 and 20 tokens, and bytes beyond ASCII; rows
// longer than 64 bytes, with a token across byte 64 and bytes beyond ASCII
// at it, past it within the first 20 tokens and after them. Each row stands
// as the first runway of an aerodrome (its midpoint is the reference point)
// and again after a good one.
std::string runway_rows() {
  const std::string tail = " 0 0 3 0 0 0";
  const auto row = [&](const std::string& head, const std::string& end1, const std::string& end2) {
    return "100 " + head + " 0 0.25 0 2 1 " + end1 + tail + " " + end2 + tail;
  };
  const std::vector<std::string> rows = {
      row("45.11 1", "09 -34.45302900 -058.59973100", "27 -34.45447300 -058.57812000"),
      row("45 1", "18 10.00000000 20.00000000", "36 10.00000900 20.00000000"),      // 1.0 m north
      row("45 1", "18 10.00000000 20.00000000", "36 10.00000800 20.00000000"),      // 0.9 m north
      row("45 1", "09 10.00000000 20.00000000", "27 10.00000000 20.00000920"),      // 1.0 m east
      row("45 1", "09 10.00000000 20.00000000", "27 10.00000000 20.00000900"),      // 0.99 m east
      row("45 1", "09 10.00000000 20.00000000", "27 10.00000000 20.00060000"),      // 66 m east
      row("45 1", "09 85.00000000 20.00000000", "27 85.00000000 20.00060000"),      // 5.8 m east, near a pole
      row("45 1", "09 89.99999000 20.00000000", "27 89.99999000 20.00070000"),      // 0.01 mm east, at the pole
      row("45 1", "09 10.00000000 179.99999000", "27 10.00000000 -179.99999000"),  // 2.2 m across the date line
      row("45 1", "09 10.00000000 179.99999999", "27 10.00000000 -179.99999999"),  // 2 mm across it
      row("45 1", "09 -34.0 -58.0", "27 -34.0 -58.0"),
      row("45 1", "09 -0 -0", "27 0 0.0001"),
      row("45 1", "09 90 180", "27 -90 -180"),
      row("45 1", "09 90.0000001 1", "27 1 1"),
      row("45 1", "09 1 180.5", "27 1 1"),
      row("45 1", "09 +1 1", "27 1 1"),
      row("45 1", "09 1. 1", "27 1 1"),
      row("45 1", "09 .5 1", "27 1 1"),
      row("45 1", "09 1e0 1", "27 1 1"),
      row("45 1", "09 1.2.3 1", "27 1 1"),
      row("45 1", "09 --1 1", "27 1 1"),
      row("45 1", "09 - 1", "27 1 1"),
      row("45 1", "09 0.000000000000001 1", "27 1 1"),
      row("45 1", "09 1.23456789012345 1", "27 1 1"),
      row("45 1", "09 1.234567890123456 1", "27 1 1"),
      row("45 1", "09 12.3456789012345678901 1", "27 1 1"),
      row("45 1", "09 0000000000000001 1", "27 1 1"),
      row("0.5 1", "09 1 1", "27 2 2"),
      row("0 1", "09 1 1", "27 2 2"),
      row("9999.99 1", "09 1 1", "27 2 2"),
      row("10000 1", "09 1 1", "27 2 2"),
      row("45 255", "09 1 1", "27 2 2"),
      row("45 256", "09 1 1", "27 2 2"),
      row("45 007", "09 1 1", "27 2 2"),
      row("45 1.0", "09 1 1", "27 2 2"),
      row("nan 1", "09 1 1", "27 2 2"),
      row("45 1", "9 1 1", "27L 2 2"),
      row("45 1", "09LX 1 1", "27 2 2"),
      row("45 1", "09 1 1", "\xC3\xA9 2 2"),
      row("45 1", "0\xC3\xA9 1 1", "27 2 2"),
      row("45 1", "09 1\xC2\xA0" "1", "27 2 2"),
      "100 45 1 0 0.25 0 2 1 09 1 1 0 0 3 0 0 0 27 2 2",
      "100 45 1 0 0.25 0 2 1 09 1 1 0 0 3 0 0 0 27 2",
      "100 45 1 0 0.25 0 2 1 09 1 1 0 0 3 0 0 0 27",
      "100\t45 1 0 0.25 0 2 1 09\v1 1 0 0 3 0 0 0 27 2\f2\r",
      "100 45 1 0 0.25 0 2 1 09 1 1 0 0 3 0 0 0 27 2 2 \xFF\xFE",
      row("45.12345678901234 1", "09 -34.45302900 -058.59973100", "27 -34.45447300 -058.57812000"),
      row("45 1", "09 -34.45302900 -058.59973100", "\xC3\xA9 -34.45447300 -058.57812000"),
      row("45 1", "09 -34.45302900 -058.59973100", "27 -34.45447300 -058.5781200\xC3\xA9"),
      row("45 1", "09 -34.45302900 -058.59973100", "27 -34.45447300\xC2\xA0" "-058.57812000"),
      row("45 1", "09 -34.45302900 -058.59973100", "27 -34.45447300 -058.57812000") + " \xFF\xFE",
      "100" + std::string(60, ' ') + "45 1 0 0.25 0 2 1 09 -34.45302900 -058.59973100 0 0 3 0 0 0 27 " +
          "-34.45447300\t\t-058.57812000 0 0 3 0 0 0",
  };
  std::string s;
  const std::string good = row("45 1", "09 -34.0 -58.01", "27 -34.0 -58.0") + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    s += "1 100 0 0 R" + std::to_string(i) + "\n" + rows[i] + "\n";
    s += "1 100 0 0 S" + std::to_string(i) + "\n" + good + rows[i] + "\n";
  }
  return s;
}

TEST(SummaryScan, AgreesWithTheCarefulScanOnAwkwardRows) {
  const std::string header = "I\n1000 Version - data cycle 2024.01\n\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"rows before any header and rows of every read kind",
       header + "1201 1 1 both 1\n54 11830 stray\n"
                "1 100 0 0 AAAA First Field\n14 -34.8 -58.5 30 0 Tower\n"
                "100 45 1 0 0.25 0 2 1 09 -34.8 -58.6 0 0 2 0 0 1 27 -34.8 -58.5 10 0 2 0 0 1\n"
                "54 11830 TWR\n1054 118275 TWR\n50 12327 ATIS\n"
                "1300 -34.81 -58.51 90 gate heavy|jets A1 stand\n1301 C airline aba\n1302 city Buenos Aires\n" +
           taxi_rows(20, 20) + "99\n"},
      {"a network one good node short", header + "1 100 0 0 BBBB\n" + taxi_rows(19, 20) +
                                             "1201 -91.0 -58.0 both 99 bad\n1201 90.00000000000000001 1 both 98\n"},
      {"an edge one good row short", header + "1 100 0 0 BBBC\n" + taxi_rows(20, 19) + "1202 7 7 twoway runway\n"},
      {"coordinates read by their shape and by their value",
       header + "1 100 0 0 CCCC\n"
                "1201 90 180 both 1\n1201 90.0 180.0 junc 2\n1201 90.5 1 junc 3\n1201 -90.000001 1 junc 4\n"
                "1201 1 180.0000001 junc 5\n1201 1 -180 junc 6\n1201 1 181 junc 7\n1201 +47.5 1 init 8\n"
                "1201 047.5 1 dest 9\n1201 47. 1 dest 10\n1201 .5 1 dest 11\n1201 1e1 1 dest 12\n"
                "1201 nan 1 dest 13\n1201 inf 1 dest 14\n1201 -0 -0 dest 15\n1201 999 1 dest 16\n"
                "1201 - 1 dest 17\n1201 1.2.3 1 dest 18\n1201 0x10 1 dest 19\n1201 1e400 1 dest 20\n"
                "1201 1.5 1 Both 21\n1201 1.5 1 both\n1201 1.5 1 both 22 name with words\n"},
      {"identifiers read by their shape and by their value",
       header + "1 100 0 0 DDDD\n"
                "1202 +5 6 oneway runway\n1202 0005 5 oneway runway\n1202 4294967295 1 twoway taxiway\n"
                "1202 4294967296 1 twoway taxiway\n1202 99999999999 1 twoway taxiway\n1202 1a 2 twoway taxiway\n"
                "1202 123456789 987654321 twoway taxiway_\n1202 1 2 both taxiway_C\n1202 1 2 oneway taxi\n"
                "1202 1 2 oneway\n1202 1 2 oneway runway name\n"},
      {"row codes the summary scan may pass over by their first bytes",
       header + "1 100 0 0 EEEE\n"
                "11\n110 x\n1100 x\n111 1 2\n12\n120\n120 1\n1200 1\n1203 1\n1204 1\n1205 1\n12010 1 1 both 1\n"
                "13\n130\n1301\n1302\n1303\n13000 x\n10\n100\n1000\n1005 1\n105\n1050 11830\n1057 118000\n"
                "15 1\n150 1\n18\n19\n14\n140 1\n16\n17\n170 1\n5\n50 12327 A\n56 12000 D\n57 1\n500 1\n"
                "2\n20 1\n3\n4\n6\n7\n8\n9\n99x\n0\n014 -34 -58 1\n01201 -34 -58 both 1\n+14 -34 -58 2\n"
                "  14 -34 -58 3\n\t1202 1 2 twoway runway\n"
                // Read rows beside those passed over, each bad so a skipped one shows in the count.
                "1201 bad\n120 1\n1202 bad\n10 1 2\n100 bad\n19 1\n1050 bad\n15 1\n1300 bad\n18 1\n1\n"},
      {"codes and tokens next to bytes beyond ASCII",
       header + "1 100 0 0 FFFF\n"
                "1201\xC2\xA0-34.5 -58.5 both 1\n1202 1 2 twoway taxiway_C \xC3\xA9t\xC3\xA9\n"
                "1201 -34.5 -58.5 b\xC3\xB3th 2\n1201 -34.5 -58.5 both\xC2\xA0" "3\n"
                "1201 -34.5 -58.5 both 4\xFF\n1201 -34.5 -58.5 both 5 \xFF\xFE\n"
                "1\xC2\xA0" "100 0 0 GGGG Second\n11\xC2\xA0x\n120\xC2\xA0" "1 2 twoway runway\n"
                "1300 -34.5 -58.5 0 gate\xC2\xA0x\n54\xE2\x80\x83" "11830 TWR\n"},
      {"line ends: CRLF, blank lines, NUL bytes and no last line feed",
       header + "1 100 0 0 HHHH\r\n1201 -34.5 -58.5 both 1\r\n\r\n\n1202 1 2 twoway runway\r\n"s +
           "1201 -34.5\0 -58.5 both 2\n1201 -34.5 -58.5 both 3\0\n"s + "1 100 0 0 IIII\n54 11830 TWR"},
      {"taxi rows and stands settled by their bytes alone, and rows that only look like them",
       header + "1 100 0 0 TTTT\n" + taxi_rows(1, 0) + "1300 -34.81 -58.51 90 gate first stand\n" +
           shape_settled_rows()},
      {"runway rows at the bounds of their checks", header + runway_rows()},
      {"a long line across buffers, then the end marker with rows after it",
       header + "1 100 0 0 JJJJ " + std::string(700, 'n') + "\n1201 -34.5 -58.5 both 1 " + std::string(300, 'x') +
           "\n" + taxi_rows(21, 21) + "99\n1 100 0 0 KKKK After\n1201 1 1 both 1\n"},
      {"an end marker as the last line, without a line feed", header + "1 100 0 0 LLLL\n1202 1 2 twoway runway\n99"},
      {"a header with fewer than five tokens and a heliport", header + "1 100 0\n1201 1 1 both 1\n17 0 0 0 H1\n"},
      {"names one space apart, and apart by runs, tabs and other blanks, with blanks after",
       header + "1 100 0 0 MMMM One Space Apart \t\n1 100 0 0 NNNN Two  Spaces\n1 100 0 0 OOOO Tab\tApart \r\n" +
           "1 100 0 0 PPPP\t \n1 100 0 0 QQQQ x\v y\n1 100 0 0 RRRR A b\xC3\xA9  c\n1 100 0 0 SSSS Z\n"},
      {"nothing but white space", "\n\n  \r\n"},
      {"nothing at all", ""},
  };
  for (const Case& c : cases) {
    const Pass careful = careful_pass(c.text, SCAN_BUFFER_BYTES);
    for (const bool wide : {true, false}) {
      for (const std::size_t buffer : BUFFERS) {
        expect_same(careful, summary_pass(c.text, buffer, wide),
                    std::string(c.what) + ", buffer " + std::to_string(buffer) + (wide ? "" : ", narrow"));
      }
    }
  }
}

// A full 1 MiB read: the pass looks at up to 131 bytes past a group's start
// and only at complete lines, so rows that start just before the buffer ends,
// at its very end or just after it must come out as the careful scan reads
// them. Each row is followed by a bad one (a row passed over by mistake shows
// in the count) and the file ends in a row without its line feed.
TEST(SummaryScan, AgreesWithTheCarefulScanWhereAFullReadBufferEnds) {
  const std::string head = "I\r\n1000 Version\r\n\r\n1 100 0 0 AAAA First\r\n1201 -34.8 -58.5 both 1 first\r\n"
                           "1300 -34.8 -58.5 0 gate first\r\n";
  // CRLF pavement rows up to `at`, the last one padded to end there exactly.
  const auto fill_to = [](std::string& s, std::size_t at) {
    const std::string pavement = "111  22.30419700  114.21613100 \r\n";
    while (s.size() + pavement.size() + 7 <= at) {
      s += pavement;
    }
    s += "111 1" + std::string(at - s.size() - 7, ' ') + "\r\n";
  };
  std::string prefix = head;
  fill_to(prefix, SCAN_BUFFER_BYTES - 400);
  const std::vector<std::string> rows = {
      "1201 -34.5 -58.5 both 7 n\r\n",      "1201 -91 -58.5 both 8\r\n",   "1202 1 2 twoway taxiway_C A\r\n",
      "1202 5 5 twoway runway\r\n",          "1300 -34.81 -58.51 90 gate x\r\n", "54 11830 TWR\r\n",
      "1 100 0 0 BBBB Second\r\n",           "1204 1 2\r\n",                 "12\r\n",
      "1100 x\r\n1201 -34.5 -58.5 both 9\r\n",
  };
  // Where each row starts, from the end of the first read: the last bytes of
  // 64-byte groups read in pairs (to -131) and one by one, and the buffer's end.
  const int starts[] = {-257, -256, -255, -193, -192, -191, -131, -130, -129, -128, -127, -66, -65,
                        -64,  -63,  -5,   -4,   -3,   -2,   -1,   0,    1,    2,    3,    4};
  for (const std::string& row : rows) {
    for (const int from_end : starts) {
      std::string text = prefix;
      fill_to(text, static_cast<std::size_t>(static_cast<long>(SCAN_BUFFER_BYTES) + from_end));
      text += row + "1201 bad\r\n";
      fill_to(text, SCAN_BUFFER_BYTES + 600);  // the first read is a full one
      text += "1 100 0 0 ZZZZ Last\r\n1202 3 4 oneway runway";
      const Pass careful = careful_pass(text, SCAN_BUFFER_BYTES);
      for (const bool wide : {true, false}) {
        expect_same(careful, summary_pass(text, SCAN_BUFFER_BYTES, wide),
                    "row " + row.substr(0, row.size() - 2) + " from " + std::to_string(from_end) +
                        (wide ? "" : ", narrow"));
      }
    }
  }
}

// After a full read the start of the line it cut is moved to within the
// buffer's first 64 bytes, and the next read goes on after it: a long row
// that fits after that place, or just does, or by a byte does not (then it
// is moved to the front), and the aerodromes a read later, must come out as
// the careful scan reads them, at the same offsets.
TEST(SummaryScan, AgreesWithTheCarefulScanAfterTheLineAReadCut) {
  const auto fill_to = [](std::string& s, std::size_t at) {
    const std::string pavement = "111  22.30419700  114.21613100 \r\n";
    while (s.size() + pavement.size() + 7 <= at) {
      s += pavement;
    }
    s += "111 1" + std::string(at - s.size() - 7, ' ') + "\r\n";
  };
  struct Case {
    std::size_t length;  // of the long row, its line feed included
    std::size_t start;   // its file offset, short of the first read's end
  };
  const Case cases[] = {
      {5000, 2048},
      {5000, 2048 - 63},
      {SCAN_BUFFER_BYTES - 40, 2048},       // placed at the front
      {SCAN_BUFFER_BYTES - 40, 2048 - 40},  // its line feed in the buffer's last byte
      {SCAN_BUFFER_BYTES - 40, 2048 - 41},  // one byte too long for its place
      {SCAN_BUFFER_BYTES - 40, 2048 - 63},
      {SCAN_BUFFER_BYTES - 2, 2048 - 1},
  };
  for (const Case& c : cases) {
    std::string text = "I\r\n1000 Version\r\n\r\n1 100 0 0 AAAA First\r\n";
    fill_to(text, SCAN_BUFFER_BYTES - c.start);
    const std::string stand = "1300 -34.81 -58.51 90 gate ";
    text += stand + std::string(c.length - stand.size() - 2, 'n') + "\r\n1201 bad\r\n";
    fill_to(text, text.size() + SCAN_BUFFER_BYTES / 2 + 77);
    text +=
        "1 100 0 0 BBBB Second\r\n1201 -34.5 -58.5 both 1 n\r\n1202 1 2 twoway taxiway\r\n1204 hold\r\n"
        "1202 2 3 twoway taxiway\r\n1202 3 3 twoway taxiway\r\n";
    fill_to(text, text.size() + SCAN_BUFFER_BYTES);
    text += "1 100 0 0 ZZZZ Last\r\n54 11830 TWR\r\n99\r\n";
    const Pass careful = careful_pass(text, SCAN_BUFFER_BYTES);
    ASSERT_EQ(careful.blocks.size(), 3U);
    for (const bool wide : {true, false}) {
      expect_same(careful, summary_pass(text, SCAN_BUFFER_BYTES, wide),
                  "row of " + std::to_string(c.length) + " bytes from " + std::to_string(c.start) +
                      " before the first read's end" + (wide ? "" : ", narrow"));
    }
  }
}

// A taxi row that read is kept, and the rows after it whose bytes match it
// but for their digits read by it. Each case is a kept row and the rows
// after it that match it: digits that make a bad row (equal nodes, a node
// number led by zero, degrees out of range or at their bound) and digits
// that make a good one, and rows that differ after the fifth token or only
// just before its end. Each case runs away from a read's end and with the
// rows starting just before, at and just after it, where fewer than the
// bytes the kept row's checks read are left; every row after the kept one
// is followed by a bad row, so a row passed by mistake shows in the count.
// Rows that match are also taken in runs, past the pass's 64-byte groups.
TEST(SummaryScan, AgreesWithTheCarefulScanOnRowsThatMatchTheRowBefore) {
  struct Case {
    const char* kept;
    std::vector<std::string> rows;
  };
  std::vector<Case> cases = {
      {"1202 12 13 twoway taxiway_C A",
       {"1202 12 12 twoway taxiway_C A", "1202 01 13 twoway taxiway_C B", "1202 99 98 twoway taxiway_D A",
        "1202 00 13 twoway taxiway_C", "1202 47 47 twoway taxiway_X name"}},
      {"1202 12 3 oneway runway",
       {"1202 01 1 oneway runway", "1202 10 0 oneway runway", "1202 00 0 oneway runway", "1202 99 9 oneway runway x",
        "1202 12 3 oneway runwayy", "1202 12 3 oneway runway7"}},
      {"1202 12345678 87654321 twoway taxiway",
       {"1202 12345678 12345678 twoway taxiway", "1202 12345678 12345679 twoway taxiway",
        "1202 02345678 12345678 twoway taxiway", "1202 87654321 12345678 twoway taxiway_F"}},
      {"1201 47.5 -122.3 both 12",
       {"1201 97.5 -122.3 both 12", "1201 89.5 -179.9 both 12", "1201 90.0 -122.3 both 12", "1201 47.5 -180.3 both 12",
        "1201 47.5 -190.0 both 12", "1201 47.5 -099.9 both 12", "1201 47.5 -122.3 both 02", "1201 00.0 -000.0 both 99",
        "1201 47.5 -122.3 both 1x", "1201 47.5 -122.3 both 12 name"}},
      {"1201 4.5 12.3 init 1", {"1201 9.5 99.3 init 9", "1201 0.0 00.0 init 0", "1201 9.9 99.9 init 0 x"}},
      // The node number at bytes 61 and 62: its checks read up to byte 68.
      {"1201 47.5000000000000000000 -122.3000000000000000000 both 12",
       {"1201 47.5000000000000000000 -122.3000000000000000000 both 13",
        "1201 47.5000000000000000000 -122.3000000000000000000 both 03",
        "1201 97.5000000000000000000 -122.3000000000000000000 both 14"}},
      {"1201  42.75457409 -073.80880021 junc 2110 _start\r",
       {"1201  92.75457409 -073.80880021 junc 2110 _start\r", "1201  42.75457409 -173.80880021 junc 2110 _start\r",
        "1201  42.75457409 -183.80880021 junc 2110 _start\r", "1201  42.75457409 -073.80880021 junc 0110 _start\r",
        "1201  42.75457409 -073.80880021 junc 9999 other\r"}},
      // Row codes that differ from the kept row's only in their digits: other
      // rows, or taxi rows of the other kind, in the kept row's shape.
      {"1201 -34.0020 -58.0040 both 23 n23",
       {"3201 -34.0020 -58.0020 junc 24 n24", "1202 -34.0020 -58.0020 both 24 n24", "1200 -34.0020 -58.0020 both 24",
        "9201 -34.0020 -58.0040 both 23 n23"}},
      {"1202 12 13 twoway taxiway_C A",
       {"3202 12 14 twoway taxiway_C A", "1201 12 14 twoway taxiway_C A", "1203 14 15 twoway taxiway_C A"}},
  };
  // Runs of rows that match the kept one, taken past 64-byte groups, with
  // one that does not match, reads bad or has a code one digit off in the middle.
  // A run also passes the rows between that no summary reads (runway hold
  // rows among the edges, long or short, and other codes of that kind), and
  // stops at the rows that a summary reads (a stand, a frequency, a node)
  // and at the empty lines.
  std::string run;
  std::string bad_in_run;
  std::string other_in_run;
  std::string code_in_run;
  std::string node_run;
  std::string holds_in_run;
  std::string read_in_run;
  std::string tower_in_run;
  for (int i = 10; i < 40; ++i) {
    const std::string n = std::to_string(i);
    const std::string row = "1202 " + n + " " + std::to_string(i + 1) + " twoway taxiway_C A\n";
    run += row;
    bad_in_run += i == 25 ? "1202 25 25 twoway taxiway_C A\n" : row;
    other_in_run += i == 20 ? "1202 20 21 oneway runway\n" : row;
    code_in_run += i == 30 ? "5202 30 31 twoway taxiway_C A\n" : row;
    node_run += (i == 30 ? "3201" : "1201") + " -34.0020 -58.00"s + n + " both " + n + " n" + n + "\n";
    holds_in_run += row + (i % 3 == 0   ? "1204 arrival 01,19\n1204 departure 01\n"
                           : i % 3 == 1 ? "1204 ils " + std::string(70, '9') + "\n"
                           : i == 20    ? "1200 x\n12\n1100 y\n111  22.3 114.2\n"
                           : i == 23    ? "1202 23 23 twoway taxiway_C A\n"
                                        : "");
    read_in_run += row + (i == 15   ? "1204 hold\n1300 -34.5 -58.5 90 gate g\n"
                          : i == 20 ? "1204 hold\n54 11830 TWR\n"
                          : i == 25 ? "1204 hold\n1201 -34.6 -58.6 both 7 n\n"
                          : i == 30 ? "1204 hold\n\n\r\n"
                                    : "");
    tower_in_run += row + (i == 35 ? "1204 hold\n14 -34.7 -58.7 0 0 T\n" : "");
  }
  cases.push_back({"1202 12 13 twoway taxiway_C A",
                   {run, bad_in_run, other_in_run, run + run, code_in_run, holds_in_run, read_in_run}});
  // On its own: the tower's position would hide a stand passed by mistake.
  cases.push_back({"1202 12 13 twoway taxiway_C A", {tower_in_run}});
  cases.push_back({"1201 -34.0020 -58.0040 both 23 n23", {node_run}});
  const std::string head = "I\n1000 Version\n\n1 100 0 0 AAAA First\n1201 -34.8 -58.5 both 1 first\n";
  // Pavement rows up to `at`, the last one padded to end there exactly.
  const auto fill_to = [](std::string& s, std::size_t at) {
    const std::string pavement = "111  22.30419700  114.21613100\n";
    while (s.size() + pavement.size() + 6 <= at) {
      s += pavement;
    }
    s += "111 1" + std::string(at - s.size() - 6, ' ') + "\n";
  };
  // Where the first row after the kept one starts, from the end of the
  // first read; none: in the middle of a small file.
  const std::vector<std::optional<int>> starts = {std::nullopt, -80, -73, -72, -71, -65, -64, -63, -9, -1, 0, 1};
  for (const Case& c : cases) {
    std::string rows;
    for (const std::string& row : c.rows) {
      rows += row + "\n1201 bad\n";
    }
    for (const std::optional<int> from_end : starts) {
      std::string text = head;
      if (from_end) {
        fill_to(text, static_cast<std::size_t>(static_cast<long>(SCAN_BUFFER_BYTES) + *from_end) -
                          std::string_view(c.kept).size() - 1);
      }
      text += std::string(c.kept) + "\n" + rows;
      if (from_end) {
        fill_to(text, text.size() + 600);  // the first read is a full one
      }
      text += "99\n";
      const Pass careful = careful_pass(text, SCAN_BUFFER_BYTES);
      // In a small file, small buffers too: runs then cross many buffer ends.
      std::vector<std::size_t> buffers(std::begin(BUFFERS), std::end(BUFFERS));
      if (from_end) {
        buffers = {SCAN_BUFFER_BYTES};
      }
      for (const bool wide : {true, false}) {
        for (const std::size_t buffer : buffers) {
          expect_same(careful, summary_pass(text, buffer, wide),
                      std::string("kept ") + c.kept + " from " + (from_end ? std::to_string(*from_end) : "the middle") +
                          ", buffer " + std::to_string(buffer) + (wide ? "" : ", narrow"));
        }
      }
    }
  }
}

TEST(SummaryScan, TheIndexBuiltFromSummariesKeepsTheFlagsOfTheRecords) {
  // The flags hang on rows that read, not on rows present.
  test::FakeXPlaneRoot root;
  const std::string text = "I\n1000 Version\n\n1 100 0 0 AAAA Full\n54 11830 TWR\n" + taxi_rows(20, 20) +
                           "1 100 0 0 BBBB Short\n54 99999 TWR\n" + taxi_rows(19, 20) + "1201 91 0 both 1\n99\n";
  const fs::path apt = root.write("apt.dat", text);
  const std::vector<SceneryEntry> list = {SceneryEntry{"pack", apt, false, false}};
  auto index = AirportIndex::build(list);
  ASSERT_TRUE(index) << index.error().message;
  ASSERT_EQ(index->entries.size(), 2U);
  EXPECT_TRUE(index->entries[0].has_taxi_network);
  EXPECT_TRUE(index->entries[0].has_tower_frequency);
  EXPECT_FALSE(index->entries[1].has_taxi_network);
  EXPECT_FALSE(index->entries[1].has_tower_frequency);
  EXPECT_EQ(index->stats.bad_rows, 2U);
  auto full = index->load_airport("AAAA");
  ASSERT_TRUE(full && *full);
  ASSERT_TRUE(index->entries[0].reference.has_value());
  EXPECT_EQ(*index->entries[0].reference, *airport_reference_point(**full));
}

}  // namespace
