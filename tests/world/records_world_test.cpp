// The world cache's records: required fields, integer ranges, the strict
// positional form, boundary points and the written form.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/world/records.hpp"

namespace world = avrel::world;
namespace json = avrel::common::json;

namespace {

// Read and Write are plain function pointers tied to one record type. The calls below name R
// themselves, so a reader and writer of different records do not compile together.
template <class R>
using Read = json::Result<R> (*)(json::Reader&);
template <class R>
using Write = void (*)(json::Writer&, const R&);

// One column serves both results: a row that should read holds the JSON written back, a row that
// should fail holds the error text. A failure mistaken for a success therefore still shows up as a
// mismatch.
struct Row {
  std::string_view what;
  std::string input;
  std::string expected;  // the record written back, or the failure without its place
};

// Drops the trailing position from an error, so rows stay valid when only the line or column
// changes. Text without a position is returned as it is.
std::string world_without_place(std::string s) {
  const auto at = s.rfind(" at line ");
  if (at != std::string::npos) s.erase(at);
  return s;
}

// Turns an input into one comparable string. It reads the record, then lets finish check the rest
// of the input, and only then writes the record back. An error at either of the first two steps
// becomes the result instead, so a good record followed by stray text counts as a failure.
template <class R>
std::string outcome(Read<R> read, Write<R> write, std::string_view text) {
  json::Reader r(text);
  auto rec = read(r);
  if (rec) {
    if (auto s = r.finish(); !s) return world_without_place(s.error().text());
    json::Writer w;
    write(w, *rec);
    return w.take();
  }
  return world_without_place(rec.error().text());
}

// Uses a check that does not stop, so one wrong row does not hide the rows after it. The trace
// adds the row's name and input to each failure.
template <class R>
void run_rows(const std::vector<Row>& rows, Read<R> read, Write<R> write) {
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.input);
    EXPECT_EQ(outcome(read, write, row.input), row.expected);
  }
}

TEST(WorldRecords, WindsAloftAndLevels) {
  const std::string level = R"({"altitude_ft":5000,"direction_true_deg":270,"speed_kt":35,"temperature_c":-56})";
  // Integers are held to the width of their field: 70000 is over the u16 limit of 65535, and
  // -32769 is one below the lowest i16. A number with a fraction or exponent is refused even when
  // its value is whole, and 5e3 is reported as 5000.0. Records may also come as arrays in field
  // order, with every element present; the written form is an object with named keys in each case.
  run_rows<world::WindsAloft>(
      {
          {"no levels", R"({"levels":[],"model":"ecmwf"})", R"({"levels":[],"model":"ecmwf"})"},
          {"no model", R"({"levels":[]})", "missing field `model`"},
          {"negative temperature", R"({"levels":[)" + level + R"(],"model":"m"})",
           R"({"levels":[)" + level + R"(],"model":"m"})"},
          {"speed too large", R"({"levels":[{"altitude_ft":1,"direction_true_deg":1,"speed_kt":70000,"temperature_c":1}],"model":"m"})",
           "invalid value: integer `70000`, expected u16"},
          {"speed negative", R"({"levels":[[1,1,-1,1]],"model":"m"})", "invalid value: integer `-1`, expected u16"},
          {"altitude fraction", R"({"levels":[[5000.0,1,1,1]],"model":"m"})",
           "invalid type: floating point `5000.0`, expected u32"},
          {"altitude exponent", R"({"levels":[[5e3,1,1,1]],"model":"m"})",
           "invalid type: floating point `5000.0`, expected u32"},
          {"temperature below i16", R"({"levels":[[1,1,1,-32769]],"model":"m"})",
           "invalid value: integer `-32769`, expected i16"},
          {"level without temperature", R"({"levels":[[1,1,1]],"model":"m"})",
           "invalid length 3, expected struct Level with 4 elements"},
          {"model null", R"({"levels":[],"model":null})", "invalid type: unit value, expected a string"},
          {"a string", R"("winds")", "invalid type: string \"winds\", expected struct WindsAloft"},
          {"positional", R"([[],"gfs"])", R"({"levels":[],"model":"gfs"})"},
          {"positional short", R"([[]])", "invalid length 1, expected struct WindsAloft with 2 elements"},
          {"positional long", R"([[],"gfs",1])", "trailing characters"},
          {"model twice", R"({"model":"a","levels":[],"model":"a"})", "duplicate field `model`"},
      },
      world::read_winds_aloft, world::write_winds_aloft);
}

TEST(WorldRecords, CountsAndElevation) {
  // 4294967295 is the largest u32 and is accepted; one more is refused, not wrapped to 0. The
  // unknown key is skipped on reading and so is missing from what is written back.
  run_rows<world::Busyness>(
      {
          {"count", R"({"count":4294967295,"x":[1]})", R"({"count":4294967295})"},
          {"count too large", R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
          {"empty", "{}", "missing field `count`"},
          {"positional empty", "[]", "invalid length 0, expected struct Busyness with 1 element"},
      },
      world::read_busyness, world::write_busyness);
  // A float field takes an integer, but it is written back with a fraction, so 1234 becomes
  // 1234.0. Text that looks like a number is not converted.
  run_rows<world::Elevation>(
      {
          {"integer reads as float", R"({"feet":1234})", R"({"feet":1234.0})"},
          {"negative fraction", R"({"feet":-12.5})", R"({"feet":-12.5})"},
          {"null", R"({"feet":null})", "invalid type: unit value, expected f64"},
          {"text", R"({"feet":"12"})", "invalid type: string \"12\", expected f64"},
          {"positional empty", "[]", "invalid length 0, expected struct Elevation with 1 element"},
      },
      world::read_elevation, world::write_elevation);

  // A float that is not finite is written as null, which the reader refuses.
  json::Writer w;
  world::write_elevation(w, world::Elevation{std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(w.text(), R"({"feet":null})");
  // Such a record can thus be written but not read again: the whole entry is refused, and no value
  // stands in for the missing number.
  EXPECT_EQ(outcome<world::Elevation>(world::read_elevation, world::write_elevation, w.text()),
            "invalid type: unit value, expected f64");
}

TEST(WorldRecords, VolumesLimitsAndBoundary) {
  const std::string limits = R"("lower":{"value":0,"unit":1,"datum":0},"upper":{"value":-95,"unit":6,"datum":2})";
  // Both arguments are pasted in as JSON text, so "null" gives a null and not a string. The limits
  // are captured by reference and are the same in every volume built here.
  auto volume = [&](std::string_view icao_class, std::string_view boundary) {
    return R"({"name":"TMA","kind":7,"icao_class":)" + std::string(icao_class) + "," + limits + R"(,"boundary":)" +
           std::string(boundary) + "}";
  };
  // The class is the one optional field: absent and null both read as unset, and both are written
  // as null. In the array form its slot cannot be left out. There the third element is taken as
  // the class, so a limit in that place gives "sequence, expected u8". A unit of 7 is kept as it
  // is, because only the range of u8 is checked, which 256 and -1 break. Points are arrays of
  // exactly two numbers.
  run_rows<world::Volume>(
      {
          {"no class", R"({"name":"TMA","kind":7,)" + limits + R"(,"boundary":[]})", volume("null", "[]")},
          {"null class", volume("null", "[]"), volume("null", "[]")},
          {"class and points", volume("2", "[[-34.8,-58.5],[-34.9,-58.6]]"),
           volume("2", "[[-34.8,-58.5],[-34.9,-58.6]]")},
          {"integer point", volume("2", "[[1,2]]"), volume("2", "[[1.0,2.0]]")},
          {"point with one number", volume("2", "[[1]]"), "invalid length 1, expected a tuple of size 2"},
          {"point with three numbers", volume("2", "[[1,2,3]]"), "trailing characters"},
          {"point with a text", volume("2", R"([[1,"2"]])"), "invalid type: string \"2\", expected f64"},
          {"unit outside codes reads", R"({"name":"","kind":0,"lower":[0,7,0],"upper":[0,1,1],"boundary":[]})",
           R"({"name":"","kind":0,"icao_class":null,"lower":{"value":0,"unit":7,"datum":0},"upper":{"value":0,"unit":1,"datum":1},"boundary":[]})"},
          {"unit 256", R"({"name":"","kind":0,"lower":[0,256,0],"upper":[0,1,1],"boundary":[]})",
           "invalid value: integer `256`, expected u8"},
          {"unit -1", R"({"name":"","kind":0,"lower":[0,-1,0],"upper":[0,1,1],"boundary":[]})",
           "invalid value: integer `-1`, expected u8"},
          {"limit short", R"({"name":"","kind":0,"lower":[0,1],"upper":[0,1,1],"boundary":[]})",
           "invalid length 2, expected struct Limit with 3 elements"},
          {"no boundary", R"({"name":"","kind":0,)" + limits + "}", "missing field `boundary`"},
          {"first missing in table order", R"({"boundary":[]})", "missing field `name`"},
          {"positional must hold the class slot", R"(["TMA",7,[0,1,0],[0,1,0]])",
           "invalid type: sequence, expected u8"},
          {"positional without boundary", R"(["TMA",7,null,[0,1,0],[0,1,0]])",
           "invalid length 5, expected struct Volume with 6 elements"},
          {"not a record", "7", "invalid type: integer `7`, expected struct Volume"},
      },
      world::read_volume, world::write_volume);

  // A list is read as a whole or not at all: the good first volume is lost with the bad second
  // one. The second lacks several fields, and the error names kind, the first of those missing.
  const std::string good = volume("null", "[]");
  run_rows<std::vector<world::Volume>>(
      {
          {"two volumes", "[" + good + "," + good + "]", "[" + good + "," + good + "]"},
          {"one bad volume spoils the entry", "[" + good + R"(,{"name":"x"}])", "missing field `kind`"},
      },
      world::read_volumes, world::write_volumes);
}

TEST(WorldRecords, MetarAndTaf) {
  // An unknown key is skipped even when it holds nested values, but a known key that appears twice
  // is an error.
  run_rows<world::StoredMetar>(
      {
          {"positional", R"(["SAEZ","SAEZ 151200Z 27010KT"])", R"({"station":"SAEZ","raw":"SAEZ 151200Z 27010KT"})"},
          {"positional short", R"(["SAEZ"])", "invalid length 1, expected struct StoredMetar with 2 elements"},
          {"station twice", R"({"station":"A","raw":"r","station":"A"})", "duplicate field `station`"},
          {"extra key", R"({"station":"A","raw":"r","extra":{"a":[]}})", R"({"station":"A","raw":"r"})"},
      },
      world::read_stored_metar, world::write_stored_metar);
  // The three times may be left out of an object and are then written as null. An array must still
  // give all five elements, with null for an unknown time. The large issue time is the highest u64
  // value and must come back digit for digit, which a detour through a double would not manage.
  run_rows<world::Taf>(
      {
          {"no times", R"({"station":"SAEZ","raw":"TAF"})",
           R"({"station":"SAEZ","raw":"TAF","issued_unix_s":null,"valid_from_unix_s":null,"valid_to_unix_s":null})"},
          {"times", R"({"station":"S","raw":"T","issued_unix_s":18446744073709551615,"valid_from_unix_s":1,"valid_to_unix_s":2})",
           R"({"station":"S","raw":"T","issued_unix_s":18446744073709551615,"valid_from_unix_s":1,"valid_to_unix_s":2})"},
          {"no station", R"({"raw":"T"})", "missing field `station`"},
          {"positional needs the times", R"(["S","T"])", "invalid length 2, expected struct Taf with 5 elements"},
          {"positional with null times", R"(["S","T",null,null,null])",
           R"({"station":"S","raw":"T","issued_unix_s":null,"valid_from_unix_s":null,"valid_to_unix_s":null})"},
      },
      world::read_taf, world::write_taf);
}

// Checks the writer against a second JSON parser as well as against the project's own reader, so
// an error shared by writer and reader cannot hide.
TEST(WorldRecords, WrittenFormReadsBackAndParsesElsewhere) {
  world::Volume v;
  v.name = "CTR \"Ezeiza\"";
  v.kind = 4;
  v.icao_class = 3;
  v.lower = {0, 1, 0};
  v.upper = {3000, 1, 1};
  // The ring ends on its first point, and the repeated point must be kept. The quotes in the name
  // above test the escaping in the same way.
  v.boundary = {{-34.81, -58.53}, {-34.9, -58.6}, {-34.81, -58.53}};
  json::Writer w;
  world::write_volume(w, v);
  // An ordered document is needed for the key check below, as the default nlohmann type sorts its
  // keys.
  const auto doc = nlohmann::ordered_json::parse(w.text());
  EXPECT_EQ(doc["name"], v.name);
  EXPECT_EQ(doc["boundary"][1][0], -34.9);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "kind", "icao_class", "lower", "upper", "boundary"}));
  // The reader works on the text held by the writer, so w has to stay alive and unchanged while it
  // reads.
  json::Reader r(w.text());
  auto back = world::read_volume(r);
  ASSERT_TRUE(back) << back.error().text();
  // Compares the doubles exactly, so the writer must give enough digits for -34.81 and the others
  // to come back as the same values.
  EXPECT_EQ(*back, v);
}

}  // namespace
