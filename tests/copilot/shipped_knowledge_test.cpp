// The knowledge files the programs ship: both languages load, and hold every
// id the code asks for, with the placeholders its callers fill.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/transit.hpp>
#include <avrel/copilot/type_notes.hpp>

namespace avrel::copilot::coach {
namespace {

std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

// Returns the distinct names between braces, so "{a} and {a}, {b}" gives a and b. The pattern
// allows no brace inside a name.
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> names;
  // The iterator keeps pointing into the string and the pattern, so both are named locals that
  // outlive the loop; a temporary would leave it dangling.
  const std::string s(text);
  const std::regex brace("\\{([^{}]*)\\}");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), brace); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

TEST(ShippedKnowledge, BothLanguagesHoldEveryIdTheCodeAsksFor) {
  for (const Language language : {Language::English, Language::Spanish}) {
    SCOPED_TRACE(phraseology::language_code(language));
    const auto tables = load_callouts(shipped_assets(), language);
    ASSERT_TRUE(tables) << tables.error().describe();
    EXPECT_EQ(tables->language, language);

    for (const std::string_view key : transit::phrase_keys()) {
      const auto text = tables->phrase(key);
      ASSERT_TRUE(text) << key;
      // The expected names are the union of what the two slot tables list for the key; a key in
      // neither must have no placeholders. Comparing whole sets fails both on a slot the phrase
      // leaves out and on one that no table lists.
      std::set<std::string> expected;
      if (const auto slots = transit::coach_phrase_by_key(key)) expected.insert(slots->begin(), slots->end());
      if (const auto slots = transit::run_line_slots(key)) expected.insert(slots->begin(), slots->end());
      EXPECT_EQ(placeholders(*text), expected) << key << ": " << *text;
    }
    // The tiers are listed by hand, so a new one has to be added here for its phrase to be
    // checked.
    for (const auto tier : {facts::TypeKnowledgeTier::deep, facts::TypeKnowledgeTier::basic,
                            facts::TypeKnowledgeTier::user_supplied, facts::TypeKnowledgeTier::unknown}) {
      EXPECT_TRUE(tables->phrase(facts::tier_phrase_key(tier))) << facts::tier_phrase_key(tier);
    }

    const auto manoeuvres = load_manoeuvres(shipped_assets(), language);
    ASSERT_TRUE(manoeuvres) << manoeuvres.error().describe();
    for (const std::string_view id : MANOEUVRE_IDS_WITH_FACTS) {
      const auto found = std::find_if(manoeuvres->manoeuvres.begin(), manoeuvres->manoeuvres.end(),
                                      [&](const Manoeuvre& m) { return m.id == id; });
      ASSERT_NE(found, manoeuvres->manoeuvres.end()) << id;
      EXPECT_FALSE(found->match.empty()) << id;
      // Each names itself by its first match word.
      const auto named = manoeuvres_in_question(*manoeuvres, found->match.front());
      // A question may name several manoeuvres, so it is enough that this one is among those
      // found.
      EXPECT_TRUE(std::any_of(named.begin(), named.end(), [&](const Manoeuvre& m) { return m.id == id; })) << id;
    }
  }
}

// A Spanish student hears what the model reads: the simulator's English words
// (its phase, the surface, the transponder mode, "unknown") are worded in
// Spanish in the fact sheet.
TEST(ShippedKnowledge, SpanishFactSheetHoldsNoEnglishWords) {
  const auto tables = load_callouts(shipped_assets(), Language::Spanish);
  ASSERT_TRUE(tables) << tables.error().describe();
  // Surfaces come as English phrases, three of them with a number or letter, so the wording has to
  // be translated around the part that stays.
  const std::vector<std::string> surfaces = {"on the apron", "on runway 27", "at stand 4", "on taxiway B"};
  for (const auto& surface : surfaces) {
    // The empty phase stands for a simulator that gave none, which must not put the English
    // "unknown" in the sheet.
    for (const std::string phase : {"parked", "taxi", "go_around", ""}) {
      // With 4 surfaces, 4 phases and 8 modes, 128 sheets are built and searched.
      for (std::uint32_t mode = 0; mode < 8; ++mode) {
        CoachSample sample;
        sample.phase = phase;
        facts::CoachContext context;
        context.surface = surface;
        context.squawk = 7000;
        context.transponder_mode = mode;
        const std::string block = facts::build_facts(sample, context, *tables, {});
        // These are searched as plain substrings, in lower case. "on" carries its comma because
        // the bare letters also occur inside Spanish words such as "con".
        for (const std::string_view english :
             {"unknown", "parked", "apron", "runway", "stand", "taxiway", "altitude", "standby", "off", "ground",
              "on,", "go_around", "taxi "}) {
          EXPECT_EQ(block.find(english), std::string::npos)
              << english << " in the facts for " << surface << ", " << phase << ", mode " << mode << ":\n" << block;
        }
      }
    }
  }
}

}  // namespace
}  // namespace avrel::copilot::coach
