#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/text.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;

const std::string kHeader = "1 100 0 0 TEST Test Field\n";
// A valid runway 09/27 laid out due east, about 900 m long.
const std::string kRunway =
    "100 45.00 1 0 0.25 0 2 1 09 -34.0000 -58.0100 0 0 3 0 0 0 27 -34.0000 -58.0002 0 0 3 0 0 0\n";

AptBlock read_text(const std::string& text, std::size_t buffer = BLOCK_BUFFER_BYTES) {
  MemoryReader reader(text);
  auto block = read_apt_block(reader, buffer);
  EXPECT_TRUE(block);
  return block ? std::move(*block) : AptBlock{};
}

AptAirport airport_of(const std::string& rows) {
  AptBlock b = read_text(kHeader + rows);
  EXPECT_TRUE(b.airport);
  return b.airport ? std::move(*b.airport) : AptAirport{};
}

// One row against a fresh aerodrome: whether it was accepted.
bool accepts(const std::string& row) {
  AptBlock b = read_text(kHeader + row + "\n");
  return b.stats.bad_rows == 0;
}

TEST(AptRows, FrequenciesInTensAndWholeKilohertz) {
  struct Case {
    std::string row;
    std::optional<std::uint32_t> khz;
    FrequencyKind kind;
  };
  const std::vector<Case> cases = {
      {"54 11830 TWR", 118300, FrequencyKind::tower},
      {"52 12327 DEL", 123275, FrequencyKind::delivery},
      {"53 12322", 123225, FrequencyKind::ground},
      {"50 12330 ATIS", 123300, FrequencyKind::atis},
      {"1054 118275 TWR", 118275, FrequencyKind::tower},
      {"1056 +121500 DEP", 121500, FrequencyKind::departure},
      {"1055 99999", std::nullopt, FrequencyKind::approach},
      {"1055 100000", 100000, FrequencyKind::approach},
      {"1055 400000", 400000, FrequencyKind::approach},
      {"1055 400001", std::nullopt, FrequencyKind::approach},
      {"51 10000", 100000, FrequencyKind::unicom},
      {"51 9999", std::nullopt, FrequencyKind::unicom},
      // Ten times these wraps in 32 bits to an in-range value; it must not pass.
      {"54 429507296", std::nullopt, FrequencyKind::tower},
      {"54 429496739", std::nullopt, FrequencyKind::tower},
      {"54 4294967295", std::nullopt, FrequencyKind::tower},
      {"54 4294967296", std::nullopt, FrequencyKind::tower},
      {"54", std::nullopt, FrequencyKind::tower},
      {"54 -11830", std::nullopt, FrequencyKind::tower},
      {"54 118.30", std::nullopt, FrequencyKind::tower},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    AptBlock b = read_text(kHeader + c.row + "\n");
    ASSERT_TRUE(b.airport);
    if (c.khz) {
      ASSERT_EQ(b.airport->frequencies.size(), 1U);
      EXPECT_EQ(b.airport->frequencies[0].khz, *c.khz);
      EXPECT_EQ(b.airport->frequencies[0].kind, c.kind);
      EXPECT_EQ(b.stats.bad_rows, 0U);
    } else {
      EXPECT_TRUE(b.airport->frequencies.empty());
      EXPECT_EQ(b.stats.bad_rows, 1U);
    }
  }
  const AptAirport a = airport_of("54 11830 Ezeiza  Tower\n53 12190 GND\n54 11910\n");
  ASSERT_NE(a.frequency_of_kind(FrequencyKind::tower), nullptr);
  EXPECT_EQ(a.frequency_of_kind(FrequencyKind::tower)->name, "Ezeiza Tower");
  EXPECT_EQ(a.frequency_of_kind(FrequencyKind::tower)->khz, 118300U);
  EXPECT_EQ(a.frequency_of_kind(FrequencyKind::approach), nullptr);
}

TEST(AptRows, RunwayChecks) {
  const std::string end2 = " 27 -34.0000 -58.0002 0 0 3 0 0 0";
  const auto runway = [&](const std::string& width, const std::string& surface, const std::string& end1) {
    return "100 " + width + " " + surface + " 0 0.25 0 2 1 " + end1 + end2;
  };
  const std::string good_end = "09 -34.0000 -58.0100 0 0 3 0 0 0";
  EXPECT_TRUE(accepts(runway("45.00", "1", good_end)));
  EXPECT_TRUE(accepts(runway("9999.9", "255", good_end)));
  EXPECT_FALSE(accepts(runway("0", "1", good_end)));
  EXPECT_FALSE(accepts(runway("10000", "1", good_end)));
  EXPECT_FALSE(accepts(runway("nan", "1", good_end)));
  EXPECT_FALSE(accepts(runway("45", "256", good_end)));
  EXPECT_FALSE(accepts(runway("45", "1.5", good_end)));
  EXPECT_FALSE(accepts(runway("45", "1", "09LX -34.0000 -58.0100 0 0 3 0 0 0")));  // 4-character designator
  EXPECT_FALSE(accepts(runway("45", "1", "27 -34.0000 -58.0002 0 0 3 0 0 0")));    // both ends the same point
  EXPECT_FALSE(accepts(runway("45", "1", "09 -91.0000 -58.0100 0 0 3 0 0 0")));
  EXPECT_FALSE(accepts("100 45.00 1 0 0.25 0 2 1 09 -34.0000 -58.0100 0 0 3 0 0 0 27 -34.0000"));  // cut short

  // The displaced threshold never rejects a runway; out of range it reads 0.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, double>>{
           {"150", 150.0}, {"-5", 0.0}, {"abc", 0.0}, {"10000", 10000.0}, {"10000.5", 0.0}}) {
    const AptAirport a = airport_of(runway("45", "1", "09 -34.0000 -58.0100 " + value + " 0 3 0 0 0") + "\n");
    ASSERT_EQ(a.runways.size(), 1U) << value;
    EXPECT_EQ(a.runways[0].ends[0].displaced_threshold_m, expected) << value;
  }
  const AptAirport a = airport_of(kRunway);
  ASSERT_EQ(a.runways.size(), 1U);
  EXPECT_EQ(a.runways[0].ends[0].designator, "09");
  EXPECT_EQ(a.runways[0].ends[1].designator, "27");
  EXPECT_EQ(a.runways[0].width_m, 45.0);
  EXPECT_NEAR(runway_true_heading(a.runways[0], false), 90.0, 0.01);
  EXPECT_NEAR(runway_true_heading(a.runways[0], true), 270.0, 0.01);
}

// Positions and widths come out as the C library reads their text, to the
// last bit and the sign of zero, in every spelling: plain decimals short and
// long (the quick path) and those that need the general reader.
TEST(AptRows, NumbersReadExactlyAsTheCLibraryReadsThem) {
  const std::vector<std::string> texts = {
      "-34.45302900", "-058.59973100", "0.1",  "-0",   "0", "-0.0", "7",  "0.000000000000001",
      "1.23456789012345", "1.234567890123456", "12.3456789012345678901", "0000000000000001",
      "89.99999999999999", "-89.9999999999999", "45.", "+45.5", "4.5e1", "0.3", "0.30000000000000004",
      // Fractions of eight digits and more, read eight at a time.
      "0.12345678", "-12.123456789", "89.12345678901", "1.12345678123456", "00000001.0000001", "0.99999999",
  };
  for (const std::string& t : texts) {
    const double expected = std::strtod(t.c_str(), nullptr);
    const AptAirport a = airport_of("100 " + t + " 1 0 0.25 0 2 1 09 " + t + " " + t +
                                    " 0 0 3 0 0 0 27 -34.0 -58.0 0 0 3 0 0 0\n14 " + t + " " + t + " 0\n");
    ASSERT_EQ(a.runways.size(), expected > 0.0 ? 1U : 0U) << t;
    ASSERT_TRUE(a.tower) << t;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.tower->lat), std::bit_cast<std::uint64_t>(expected)) << t;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.tower->lon), std::bit_cast<std::uint64_t>(expected)) << t;
    if (!a.runways.empty()) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.runways[0].width_m), std::bit_cast<std::uint64_t>(expected)) << t;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.runways[0].ends[0].lat), std::bit_cast<std::uint64_t>(expected)) << t;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.runways[0].ends[0].lon), std::bit_cast<std::uint64_t>(expected)) << t;
    }
  }
  // A byte just outside the digits, or a second point, in or after a group
  // of eight: the row does not read.
  for (const std::string t : {"1.2345:789", "1.2345/789", "-1.23.45678", "1.1234567a", "1.12345678.1", "1.12345678:"}) {
    EXPECT_FALSE(accepts("14 " + t + " -58.0 0")) << t;
  }
}

TEST(AptRows, StartLocationsAndTheirDetails) {
  struct Case {
    std::string heading;
    double expected;
  };
  for (const Case& c : std::vector<Case>{{"-90", 270.0}, {"720", 0.0}, {"north", 0.0}, {"359.5", 359.5}}) {
    const AptAirport a = airport_of("1300 -34.0 -58.0 " + c.heading + " gate heavy|jets|| Gate 12 B\n");
    ASSERT_EQ(a.start_locations.size(), 1U) << c.heading;
    EXPECT_EQ(a.start_locations[0].heading_deg, c.expected) << c.heading;
  }
  EXPECT_TRUE(accepts("1300 -34.0 -58.0 0 tie-down props"));
  EXPECT_TRUE(accepts("1300 -34.0 -58.0 0 tie_down props"));
  EXPECT_FALSE(accepts("1300 -34.0 -58.0 0 Gate props"));
  EXPECT_FALSE(accepts("1300 -34.0 -58.0"));
  EXPECT_FALSE(accepts("1300 -34.0 -58.0 0"));

  const AptAirport a = airport_of(
      "1300 -34.0 -58.0 90 gate heavy|jets|| Gate 12 B\n"
      "1301 c airline aal ual\n"
      "1301 E cargo xxx\n"  // only the first 1301 after a 1300 applies
      "1300 -34.1 -58.1 0 hangar props\n"
      "1000 ignored row in between\n"
      "1301 b\n"  // rows this reader ignores do not break the pairing
      "1300 -34.2 -58.2 0 misc\n");
  ASSERT_EQ(a.start_locations.size(), 3U);
  const AptStartLocation& s = a.start_locations[0];
  EXPECT_EQ(s.name, "Gate 12 B");
  EXPECT_EQ(s.kind, StartLocationKind::gate);
  EXPECT_EQ(s.aircraft_types, (std::vector<std::string>{"heavy", "jets"}));
  EXPECT_EQ(s.width_class, 2);
  EXPECT_EQ(s.operation_type, "airline");
  EXPECT_EQ(s.airlines, (std::vector<std::string>{"AAL", "UAL"}));
  EXPECT_EQ(a.start_locations[1].width_class, 1);
  EXPECT_FALSE(a.start_locations[1].name);
  EXPECT_FALSE(a.start_locations[1].operation_type);
  EXPECT_EQ(a.start_locations[2].width_class, WIDTH_CLASS_NONE);
  EXPECT_TRUE(a.start_locations[2].aircraft_types.empty());
}

TEST(AptRows, TaxiNodesAndEdges) {
  EXPECT_TRUE(accepts("1201 -34.0 -58.0 both 7 node_name"));
  EXPECT_FALSE(accepts("1201 -34.0 -58.0 start 7"));
  EXPECT_FALSE(accepts("1201 -34.0 -58.0 both -7"));
  EXPECT_FALSE(accepts("1201 -34.0 -58.0 both"));
  EXPECT_FALSE(accepts("1202 3 3 twoway taxiway A"));
  EXPECT_FALSE(accepts("1202 3 4 bothways taxiway A"));
  EXPECT_FALSE(accepts("1202 3 4 twoway road A"));
  EXPECT_FALSE(accepts("1202 3 4 twoway taxi A"));
  EXPECT_FALSE(accepts("1202 3 4 twoway"));

  const AptAirport a = airport_of(
      "1201 -34.0 -58.0 both 7 node_name extra\n"
      "1202 3 4 twoway taxiway_C A 1\n"
      "1202 3 4 oneway taxiway_G\n"
      "1202 3 4 twoway taxiway B\n"
      "1202 3 4 twoway taxiwayX\n"
      "1202 3 4 twoway runway 09/27\n");
  ASSERT_EQ(a.taxi_nodes.size(), 1U);
  EXPECT_EQ(a.taxi_nodes[0].name, "node_name");
  EXPECT_EQ(a.taxi_nodes[0].usage, TaxiNodeUsage::both);
  EXPECT_EQ(a.taxi_nodes[0].id, 7U);
  ASSERT_EQ(a.taxi_edges.size(), 5U);
  EXPECT_EQ(a.taxi_edges[0].width_class, 2);
  EXPECT_EQ(a.taxi_edges[0].name, "A 1");
  EXPECT_FALSE(a.taxi_edges[0].one_way);
  EXPECT_EQ(a.taxi_edges[1].width_class, WIDTH_CLASS_NONE);
  EXPECT_TRUE(a.taxi_edges[1].one_way);
  EXPECT_FALSE(a.taxi_edges[1].name);
  EXPECT_EQ(a.taxi_edges[2].width_class, WIDTH_CLASS_NONE);
  EXPECT_EQ(a.taxi_edges[3].width_class, WIDTH_CLASS_NONE);
  EXPECT_TRUE(a.taxi_edges[4].is_runway);
  EXPECT_EQ(a.taxi_edges[4].name, "09/27");
}

TEST(AptRows, MetadataTowerAndHeader) {
  const AptAirport a = airport_of(
      "1302 city San  Carlos\n"
      "1302 transition_alt 5000\n"
      "1302 icao_code SAZS\n"
      "1302 icao_code SAZT\n"
      "1302 country\n"
      "1302 unknown_key value\n"
      "14 -34.5 -58.5 75.5 0 Tower\n");
  EXPECT_EQ(a.city, "San Carlos");
  EXPECT_EQ(a.transition_alt, 5000);
  EXPECT_EQ(a.icao_code, "SAZT");
  EXPECT_FALSE(a.country);
  ASSERT_TRUE(a.tower);
  EXPECT_EQ(a.tower->height_ft, 75.5);
  EXPECT_FALSE(airport_of("1302 transition_alt FL50\n").transition_alt);
  EXPECT_FALSE(accepts("14 -34.5"));
  EXPECT_EQ(airport_of("14 -34.5 -58.5 high\n").tower->height_ft, 0.0);

  struct Header {
    std::string row;
    std::string ident, name;
    std::int32_t elevation;
    AirportKind kind;
  };
  for (const Header& h : std::vector<Header>{
           {"1 2500 0 0 SACO Córdoba   Intl", "SACO", "Córdoba Intl", 2500, AirportKind::airport},
           {"16 -12.7 0 0 W55 Lake Union", "W55", "Lake Union", -12, AirportKind::seaplane_base},
           {"17 1e6 0 0 EDIG", "EDIG", "", 0, AirportKind::heliport},
           {"1 25 0", "", "", 25, AirportKind::airport},
       }) {
    AptBlock b = read_text(h.row + "\n");
    ASSERT_TRUE(b.airport) << h.row;
    EXPECT_EQ(b.airport->ident, h.ident);
    EXPECT_EQ(b.airport->name, h.name);
    EXPECT_EQ(b.airport->elevation_ft, h.elevation);
    EXPECT_EQ(b.airport->kind, h.kind);
  }
}

TEST(AptRows, ReferencePoint) {
  EXPECT_EQ(airport_reference_point(airport_of("14 -34.5 -58.5\n" + kRunway)), (LatLon{-34.5, -58.5}));
  const auto mid = airport_reference_point(airport_of(kRunway));
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->lon, -58.0051, 1e-9);
  EXPECT_EQ(airport_reference_point(airport_of("1300 -34.2 -58.2 0 misc\n1201 -34.3 -58.3 both 1\n")),
            (LatLon{-34.2, -58.2}));
  EXPECT_EQ(airport_reference_point(airport_of("1201 -34.3 -58.3 both 1\n")), (LatLon{-34.3, -58.3}));
  EXPECT_FALSE(airport_reference_point(airport_of("")));
  // A runway across the antimeridian has a midpoint past ±180: no point at
  // all, even with a stand to fall back on.
  AptAirport across = airport_of("1300 -34.2 -58.2 0 misc\n");
  AptRunway r;
  r.ends[0].lat = 0;
  r.ends[0].lon = 180;
  r.ends[1].lat = 0;
  r.ends[1].lon = 180.5;
  across.runways.push_back(r);
  EXPECT_FALSE(airport_reference_point(across));
}

TEST(AptRows, WidthClassFromText) {
  for (const auto& [t, expected] : std::vector<std::pair<std::string, int>>{
           {" c ", 2}, {"A", 0}, {"F", 5}, {"G", 255}, {"", 255}, {"AB", 255}, {"\xC3\x89", 255}, {"f\t", 5}}) {
    EXPECT_EQ(width_class(t), expected) << t;
  }
}

TEST(AptScan, BlocksBadRowsAndSamples) {
  std::string file = "I\n1100 Version\n\n";
  file += "1 10 0 0 AAAA First\n" + kRunway + "54 999 bad\n110 2 0.25 0 Pavement\n111 -34 -58\n";
  const std::size_t second_offset = file.size();
  file += "1 20 0 0 BBBB Second\n";
  for (int i = 0; i < 20; ++i) {
    file += "1201 -34.0 -58.0 wrong " + std::to_string(i) + "\n";
  }
  file += "99\n";
  const std::size_t end_offset = file.size();
  file += "1 30 0 0 CCCC After the end\n";

  struct Seen {
    std::string ident;
    std::uint64_t offset, length;
  };
  std::vector<Seen> seen;
  for (const std::size_t buffer : {std::size_t{64}, std::size_t{100}, SCAN_BUFFER_BYTES}) {
    seen.clear();
    MemoryReader reader(file);
    auto stats = scan_apt_file(
        reader, [&](AptAirport&& a, std::uint64_t o, std::uint64_t l) { seen.push_back({a.ident, o, l}); }, buffer);
    ASSERT_TRUE(stats);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].ident, "AAAA");
    EXPECT_EQ(seen[0].offset, 16U);
    EXPECT_EQ(seen[0].length, second_offset - 16U);
    EXPECT_EQ(seen[1].offset, second_offset);
    EXPECT_EQ(seen[1].length, end_offset - second_offset);  // includes the "99" line
    EXPECT_EQ(stats->airports, 2U);
    EXPECT_EQ(stats->bad_rows, 21U);
    EXPECT_EQ(stats->ignored_rows, 3U);  // "1100 Version" has a number for its code
    ASSERT_EQ(stats->bad_row_samples.size(), AptScanStats::MAX_SAMPLES);
    EXPECT_EQ(stats->bad_row_samples[0], (BadRowSample{6, 54}));
    EXPECT_EQ(stats->bad_row_samples[1], (BadRowSample{10, 1201}));

    // Each block reads back to the same aerodrome.
    MemoryReader whole(file);
    std::string_view view(file);
    MemoryReader at(view.substr(seen[0].offset));
    LimitedReader limited(at, seen[0].length);
    auto block = read_apt_block(limited);
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->airport);
    EXPECT_EQ(block->airport->ident, "AAAA");
    EXPECT_EQ(block->airport->runways.size(), 1U);
    EXPECT_EQ(block->stats.bad_rows, 1U);
  }

  // Without "99" the last aerodrome still reaches the sink, to the end of the file.
  const std::string open_end = "1 10 0 0 AAAA First\n54 11830 TWR";
  seen.clear();
  MemoryReader reader(open_end);
  auto stats =
      scan_apt_file(reader, [&](AptAirport&& a, std::uint64_t o, std::uint64_t l) { seen.push_back({a.ident, o, l}); });
  ASSERT_TRUE(stats);
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].length, open_end.size());
  EXPECT_EQ(stats->lines, 2U);
}

TEST(AptScan, DecodingOddBytesNeverFails) {
  // Latin-1 names and CRLF line ends, as older packs write them.
  const std::string latin1 = test::read_file(test::fixture_path("latin1_crlf.apt.dat"));
  MemoryReader reader(latin1);
  std::vector<AptAirport> airports;
  auto stats = scan_apt_file(reader, [&](AptAirport&& a, std::uint64_t, std::uint64_t) { airports.push_back(a); });
  ASSERT_TRUE(stats);
  ASSERT_EQ(airports.size(), 1U);
  EXPECT_EQ(stats->bad_rows, 0U);
  EXPECT_EQ(airports[0].ident, "SACO");
  EXPECT_EQ(airports[0].name, "C\xEF\xBF\xBDrdoba Ing. Taravella");
  EXPECT_TRUE(text::is_valid_utf8(airports[0].name));
  ASSERT_EQ(airports[0].runways.size(), 1U);
  EXPECT_EQ(airports[0].runways[0].ends[1].designator, "19");  // no stray "\r"
  ASSERT_EQ(airports[0].frequencies.size(), 1U);
  EXPECT_EQ(airports[0].frequencies[0].name, "Torre C\xEF\xBF\xBDrdoba");

  // Unicode white space separates tokens as ASCII blanks do, also before the code.
  const AptAirport a = airport_of("54\xC2\xA0" "11830\xE2\x80\x83TWR\n\xE3\x80\x80" "53 12190 GND\n");
  ASSERT_EQ(a.frequencies.size(), 2U);
  EXPECT_EQ(a.frequencies[0].khz, 118300U);
  EXPECT_EQ(a.frequencies[0].name, "TWR");
  EXPECT_EQ(a.frequencies[1].khz, 121900U);

  // Row codes: "+" allowed, anything else skips the line uncounted.
  AptBlock b = read_text("+1 10 0 0 PLUS Plus\n+54 11830\n65536 x\n1x 2\n\xFF\xFE 1\n");
  ASSERT_TRUE(b.airport);
  EXPECT_EQ(b.airport->ident, "PLUS");
  EXPECT_EQ(b.airport->frequencies.size(), 1U);
  EXPECT_EQ(b.stats.ignored_rows, 0U);
  EXPECT_EQ(b.stats.lines, 5U);

  // A line far longer than the buffer is read whole.
  const std::string long_name(5000, 'x');
  AptBlock long_block = read_text("1 10 0 0 LONG " + long_name + "\n54 11830\n", 64);
  ASSERT_TRUE(long_block.airport);
  EXPECT_EQ(long_block.airport->name, long_name);
  EXPECT_EQ(long_block.airport->frequencies.size(), 1U);
}

TEST(AptScan, BlockReadStopsAtTheNextHeaderAndSkipsRowsBeforeTheFirst) {
  AptBlock b = read_text("54 11830 stray\n1 10 0 0 AAAA First\n54 11910\n1 20 0 0 BBBB Second\n54 12000\n");
  ASSERT_TRUE(b.airport);
  EXPECT_EQ(b.airport->ident, "AAAA");
  ASSERT_EQ(b.airport->frequencies.size(), 1U);
  EXPECT_EQ(b.airport->frequencies[0].khz, 119100U);
  EXPECT_FALSE(read_text("54 11830\n100 45\n").airport);
}

TEST(AptScan, ReadErrorsEndTheScan) {
  struct Failing : ByteReader {
    int calls = 0;
    std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
      if (calls++ == 0) {
        const std::string_view first = "1 10 0 0 AAAA First\n";
        std::copy(first.begin(), first.end(), buffer.begin());
        return first.size();
      }
      return std::unexpected(IoError{std::make_error_code(std::errc::io_error), "could not read the disk."});
    }
  } failing;
  auto stats = scan_apt_file(failing, [](AptAirport&&, std::uint64_t, std::uint64_t) {});
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().message, "could not read the disk.");
}

}  // namespace
