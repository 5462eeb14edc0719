// The hold entry read from JSON text: the same rules as from a parsed value,
// and the parser's own failures for text that is not JSON.

#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/command_enums.hpp"

namespace {

using avrel::efb::HoldEntry;

TEST(CommandHoldEntry, FromJsonText) {
  // A row without an entry must fail, and error_part is then looked for inside the message. An
  // empty error_part is found in every message, so rows such as 3 or null check only that the read
  // fails.
  struct Row {
    std::string_view text;
    std::optional<HoldEntry> entry;
    std::string_view error_part;
  };
  const std::vector<Row> rows = {
      {R"("direct")", HoldEntry::direct, ""},
      {R"( {"parallel":null} )", HoldEntry::parallel, ""},
      {R"("offset")", HoldEntry::offset, ""},
      {R"("teardrop")", std::nullopt, "unknown variant `teardrop`, expected one of `direct`, `parallel`, `offset`"},
      {R"("Offset")", std::nullopt, "unknown variant `Offset`"},
      {R"({"offset":1})", std::nullopt, ""},
      {R"({"offset":{}})", std::nullopt, ""},
      {R"({"offset":null,"direct":null})", std::nullopt, ""},
      {R"(null)", std::nullopt, ""},
      {R"(3)", std::nullopt, ""},
      {R"(["direct"])", std::nullopt, ""},
      {R"("direct" x)", std::nullopt, "trailing characters"},
      {R"("direct)", std::nullopt, "EOF"},
      {"", std::nullopt, "EOF"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = avrel::efb::hold_entry_from_json(row.text);
    // Stopping on a mismatch keeps the lines below valid: past this check the result and the row
    // both hold an entry or both lack one, so *got and got.error() each read the side that is set.
    ASSERT_EQ(got.has_value(), row.entry.has_value());
    if (row.entry) {
      EXPECT_EQ(*got, *row.entry);
    } else {
      EXPECT_NE(got.error().message.find(row.error_part), std::string::npos) << got.error().text();
    }
  }
}

}  // namespace
