// Numbers said in words, as two independent libraries write them in English
// and Spanish (tests/copilot/cardinals, pinned, sampled over 0 to 999,999),
// read back as one number each by the instructor's token reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <avrel/copilot/spoken.hpp>

namespace avrel::copilot::spoken {
namespace {

TEST(CardinalWords, EveryWrittenNumberReadsAsOneNumber) {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  std::ifstream fixture(std::filesystem::path(root != nullptr ? root : ".") / "tests/copilot/cardinals/cardinals.tsv");
  ASSERT_TRUE(fixture) << "the cardinal fixture is missing";
  std::size_t rows = 0;
  for (std::string line; std::getline(fixture, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 5U) << line;
    const double value = std::stod(fields[0]);
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const auto read = tokens(fields[i]);
      ASSERT_EQ(read.size(), 1U) << fields[i];
      EXPECT_EQ(read[0].kind, SpokenToken::Kind::Number) << fields[i];
      EXPECT_EQ(read[0].value, value) << fields[i];
      // Said as words, not digit by digit.
      EXPECT_FALSE(read[0].digits) << fields[i];
    }
    ++rows;
  }
  EXPECT_GT(rows, 6000U);
}

}  // namespace
}  // namespace avrel::copilot::spoken
