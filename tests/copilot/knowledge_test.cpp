// The callout and manoeuvre files: what loads, what fails and with which
// words, and the fill of their entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/state.hpp>

#include "../support/temp_dir.hpp"

namespace avrel::copilot::coach {
namespace {

namespace fs = std::filesystem;

// One entry in each of the three tables. The condition in the airport fact lets the same template
// serve with and without a tower, and the tilde takes away the space in front of a tag so that no
// gap is left when the part is skipped.
constexpr std::string_view kGoodCallouts = R"(
[callouts]
bank-steep = "Bank {bank} degrees, ease off."
[facts]
airport = "Aerodrome {name}.{~ if tower } Tower on {tower}.{~ endif }"
[phrases]
debrief-offer = "Shall we go over the flight?"
)";

// Holds the fields a manoeuvre is loaded with here, but none of the optional ones such as watch
// and numbers.
constexpr std::string_view kGoodManoeuvres = R"(
[[manoeuvre]]
id = "steep-turns"
match = ["steep turn"]
summary = "A 45 degree turn."
how = "Roll in, add power."
source = "FAA-H-8083-3"
)";

// Binary mode keeps the bytes as given, which the test with a Latin-1 byte depends on. The stream
// is a temporary, so the file is closed and flushed by the end of the statement, before a load can
// read it.
void write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A language folder holding the two files; each may be replaced.
struct Assets {
  test::TempDir dir{"avrel-knowledge"};
  // Both files are written on each call, so an empty argument makes an empty file and not a
  // missing one. A missing language folder is tested by not calling this for that language.
  void put(std::string_view language, std::string_view callouts, std::string_view manoeuvres) const {
    write(dir.path() / language / "callouts.toml", callouts);
    write(dir.path() / language / "manoeuvres.toml", manoeuvres);
  }
};

// One faulty input with the load it should break. The message is checked by its start and by a
// part of it, because the temporary folder's path sits in between and differs from run to run.
struct LoadCase {
  const char* what;
  std::string callouts;
  std::string manoeuvres;
  Language language;
  // Which load fails ("callouts" or "manoeuvres"), and the start and a part of its message.
  const char* failing;
  std::string prefix;
  std::string part;
};

TEST(KnowledgeFiles, EachFaultFailsItsLoadWithItsOwnWords) {
  // The first row writes good files for English and asks for Spanish, so the folder itself is
  // missing. In the second, \xF1 is a lone Latin-1 byte that is not valid UTF-8. Its string is
  // split after the escape because a hex escape takes in as many hex digits as follow, and the "a"
  // of "ana" would be read as one of them.
  const std::vector<LoadCase> cases = {
      {"no es folder", std::string(kGoodCallouts), std::string(kGoodManoeuvres), Language::Spanish, "callouts",
       "cannot read instructor assets at ", "/es/callouts.toml: No such file or directory"},
      {"a Latin-1 byte", "[phrases]\ndebrief-offer = \"ma\xF1" "ana\"\n", std::string(kGoodManoeuvres),
       Language::English, "callouts", "cannot read instructor assets at ", "not contain valid UTF-8"},
      {"a number as a callout", "[callouts]\nbank-steep = 45\n", std::string(kGoodManoeuvres), Language::English,
       "callouts", "instructor asset ", "/en/callouts.toml is not valid TOML: invalid type: an integer, expected a "
                                        "string for key `callouts.bank-steep` at line 2"},
      {"an unclosed brace", "[callouts]\nbank-steep = \"Bank {bank degrees\"\n", std::string(kGoodManoeuvres),
       Language::English, "callouts", "callout bank-steep: ", "unclosed"},
      {"no summary", std::string(kGoodCallouts),
       "[[manoeuvre]]\nid = \"x\"\nhow = \"h\"\nsource = \"s\"\n", Language::English, "manoeuvres",
       "instructor asset ", "is not valid TOML: missing field `summary`"},
      {"match as a string", std::string(kGoodCallouts),
       "[[manoeuvre]]\nid = \"x\"\nmatch = \"turn\"\nsummary = \"s\"\nhow = \"h\"\nsource = \"s\"\n",
       Language::English, "manoeuvres", "instructor asset ",
       "invalid type: a string, expected an array of strings for key `match` at line 3"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Assets assets;
    assets.put("en", c.callouts, c.manoeuvres);
    auto callouts = load_callouts(assets.dir.path(), c.language);
    auto manoeuvres = load_manoeuvres(assets.dir.path(), c.language);
    const bool callouts_fail = std::string_view(c.failing) == "callouts";
    // When the callouts should load, they must do so before the manoeuvres are looked at; this
    // shows that a fault in one file leaves the other usable. These checks stop the test, since
    // reading the error of a load that succeeded is not allowed.
    ASSERT_EQ(callouts.has_value(), !callouts_fail);
    if (!callouts_fail) {
      ASSERT_FALSE(manoeuvres.has_value());
    }
    const std::string message = callouts_fail ? callouts.error().describe() : manoeuvres.error().describe();
    EXPECT_TRUE(message.starts_with(c.prefix)) << message;
    // The folders in a part are written with '/'; the message quotes the system's own separator.
    std::string part = c.part;
    // Only the expected part is converted. The start of the message holds no folder, so it can be
    // compared as written.
    std::replace(part.begin(), part.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

// The combined loader returns its error as ready text, with the name of the step and the folder in
// front of the message of the single load. The three calls cover success, a failure in the first
// step and a failure in the second.
TEST(KnowledgeFiles, StartUpLoadsCalloutsThenManoeuvresAndSaysWhichFailed) {
  Assets assets;
  assets.put("en", kGoodCallouts, kGoodManoeuvres);
  const auto loaded = load_instructor_knowledge(assets.dir.path(), Language::English);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->manoeuvres.manoeuvres.size(), 1U);
  EXPECT_EQ(loaded->callouts.language, Language::English);

  const std::string folder = assets.dir.path().string();
  // No Spanish folder exists yet, so both files are missing. The message speaks of the callouts
  // because they are loaded first.
  const auto spanish = load_instructor_knowledge(assets.dir.path(), Language::Spanish);
  ASSERT_FALSE(spanish);
  EXPECT_TRUE(spanish.error().starts_with("instructor callouts at " + folder + ": cannot read instructor assets at "))
      << spanish.error();

  // Now the Spanish callouts are good and the manoeuvre has a number as its id. The first step
  // passes, and the error has to name the second.
  assets.put("es", kGoodCallouts, "[[manoeuvre]]\nid = 1\n");
  const auto bad_manoeuvres = load_instructor_knowledge(assets.dir.path(), Language::Spanish);
  ASSERT_FALSE(bad_manoeuvres);
  EXPECT_TRUE(bad_manoeuvres.error().starts_with("instructor manoeuvres at " + folder + ": instructor asset "))
      << bad_manoeuvres.error();
}

TEST(KnowledgeFiles, TheFirstBadTemplateInByteOrderCalloutsBeforeFacts) {
  // "b-late" is written first, "a-early" sorts first; a bad fact comes after every callout.
  const auto tables = parse_callouts(
      "[facts]\n0-fact = \"{~ if x }\"\n[callouts]\nb-late = \"{\"\na-early = \"{~ endif }\"\n", Language::English);
  ASSERT_FALSE(tables);
  EXPECT_EQ(tables.error().kind, KnowledgeError::Kind::Entry);
  // Of the two bad callouts the one reported follows the order of the ids, not that of the file,
  // so the same set of faults gives the same message however the entries are arranged.
  EXPECT_EQ(tables.error().id, "a-early");
  EXPECT_TRUE(tables.error().describe().starts_with("callout a-early: ")) << tables.error().describe();

  const auto facts_only = parse_callouts("[facts]\nairport = \"Aerodrome {name\"\n", Language::English);
  ASSERT_FALSE(facts_only);
  // A bad fact is also announced with the word "callout". The 16 characters compared are exactly
  // the length of "callout airport:".
  EXPECT_EQ(facts_only.error().describe().substr(0, 16), "callout airport:");
}

// Parsing text directly has no file to name, so the message says <inline>. The loader must put the
// real path in its place, or the user could not tell which language's file is at fault.
TEST(KnowledgeFiles, InlineTextNamesItselfAndTheFileTakesTheFilesName) {
  const auto inline_text = parse_callouts("[callouts]\nx = 1\n", Language::English);
  ASSERT_FALSE(inline_text);
  EXPECT_TRUE(inline_text.error().describe().starts_with("instructor asset <inline> is not valid TOML: "));

  Assets assets;
  // The manoeuvre file is empty here, which does no harm because only the callouts are loaded.
  assets.put("en", "[callouts]\nx = [\"a\"]\n", "");
  const auto loaded = load_callouts(assets.dir.path(), Language::English);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().path, (assets.dir.path() / "en" / "callouts.toml").string());
}

// Separates what is tolerated from what is a fault. Unknown keys and missing tables are ignored,
// which lets the files carry extra entries, while a wrong shape inside one of the three known
// tables fails the load.
TEST(KnowledgeFiles, WhatLoadsAndWhatIsIgnored) {
  // Empty text, a table missing, another top-level key, dotted and quoted ids.
  const auto empty = parse_callouts("", Language::Spanish);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->callouts.empty() && empty->facts.empty() && empty->phrases.empty());
  EXPECT_EQ(empty->language, Language::Spanish);

  // The dotted key stands before the first table header, so it creates the phrases table by
  // itself. The top-level version key is ignored.
  const auto mixed = parse_callouts(
      "version = 3\nphrases.squawk-offer-station = \"Call {station}?\"\n[callouts]\n\"quoted-id\" = \"Hello.\"\n",
      Language::English);
  ASSERT_TRUE(mixed) << mixed.error().describe();
  EXPECT_EQ(mixed->phrase("squawk-offer-station"), "Call {station}?");  // braces kept in a phrase
  // A missing phrase gives an empty optional and not an empty string, which leaves the fallback to
  // the caller.
  EXPECT_EQ(mixed->phrase("missing"), std::nullopt);
  EXPECT_EQ(mixed->callouts.count("quoted-id"), 1U);

  // A nested table inside one of the three is a fault, a table elsewhere is not.
  EXPECT_FALSE(parse_callouts("[phrases.inner]\nx = \"a\"\n", Language::English));
  EXPECT_TRUE(parse_callouts("[other]\nx = 1\n", Language::English));
  // The name is a known one, but it holds a string where a table is expected, so this fails
  // although an unknown key would be ignored.
  EXPECT_FALSE(parse_callouts("callouts = \"all\"\n", Language::English));

  // No manoeuvre key, and keys of other names in a manoeuvre, are fine.
  Assets assets;
  assets.put("en", "", "title = \"x\"\n");
  const auto none = load_manoeuvres(assets.dir.path(), Language::English);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->manoeuvres.empty());
  // Searching an empty set is allowed and finds nothing, so a caller needs no check before asking.
  EXPECT_TRUE(manoeuvres_in_question(*none, "steep turn").empty());
}

// render_entry either gives a finished line or names the entry and what it lacks. It does not give
// out a line with a hole in it.
TEST(KnowledgeFiles, RenderEntryFillsOrNamesTheFault) {
  const auto tables = parse_callouts(kGoodCallouts, Language::English);
  ASSERT_TRUE(tables);
  // Exactly one of text and error is set in each row, and the loop uses the text pointer to choose
  // which outcome to check.
  struct Row {
    const char* id;
    SlotMap slots;
    const char* text;   // the rendered line, or
    const char* error;  // the error's text
  };
  // A slot holding only a space is treated as if it had not been supplied, so the line cannot come
  // out with a gap where the number belongs. Ids are compared with their case, so "Bank-Steep" is
  // unknown.
  const std::vector<Row> rows = {
      {"bank-steep", {{"bank", "50"}}, "Bank 50 degrees, ease off.", nullptr},
      {"bank-steep", {}, nullptr, "callout bank-steep: the template needs a value for {bank} and none was supplied"},
      {"bank-steep", {{"bank", " "}}, nullptr,
       "callout bank-steep: the template needs a value for {bank} and none was supplied"},
      {"Bank-Steep", {{"bank", "50"}}, nullptr, "no callout with id Bank-Steep"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const auto rendered = render_entry(tables->callouts, r.id, r.slots);
    if (r.text != nullptr) {
      ASSERT_TRUE(rendered) << rendered.error().describe();
      EXPECT_EQ(*rendered, r.text);
    } else {
      ASSERT_FALSE(rendered);
      EXPECT_EQ(rendered.error().describe(), r.error);
    }
  }
  // The tower slot is missing, yet this is no fault: the template asks about it in a condition,
  // and the part that uses it is skipped. A slot used outside a condition must be supplied, as the
  // bank rows above show.
  EXPECT_EQ(tables->fact("airport", {{"name", "San Fernando"}}).value_or(""), "Aerodrome San Fernando.");
  EXPECT_EQ(tables->fact("airport", {{"name", "San Fernando"}, {"tower", "120.9"}}).value_or(""),
            "Aerodrome San Fernando. Tower on 120.9.");

  // With x absent the condition drops the " y " and leaves nothing but spaces. The template is
  // valid and loads; the fault appears only when it is rendered, because there would be nothing to
  // say.
  const auto blank = parse_callouts("[callouts]\nblank = \"{~ if x } y {~ endif }  \"\n", Language::English);
  ASSERT_TRUE(blank);
  EXPECT_EQ(render_entry(blank->callouts, "blank", {}).error().describe(), "callout blank: the template renders to nothing");
}

// Builds a manoeuvre without going through the loader. Its match phrases are therefore not folded,
// and its two optional fields are empty.
Manoeuvre manoeuvre(std::string id, std::vector<std::string> match) {
  return Manoeuvre{std::move(id), std::move(match), "S.", "H.", std::nullopt, std::nullopt, "FAA"};
}

// The phrases are looked for as plain parts of the folded question. The loader folds them once
// when it stores them, so both sides of the comparison have the same form.
TEST(KnowledgeFiles, ManoeuvresNamedInAQuestionBySubstring) {
  Assets assets;
  assets.put("en", "",
             "[[manoeuvre]]\nid = \"turns\"\nmatch = [\"TURN\", \"VIRAJE\"]\nsummary = \"s\"\nhow = \"h\"\nsource = \"s\"\n"
             "[[manoeuvre]]\nid = \"none\"\nsummary = \"s\"\nhow = \"h\"\nsource = \"s\"\n"
             "[[manoeuvre]]\nid = \"chandelle\"\nmatch = [\"chandelle\"]\nsummary = \"s\"\nhow = \"h\"\nsource = \"s\"\n");
  const auto knowledge = load_manoeuvres(assets.dir.path(), Language::English);
  ASSERT_TRUE(knowledge) << knowledge.error().describe();
  EXPECT_EQ(knowledge->manoeuvres[0].match, (std::vector<std::string>{"turn", "viraje"}));  // stored folded

  // Joins the ids found into one string, so that a single comparison checks the selection, the
  // order and the absence of repeats.
  const auto ids = [&](std::string_view question) {
    std::string out;
    for (const Manoeuvre& m : manoeuvres_in_question(*knowledge, question)) out += m.id + ";";
    return out;
  };
  // Both phrases of the first manoeuvre occur in the question, "viraje" despite its accent and
  // capitals, but its id must appear once.
  EXPECT_EQ(ids("How do I fly a VIRÁJE, a turn and a chandelle?"), "turns;chandelle;");  // once each, file order
  // The word "return" contains "turn", so the manoeuvre is found here too. A short match phrase
  // will catch longer words in this way, which is worth knowing when adding one to the files.
  EXPECT_EQ(ids("when do I return"), "turns;");  // a plain substring
  EXPECT_EQ(ids(""), "");

  ManoeuvreKnowledge spaced{{manoeuvre("blank", {""}), manoeuvre("spaces", {"  "}), manoeuvre("word", {"turn"})}};
  std::string spaced_ids;
  for (const Manoeuvre& m : manoeuvres_in_question(spaced, "   ")) spaced_ids += m.id + ";";
  // An empty phrase is part of any text, and two spaces are part of the three in the question, so
  // both are found. The phrases are not trimmed or skipped for being blank.
  EXPECT_EQ(spaced_ids, "blank;spaces;");
}

// Fixes the order of the parts in the fact line: label and id, summary, how, numbers, watch, and
// the source in brackets. Only the label changes with the language.
TEST(KnowledgeFiles, TheFactLineOfAManoeuvre) {
  Manoeuvre m = manoeuvre("steep-turns", {});
  m.watch = "Watch the horizon.";
  EXPECT_EQ(manoeuvre_fact_line(m, Language::English), "MANOEUVRE (steep-turns): S. H. Watch the horizon. [FAA]");
  // An empty string is not the same as an absent value. The part is still added with its space,
  // which is why the next line expects two spaces before "Watch".
  m.numbers = "";
  EXPECT_EQ(manoeuvre_fact_line(m, Language::Spanish), "MANIOBRA (steep-turns): S. H.  Watch the horizon. [FAA]");
}

// render_callout is the forgiving layer over render_entry: a line that cannot be rendered becomes
// an empty optional and a warning in the log, so the caller has no error to handle.
TEST(CoachStateLines, RenderCalloutDropsWhatCannotBeSaid) {
  auto tables = parse_callouts(kGoodCallouts, Language::English);
  ASSERT_TRUE(tables);
  // The tables are moved into the state, so they must not be read after this line. The state is
  // constant, and the calls below work without changing it.
  const CoachState state(std::move(*tables), instructor_mode("on"));
  // The capture has to exist before the first render, since the later counts cover what is logged
  // from here on.
  common::logging::Capture capture;
  const auto line = render_callout(state, "bank-steep", {{"bank", "60"}}, Severity::caution);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (CoachLine{"bank-steep", "Bank 60 degrees, ease off.", Severity::caution}));
  EXPECT_EQ(capture.count(common::logging::Level::warn, "instructor callout dropped"), 0U);

  EXPECT_FALSE(render_callout(state, "taxi-too-fast", {}, Severity::warning));
  // The same unknown id is asked for twice on purpose. Each drop is logged again, so with the
  // missing bank value below the count is 2 + 1 = 3.
  EXPECT_FALSE(render_callout(state, "taxi-too-fast", {}, Severity::warning));
  EXPECT_FALSE(render_callout(state, "bank-steep", {}, Severity::warning));
  EXPECT_EQ(capture.count(common::logging::Level::warn, "instructor callout dropped"), 3U);
  const auto events = capture.events();
  // The last event belongs to the bank-steep drop. This is a reference into the list, so the list
  // is held in a variable of its own to keep it alive for the two checks.
  const std::string& fields = events.back().fields;
  EXPECT_NE(fields.find("bank-steep"), std::string::npos) << fields;
  EXPECT_NE(fields.find("needs a value for {bank}"), std::string::npos) << fields;

  EXPECT_EQ(phrase(state, "debrief-offer"), "Shall we go over the flight?");
  EXPECT_EQ(phrase(state, "nope"), std::nullopt);
  EXPECT_EQ(phrase_or_empty(state, "nope"), "");

  ManoeuvreKnowledge knowledge{{manoeuvre("a", {"x"})}};
  // Installing gives back a new state and leaves the old one as it was. The language still comes
  // from the callout tables, so it must survive the change.
  const CoachState installed = install_manoeuvres(state, std::move(knowledge));
  ASSERT_EQ(installed.manoeuvres.manoeuvres.size(), 1U);
  EXPECT_EQ(installed.language(), Language::English);
}

// Settings are compared exactly, case included. Anything not recognised falls back to a default
// and is not reported: "OFF" gives the mode on, not off, and "Full" gives the subtle style.
TEST(CoachStateLines, ModeAndStyleFromTheirSettings) {
  EXPECT_EQ(instructor_mode("off"), InstructorMode::off);
  EXPECT_EQ(instructor_mode("quiet"), InstructorMode::quiet);
  EXPECT_EQ(instructor_mode("proactive"), InstructorMode::proactive);
  for (const char* other : {"on", "", "OFF", "loud"}) EXPECT_EQ(instructor_mode(other), InstructorMode::on) << other;
  EXPECT_EQ(coaching_style("full"), CoachingStyle::full);
  EXPECT_EQ(coaching_style("off"), CoachingStyle::off);
  for (const char* other : {"subtle", "", "Full"}) EXPECT_EQ(coaching_style(other), CoachingStyle::subtle) << other;
}

}  // namespace
}  // namespace avrel::copilot::coach
