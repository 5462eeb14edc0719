// The linked account and its key description: both reading forms, the
// written form and the edge cases of the lenient texts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/records_account.hpp"
#include "records_test_support.hpp"

namespace efb = avrel::efb;
namespace json = avrel::common::json;
using efb_test::Case;

namespace {

TEST(AccountRecord, FullDocumentReadsAlikeFromTextAndTreeAndRoundTrips) {
  // The keys `secret` and `plan` have no place in the record and are passed over on reading, so
  // neither may turn up in the record or the written text below. An explicit null for `rotatedAt`
  // reads as an absent value.
  constexpr std::string_view text = R"({"userId":"u-1","email":"pilot@example.org","displayName":"Ana",
    "accountCreatedAt":"2025-01-01","apiKey":{"prefix":"oef_ab12","createdAt":"2025-01-02","rotatedAt":null,
    "secret":"never kept"},"plan":{"tier":"free"}})";
  auto from_text = efb_test::from_text<efb::Account>(efb::read_account, text);
  ASSERT_TRUE(from_text) << from_text.error().text();
  auto tree = json::parse(text);
  ASSERT_TRUE(tree);
  // Both routes must give equal records; text is read straight from the characters, while the tree
  // form works on a value already parsed.
  EXPECT_EQ(efb::account_from_value(*tree), *from_text);
  EXPECT_EQ(*from_text, (efb::Account{"u-1", "pilot@example.org", "Ana", "2025-01-01",
                                      efb::ApiKeyInfo{"oef_ab12", "2025-01-02", std::nullopt}}));
  const std::string out = efb_test::written(efb::write_account, *from_text);
  // The comparison is on exact text, so it fixes the key order and the rule that an absent date is
  // written as null, not left out.
  EXPECT_EQ(out,
            R"({"userId":"u-1","email":"pilot@example.org","displayName":"Ana","accountCreatedAt":"2025-01-01","apiKey":{"prefix":"oef_ab12","createdAt":"2025-01-02","rotatedAt":null}})");
  EXPECT_EQ(efb_test::from_text<efb::Account>(efb::read_account, out), *from_text);
}

TEST(AccountRecord, EdgeCasesOfTheAccount) {
  // What an account with nothing set writes: the three plain texts become empty strings, while the
  // date and the key become null.
  constexpr std::string_view none = R"({"userId":"","email":"","displayName":"","accountCreatedAt":null,"apiKey":null})";
  // Each case gives a name, the input and the outcome from text; a fourth string gives the tree's
  // outcome where it differs. In the case with `email` twice, the text reader fails at column 22,
  // the colon after the second key, while the tree keeps the later value. With six positional
  // values for five fields, text stops at column 24, where the sixth starts, but the tree reports
  // the length. `userId` is strict and refuses 42, whereas `email` turns 1.5 into "1.5" and drops
  // true.
  const std::vector<Case> cases = {
      {"only displayName", R"({"displayName":"Ana"})",
       R"({"userId":"","email":"","displayName":"Ana","accountCreatedAt":null,"apiKey":null})"},
      {"displayName null", R"({"displayName":null})", std::string(none)},
      {"displayName and email numbers", R"({"displayName":7,"email":1.5})",
       R"({"userId":"","email":"1.5","displayName":"7","accountCreatedAt":null,"apiKey":null})"},
      {"userId null", R"({"userId":null})", "invalid type: unit value, expected a string at line 1 column 14"},
      {"userId number", R"({"userId":42})", "invalid type: integer `42`, expected a string at line 1 column 12"},
      {"createdAt number", R"({"accountCreatedAt":1})",
       "invalid type: integer `1`, expected a string at line 1 column 21"},
      {"apiKey empty", R"({"apiKey":{}})",
       R"({"userId":"","email":"","displayName":"","accountCreatedAt":null,"apiKey":{"prefix":"","createdAt":null,"rotatedAt":null}})"},
      {"apiKey text", R"({"apiKey":"oef_x"})", "invalid type: string \"oef_x\", expected struct ApiKeyInfo at line 1 column 17"},
      {"apiKey false", R"({"apiKey":false})", "invalid type: boolean `false`, expected struct ApiKeyInfo at line 1 column 15"},
      {"apiKey positional, prefix number", R"({"apiKey":[12,"t"],"x":{"apiKey":1}})",
       R"({"userId":"","email":"","displayName":"","accountCreatedAt":null,"apiKey":{"prefix":"12","createdAt":"t","rotatedAt":null}})"},
      {"apiKey rotatedAt number", R"({"apiKey":{"rotatedAt":3}})",
       "invalid type: integer `3`, expected a string at line 1 column 24"},
      {"email twice, the first dropped", R"({"email":true,"email":"a@b"})",
       "duplicate field `email` at line 1 column 22",
       R"({"userId":"","email":"a@b","displayName":"","accountCreatedAt":null,"apiKey":null})"},
      {"positional three texts", R"(["u","e","d"])",
       R"({"userId":"u","email":"e","displayName":"d","accountCreatedAt":null,"apiKey":null})"},
      {"positional six", R"(["u","e","d",null,null,1])", "trailing characters at line 1 column 24",
       "invalid length 6, expected fewer elements in array"},
      {"not a record", "null", "invalid type: unit value, expected struct Account at line 1 column 4"},
  };
  efb_test::run_cases<efb::Account>(cases, efb::read_account, efb::account_from_value, efb::write_account);

  // The blanks and the comma around the object check that reading one value leaves the rest of the
  // input for the caller.
  json::Reader r(R"( {"prefix":"p"} ,)");
  auto key = efb::read_api_key_info(r);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->prefix, "p");
  EXPECT_EQ(r.peek(), ',');  // the reader stands just past the value
}

}  // namespace
