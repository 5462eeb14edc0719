// The pilot's words as the instructor's word lists and its place search read
// them.
#include "avrel/copilot/word_forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avrel::copilot::instructor {
namespace {

TEST(WordForms, NormalisedWordsAreFoldedWithoutPunctuation) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"¿Qué código tenemos, instructor?", "que codigo tenemos instructor"},
      {"I'll take it.", "i ll take it"},
      {"  a   touch-and-go\tplease  ", "a touch-and-go please"},
      {"Ñandú ÜBER", "ñandu uber"},
      {"…", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_for_words(c.in), c.out) << c.in;
}

TEST(WordForms, BlankingKeepsTheLengthInCharacters) {
  // "¿" and "?" are one character each and become one space each.
  EXPECT_EQ(blank_punctuation("¿sí?"), " sí ");
  EXPECT_EQ(blank_punctuation("27L-ok!"), "27L-ok ");
  // Digits outside ASCII count as digits.
  EXPECT_EQ(blank_punctuation("٣,x"), "٣ x");
}

TEST(WordForms, PlaceCandidatesArePairsFirstThenWords) {
  const struct {
    const char* question;
    std::vector<std::string> candidates;
  } cases[] = {
      {"where is San Fernando airport",
       {"where is", "is san", "san fernando", "fernando airport", "where", "fernando", "airport"}},
      {"a touch-and-go at Morón?", {"a touch", "touch and", "and go", "go at", "at moron", "touch", "moron"}},
      {"sun", {}},
      {"sun sun", {"sun sun"}},
      {"Ezeiza Ezeiza", {"ezeiza ezeiza", "ezeiza"}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_name_candidates(c.question), c.candidates) << c.question;

  const auto many = place_name_candidates("one two three four five six seven eight nine ten eleven twelve thirteen");
  ASSERT_EQ(many.size(), 12U);
  for (const auto& candidate : many) EXPECT_NE(candidate.find(' '), std::string::npos) << candidate;
}

// A word a question is made of names no far aerodrome alone; a group with one
// word of a name does.
TEST(WordForms, CommonWordsAndGroupsThatSayMore) {
  const struct {
    const char* group;
    bool more;
  } cases[] = {
      {"tower", false},        {"what", false},         {"pista", false}, {"viento", false}, {"de san", false},
      {"san fernando", true},  {"fernando", true},      {"bariloche", true}, {"la torre", false}, {"", false},
      {"cuatro vientos", false}, {"ministro pistarini", true},
  };
  for (const auto& c : cases) EXPECT_EQ(says_more_than_common_words(c.group), c.more) << c.group;
  EXPECT_TRUE(is_common_word("frecuencia"));
  EXPECT_FALSE(is_common_word("ezeiza"));
}

}  // namespace
}  // namespace avrel::copilot::instructor
