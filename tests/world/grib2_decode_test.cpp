// The GRIB2 decoder: files written by eccodes decode to the values its
// grib_get_data printed (kept beside them, and asked again when the tool is
// installed), and hand-made messages walk every refusal.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/world/grib2.hpp"
#include "grib2_message_test.hpp"
#include "../support/linux_peer.hpp"

namespace avrel::world::grib2 {
namespace {

// Checks decode from two sides. Fixture files are decoded and compared point by point with text
// that parse_printed reads, either stored beside them or printed afresh by grib_get_data. Messages
// built or patched in memory are compared by error text for refusals, and by fields for the edge
// cases that are accepted. The builders in test::grib make whole messages, while section_offsets
// and set_be alter a real complex-packed one in place.
const std::filesystem::path FIXTURES = test::grib::grib2_fixtures();

// A file that cannot be opened reads as an empty string. decode accepts that as zero fields, so a
// caller needs a check on the bytes, the field count or the error to notice a missing fixture.
std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One printed point: coordinates when printed, and the value or none.
struct Printed {
  std::optional<double> lat, lon;
  std::optional<double> value;
};

// Returns one flat list across all fields, in printed order. A line of three words gives latitude,
// longitude and value; any other line gives only its last word as the value.
std::vector<Printed> parse_printed(const std::string& text) {
  std::vector<Printed> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // The column header is skipped wherever it appears, so a header in front of a later field does
    // not become a point.
    if (w.empty() || w[0] == "Latitude") continue;
    Printed p;
    if (w.size() == 3) {
      p.lat = std::stod(w[0]);
      p.lon = std::stod(w[1]);
    }
    // A missing point still gets an entry, without a value, so that the list stays in step with
    // the grid.
    if (w.back() != "MISSING") p.value = std::stod(w.back());
    out.push_back(p);
  }
  return out;
}

// The ASSERT macros return from this helper only, so a caller that loops goes on to its next case
// after a fatal mismatch here.
void expect_matches(const std::vector<GribField>& fields, const std::vector<Printed>& printed, const std::string& name) {
  // This index runs on across fields and is not reset, so the printed points must come in the same
  // order as the decoded fields.
  std::size_t at = 0;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const GribField& field = fields[f];
    // Absent points keep their slot in values, which is what lets an index be turned into a grid
    // position below.
    ASSERT_EQ(field.values.size(), field.ni * field.nj) << name;
    for (std::size_t k = 0; k < field.values.size(); ++k, ++at) {
      ASSERT_LT(at, printed.size()) << name;
      const Printed& p = printed[at];
      const GribValue& v = field.values[k];
      ASSERT_EQ(v.present, p.value.has_value()) << name << " field " << f << " point " << k;
      if (p.value) {
        // The tolerance is relative above 1 and absolute below it: 8.5e-5 for a value of 85000,
        // 1e-9 for 0.2.
        EXPECT_NEAR(v.value, *p.value, 1e-9 * std::max(1.0, std::fabs(*p.value)))
            << name << " field " << f << " point " << k;
      }
      if (p.lat) {
        // Points along a row are consecutive. With ni = 17, k = 20 is row 1, column 3.
        const std::uint64_t j = k / field.ni, i = k % field.ni;
        // Bit 0x40 of the scanning mode says that rows run from south to north, so latitude grows
        // with j; without it latitude falls from la1.
        const double lat = (field.scanning_mode & 0x40U) != 0 ? field.la1 + static_cast<double>(j) * field.dj
                                                              : field.la1 - static_cast<double>(j) * field.dj;
        EXPECT_NEAR(lat, *p.lat, 1e-3) << name << " point " << k;
        EXPECT_NEAR(field.lo1 + static_cast<double>(i) * field.di, *p.lon, 1e-3) << name << " point " << k;
      }
    }
  }
  // The loop only proves that there are enough printed points; this catches printed points that no
  // decoded field accounts for.
  EXPECT_EQ(at, printed.size()) << name;
}

// The name is the stem shared by the .grib2 file and its .values text, and fields is the number of
// fields the whole file must decode to.
struct FixtureCase {
  const char* name;
  std::size_t fields;
};

const FixtureCase FIXTURE_CASES[] = {
    {"simple", 1},        {"simple_bitmap", 1}, {"south_north", 1},    {"complex", 1},
    {"complex_bitmap", 1}, {"complex_small", 1}, {"order1", 1},         {"order2_bitmap", 1},
    {"order2_missing", 1}, {"gfs44", 44},
};

TEST(Grib2Fixtures, DecodeToTheValuesEccodesPrinted) {
  for (const auto& c : FIXTURE_CASES) {
    const std::string bytes = read_bytes(FIXTURES / (std::string(c.name) + ".grib2"));
    // An empty read would decode without error, so a missing fixture is reported here by name.
    ASSERT_FALSE(bytes.empty()) << c.name;
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().text();
    ASSERT_EQ(decoded->size(), c.fields) << c.name;
    expect_matches(*decoded, parse_printed(read_bytes(FIXTURES / (std::string(c.name) + ".values"))), c.name);
  }
}

TEST(Grib2Fixtures, AgreeWithGribGetDataWhenInstalled) {
  AVREL_NEEDS_LINUX_PEER("grib_get_data (libeccodes-tools)");
  if (avrel::test::run_peer("command -v grib_get_data >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "grib_get_data is not installed";
  }
  for (const auto& c : FIXTURE_CASES) {
    const std::string file = (FIXTURES / (std::string(c.name) + ".grib2")).string();
    // 17 significant digits are enough to carry a double through text unchanged. The missing
    // marker must be the exact word parse_printed looks for.
    const std::string command = "grib_get_data -F %.17g -m MISSING '" + file + "'";
    FILE* pipe = avrel::test::open_peer(command);
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    // The text is drained to the end before the pipe is closed. append takes n because the last
    // block is usually shorter than the buffer and fread adds no terminator.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // A non-zero result stops the test before output of a failed run is compared.
    ASSERT_EQ(avrel::test::close_peer(pipe), 0) << c.name;
    auto decoded = decode(read_bytes(file));
    ASSERT_TRUE(decoded.has_value()) << c.name;
    expect_matches(*decoded, parse_printed(text), c.name);
  }
}

TEST(Grib2Fixtures, GfsAnswerCarriesItsProducts) {
  auto decoded = decode(read_bytes(FIXTURES / "gfs44.grib2"));
  ASSERT_TRUE(decoded.has_value());
  const double levels[] = {950, 900, 850, 800, 700, 600, 500, 400, 300, 250, 200};
  const std::pair<int, int> products[] = {{2, 2}, {2, 3}, {0, 0}, {3, 5}};
  ASSERT_EQ(decoded->size(), 44U);
  for (std::size_t k = 0; k < 44; ++k) {
    const GribField& f = (*decoded)[k];
    // Four products follow one another on each level, and the table is in hPa while the field
    // holds Pa. Field 5 is levels[1] = 900, so 90000 Pa, with products[1] = {2, 3}.
    EXPECT_EQ(f.level, levels[k / 4] * 100) << k;
    EXPECT_EQ(f.category, products[k % 4].first) << k;
    EXPECT_EQ(f.number, products[k % 4].second) << k;
    EXPECT_EQ(f.surface_type, 100) << k;
    EXPECT_EQ(f.discipline, 0) << k;
    EXPECT_EQ(f.reference_unix_s, 1714564800) << k;  // 2024-05-01 12:00 UTC
    EXPECT_EQ(f.forecast_hours, 6U) << k;
    EXPECT_EQ(f.ni, 17U);
    EXPECT_EQ(f.nj, 17U);
    EXPECT_EQ(f.la1, -32.5);
    EXPECT_EQ(f.lo1, 299.5);
    EXPECT_EQ(f.di, 0.25);
    EXPECT_EQ(f.dj, 0.25);
    EXPECT_FALSE(f.grid_relative);
  }
}

TEST(Grib2Fixtures, RefusedFilesGiveTheirTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"rotated", "GRIB2 grid template 1 is not supported"},
      {"minutes", "GRIB2 message is malformed: forecast time unit is not the hour"},
      {"ieee", "GRIB2 data representation template 4 is not supported"},
  };
  for (const auto& [name, text] : cases) {
    // A missing file would decode to an empty list and so fail the next check instead of passing
    // as a refusal.
    auto decoded = decode(read_bytes(FIXTURES / (std::string(name) + ".grib2")));
    ASSERT_FALSE(decoded.has_value()) << name;
    EXPECT_EQ(decoded.error().text(), text) << name;
  }
}

// ---- hand-made messages ----

using namespace test::grib;

// The bytes come from a function, so each message is built only when its case runs; text is the
// complete error expected, offset included.
struct ErrorCase {
  const char* name;
  std::function<std::string()> bytes;
  const char* text;
};

// Most messages hold just the section under test. That works because a section's own fields are
// checked as it is read, while a missing companion section is reported only when a data section
// needs it.
TEST(Grib2Decode, RefusesWhatItCannotRead) {
  // Offsets count from the start of the data for message-level errors and from the start of the
  // section for errors inside one. good() is 16 + 21 + 72 + 34 + 21 + 6 + 9 + 4 = 183 bytes, hence
  // byte 183 for a second message. A 4 by 4 bitmap needs 2 bytes, but 8 bits fill only one, so its
  // section ends at 6 + 1 = 7.
  const ErrorCase cases[] = {
      {"space before GRIB", [] { return " " + good(); }, "not a GRIB2 message at byte 0"},
      {"edition 1", [] { return message({sec1()}, true, 1); }, "not a GRIB2 message at byte 0"},
      {"7 bytes", [] { return std::string("GRIB\0\0\0", 7); }, "GRIB2 data is truncated at byte 7"},
      {"15 bytes", [] { return good().substr(0, 15); }, "GRIB2 data is truncated at byte 8"},
      {"second message garbage", [] { return good() + "GRIZ"; }, "not a GRIB2 message at byte 183"},
      {"length 19", [] { return with_length(good(), 19); }, "GRIB2 message is malformed: message length"},
      {"length past the buffer", [] { return with_length(good(), 1000); }, "GRIB2 data is truncated at byte 183"},
      {"section 1 of length 17", [] { return message({sec1(2024, 5, 1, 12, 0, 0, 17)}); },
       "GRIB2 data is truncated at byte 17"},
      {"month 13", [] { return message({sec1(2024, 13)}); }, "GRIB2 message is malformed: reference time"},
      {"minute 60", [] { return message({sec1(2024, 1, 1, 0, 60)}); }, "GRIB2 message is malformed: reference time"},
      {"1969-12-31", [] { return message({sec1(1969, 12, 31)}); },
       "GRIB2 message is malformed: reference time before 1970"},
      {"rotated grid", [] { return message({sec3(2, 2, 0, 1)}); }, "GRIB2 grid template 1 is not supported"},
      {"Ni 0", [] { return message({sec3(0, 2)}); }, "GRIB2 message is malformed: grid size"},
      {"200001 points", [] { return message({sec3(200001, 1)}); }, "GRIB2 message is malformed: grid size"},
      {"basic angle", [] { return message({sec3(2, 2, 0, 0, 360)}); }, "GRIB2 message is malformed: grid basic angle"},
      {"grid cut before its flags", [] { return message({sec3(2, 2, 0, 0, 0, 54)}); },
       "GRIB2 data is truncated at byte 54"},
      {"j-consecutive", [] { return message({sec3(2, 2, 0x20)}); },
       "GRIB2 message is malformed: j-consecutive scanning"},
      {"product template 8", [] { return message({sec4(1, 8)}); }, "GRIB2 product template 8 is not supported"},
      {"minutes", [] { return message({sec4(0)}); },
       "GRIB2 message is malformed: forecast time unit is not the hour"},
      {"packing template 2", [] { return message({sec5(4, 8, 0, 0, 2)}); },
       "GRIB2 data representation template 2 is not supported"},
      {"33 bits", [] { return message({sec5(4, 33)}); }, "GRIB2 message is malformed: bit width"},
      {"bitmap 254", [] { return message({sec1(), sec3(2, 2), sec6(254)}); }, "GRIB2 bitmap template 254 is not supported"},
      {"bitmap before grid", [] { return message({sec6(0, {true})}); }, "GRIB2 message is malformed: bitmap before its grid"},
      {"bitmap too short", [] { return message({sec3(4, 4), sec6(0, {true, true, true, true, true, true, true, true})}); },
       "GRIB2 data is truncated at byte 7"},
      {"data first", [] { return message({sec7({1}, 8)}); }, "GRIB2 message is malformed: data before its grid"},
      {"no product", [] { return message({sec3(2, 2), sec7({1}, 8)}); },
       "GRIB2 message is malformed: data before its product"},
      {"no packing", [] { return message({sec3(2, 2), sec4(), sec7({1}, 8)}); },
       "GRIB2 message is malformed: data before its packing"},
      {"no reference time", [] { return message({sec3(2, 2), sec4(), sec5(4, 8), sec7({1, 2, 3, 4}, 8)}); },
       "GRIB2 message is malformed: data before its reference time"},
      {"point count", [] { return message({sec1(), sec3(2, 2), sec4(), sec5(3, 8), sec7({1, 2, 3}, 8)}); },
       "GRIB2 message is malformed: point count disagrees with the grid"},
      {"data one byte short", [] { return message({sec1(), sec3(2, 2), sec4(), sec5(4, 8), sec7({1, 2, 3, 4}, 8, 1)}); },
       "GRIB2 data is truncated at byte 8"},
      {"unknown section", [] { return message({section(8, 5)}); }, "GRIB2 message is malformed: unknown section number"},
      {"section length 4", [] { return message({section(1, 4)}); }, "GRIB2 data is truncated at byte 16"},
      // A bitmap kept from a smaller grid of the same message would be walked
      // past its end by the larger one.
      {"bitmap of an earlier grid",
       [] {
         // The second grid brings no section 6 of its own, so the 4-bit bitmap is still in force
         // when the data for its 6 points arrives.
         return message({sec1(), sec3(2, 2), sec4(), sec5(4, 8), sec6(0, {true, true, true, true}),
                         sec7({1, 2, 3, 4}, 8), sec3(3, 2), sec5(6, 8), sec7({1, 2, 3, 4, 5, 6}, 8)});
       },
       "GRIB2 message is malformed: bitmap size disagrees with the grid"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.bytes());
    ASSERT_FALSE(decoded.has_value()) << c.name;
    // The whole text is compared, so a message refused for a different reason or at a different
    // offset fails as well.
    EXPECT_EQ(decoded.error().text(), c.text) << c.name;
  }
}

TEST(Grib2Decode, ReadsTheEdgesItAccepts) {
  // Empty and white space only.
  for (const std::string& text : {std::string(), std::string(" \t\n\f\r")}) {
    // Input without any message is a success with no fields, not an error.
    auto d = decode(text);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->empty());
  }
  // A trailing line feed; two messages; values as (R + X) / 10^D.
  {
    // With R = 2.5 and D = 1 the packed 0 gives 2.5 / 10 = 0.25 and 255 gives 257.5 / 10 = 25.75.
    const std::string m = message({sec1(), sec3(2, 2), sec4(), sec5(4, 8, 2.5F, 1), sec6(255), sec7({0, 1, 2, 255}, 8)});
    auto d = decode(m + m + "\n");
    ASSERT_TRUE(d.has_value()) << d.error().text();
    ASSERT_EQ(d->size(), 2U);
    // Index 1 is the field of the second message, so this also shows that decoding went on past
    // the first.
    EXPECT_EQ((*d)[1].values, (std::vector<GribValue>{{true, 0.25}, {true, 0.35}, {true, 0.45}, {true, 25.75}}));
    EXPECT_EQ((*d)[0].la1, -32.5);
    EXPECT_EQ((*d)[0].level, 85000.0);
    EXPECT_EQ((*d)[0].forecast_hours, 6U);
  }
  // 0 bits: every present point is R / 10^D; a bitmap leaves points out.
  {
    // Section 5 counts the packed values, which are the 2 points set in the bitmap, not the 4
    // points of the grid. With 0 bits per value the data section has no payload.
    auto d = decode(message({sec1(), sec3(2, 2), sec4(), sec5(2, 0, 2.5F, 1), sec6(0, {false, true, true, false}),
                             sec7({}, 0)}));
    ASSERT_TRUE(d.has_value()) << d.error().text();
    EXPECT_EQ((*d)[0].values, (std::vector<GribValue>{{false, 0}, {true, 0.25}, {true, 0.25}, {false, 0}}));
  }
  // Reference times: the epoch, and 31 February rolled into March.
  const std::pair<Bytes, std::int64_t> times[] = {{sec1(1970, 1, 1, 0, 0, 0), 0},
                                                  {sec1(2023, 2, 31, 0, 0, 0), 1677801600}};
  for (const auto& [identification, expected] : times) {
    auto d = decode(message({identification, sec3(2, 2), sec4(), sec5(4, 8), sec7({1, 2, 3, 4}, 8)}));
    ASSERT_TRUE(d.has_value()) << d.error().text();
    EXPECT_EQ((*d)[0].reference_unix_s, expected);
  }
  // 200000 points, south to north, is one grid; no "7777" at the very end.
  {
    // This is the largest accepted grid, as 200001 points are refused. The 0-bit packing keeps the
    // message small, and without the closing mark the total length alone ends it.
    auto d = decode(message({sec1(), sec3(200000, 1, 0x40), sec4(), sec5(200000, 0), sec7({}, 0)}, false));
    ASSERT_TRUE(d.has_value()) << d.error().text();
    EXPECT_EQ((*d)[0].values.size(), 200000U);
    EXPECT_EQ((*d)[0].scanning_mode, 0x40);
  }
  // A "7777" before the total length ends the message; the next one starts
  // where the total length says.
  {
    std::string first = message({sec1(), sec3(2, 2), sec4(), sec5(4, 8), sec7({1, 2, 3, 4}, 8)});
    first += "junk";
    // The header must count the 4 added bytes, 181 instead of 177. Otherwise the next message
    // would be looked for where the junk begins.
    first = with_length(first, first.size());
    auto d = decode(first + good());
    ASSERT_TRUE(d.has_value()) << d.error().text();
    EXPECT_EQ(d->size(), 2U);
  }
}

// Offsets of each section in the fixture's one message.
std::vector<std::size_t> section_offsets(const std::string& m) {
  // The index is the section number, and 0 means not found, since no section can start inside the
  // 16-byte header. If a number occurs twice, the later offset is kept.
  std::vector<std::size_t> at(8, 0);
  // Each step moves on by the section's own length, up to the closing mark. The bound keeps the
  // length and number bytes inside the string.
  for (std::size_t s = 16; s + 4 < m.size() && m.compare(s, 4, "7777") != 0;) {
    at[static_cast<std::uint8_t>(m[s + 4])] = s;
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(m[s + i]);
    s += length;
  }
  return at;
}

// Overwrites w bytes with the low bytes of v, highest first, and does not grow the string, so at +
// w must lie within it. Writing 30 over 4 bytes gives 00 00 00 1E.
void set_be(std::string& m, std::size_t at, std::uint64_t v, unsigned w) {
  for (unsigned i = 0; i < w; ++i) m[at + i] = static_cast<char>(v >> (8 * (w - 1 - i)));
}

TEST(Grib2Decode, ComplexPackingRefusals) {
  const std::string base = read_bytes(FIXTURES / "order2_missing.grib2");
  // The unpatched file has to decode, otherwise the refusals below could come from the file and
  // not from the change.
  ASSERT_TRUE(decode(base).has_value());
  const auto at = section_offsets(base);
  const std::size_t s5 = at[5], s7 = at[7];
  // An offset of 0 would send the patches into the message header.
  ASSERT_NE(s5, 0U);
  ASSERT_NE(s7, 0U);
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    const char* text;
  };
  // Offsets are zero-based from the start of section 5, so s5 + 47 is octet 48 in the standard's
  // numbering. Each change breaks one thing and leaves the rest consistent, so that the intended
  // check is the one that answers.
  const Case cases[] = {
      {"template 2", [&](std::string& m) { set_be(m, s5 + 9, 2, 2); },
       "GRIB2 data representation template 2 is not supported"},
      {"order 3", [&](std::string& m) { m[s5 + 47] = 3; }, "GRIB2 message is malformed: spatial differencing order"},
      {"order 0 with descriptors", [&](std::string& m) { m[s5 + 47] = 0; },
       "GRIB2 message is malformed: spatial differencing order"},
      {"missing management 3", [&](std::string& m) { m[s5 + 22] = 3; },
       "GRIB2 message is malformed: missing value management"},
      {"descriptors of 5 octets", [&](std::string& m) { m[s5 + 48] = 5; },
       "GRIB2 message is malformed: extra descriptor width"},
      {"33-bit group widths", [&](std::string& m) { m[s5 + 36] = 33; }, "GRIB2 message is malformed: bit width"},
      {"group width past 32", [&](std::string& m) { m[s5 + 35] = 40; }, "GRIB2 message is malformed: bit width"},
      {"last group one longer", [&](std::string& m) { m[s5 + 45] = static_cast<char>(m[s5 + 45] + 1); },
       "GRIB2 message is malformed: group lengths disagree with the point count"},
      {"more groups than values", [&](std::string& m) { set_be(m, s5 + 31, 0xFFFFFFFFU, 4); },
       "GRIB2 message is malformed: group lengths disagree with the point count"},
      {"wider values than the data holds", [&](std::string& m) { m[s5 + 35] = 20; }, "GRIB2 data is truncated at byte "},
      {"section 5 cut before the group count",
       [&](std::string& m) {
         // The section shrinks from 49 bytes to 30, so its length, its bytes and the total length
         // all have to change together. The total is written last because it is taken from the
         // shortened string.
         set_be(m, s5, 30, 4);
         m.erase(s5 + 30, 19);
         set_be(m, 8, m.size(), 8);
       },
       "GRIB2 data is truncated at byte 27"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh copy, so changes do not pile up.
    std::string m = base;
    c.change(m);
    auto decoded = decode(m);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // It lets a case leave out the offset when that depends on the fixture's data.
    EXPECT_EQ(decoded.error().text().rfind(c.text, 0), 0U) << c.name << ": " << decoded.error().text();
  }
  // The data one byte short of its groups.
  std::string cut = base;
  std::size_t l7 = 0;
  for (int i = 0; i < 4; ++i) l7 = (l7 << 8) | static_cast<std::uint8_t>(cut[s7 + i]);
  // Drops the last byte of the data section. Both lengths are lowered below; with the old section
  // length the first byte of the closing mark would be taken as data.
  cut.erase(s7 + l7 - 1, 1);
  set_be(cut, s7, l7 - 1, 4);
  set_be(cut, 8, cut.size(), 8);
  auto short_data = decode(cut);
  ASSERT_FALSE(short_data.has_value());
  // The offset counts from the start of section 7, and l7 - 1 is where the removed byte was.
  EXPECT_EQ(short_data.error().text(), "GRIB2 data is truncated at byte " + std::to_string(l7 - 1));
}

TEST(Grib2Decode, StopsAtTheBudgetOfAllDataSections) {
  // Five grids of 200,000 points fill the budget; the sixth crosses it.
  std::vector<Bytes> five{sec1(), sec3(200000, 1), sec4(), sec5(200000, 0)};
  // Each data section yields a field from the same grid, product and packing, so five of them make
  // 5 x 200,000 = 1,000,000 values out of sections with no payload.
  for (int k = 0; k < 5; ++k) five.push_back(sec7({}, 0));
  auto d = decode(message(five));
  ASSERT_TRUE(d.has_value()) << d.error().text();
  EXPECT_EQ(d->size(), 5U);
  // The sixth grid has a single point and sits in a second message, so the total is 1,000,001. The
  // budget therefore spans all messages of one call and is not counted per message.
  auto six = decode(message(five) + message({sec1(), sec3(1, 1), sec4(), sec5(1, 0), sec7({}, 0)}));
  ASSERT_FALSE(six.has_value());
  EXPECT_EQ(six.error().text(), "GRIB2 message is malformed: more values than any box we ask for");
}

}  // namespace
}  // namespace avrel::world::grib2
