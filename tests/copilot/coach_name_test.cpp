#include <gtest/gtest.h>

#include "avrel/copilot/coach.hpp"

namespace avrel::copilot::coach {
namespace {

using Case = std::pair<std::string, std::optional<std::string>>;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SanitiseName, AcceptsOnlyWholeNames) {
  const Case cases[] = {
      {"O'Brien", "O'Brien"},
      {"Ana María", "Ana María"},
      {"J. R. Smith", "J. R. Smith"},
      {"D\u2019Angelo", "D\u2019Angelo"},
      {"Jean-Luc", "Jean-Luc"},
      {"  ana   maría  ", "ana maría"},
      {"Ana\tMaría", "Ana María"},  // any white space is a separator
      {"Ωμέγα", "Ωμέγα"},
      {"R2D2", std::nullopt},  // a refused character refuses the whole name
      {"Jo+Ann", std::nullopt},
      {"<script>Bob</script>", std::nullopt},
      {"Ana\xff María", std::nullopt},  // malformed bytes are no letters
      {"Ana\u00B5", "Ana\u00B5"},      // micro sign: alphabetic, from U+00AA up
      {"Ana\u00A9", std::nullopt},      // copyright sign: not a letter
      {"1234", std::nullopt},
      {"-- .", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), std::nullopt},
      {std::string(40, 'a'), std::nullopt},
      {std::string(30, 'a') + "   b", std::string(30, 'a') + " b"},
      {repeat("é", 32), repeat("é", 32)},  // characters, not bytes
      {repeat("é", 33), std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitise_name(text), expected) << text;
}

TEST(FirstName, FirstWordCleanedAndCapitalised) {
  const Case cases[] = {
      {"  ana   maría ", "Ana"},
      {"Ana María López", "Ana"},
      {"Ana\u3000María", "Ana"},  // ideographic space splits too
      {"O'Brien Jr", "O'Brien"},
      {"\"bob\",", "Bob"},  // non-letters at the ends are stripped
      {"mcDonald", "mcDonald"},  // an upper-case letter anywhere: kept
      {"ßtefan", "SStefan"},     // full upper-casing may give two letters
      {"élodie", "Élodie"},
      {"bob@example.com Bob", std::nullopt},
      {"Bob42", "Bob"},          // digits at the end are stripped
      {"Bo4b", std::nullopt},    // inside, they refuse the word
      {"42 Smith", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(first_name(text), expected) << text;
}

TEST(PilotName, SettingFirstThenTheAccountsFirstName) {
  EXPECT_EQ(pilot_name("  Ana  ", std::string_view("zoe smith")), "Ana");
  EXPECT_EQ(pilot_name("<b>", std::string_view("zoe smith")), "Zoe");
  EXPECT_EQ(pilot_name("", std::nullopt), std::nullopt);
  EXPECT_EQ(pilot_name("", std::string_view("zoe@example.com")), std::nullopt);
}

}  // namespace
}  // namespace avrel::copilot::coach
