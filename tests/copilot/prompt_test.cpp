/*
 * Checks the text that system_prompt returns by cutting it at its blank lines and comparing the
 * pieces. The tests cover the order of the sections, when the pilot's name is let in, how the
 * aircraft is worded, and what changes between English and Spanish. The two helpers work as a
 * chain: one splits the prompt into paragraphs, the other takes a paragraph's title from the text
 * before its first full stop and space, so both depend on that layout.
 */
#include <gtest/gtest.h>

#include "avrel/copilot/coach.hpp"

namespace avrel::copilot::coach {
namespace {

using facts::TypeKnowledgeTier;

// The text after the last blank line is pushed too, so the result holds at least one element, and
// a prompt that ends in a blank line gives an empty last one.
std::vector<std::string> paragraphs(const std::string& prompt) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto at = prompt.find("\n\n"); at != std::string::npos; at = prompt.find("\n\n", start)) {
    out.push_back(prompt.substr(start, at - start));
    // Steps over both newlines; otherwise the next search would find the same separator for ever.
    start = at + 2;
  }
  out.push_back(prompt.substr(start));
  return out;
}

// Without a ". " the search gives npos and the whole paragraph comes back.
std::string heading(const std::string& paragraph) { return paragraph.substr(0, paragraph.find(". ")); }

TEST(SystemPrompt, SectionsInOrderAndThePilotOnlyWithAValidName) {
  const auto with_pilot = paragraphs(system_prompt(false, "C172", TypeKnowledgeTier::deep, "Ana"));
  std::vector<std::string> headings;
  for (std::size_t i = 1; i < with_pilot.size(); ++i) headings.push_back(heading(with_pilot[i]));
  const std::vector<std::string> expected = {"THE PILOT", "LANGUAGE", "NUMBERS", "EXPLAINING", "TYPE KNOWLEDGE",
                                             "SOURCES", "AERODROMES", "THE PILOT'S EFB", "ANSWER FIRST",
                                             "REGULATIONS", "ROLE", "BEFORE YOU SAY YOU DO NOT KNOW"};
  EXPECT_EQ(headings, expected);
  EXPECT_NE(with_pilot[1].find("\"Ana\""), std::string::npos);
  EXPECT_FALSE(with_pilot.back().ends_with("\n"));
  for (const char* refused : {"R2D2", "<script>", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    const std::string prompt = system_prompt(false, "C172", TypeKnowledgeTier::deep, std::string_view(refused));
    // The full stop matters: THE PILOT'S EFB stays in the prompt without a name, so a search for
    // the bare words would still match.
    EXPECT_EQ(prompt.find("THE PILOT."), std::string::npos) << refused;
    // A refused name must leave the same prompt as no name at all, so no part of it gets through.
    EXPECT_EQ(prompt, system_prompt(false, "C172", TypeKnowledgeTier::deep, std::nullopt));
  }
}

TEST(SystemPrompt, TheAircraftAndItsVocabulary) {
  const std::string known = system_prompt(false, "  c172 ", TypeKnowledgeTier::deep, std::nullopt);
  EXPECT_NE(known.find("The aircraft is Cessna 172 (C172). "), std::string::npos);
  EXPECT_NE(known.find(" Use this type's own vocabulary where it fits: carb heat, "), std::string::npos);
  EXPECT_NE(known.find("deep, authored knowledge"), std::string::npos);
  const std::string other = system_prompt(false, " DR40 ", TypeKnowledgeTier::basic, std::nullopt);
  EXPECT_NE(other.find("The aircraft is DR40. "), std::string::npos);
  EXPECT_EQ(other.find("vocabulary"), std::string::npos);
  EXPECT_NE(system_prompt(false, "  ", TypeKnowledgeTier::unknown, std::nullopt)
                .find("The aircraft is an aircraft the simulator did not identify. "),
            std::string::npos);
}

TEST(SystemPrompt, SpanishDiffersOnlyInLanguage) {
  const auto en = paragraphs(system_prompt(false, "PA28", TypeKnowledgeTier::deep, "Ana"));
  const auto es = paragraphs(system_prompt(true, "PA28", TypeKnowledgeTier::deep, "Ana"));
  ASSERT_EQ(en.size(), es.size());
  // Paragraphs are paired by index, which is why the equal sizes are asserted first.
  for (std::size_t i = 0; i < en.size(); ++i) {
    if (heading(en[i]) == "LANGUAGE") {
      EXPECT_EQ(en[i], "LANGUAGE. Speak natural English, the way an instructor talks in a cockpit.");
      EXPECT_NE(es[i].find("\"vos\""), std::string::npos);
    } else {
      EXPECT_EQ(en[i], es[i]);
    }
  }
}

}  // namespace
}  // namespace avrel::copilot::coach
