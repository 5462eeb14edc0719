// The aerodrome knowledge card and its blocks (NOTAMs, reference data,
// directory entry, pilot's card, world data) and the nearby-knowledge answer:
// defaults, strict and lenient fields, failures and the cache form.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/knowledge.hpp"
#include "records_test_support.hpp"

namespace efb = avrel::efb;
namespace json = avrel::common::json;

namespace {

// Success and failure share one expected string, so a row that should read but fails shows the
// error text against the JSON it wanted. The label is a view and does not own its text, so it
// needs something that outlives the row, such as a literal.
struct Row {
  std::string_view what;
  std::string input;
  std::string expected;  // the record written back, or the failure without its place
};

// Each row goes through reading and writing, and the result is compared as text. Key order,
// spacing and number form therefore all count: 120 and 120.0 are different outcomes here.
template <class R>
void run_rows(const std::vector<Row>& rows, efb_test::TextReader<R> read, efb_test::RecordWriter<R> write) {
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.input);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows
    // every row that a change affects. The position is stripped from error text, which keeps rows
    // independent of where in the input the reader stopped.
    EXPECT_EQ(efb_test::without_place(efb_test::text_outcome(read, write, row.input)), row.expected);
  }
}

// These constants are the exact text written for a block whose input gave nothing. Absent texts
// come out as "", absent optionals as null and absent lists as [], and no key is left out.
// Changing a default or the key order means changing these strings too.
const std::string empty_notams = R"({"source":"","status":"","fetchedAt":null,"total":0,"items":[]})";
const std::string empty_madhel = R"({"source":"","status":"","fetchedAt":null,"record":null})";
const std::string empty_reference =
    R"({"source":"","name":null,"municipality":null,"use":null,"controlled":null,"classificationSource":null,"classificationAsOf":null,"codePair":null,"elevationFt":null,"runways":[],"frequencies":[]})";

// The ident is put between quotes without escaping, so it must be plain text. The known and world
// arguments are pasted in as raw JSON, so callers pass false or a whole object. Note that madhel
// and notams are written as empty blocks, while card and reference are null.
std::string card_of(std::string_view ident, std::string_view known = "null", std::string_view world = "null") {
  return R"({"ident":")" + std::string(ident) +
         R"(","icao":null,"localCode":null,"name":null,"generatedAt":null,"card":null,"reference":null,"madhel":)" +
         empty_madhel + R"(,"notams":)" + empty_notams + R"(,"known":)" + std::string(known) + R"(,"world":)" +
         std::string(world) + "}";
}

// Three kinds of field are told apart here. Plain ones like ident refuse null, optional ones like
// icao take null but refuse a wrong type, and lenient ones like known turn a wrong type into null.
// Leniency covers types only: the malformed literal tru still fails the whole read.
TEST(KnowledgeCard, ReadsDefaultsLenientFieldsAndFailures) {
  // This is the card with nothing set. Rows expecting it show that their input was accepted and
  // left no trace, whether it was null, of the wrong type for a lenient field, or under an unknown
  // key.
  const std::string bare = card_of("");
  // A record may also come as an array, filled by position, with missing tail values taking
  // defaults. The card has 11 fields, so the 12-value array fails on its last 1. That row has {}
  // in places eight and nine because madhel and notams refuse null.
  run_rows<efb::AerodromeKnowledge>(
      {
          {"empty object", "{}", bare},
          {"only ident", R"({"ident":"SAEZ"})", card_of("SAEZ")},
          {"known false", R"({"known":false})", card_of("", "false")},
          {"known as text", R"({"known":"false"})", bare},
          {"known as zero", R"({"known":0})", bare},
          {"known as object", R"({"known":{"a":[1,2]}})", bare},
          {"known null", R"({"known":null})", bare},
          {"known malformed", R"({"known":tru})", "expected ident"},
          {"icao null", R"({"icao":null})", bare},
          {"icao number", R"({"icao":7})", "invalid type: integer `7`, expected a string"},
          {"ident null", R"({"ident":null})", "invalid type: unit value, expected a string"},
          {"card null", R"({"card":null})", bare},
          {"card record null", R"({"card":{"record":null}})", "invalid type: unit value, expected struct Aerodrome"},
          {"madhel null", R"({"madhel":null})", "invalid type: unit value, expected struct MadhelBlock"},
          {"notams null", R"({"notams":null})", "invalid type: unit value, expected struct NotamBlock"},
          {"world lenient texts", R"({"world":{"name":12,"country":true}})",
           card_of("", "null", R"({"source":"","icao":"","name":"12","country":null})")},
          {"icao twice", R"({"icao":null,"icao":"SAEZ"})", "duplicate field `icao`"},
          {"capital key skipped, nested values skipped whole",
           R"({"ICAO":"X","extra":{"a":[{"b":null}]},"more":[1,[2]]})", bare},
          {"array form", R"(["SAEZ","SAEZ"])",
           R"({"ident":"SAEZ","icao":"SAEZ","localCode":null,"name":null,"generatedAt":null,"card":null,"reference":null,"madhel":)" +
               empty_madhel + R"(,"notams":)" + empty_notams + R"(,"known":null,"world":null})"},
          {"array too long", R"(["a",null,null,null,null,null,null,{},{},null,null,1])",
           "trailing characters"},
          {"not a record", "null", "invalid type: unit value, expected struct AerodromeKnowledge"},
          {"unterminated", R"({"ident":"SA)", "EOF while parsing a string"},
      },
      efb::read_aerodrome_knowledge, efb::write_aerodrome_knowledge);
}

// An empty object and a null differ for the card: {} gives a present block filled with defaults,
// while null leaves it absent. The block's record follows a stricter rule, where a missing key
// gives a default record but an explicit null is an error.
TEST(KnowledgeCard, CardBlockAndWorldBlock) {
  json::Reader r(R"({"card":{}})");
  auto k = efb::read_aerodrome_knowledge(r);
  // The streamed part of a gtest assertion is evaluated only when the assertion fails, so error()
  // is not called on a successful read. ASSERT also ends the test here, before the lines below
  // dereference a result that holds no card.
  ASSERT_TRUE(k) << k.error().text();
  ASSERT_TRUE(k->card);
  EXPECT_EQ(k->card->source, "");
  EXPECT_FALSE(k->card->updated_at);
  EXPECT_EQ(k->card->record, efb::Aerodrome{});

  // The pilot's record keeps its own rules (aliases) inside a card.
  json::Reader r2(R"({"source":"efb","updatedAt":"2026-01-01","record":{"icao":"SAEZ","name":"Ezeiza"}})");
  auto c = efb::read_card_block(r2);
  ASSERT_TRUE(c) << c.error().text();
  // The input spelled this key icao, yet the value lands in code. If the alias were lost, icao
  // would be skipped like any unknown key and code would not get its value.
  EXPECT_EQ(c->record.code, "SAEZ");
  EXPECT_EQ(c->record.name, "Ezeiza");
  const std::string card_text = efb_test::written(efb::write_card_block, *c);
  // The extra parentheses are required. The preprocessor does not treat braces as grouping, so the
  // commas in the list would otherwise split it into several macro arguments. Comparing vectors
  // also checks the order of the keys, not just their presence.
  EXPECT_EQ((efb_test::keys_of(card_text)), (std::vector<std::string>{"source", "updatedAt", "record"}));

  // Within one block the name turns the number 12 into the text "12" and a boolean country becomes
  // null, while icao stays strict and refuses null.
  run_rows<efb::WorldBlock>(
      {
          {"empty", "{}", R"({"source":"","icao":"","name":null,"country":null})"},
          {"number name, bool country", R"({"name":12,"country":true})",
           R"({"source":"","icao":"","name":"12","country":null})"},
          {"icao null", R"({"icao":null})", "invalid type: unit value, expected a string"},
          {"not a record", "3", "invalid type: integer `3`, expected struct WorldBlock"},
      },
      efb::read_world_block, efb::write_world_block);
}

// The input leaves out many optional keys and the written form fills them in, so the two texts
// cannot be compared directly. The test compares the records instead: read, write, read again, and
// expect equal values.
TEST(KnowledgeCard, FullCardRoundTripsThroughTheCacheForm) {
  // Values likely to be damaged on the way are included on purpose: escaped quotes in the name,
  // non-ASCII letters in the norms, the largest 32-bit total, and a second runway with only a
  // designator.
  const std::string text =
      R"({"ident":"SAEZ","icao":"SAEZ","localCode":"EZE","name":"Ezeiza \"Ministro Pistarini\"","generatedAt":"2026-03-01T10:00:00Z",)"
      R"("card":{"source":"efb","updatedAt":null,"record":{"id":"a1","code":"SAEZ","name":"Ezeiza"}},)"
      R"("reference":{"source":"ourairports","name":"Ezeiza","use":"public","controlled":true,"elevationFt":67,)"
      R"("runways":[{"designator":"11/29","lengthFt":10827,"widthFt":197,"surface":"ASP"},{"designator":"17/35"}],)"
      R"("frequencies":[{"type":"TWR","description":"Tower","mhz":"118.6"}]},)"
      R"("madhel":{"source":"anac","status":"record","fetchedAt":"2026-02-27","record":{"name":"EZEIZA","control":"CONTROLLED",)"
      R"("condition":"PUBLIC","runways":["11/29 3300x60"],"ats":["TWR 118.6"],"particularNorms":{"content":"ñandú"}}},)"
      R"("notams":{"source":"faa","status":"notams","fetchedAt":null,"total":4294967295,"items":[{"id":"A1","text":"RWY CLSD","toIso":"2026-04-01","permanent":true}]},)"
      R"("known":true,"world":{"source":"w","icao":"SAEZ","name":"Ezeiza","country":"AR"}})";
  json::Reader r(text);
  auto first = efb::read_aerodrome_knowledge(r);
  ASSERT_TRUE(first) << first.error().text();
  const std::string cached = efb_test::written(efb::write_aerodrome_knowledge, *first);
  EXPECT_EQ((efb_test::keys_of(cached)),
            (std::vector<std::string>{"ident", "icao", "localCode", "name", "generatedAt", "card", "reference", "madhel",
                                      "notams", "known", "world"}));
  json::Reader back(cached);
  auto second = efb::read_aerodrome_knowledge(back);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*second, *first);
  // Equality of the two records cannot reveal a value lost on the first read, since both would
  // lack it. These checks compare with the literal input values and close that gap.
  EXPECT_EQ(second->reference->runways.size(), 2U);
  EXPECT_EQ(second->reference->runways[1].designator, "17/35");
  EXPECT_EQ(second->notams.total, 4294967295U);
  EXPECT_EQ(second->madhel.record->particular_norms.content, "ñandú");
  // An independent reader sees the same card.
  const auto doc = nlohmann::json::parse(cached);
  EXPECT_EQ(doc["name"], "Ezeiza \"Ministro Pistarini\"");
  // The input gave 67 as an integer. nlohmann compares numbers by value across integer and
  // floating types, so this holds whichever form the writer chose.
  EXPECT_EQ(doc["reference"]["elevationFt"], 67.0);
  EXPECT_TRUE(doc["reference"]["runways"][1]["lengthFt"].is_null());
}

// The total is an independent field and is not counted from the items: one notam with no total
// given still writes 0. Its range is 0 to 4294967295, so 4294967296 and -1 fail as values, while
// 2.0 fails as a type although it is whole.
TEST(NotamBlock, TotalItemsAndNotams) {
  const std::string one_default_notam =
      R"({"source":"","status":"","fetchedAt":null,"total":0,"items":[{"id":"","text":"","fromIso":null,"toIso":null,"permanent":false}]})";
  // A notam has five positions: id, text, fromIso, toIso and permanent. A sixth value fails the
  // block, as does one bad element after a good one. The status is kept as given, with no check
  // against a list of known words.
  run_rows<efb::NotamBlock>(
      {
          {"empty", "{}", empty_notams},
          {"largest total", R"({"total":4294967295})",
           R"({"source":"","status":"","fetchedAt":null,"total":4294967295,"items":[]})"},
          {"total too large", R"({"total":4294967296})", "invalid value: integer `4294967296`, expected u32"},
          {"total negative", R"({"total":-1})", "invalid value: integer `-1`, expected u32"},
          {"total float", R"({"total":2.0})", "invalid type: floating point `2.0`, expected u32"},
          {"total text", R"({"total":"3"})", "invalid type: string \"3\", expected u32"},
          {"total null", R"({"total":null})", "invalid type: unit value, expected u32"},
          {"total twice", R"({"total":1,"total":1})", "duplicate field `total`"},
          {"items null", R"({"items":null})", "invalid type: unit value, expected a sequence"},
          {"items empty", R"({"items":[]})", empty_notams},
          {"one empty notam", R"({"items":[{}]})", one_default_notam},
          {"notam then number", R"({"items":[{},5]})", "invalid type: integer `5`, expected struct Notam"},
          {"positional notam", R"({"items":[["A1","text",null,null,true]]})",
           R"({"source":"","status":"","fetchedAt":null,"total":0,"items":[{"id":"A1","text":"text","fromIso":null,"toIso":null,"permanent":true}]})"},
          {"positional notam too long", R"({"items":[["A1","text",null,null,true,1]]})", "trailing characters"},
          {"permanent null", R"({"items":[{"permanent":null}]})", "invalid type: unit value, expected a boolean"},
          {"permanent number", R"({"items":[{"permanent":1}]})", "invalid type: integer `1`, expected a boolean"},
          {"toIso null", R"({"items":[{"toIso":null}]})", one_default_notam},
          {"other status kept", R"({"status":"closed"})",
           R"({"source":"","status":"closed","fetchedAt":null,"total":0,"items":[]})"},
          {"not a record", R"("notams")", "invalid type: string \"notams\", expected struct NotamBlock"},
      },
      efb::read_notam_block, efb::write_notam_block);
}

TEST(ReferenceBlock, LenientAndStrictFields) {
  // Builds an expected text by swapping one value in the empty block. For example,
  // with("controlled", "false") changes only that null to false. The key must be one the block
  // has, because the result of find is used without a check.
  auto with = [](std::string_view key, std::string_view value) {
    std::string s = empty_reference;
    const std::string needle = "\"" + std::string(key) + "\":";
    const auto at = s.find(needle) + needle.size();
    // The old value ends at the next comma or brace. This works because the values in
    // empty_reference are "", null or [], none of which contains either character.
    const auto end = s.find_first_of(",}", at);
    s.replace(at, end - at, value);
    return s;
  };
  // The name and controlled fields are lenient, while source, elevationFt and the nested
  // designator and mhz are strict. An integer elevation is accepted and written as 120.0. A
  // repeated key is refused even when both values agree, so neither the first nor the last
  // silently wins.
  run_rows<efb::ReferenceBlock>(
      {
          {"empty", "{}", empty_reference},
          {"controlled text", R"({"controlled":"yes"})", empty_reference},
          {"controlled object with arrays", R"({"controlled":{"a":[[1],[2]]}})", empty_reference},
          {"controlled false", R"({"controlled":false})", with("controlled", "false")},
          {"name number", R"({"name":12})", with("name", "\"12\"")},
          {"name true", R"({"name":true})", empty_reference},
          {"elevation integer", R"({"elevationFt":120})", with("elevationFt", "120.0")},
          {"elevation text", R"({"elevationFt":"120"})", "invalid type: string \"120\", expected f64"},
          {"runways null", R"({"runways":null})", "invalid type: unit value, expected a sequence"},
          {"source null", R"({"source":null})", "invalid type: unit value, expected a string"},
          {"runway with designator only", R"({"runways":[{"designator":"09","lengthFt":null}]})",
           with("runways", R"([{"designator":"09","lengthFt":null,"widthFt":null,"surface":null}])")},
          {"runway designator null", R"({"runways":[{"designator":null}]})", "invalid type: unit value, expected a string"},
          {"frequency mhz number", R"({"frequencies":[{"mhz":118.1}]})",
           "invalid type: floating point `118.1`, expected a string"},
          {"frequency without description", R"({"frequencies":[{"type":"TWR","mhz":"118.1"}]})",
           with("frequencies", R"([{"type":"TWR","description":"","mhz":"118.1"}])")},
          {"same key twice with equal values", R"({"source":"a","source":"a"})", "duplicate field `source`"},
          {"array form", R"(["src","Name"])",
           R"({"source":"src","name":"Name","municipality":null,"use":null,"controlled":null,"classificationSource":null,"classificationAsOf":null,"codePair":null,"elevationFt":null,"runways":[],"frequencies":[]})"},
          {"array too long", R"(["",null,null,null,null,null,null,null,null,[],[],1])", "trailing characters"},
          {"not a record", "true", "invalid type: boolean `true`, expected struct ReferenceBlock"},
      },
      efb::read_reference_block, efb::write_reference_block);
}

TEST(MadhelBlock, RecordListsNormsAndLenientTexts) {
  const std::string name_only_record =
      R"({"name":"X","control":null,"condition":null,"status":null,"runways":[],"taxiways":[],"ats":[],"radioAids":[],"fuel":null,"serviceSchedule":null,"particularNorms":{"content":null},"updatedAt":null})";
  auto in_block = [](const std::string& record) {
    return R"({"source":"","status":"","fetchedAt":null,"record":)" + record + "}";
  };
  // The 16 is the length of "condition":null with its quotes: 11 for the quoted key, 1 for the
  // colon and 4 for null. Renaming the key in the search text means changing this number as well.
  auto condition = [&](std::string_view v) {
    std::string rec = name_only_record;
    rec.replace(rec.find(R"("condition":null)"), 16, R"("condition":)" + std::string(v));
    return in_block(rec);
  };
  // Both control and condition default to null, but only condition is lenient: 3 becomes "3" there
  // and is an error in control. Keys match by exact case, so Runways is skipped as unknown. The
  // record has 12 fields, which makes the 13th positional value the failing one.
  run_rows<efb::MadhelBlock>(
      {
          {"empty", "{}", empty_madhel},
          {"record null", R"({"record":null})", empty_madhel},
          {"norms null", R"({"record":{"particularNorms":null}})", "invalid type: unit value, expected struct MadhelNorms"},
          {"record with name only", R"({"record":{"name":"X"}})", in_block(name_only_record)},
          {"condition number", R"({"record":{"name":"X","condition":3}})", condition("\"3\"")},
          {"condition true", R"({"record":{"name":"X","condition":true}})", condition("null")},
          {"condition empty array", R"({"record":{"name":"X","condition":[]}})", condition("null")},
          {"condition empty object", R"({"record":{"name":"X","condition":{}}})", condition("null")},
          {"control number", R"({"record":{"control":3}})", "invalid type: integer `3`, expected a string"},
          {"runways null", R"({"record":{"runways":null}})", "invalid type: unit value, expected a sequence"},
          {"runway element null", R"({"record":{"runways":["a",null]}})", "invalid type: unit value, expected a string"},
          {"case differs: skipped", R"({"record":{"name":"X","Runways":["a"]}})", in_block(name_only_record)},
          {"same key twice", R"({"status":"none","status":"none"})", "duplicate field `status`"},
          {"record positional", R"({"record":["X"]})", in_block(name_only_record)},
          {"record positional too long", R"({"record":["X",null,null,null,[],[],[],[],null,null,{},null,1]})",
           "trailing characters"},
          {"record a number", R"({"record":1})", "invalid type: integer `1`, expected struct MadhelRecord"},
          {"source number", R"({"source":1})", "invalid type: integer `1`, expected a string"},
      },
      efb::read_madhel_block, efb::write_madhel_block);
}

// One bad element anywhere fails the entire answer: a null record inside a card inside the list
// gives an error, not a shorter list. Callers never get a partial result from such input.
TEST(NearbyKnowledge, ReadsAnswersAndFailsWhole) {
  struct Probe {
    std::string_view what;
    std::string input;
    std::string failure;  // empty: reads
  };
  // The last probe fails on its leftover bracket, not on its type, since an array is an accepted
  // form of a record.
  const std::vector<Probe> probes = {
      {"empty", "{}", ""},
      {"aerodromes null", R"({"aerodromes":null})", "invalid type: unit value, expected a sequence"},
      {"ident null", R"({"aerodromes":[{"ident":null}]})", "invalid type: unit value, expected a string"},
      {"icao number", R"({"aerodromes":[{"icao":7}]})", "invalid type: integer `7`, expected a string"},
      {"area mhz number", R"({"areaFrequencies":[{"mhz":118}]})", "invalid type: integer `118`, expected a string"},
      {"area distance text", R"({"areaFrequencies":[{"distanceNm":"3"}]})", "invalid type: string \"3\", expected f64"},
      {"bad card", R"({"aerodromes":[{"card":{"record":null}}]})", "invalid type: unit value, expected struct Aerodrome"},
      {"aerodrome too long", R"({"aerodromes":[["A",null,null,null,null,null,null,1]]})", "trailing characters"},
      {"same key twice", R"({"radiusNm":1,"radiusNm":2})", "duplicate field `radiusNm`"},
      {"not a record", "[]]", "trailing characters"},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(std::string(p.what) + ": " + p.input);
    auto got = efb_test::from_text<efb::NearbyKnowledge>(efb::read_nearby_knowledge, p.input);
    if (p.failure.empty()) {
      EXPECT_TRUE(got) << got.error().text();
    } else {
      // ASSERT is needed because the next line asks for the error, which a successful read does
      // not have. A failure here ends the whole test, so later probes do not run.
      ASSERT_FALSE(got);
      EXPECT_EQ(efb_test::without_place(got.error().text()), p.failure);
    }
  }

  // One list mixes the object form, the positional form and unknown keys, which shows that the
  // form is chosen for each element.
  auto got = efb_test::from_text<efb::NearbyKnowledge>(
      efb::read_nearby_knowledge,
      R"({"radiusNm":25,"extra":{"x":[1]},"aerodromes":[{"ident":"SAEZ","x":1},["SADF"],{"ident":"SABE","card":null,"reference":{}}],)"
      R"("areaFrequencies":[{"slot":"app","mhz":"119.9","card":"c","distanceNm":3}]})");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->radius_nm, 25.0);
  ASSERT_EQ(got->aerodromes.size(), 3U);
  efb::NearbyAerodrome only_ident;
  only_ident.ident = "SAEZ";
  // Comparing the whole record, not just its ident, proves that the unknown key x changed nothing
  // and that the other fields kept their defaults.
  EXPECT_EQ(got->aerodromes[0], only_ident);
  EXPECT_EQ(got->aerodromes[1].ident, "SADF");
  EXPECT_FALSE(got->aerodromes[2].card);
  EXPECT_EQ(got->aerodromes[2].reference, efb::ReferenceBlock{});
  ASSERT_EQ(got->area_frequencies.size(), 1U);
  EXPECT_EQ(got->area_frequencies[0].distance_nm, 3.0);

  json::Reader none("null");
  // The result has two layers. The outer one says that reading worked, and the inner one is empty
  // because the text was null. Testing only the outer layer would mistake null for an answer.
  auto opt = efb::read_opt_nearby_knowledge(none);
  ASSERT_TRUE(opt);
  EXPECT_FALSE(*opt);
}

}  // namespace
