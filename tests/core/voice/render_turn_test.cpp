// Rendering a controller's decision: the variant draw, callsign forms,
// elision, greeting, Argentine numbers, follow-on clauses, the plain forms,
// the station introduction and the already-advised form.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>
#include <avrel/core/voice/introduction.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/phraseology/catalog.hpp>

namespace avrel::core {
namespace {

namespace fs = std::filesystem;
namespace logging = common::logging;
using atc::TextMap;

// One phrase file before it is written. The first three fields also give its place in the folder
// and its header lines, so a file cannot disagree with its own path.
struct RenderPhrase {
  std::string id;
  std::string language;
  std::string region;
  std::string body;  // everything after the header lines
};

// A small catalog written once for the whole suite.
const std::vector<RenderPhrase>& render_phrases() {
  // Tests lean on what is absent as well: all phrases are in region "_base", and only "heading"
  // exists in Spanish. "broken" names a slot no decision fills, and the word "unused" would show
  // up in the text if the main template of "radio-check" were spoken in place of its variants.
  static const std::vector<RenderPhrase> phrases = {
      {"taxi-clearance", "en", "_base",
       "template = \"{callsign}, taxi to holding point runway {runway}{~ if qnh }, {qnh}{~ endif }.\"\n"
       "[readback]\nmandatory = [\"runway\"]\nexpected = []\noptional = [\"qnh\"]\n"},
      // Two equally weighted wordings: a draw below 0.5 picks the first.
      {"radio-check", "en", "_base",
       "template = \"{callsign}, unused.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, read you five.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, loud and clear.\"\n"},
      {"contact", "en", "_base",
       "template = \"{callsign}{~ if greeting }, {greeting}{~ endif }, go ahead.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, busy frequency, go ahead.\"\nwhen = [\"busy\"]\n"},
      {"cleared-to-land", "en", "_base", "template = \"{callsign}, runway {runway}, cleared to land.\"\n"},
      {"wind-info", "en", "_base", "template = \"{callsign}, wind {wind}.\"\n"},
      {"broken", "en", "_base", "template = \"{callsign}, {missing}.\"\n"},
      {"heading", "es", "_base", "template = \"{callsign}, rumbo {heading}.\"\n"},
      {"heading", "en", "_base", "template = \"{callsign}, heading {heading}.\"\n"},
      {"readback-short", "en", "_base", "template = \"{callsign}, roger.\"\n"},
      {"station-introduction", "en", "_base",
       "template = \"{callsign}, {station}{~ if greeting }, {greeting}{~ endif }.\"\n"},
      {"already-advised", "en", "_base", "template = \"{callsign}, already advised, {previous}\"\n"},
  };
  return phrases;
}

// The catalog is built once and only read by the tests; draws, records, exchanges and the unheard
// answer are fresh for each one, so a count or a record cannot leak from one test into the next.
class RenderTurnTest : public ::testing::Test {
 protected:
  // Writes each phrase as region/language/id.toml and loads the folder through the real loader, so
  // a phrase that does not parse fails here with its description and not later as a missing
  // template.
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time from writing into one another's
    // catalog.
    folder_ = new fs::path(fs::temp_directory_path() / ("render-turn-" + std::to_string(::getpid())));
    for (const RenderPhrase& p : render_phrases()) {
      const fs::path dir = *folder_ / p.region / p.language;
      fs::create_directories(dir);
      std::ofstream(dir / (p.id + ".toml")) << "id = \"" << p.id << "\"\nstandard = \"ICAO\"\nlanguage = \""
                                            << p.language << "\"\nregion = \"" << p.region << "\"\nsource = \"test\"\n"
                                            << p.body;
    }
    catalog_ = new phraseology::Catalog();
    const auto loaded = catalog_->load_dir(*folder_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().describe();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the suite or skip the deletes below.
    fs::remove_all(*folder_, ignored);
    delete catalog_;
    delete folder_;
  }

  // The services point into the fixture, and their functions look at it when called: a test may
  // fill exchanges or replace a pointer after this and the next rendering sees it.
  void SetUp() override {
    services.catalog = catalog_;
    services.draws = &draws;
    services.unheard = &unheard;
    // Records are kept as "stage: message", the form the failure test compares.
    services.write_error = [this](std::string_view stage, std::string_view message) {
      records.push_back(std::string(stage) + ": " + std::string(message));
    };
    services.recent_exchanges = [this] { return exchanges; };
  }

  // Builds the least a rendering needs. Readback and follow-on stay empty unless a test sets them,
  // and the station matters to the introduction.
  static atc::ControllerResponse decision(std::string id, TextMap slots, std::string station = "San Fernando Ground") {
    atc::ControllerResponse d;
    d.template_id = std::move(id);
    d.station = std::move(station);
    d.slots = std::move(slots);
    return d;
  }

  static inline fs::path* folder_ = nullptr;
  static inline phraseology::Catalog* catalog_ = nullptr;
  // With seed 0 the first draw is exactly 0, so a single rendering picks the first of the wordings
  // that are open to it.
  VariantDraws draws{0};
  UnheardAnswer unheard;
  RenderServices services;
  std::vector<std::string> records;
  std::vector<Exchange> exchanges;
};

// SplitMix64 from state 0 publishes 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4,
// 0x06C45D188009454F: with the golden step as the seed, draw 0 is the mix of
// the seed itself, i.e. the first published output.
TEST(RenderVariantDraw, FollowsTheSplitMixSequenceFromTheSeedItself) {
  constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
  // The mix of zero is zero, so seed 0 has its first draw at the very bottom of the range.
  EXPECT_EQ(variant_draw(0, 0), 0.0F);
  // A draw is the top 24 bits of the 64-bit output divided by 2 to the 24th, here about 0.883. A
  // float holds 24 significant bits, so the quotient is exact and its largest value stays below 1;
  // rounding more bits into a float could reach 1 and fall outside the weights.
  EXPECT_EQ(variant_draw(golden, 0), static_cast<float>(0xE220A8) / 16777216.0F);
  EXPECT_EQ(variant_draw(golden, 1), static_cast<float>(0x6E789E) / 16777216.0F);
  // Draw n mixes the seed plus n golden steps. Seed 0 with n = 3 and the golden seed with n = 2
  // therefore meet at three steps, the third published output.
  EXPECT_EQ(variant_draw(0, 3), static_cast<float>(0x06C45D) / 16777216.0F);
  VariantDraws draws(golden);
  EXPECT_EQ(draws.next(), variant_draw(golden, 0));
  EXPECT_EQ(draws.next(), variant_draw(golden, 1));
  // Each call to next takes one draw, and the counter is also the index of the draw that follows.
  EXPECT_EQ(draws.taken(), 2U);
  // Never 1, even for the largest mix.
  for (std::uint64_t i = 0; i < 1000; ++i) EXPECT_LT(variant_draw(~0ULL, i), 1.0F);
}

// The two weights are equal, so the border lies at 0.5. Each run starts a new sequence from the
// same seed and has to give the same three texts.
TEST_F(RenderTurnTest, SameSeedGivesTheSameWordingsInTheSameOrder) {
  // Draws 0.883, 0.431, 0.026: second wording, then the first twice.
  const std::vector<std::string> wanted = {"LV-ABC, loud and clear.", "LV-ABC, read you five.",
                                           "LV-ABC, read you five."};
  for (int run = 0; run < 2; ++run) {
    VariantDraws seeded(0x9E3779B97F4A7C15ULL);
    services.draws = &seeded;
    std::vector<std::string> said;
    for (int i = 0; i < 3; ++i) {
      auto d = decision("radio-check", {{"callsign", "LV-ABC"}});
      // The second and third text are equal, yet neither turns into the already-advised form,
      // because the list of recent exchanges stays empty here.
      said.push_back(pipeline::render_turn_text(services, d, Ambience{}).value());
    }
    EXPECT_EQ(said, wanted) << "run " << run;
  }
}

// Each row changes one thing against its neighbours: what the station already gave, the items
// expected back, the callsign forms, the greeting or the traffic. The expected text then shows the
// effect of that one input.
TEST_F(RenderTurnTest, MainTextPreparesTheSlots) {
  struct Case {
    const char* name;
    TextMap slots;
    TextMap readback;
    Ambience ambience;
    std::optional<atc::common::CallsignForms> forms;
    std::string template_id;
    std::string want;
  };
  // Named values rather than {} in the table: g++ 12 at -O2 warns falsely
  // about maps value-initialised inside an initializer list.
  const Ambience plain;
  const TextMap none;
  Ambience qnh_given;
  // The QNH is left out only when three things meet: the phrase lists it as optional, the decision
  // expects it back, and the value remembered here is the same. With QNH 1009 in the decision the
  // values differ and it is spoken; with an empty readback it is spoken too.
  qnh_given.station_memory = {{"qnh", "QNH 1013"}};
  Ambience greeting_afternoon;
  greeting_afternoon.greet = true;
  greeting_afternoon.part_of_day = 2;
  Ambience greet_unknown_part = greeting_afternoon;
  // A part of day with no greeting of its own leaves the greeting out, and the template then drops
  // its comma as well.
  greet_unknown_part.part_of_day = 9;
  Ambience busy;
  // Makes the variant marked "busy" eligible. In the rows without it no variant of "contact" fits,
  // and the main template is spoken.
  busy.traffic_bucket = 2;
  const TextMap taxi = {{"callsign", "LV-ABC"}, {"runway", "31"}, {"qnh", "QNH 1013"}};
  const std::vector<Case> cases = {
      {"optional item already stated with the same value is left out", taxi, {{"qnh", "QNH 1013"}}, qnh_given,
       std::nullopt, "taxi-clearance", "LV-ABC, taxi to holding point runway 31."},
      {"a different stated value keeps it", {{"callsign", "LV-ABC"}, {"runway", "31"}, {"qnh", "QNH 1009"}},
       {{"qnh", "QNH 1009"}}, qnh_given, std::nullopt, "taxi-clearance",
       "LV-ABC, taxi to holding point runway 31, QNH 1009."},
      {"stated but not an expected item keeps it", taxi, none, qnh_given, std::nullopt, "taxi-clearance",
       "LV-ABC, taxi to holding point runway 31, QNH 1013."},
      {"written callsign takes the spoken form", taxi, none, plain, atc::common::CallsignForms{"LV-ABC", "ABC"},
       "taxi-clearance", "ABC, taxi to holding point runway 31, QNH 1013."},
      {"another callsign text is kept", {{"callsign", "N123"}, {"runway", "31"}}, none, plain,
       atc::common::CallsignForms{"LV-ABC", "ABC"}, "taxi-clearance", "N123, taxi to holding point runway 31."},
      {"greeting when due", {{"callsign", "LV-ABC"}}, none, greeting_afternoon, std::nullopt, "contact",
       "LV-ABC, good afternoon, go ahead."},
      {"no greeting without a part of day", {{"callsign", "LV-ABC"}}, none, greet_unknown_part, std::nullopt,
       "contact", "LV-ABC, go ahead."},
      {"no greeting when not due", {{"callsign", "LV-ABC"}}, none, plain, std::nullopt, "contact", "LV-ABC, go ahead."},
      {"busy condition picks its wording", {{"callsign", "LV-ABC"}}, none, busy, std::nullopt, "contact",
       "LV-ABC, busy frequency, go ahead."},
  };
  for (const Case& c : cases) {
    // Set anew for each row and holding the row by reference, which is fine as it is called only
    // within the same turn of the loop. The spoken form replaces a callsign equal to the written
    // one; "N123" is not, and stays.
    services.callsign_forms = [&c](const Ambience&) { return c.forms; };
    auto d = decision(c.template_id, c.slots);
    d.readback = c.readback;
    const auto text = pipeline::render_main_text(services, d, c.ambience);
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.want) << c.name;
  }
  EXPECT_TRUE(records.empty());
}

// The Argentine hundreds in Spanish in region "ar", and "point" in a
// frequency in English in region "us".
TEST_F(RenderTurnTest, RegionalNumberWordingOnlyInItsLanguageAndRegion) {
  // Language and region must both fit. In Spanish with "ar", "dos cientos" becomes "doscientos",
  // while Spanish with "_base" or English with "ar" keeps the words. "decimal" becomes "point"
  // only in English with "us".
  struct Case {
    bool spanish;
    std::string region;
    std::string value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {true, "ar", "dos cientos setenta", "LV-ABC, rumbo doscientos setenta."},
      {true, "_base", "dos cientos setenta", "LV-ABC, rumbo dos cientos setenta."},
      {false, "ar", "dos cientos setenta", "LV-ABC, heading dos cientos setenta."},
      {false, "us", "one two one decimal six five", "LV-ABC, heading one two one point six five."},
      {false, "_base", "one two one decimal six five", "LV-ABC, heading one two one decimal six five."},
      {true, "us", "uno dos uno decimal seis cinco", "LV-ABC, rumbo uno dos uno decimal seis cinco."},
  };
  for (const Case& c : cases) {
    services.spanish = c.spanish;
    // The catalog has phrases for "_base" alone, so the "ar" and "us" rows also show that
    // rendering falls back to them and still applies the region's number wording.
    services.phraseology_region = [&c] { return std::optional<std::string>(c.region); };
    auto d = decision("heading", {{"callsign", "LV-ABC"}, {"heading", c.value}});
    EXPECT_EQ(pipeline::render_main_text(services, d, {}).value(), c.want) << c.region;
    // The plain form has to give the same words as the turn, or one number would be read in two
    // ways.
    EXPECT_EQ(pipeline::render_phrase(services, "heading", d.slots).value(), c.want) << c.region;
  }
  // Without a region from the responder, the region setting applies.
  services.spanish = true;
  // An empty optional means that the responder names no region, and only then does default_region
  // count.
  services.phraseology_region = [] { return std::optional<std::string>(); };
  services.default_region = "ar";
  EXPECT_EQ(pipeline::render_region(services), "ar");
}

// The two failures are reported differently. A template that does not exist is only returned as an
// error, with the language and region that were searched; one that exists but does not render also
// writes a record.
TEST_F(RenderTurnTest, MainTextFailures) {
  logging::Capture capture;
  auto missing = decision("nope", {{"callsign", "LV-ABC"}});
  EXPECT_EQ(pipeline::render_main_text(services, missing, {}).error(), "no template nope for en/_base");
  EXPECT_TRUE(records.empty()) << "a missing template writes no record";

  auto broken = decision("broken", {{"callsign", "LV-ABC"}});
  const auto failed = pipeline::render_turn_text(services, broken, {});
  ASSERT_FALSE(failed.has_value());
  ASSERT_EQ(records.size(), 1U);
  // The record carries the same text that the caller gets, behind the name of the stage.
  EXPECT_EQ(records[0], "render: " + failed.error());
  EXPECT_NE(failed.error().find("missing"), std::string::npos) << failed.error();
  // The plain form names the template and writes nothing.
  EXPECT_EQ(pipeline::render_phrase(services, "broken", broken.slots).error(), "broken: " + failed.error());
  // Still the one record from the turn above: the plain form returned its error without adding
  // another.
  EXPECT_EQ(records.size(), 1U);
  EXPECT_EQ(capture.events().size(), 0U);
}

// The clause follows a text that has already opened with the callsign, so a callsign at its start
// is cut along with the commas and spaces after it. "LV-ABC,  , wind calm" thus leaves "wind
// calm", which is joined as "Wind calm".
TEST(RenderJoinClause, CutsTheRepeatedCallsignAndCapitalises) {
  struct Case {
    std::string clause;
    std::optional<std::string_view> callsign;
    std::string want;
  };
  // The callsign is compared letter by letter, so "lv-abc" is not cut and only gets its capital.
  // When nothing is left after the cut, the main text stays as it was, without a trailing space.
  const std::vector<Case> cases = {
      {"LV-ABC, wind calm", "LV-ABC", "cleared to land Wind calm"},
      {"LV-ABC,  , wind calm", "LV-ABC", "cleared to land Wind calm"},
      {"LV-ABC, wind calm", std::nullopt, "cleared to land LV-ABC, wind calm"},
      {"wind calm", "LV-ABC", "cleared to land Wind calm"},
      {"lv-abc, wind calm", "LV-ABC", "cleared to land Lv-abc, wind calm"},
      {"LV-ABC, ", "LV-ABC", "cleared to land"},
  };
  for (const Case& c : cases) EXPECT_EQ(pipeline::join_clause("cleared to land", c.clause, c.callsign), c.want);
}

// Works on the first UTF-8 character, not the first byte, and the result can be longer: the two
// bytes of ŉ become three. Input that is not valid UTF-8 comes back unchanged.
TEST(RenderCapitaliseFirst, OnlyTheFirstCharacterChanges) {
  // Some literals are split because a hex escape takes in every hex digit that follows: in
  // "\xA9clair" the c would become part of the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abc def", "Abc def"},
      {"Abc", "Abc"},
      {"1st", "1st"},
      {"\xC3\xA9" "clair", "\xC3\x89" "clair"},    // é -> É
      {"\xC2\xB5s", "\xCE\x9Cs"},                  // µ (U+00B5) -> Μ
      {"\xC3\x9F" "e", "SSe"},                      // ß -> SS
      {"\xC5\x89x", "\xCA\xBCNx"},                  // ŉ -> ʼN
      {"\xC2\xAA" "b", "\xC2\xAA" "b"},             // below U+00B5: kept
      {"\xFF" "abc", "\xFF" "abc"},                 // not UTF-8: kept
      {"\xC3", "\xC3"},                             // cut short: kept
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pipeline::capitalise_first(in), want) << in;
}

// The main text and the clause are separate templates, each with its own callsign slot. Both take
// the spoken form "ABC", and the join then cuts the second one, which leaves "Wind calm."
TEST_F(RenderTurnTest, FollowOnClauseInTheTurnAndInThePlainForm) {
  logging::Capture capture;
  auto d = decision("cleared-to-land", {{"callsign", "LV-ABC"}, {"runway", "31"}});
  d.follow_on = atc::FollowOnClause{"wind-info", {{"callsign", "LV-ABC"}, {"wind", "calm"}}};
  services.callsign_forms = [](const Ambience&) { return std::optional(atc::common::CallsignForms{"LV-ABC", "ABC"}); };
  // The turn gets a copy, so whatever that rendering does to its decision cannot reach the plain
  // form tested next.
  auto turn = d;
  EXPECT_EQ(pipeline::render_turn_text(services, turn, {}).value(), "ABC, runway 31, cleared to land. Wind calm.");
  EXPECT_EQ(pipeline::render_response(services, d).value(), "ABC, runway 31, cleared to land. Wind calm.");
  // Two renderings of two templates each make four draws, although neither template has variants.
  // The count therefore does not depend on how many wordings a phrase has.
  EXPECT_EQ(draws.taken(), 4U) << "one draw per rendered template";

  // A clause without a template: the turn speaks the main text, the plain form fails.
  d.follow_on->template_id = "no-such-clause";
  // A clause that fails must not cost the pilot the clearance, so the turn falls back to the main
  // text and logs a warning. The plain form returns the error instead.
  turn = d;
  EXPECT_EQ(pipeline::render_turn_text(services, turn, {}).value(), "ABC, runway 31, cleared to land.");
  EXPECT_EQ(capture.count(logging::Level::warn,
                          "no template for the follow-on clause — the transmission goes out without it"),
            1U);
  EXPECT_EQ(pipeline::render_response(services, d).error(), "no template no-such-clause for en/_base");

  d.follow_on->template_id = "broken";
  turn = d;
  EXPECT_EQ(pipeline::render_turn_text(services, turn, {}).value(), "ABC, runway 31, cleared to land.");
  EXPECT_EQ(capture.count(logging::Level::warn, "the follow-on clause did not render"), 1U);
  EXPECT_TRUE(pipeline::render_response(services, d).error().starts_with("broken: "));
  EXPECT_TRUE(records.empty()) << "a failing clause writes no error record";
}

// Asks whether the second phrase can say everything that the first would say with these slots.
// Both phrases have to exist, even when there are no slots to carry over.
TEST_F(RenderTurnTest, PhraseSlotsCovered) {
  struct Case {
    const char* a;
    const char* b;
    TextMap slots;
    bool want;
  };
  // With runway 31 filled, "taxi-clearance" says the runway and "readback-short" cannot, so it is
  // not covered. A blank runway counts as not filled and nothing is lost; the other way round, the
  // longer phrase covers the short one.
  const std::vector<Case> cases = {
      {"taxi-clearance", "cleared-to-land", {{"runway", "31"}}, true},
      {"taxi-clearance", "readback-short", {{"runway", "31"}}, false},
      {"taxi-clearance", "readback-short", {{"runway", " "}}, true},
      {"taxi-clearance", "readback-short", {}, true},
      {"readback-short", "taxi-clearance", {{"runway", "31"}}, true},
      {"taxi-clearance", "nope", {}, false},
      {"nope", "taxi-clearance", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipeline::phrase_slots_covered(services, c.a, c.b, c.slots), c.want) << c.a << " / " << c.b;
  }
}

// The introduction is added only on first contact, with a station name and a callsign slot, and
// only if the answer does not name the station already. The callsign then moves to the front and
// the rest becomes a sentence of its own.
TEST_F(RenderTurnTest, StationIntroductionOnFirstContact) {
  struct Case {
    const char* name;
    std::string answer;
    std::string station;
    bool first_contact;
    bool greet;
    TextMap slots;
    std::string want;
  };
  const TextMap abc = {{"callsign", "LV-ABC"}};
  const std::vector<Case> cases = {
      {"callsign said once, rest capitalised", "LV-ABC, taxi to holding point runway 31.", "San Fernando Ground",
       true, false, abc, "LV-ABC, San Fernando Ground. Taxi to holding point runway 31."},
      {"greeting when due", "LV-ABC, taxi via A.", "San Fernando Ground", true, true, abc,
       "LV-ABC, San Fernando Ground, good morning. Taxi via A."},
      {"answer that is only the callsign", "LV-ABC", "San Fernando Ground", true, false, abc,
       "LV-ABC, San Fernando Ground."},
      {"answer without the callsign first", "taxi via A.", "San Fernando Ground", true, false, abc,
       "LV-ABC, San Fernando Ground. Taxi via A."},
      {"answer already names the station", "LV-ABC, San Fernando Ground, taxi via A.", "San Fernando Ground", true,
       false, abc, "LV-ABC, San Fernando Ground, taxi via A."},
      {"not first contact", "LV-ABC, taxi via A.", "San Fernando Ground", false, false, abc, "LV-ABC, taxi via A."},
      {"no station name", "LV-ABC, taxi via A.", "", true, false, abc, "LV-ABC, taxi via A."},
      {"no callsign slot", "LV-ABC, taxi via A.", "San Fernando Ground", true, false, {}, "LV-ABC, taxi via A."},
  };
  for (const Case& c : cases) {
    // Part of day keeps its default here, which is why the row with a greeting expects "good
    // morning".
    Ambience ambience;
    ambience.first_contact = c.first_contact;
    ambience.greet = c.greet;
    const auto d = decision("taxi-clearance", c.slots, c.station);
    EXPECT_EQ(pipeline::introduce_station(services, c.answer, d, ambience, "en"), c.want) << c.name;
  }
  // Spanish has no introduction in this catalog: unchanged.
  Ambience first;
  first.first_contact = true;
  EXPECT_EQ(pipeline::introduce_station(services, "LV-ABC, rodar.", decision("x", abc), first, "es"),
            "LV-ABC, rodar.");
}

// The form replaces an answer that repeats one from the recent exchanges word for word. The same
// decision is first rendered with no exchanges, to show that the text alone does not bring it
// about.
TEST_F(RenderTurnTest, AlreadyAdvisedForTheSameAnswerTwice) {
  const std::string taxi = "LV-ABC, taxi to holding point runway 31.";
  auto d = decision("taxi-clearance", {{"callsign", "LV-ABC"}, {"runway", "31"}});
  EXPECT_EQ(pipeline::render_turn_text(services, d, {}).value(), taxi) << "no exchange yet";

  exchanges = {{"taxi", "something else"}, {"request taxi", taxi}};
  auto again = decision("taxi-clearance", {{"callsign", "LV-ABC"}, {"runway", "31"}});
  // The callsign and its comma are cut from the old answer before it fills the slot, so the
  // callsign is said once. The full stop comes from the old answer, since the template has none.
  EXPECT_EQ(pipeline::render_turn_text(services, again, {}).value(),
            "LV-ABC, already advised, taxi to holding point runway 31.");
  EXPECT_EQ(pipeline::already_advised(services, taxi, "en", "say-again"), std::nullopt)
      << "a say-again stays a say-again";
  // This text is in no exchange and has no comma after the callsign, so the form is not used.
  EXPECT_EQ(pipeline::already_advised(services, "LV-ABC taxi.", "en", "taxi-clearance"), std::nullopt);
  EXPECT_EQ(pipeline::already_advised(services, taxi, "es", "taxi-clearance"), std::nullopt) << "no Spanish form";

  // The last answer was dropped by the standby rule: the pilot never heard it.
  unheard.with([&](std::optional<std::string>& v) { v = taxi; });
  EXPECT_EQ(pipeline::already_advised(services, taxi, "en", "taxi-clearance"), std::nullopt);
  // Only the very answer that went unheard holds the form back; another text in the slot changes
  // nothing.
  unheard.with([&](std::optional<std::string>& v) { v = "another answer"; });
  EXPECT_TRUE(pipeline::already_advised(services, taxi, "en", "taxi-clearance").has_value());

  // A poisoned slot counts as not holding the answer.
  UnheardAnswer poisoned;
  try {
    // The value is set before the exception leaves the writer, so the slot does hold the matching
    // answer. Were a poisoned slot still read, the form would be held back; the last check shows
    // that it is passed over.
    poisoned.with([&](std::optional<std::string>& v) {
      v = taxi;
      throw std::runtime_error("writer failed");
    });
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(poisoned.poisoned());
  services.unheard = &poisoned;
  EXPECT_EQ(pipeline::already_advised(services, taxi, "en", "taxi-clearance"),
            "LV-ABC, already advised, taxi to holding point runway 31.");
}

}  // namespace
}  // namespace avrel::core
