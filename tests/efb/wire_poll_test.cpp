// The live poll answer: the outline, each command and the arm read on their
// own, the two warnings, the poll delay and the cancel ids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/log.hpp"
#include "avrel/efb/wire_poll.hpp"

namespace {

namespace live = avrel::efb::live;
namespace json = avrel::common::json;
namespace logging = avrel::common::logging;

// EXPECT_TRUE is used because the fatal ASSERT form returns without a value, which this function
// cannot do. On bad JSON the failure is recorded with the text, and a default Value goes back so
// that the calling test still has something to read.
json::Value wire_parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

TEST(LivePollAnswer, OutlineAndDelay) {
  struct Row {
    std::string_view data;
    // When this is set the whole answer must be refused with a message containing this text, and
    // the loop skips the remaining columns. When it is empty the answer must be accepted and the
    // other two columns are compared.
    std::optional<std::string> error_part;
    std::optional<std::uint64_t> poll_ms;
    std::optional<std::int64_t> server_time_ms;
  };
  // The delay is rounded to the nearest whole number, so 1500.4 gives 1500 and 1500.5 gives 1501.
  // A delay of 0 or less counts as absent, but 0.4 still yields 0, so the sign is judged before
  // rounding. 1e30 is capped at the largest 64-bit value. A date text that cannot be read leaves
  // the server time empty, while a number in its place refuses the answer. Lists may be left out
  // but not null. The answer may also be an array, with the delay second, and six elements are too
  // many.
  const std::vector<Row> rows = {
      {R"({})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"pollMs":1500.4})", std::nullopt, 1500, std::nullopt},
      {R"({"pollMs":1500.5})", std::nullopt, 1501, std::nullopt},
      {R"({"pollMs":0.4})", std::nullopt, 0, std::nullopt},
      {R"({"pollMs":250})", std::nullopt, 250, std::nullopt},
      {R"({"pollMs":0})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"pollMs":-20})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"pollMs":null})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"pollMs":1e30})", std::nullopt, UINT64_MAX, std::nullopt},
      {R"({"pollMs":"1500"})", "expected f64", std::nullopt, std::nullopt},
      {R"({"serverTime":"2026-03-01T12:00:00Z"})", std::nullopt, std::nullopt, 1772366400000LL},
      {R"({"serverTime":"yesterday"})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"serverTime":5})", "expected a string", std::nullopt, std::nullopt},
      {R"({"commands":null})", "expected a sequence", std::nullopt, std::nullopt},
      {R"({"commands":{}})", "expected a sequence", std::nullopt, std::nullopt},
      {R"({"cancel":null})", "expected a sequence", std::nullopt, std::nullopt},
      {R"({"debug":{"x":[1]},"transit":null})", std::nullopt, std::nullopt, std::nullopt},
      {R"([[],2000])", std::nullopt, 2000, std::nullopt},
      {R"([[],1,null,null,[],6])", "invalid length 6", std::nullopt, std::nullopt},
      {R"("x")", "expected struct RawAnswer", std::nullopt, std::nullopt},
      {R"(null)", "expected struct RawAnswer", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    // A new capture for each row keeps the event count below tied to that row alone.
    logging::Capture capture;
    auto got = live::parse_poll_answer(wire_parsed(row.data));
    if (row.error_part) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(*row.error_part), std::string::npos) << got.error().message;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->poll_ms, row.poll_ms);
    EXPECT_EQ(got->server_time_ms, row.server_time_ms);
    EXPECT_TRUE(got->commands.empty());
    EXPECT_FALSE(got->transit.has_value());
    // Accepted oddities must stay silent too: an unreadable date, a negative delay or an unknown
    // key logs nothing.
    EXPECT_EQ(capture.events().size(), 0U);
  }
}

TEST(LivePollAnswer, CommandsOneByOne) {
  logging::Capture capture;
  // Ten entries go in, and each is judged alone. Three are kept and seven fail: the bare 7, the
  // two objects without a request, the heading given as text, the one without createdAt, the array
  // of two and the null request. An unknown kind is not a failure, and neither is a createdAt of
  // "t", so that field is not checked as a date here.
  auto got = live::parse_poll_answer(wire_parsed(R"({"commands":[
      {"id":"cmd-0000001","createdAt":"2026-03-01T12:00:00Z","request":{"kind":"goAround"}},
      7,
      {"id":"cmd-0000002","createdAt":"2026-03-01T12:00:00Z"},
      {"id":"short","createdAt":"t"},
      {"id":"cmd-0000003","createdAt":"t","sessionId":null,"request":{"kind":"somethingNew","x":1}},
      {"id":"cmd-0000004","createdAt":"t","request":{"kind":"heading","headingDeg":"090"}},
      {"id":"cmd-0000005","request":{"kind":"goAround"}},
      ["cmd-0000006","t",null,{"kind":"qnh"}],
      ["cmd-0000007","t"],
      {"id":"cmd-0000008","createdAt":"t","sessionId":"s-1","request":null,"debug":{"x":[1]}}
    ]})"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  std::vector<std::string> ids;
  for (const auto& c : got->commands) ids.push_back(c.id);
  // The kept commands stay in the order they were sent, and the array form counts the same as the
  // object form.
  EXPECT_EQ(ids, (std::vector<std::string>{"cmd-0000001", "cmd-0000003", "cmd-0000006"}));
  EXPECT_TRUE(std::holds_alternative<avrel::efb::command::GoAround>(got->commands[0].request));
  // A kind the reader does not know becomes Unknown and keeps its id, so it stays apart from
  // commands that could not be read.
  EXPECT_TRUE(std::holds_alternative<avrel::efb::command::Unknown>(got->commands[1].request));
  EXPECT_FALSE(got->commands[1].session_id.has_value());
  // Seven entries fail but four ids are reported. The bare 7 has no id, "short" is below the
  // eight-character minimum, and the id inside the failed array cmd-0000007 is not picked out.
  EXPECT_EQ(got->unreadable_ids,
            (std::vector<std::string>{"cmd-0000002", "cmd-0000004", "cmd-0000005", "cmd-0000008"}));

  std::vector<std::string> fields;
  for (const auto& e : capture.events()) {
    EXPECT_EQ(e.message, "a live command could not be read");
    EXPECT_EQ(e.level, logging::Level::warn);
    fields.push_back(e.fields);
  }
  // This must be fatal, because the checks below index into the list. The positions follow the
  // failed entries and not the input: fields[4] belongs to cmd-0000005, the seventh entry sent.
  ASSERT_EQ(fields.size(), 7U);
  EXPECT_NE(fields[0].find("expected struct IncomingCommand"), std::string::npos) << fields[0];
  EXPECT_NE(fields[1].find("missing field `request`"), std::string::npos) << fields[1];
  EXPECT_NE(fields[1].find("cmd-0000002"), std::string::npos) << fields[1];
  EXPECT_EQ(fields[2].find("short"), std::string::npos) << "an unusable id is not logged: " << fields[2];
  EXPECT_NE(fields[4].find("missing field `createdAt`"), std::string::npos) << fields[4];
  EXPECT_NE(fields[5].find("invalid length 2, expected struct IncomingCommand with 4 elements"), std::string::npos)
      << fields[5];
}

// An answer as the service sends it: several kinds of command, one of them
// with an approach type the reader does not know.
TEST(LivePollAnswer, CapturedAnswerWithOneBadCommand) {
  logging::Capture capture;
  // The second and third commands differ in the case of the approach type, so "ILS" fails where
  // "ils" is read. The failure sits between good commands to show that those after it are still
  // delivered.
  auto got = live::parse_poll_answer(wire_parsed(R"({
    "pollMs": 2000, "serverTime": "2026-03-01T12:00:00.250Z",
    "commands": [
      {"id": "c1-holding", "createdAt": "2026-03-01T11:59:58Z", "sessionId": "1772366390000-0a1b2c3d",
       "request": {"kind": "holding", "navaid": "EZE", "inboundCourseDeg": 110, "turn": "right",
                   "legMinutes": 1, "entry": {"parallel": {}}, "altitudeFt": 4000, "note": "from the EFB"}},
      {"id": "c2-approach", "createdAt": "2026-03-01T11:59:59Z",
       "request": {"kind": "approach", "approach": "ILS", "runway": "11"}},
      {"id": "c3-approach", "createdAt": "2026-03-01T11:59:59Z",
       "request": {"kind": "approach", "approach": "ils", "runway": "11", "category": "catI"}},
      {"id": "c4-missed00", "createdAt": "2026-03-01T12:00:00Z",
       "request": {"kind": "missedApproach", "published": true}}
    ],
    "cancel": [], "transit": null})"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->commands.size(), 3U);
  EXPECT_EQ(got->commands[0].id, "c1-holding");
  // get_if gives null when the variant holds another kind, so the pointer is checked before it is
  // used.
  const auto* holding = std::get_if<avrel::efb::command::Holding>(&got->commands[0].request);
  ASSERT_NE(holding, nullptr);
  EXPECT_EQ(holding->navaid, "EZE");
  // The entry arrives as an object whose single key names the choice, {"parallel": {}}, and is
  // read as the enumerator.
  EXPECT_EQ(holding->entry, avrel::efb::HoldEntry::parallel);
  EXPECT_EQ(got->commands[0].session_id, "1772366390000-0a1b2c3d");
  EXPECT_EQ(got->commands[1].id, "c3-approach");
  EXPECT_EQ(got->commands[2].id, "c4-missed00");
  EXPECT_EQ(got->unreadable_ids, (std::vector<std::string>{"c2-approach"}));
  // The fraction of a second is kept: 12:00:00 is 1772366400000, and .250 adds 250 milliseconds.
  EXPECT_EQ(got->server_time_ms, 1772366400250LL);
  ASSERT_EQ(capture.count(logging::Level::warn, "a live command could not be read"), 1U);
  const auto events = capture.events();
  EXPECT_NE(events[0].fields.find("unknown variant `ILS`, expected one of"), std::string::npos) << events[0].fields;
  EXPECT_NE(events[0].fields.find("c2-approach"), std::string::npos) << events[0].fields;
}

TEST(LivePollAnswer, TransitArmAndCancelIds) {
  struct Row {
    std::string_view data;
    std::optional<live::TransitArm> arm;
    // Both optional columns are empty for a null transit, which means there is no arm and nothing
    // to warn about.
    std::optional<std::string> warning_part;
  };
  // In an object a null runId is accepted and an unknown key is ignored. The array form needs all
  // three elements, so ["p","a"] fails on its length.
  const std::vector<Row> rows = {
      {R"({"transit":{"planId":"p","armedAt":"a","runId":"r"}})", live::TransitArm{"p", "a", "r"}, std::nullopt},
      {R"({"transit":{"planId":"p","armedAt":"a","runId":null,"x":{}}})", live::TransitArm{"p", "a", std::nullopt},
       std::nullopt},
      {R"({"transit":["p","a","r"]})", live::TransitArm{"p", "a", "r"}, std::nullopt},
      {R"({"transit":null})", std::nullopt, std::nullopt},
      {R"({"transit":{"planId":"p"}})", std::nullopt, "missing field `armedAt`"},
      {R"({"transit":{"armedAt":"a"}})", std::nullopt, "missing field `planId`"},
      {R"({"transit":["p","a"]})", std::nullopt, "invalid length 2, expected struct TransitArm with 3 elements"},
      {R"({"transit":true})", std::nullopt, "expected struct TransitArm"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    logging::Capture capture;
    auto got = live::parse_poll_answer(wire_parsed(row.data));
    // A broken arm never refuses the answer. It is left out and one warning is logged, so the rest
    // of the answer stays usable.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->transit, row.arm);
    const auto events = capture.events();
    if (row.warning_part) {
      ASSERT_EQ(events.size(), 1U);
      EXPECT_EQ(events[0].message, "the transit arm could not be read");
      EXPECT_NE(events[0].fields.find(*row.warning_part), std::string::npos) << events[0].fields;
    } else {
      EXPECT_TRUE(events.empty());
    }
  }

  // Entries that are not usable ids are dropped one by one without refusing the answer. The number
  // 12345678 goes because it is not text, "seven77" because it has seven characters, and "has
  // space1" because of the space. The last two entries mark the upper limit: 64 characters are
  // kept and 65 are not. A repeated id is kept twice, so a caller must cope with duplicates.
  auto got = live::parse_poll_answer(
      wire_parsed(R"({"cancel":["abc",12345678,"cmd_0001-xyz","cmd_0001-xyz","seven77","has space1",null,
                 "x234567890123456789012345678901234567890123456789012345678901234","x2345678901234567890123456789012345678901234567890123456789012345"]})"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->cancel_ids,
            (std::vector<std::string>{"cmd_0001-xyz", "cmd_0001-xyz",
                                      "x234567890123456789012345678901234567890123456789012345678901234"}));
  // The same digits that were dropped above as a number pass here as text. Eight characters is the
  // lower limit, and a dot is not allowed although a hyphen and an underscore are.
  EXPECT_TRUE(live::is_command_id("12345678"));
  EXPECT_FALSE(live::is_command_id("1234567"));
  EXPECT_FALSE(live::is_command_id("cmd.0001"));
}

}  // namespace
