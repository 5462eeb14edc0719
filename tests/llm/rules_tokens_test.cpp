// Tokens, the shared comparisons and the spoken digits.

#include <avrel/llm/digits_spoken.hpp>
#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace avrel::llm;
using namespace avrel::llm::rules;

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view t : tokenize_transmission(text)) {
    out.emplace_back(t);
  }
  return out;
}

TEST(RulesTokens, SplitsAtEverythingButLettersAndDigits) {
  struct Case {
    std::string_view text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"Radio check, how do you read?", {"radio", "check", "how", "do", "you", "read"}},
      {"QNH 1013.25", {"qnh", "1013.25"}},
      {"runway 27.", {"runway", "27"}},
      {"1..2", {"1", "2"}},
      {".5", {"5"}},
      {"1.2.3", {"1.2.3"}},
      {"a.5", {"a", "5"}},
      {"I'm lost", {"i", "m", "lost"}},
      {"go-around", {"go", "around"}},
      {"x-ray", {"x", "ray"}},
      {"\xC2\xBFMe escucha?", {"me", "escucha"}},
      // Accents stay: the token no longer equals the table word.
      {"APROXIMACI\xC3\x93N", {"aproximaci\xC3\xB3n"}},
      {"  \t\n", {}},
      {"?!,;", {}},
      {"", {}},
      // Full mapping: capital I with dot becomes i + combining dot (a mark, so a separator here),
      // final sigma is chosen at the end of a word, Roman numeral twelve is a letter number.
      {"\xC4\xB0STANBUL", {"i", "stanbul"}},
      {"\xCE\x9F\xCE\xA3", {"\xCE\xBF\xCF\x82"}},
      {"\xE2\x85\xAB", {"\xE2\x85\xBB"}},
      // Invalid UTF-8 is a separator, never a crash.
      {"torre\xFF\xFEn172sp", {"torre", "n172sp"}},
      {"\xE2\x82", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words(c.text), c.tokens) << c.text;
  }
}

TEST(RulesTokens, CopiesAndMovesKeepTheirTexts) {
  TokenList original = tokenize_transmission("torre buenas tardes");
  const TokenList copy = original;
  const TokenList moved = std::move(original);
  ASSERT_EQ(copy.size(), 3U);
  ASSERT_EQ(moved.size(), 3U);
  EXPECT_EQ(copy[2], "tardes");
  EXPECT_EQ(moved[0], "torre");
  EXPECT_EQ(moved.at_or_empty(3), "");
}

TEST(RulesTokens, PhrasesMatchConsecutiveWholeTokens) {
  const TokenList tokens = tokenize_transmission("al punto de espera pista 27");
  EXPECT_TRUE(phrase_present("punto de espera", tokens));
  EXPECT_TRUE(phrase_present("pista 27", tokens));
  EXPECT_FALSE(phrase_present("punto espera", tokens));
  EXPECT_FALSE(phrase_present("espera de punto", tokens));
  EXPECT_FALSE(phrase_present("punt", tokens));  // no prefix matching
  EXPECT_FALSE(phrase_present("al punto de espera pista 27 izquierda", tokens));
  EXPECT_FALSE(phrase_present("espera", TokenList()));

  // Table-major: the first row wins wherever it stands; the match says where.
  static constexpr Phrase table[] = {"pista", "al punto"};
  const auto match = first_present_phrase(table, tokens);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->phrase, "pista");
  EXPECT_EQ(match->first, 4U);
  EXPECT_EQ(match->end, 5U);
  static constexpr Phrase at_end[] = {"pista 27"};
  EXPECT_EQ(first_present_phrase(at_end, tokens)->end, tokens.size());
  EXPECT_FALSE(first_present_phrase(at_end, TokenList()).has_value());
}

TEST(RulesTokens, LabelledLookupTakesTableOrderOverWordOrder) {
  EXPECT_EQ(labelled_lookup(CIRCUIT_ENTRY_PHRASES, tokenize_transmission("left base final directa")), "base");
  EXPECT_EQ(labelled_lookup(CIRCUIT_ENTRY_PHRASES, tokenize_transmission("final directa left base")), "base");
  EXPECT_EQ(labelled_lookup(CIRCUIT_ENTRY_PHRASES, tokenize_transmission("solicito final directa")), "straight_in");
  EXPECT_FALSE(labelled_lookup(CIRCUIT_ENTRY_PHRASES, tokenize_transmission("")).has_value());
}

TEST(RulesTokens, ReadyPromiseAndQuestionMarks) {
  struct Case {
    std::string_view text;
    bool promise;
  };
  const Case cases[] = {
      {"notifico listo", true},
      {"will call you ready", true},
      {"llamo ready", true},
      {"vuelvo a estar listos", false},
      {"listo notifico", false},
      {"notificamos en listas", true},
      {"call ready", true},
      {"listo", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(promises_ready_call(tokenize_transmission(c.text)), c.promise) << c.text;
  }
  for (std::string_view w : {"listo", "lista", "listos", "listas", "ready"}) {
    EXPECT_TRUE(is_ready_word(w)) << w;
  }
  for (std::string_view w : {"Ready", "readiness", "list", ""}) {
    EXPECT_FALSE(is_ready_word(w)) << w;
  }
  EXPECT_TRUE(has_question_mark("\xC2\xBFMe escucha"));
  EXPECT_TRUE(has_question_mark("?"));
  EXPECT_TRUE(has_inverted_question_mark("\xC2\xBF"));
  EXPECT_FALSE(has_inverted_question_mark("me escucha?"));
  EXPECT_FALSE(has_question_mark("me escucha"));
}

TEST(RulesDigits, SpokenDigitsUpToTheFirstOtherWord) {
  struct Case {
    std::vector<std::string_view> words;
    std::string digits;
  };
  const Case cases[] = {
      {{"two", "four", "zero"}, "240"},
      {{"dos", "cuatro", "cero"}, "240"},
      {{"2", "four", "0"}, "240"},
      {{"niner"}, "9"},
      {{"una", "uno"}, "11"},
      {{"two", "40"}, "2"},
      {{"two", "and", "four"}, "2"},
      {{}, ""},
      {{"radial", "two"}, ""},
      {{"Two"}, ""},
      {{"zeros"}, ""},
      {{"tr"}, ""},
      {{"uno", "two"}, "12"},
      {{"x", "1"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digits_from_words(c.words), c.digits);
  }
}

}  // namespace
