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

TEST(SanitiseName, KeepsNameCharactersOnly) {
  const Case cases[] = {
      {"O'Brien", "O'Brien"},
      {"Ana María", "Ana María"},
      {"J. R. Smith", "J. R. Smith"},
      {"D\u2019Angelo", "D\u2019Angelo"},
      {"Jean-Luc", "Jean-Luc"},
      {"  Ana  ", "Ana"},
      {"R2D2", "RD"},
      {"Jo+Ann", "JoAnn"},
      {"<script>Bob</script>", "scriptBobscript"},
      {"Ana\tMaría", "Ana María"},     // other white space reads as a space
      {"Ana\xff María", "Ana María"},  // malformed bytes are dropped
      {"Ωμέγα", "Ωμέγα"},
      {"1234", std::nullopt},
      {"-- .", std::nullopt},  // no letter left
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(40, 'a'), std::string(32, 'a')},
      {std::string(31, 'a') + " b", std::string(31, 'a')},  // the space would be the 32nd, the b the 33rd
      {std::string(30, 'a') + " b", std::string(30, 'a') + " b"},
      {repeat("é", 33), repeat("é", 32)},  // characters, not bytes
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitise_name(text), expected) << text;
}

TEST(FirstName, FirstWordCleaned) {
  const Case cases[] = {
      {"Ana María López", "Ana"},
      {"  Ana", "Ana"},
      {"Ana\u3000María", "Ana"},  // ideographic space splits too
      {"O'Brien Jr", "O'Brien"},
      {"Bob42 Smith", "Bob"},
      {"42 Smith", std::nullopt},  // the first word cleans to nothing
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(first_name(text), expected) << text;
}

}  // namespace
}  // namespace avrel::copilot::coach
