// The session snapshot: edge cases read from text and written back, the
// exact written form, and the byte cap that drops the oldest events.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/efb/session_snapshot.hpp"

namespace {

namespace session = avrel::efb::session;

// Reads session snapshots from JSON text, writes them back and compares the bytes, then checks how
// a snapshot is cut down to a size limit. Table rows are built by two helpers that differ in what
// the writer adds, so a row states just the members it is about. A successful read is written,
// compared, and read again, which ties reader and writer together. The capping test works on one
// snapshot throughout, so its event count and drop counter carry over from step to step and the
// order of calls matters.
constexpr std::string_view stats_text =
    R"({"transmissions":0,"fastPath":0,"modelCalls":0,"sayAgain":0,"readbacksCorrect":0,"readbacksIncorrect":0,)"
    R"("positionCorrections":0,"unprompted":0,"emergencies":0,"instructorQuestions":0,"byStation":{},"byIntent":{}})";
// The written form has five members the input above leaves out: the two response times come back
// as null, and retries, standbys and callbacks as 0. Input that omits them must therefore still be
// accepted.
constexpr std::string_view stats_written =
    R"({"transmissions":0,"fastPath":0,"modelCalls":0,"sayAgain":0,"readbacksCorrect":0,"readbacksIncorrect":0,)"
    R"("positionCorrections":0,"unprompted":0,"emergencies":0,"instructorQuestions":0,"meanResponseMs":null,)"
    R"("p95ResponseMs":null,"retries":0,"standbys":0,"callbacks":0,"byStation":{},"byIntent":{}})";

// The seven required members, then `extra` inside the same object.
std::string minimal(std::string_view extra = {}) {
  // The extra text has to start with its own comma, because it is pasted straight after the last
  // required member. With an empty argument the object simply closes.
  return R"({"schema":1,"status":"in_progress","startedAt":"2025-01-31T14:05:09.250Z","aerodromesVisited":[],"stats":)" +
         std::string(stats_text) + R"(,"events":[],"eventsDropped":0)" + std::string(extra) + "}";
}
// Two insertion points are needed because optional members do not all go to one place:
// pluginVersion, region, language, dataSource and aircraft are written before departure, while
// debrief and aiUsage follow eventsDropped.
std::string minimal_written(std::string_view before_dropped = {}, std::string_view after = {}) {
  return R"({"schema":1,"status":"in_progress","startedAt":"2025-01-31T14:05:09.250Z","endedAt":null,)" +
         std::string(before_dropped) + R"("departure":null,"arrival":null,"aerodromesVisited":[],"stats":)" +
         std::string(stats_written) + R"(,"events":[],"eventsDropped":0)" + std::string(after) + "}";
}

// Success rows pin exact bytes, so a change in member order or number format fails here even when
// the JSON means the same.
TEST(SessionSnapshot, EdgeCasesReadAndWriteBack) {
  struct Row {
    std::string input;
    std::string expected;  // written back, or "error: <part of the message>"
  };
  // Output follows a fixed member order, not the input's: aircraft, dataSource, language,
  // pluginVersion comes back reversed. Slots are sorted by key, and a repeated slot key keeps its
  // last value, so count 2 then 3 gives 3, whereas a repeated member such as schema is an error. A
  // null debrief counts as absent, but a null aiUsage is refused. Slot value 9223372036854775807
  // is the largest signed 64-bit integer; one more fails.
  const std::vector<Row> rows = {
      {minimal(), minimal_written()},
      {minimal(R"(,"debrief":null,"aircraft":null,"dataSource":null,"id":{"a":[1,{"b":null}]},"version":7)"),
       minimal_written()},
      {minimal(R"(,"aircraft":{},"dataSource":{"both":null},"language":"de","pluginVersion":"1.2")"),
       minimal_written(R"("pluginVersion":"1.2","language":"de","dataSource":"both","aircraft":{},)")},
      {minimal(R"(,"aircraft":{"icaoType":"C172"},"region":"EU")"),
       minimal_written(R"("region":"EU","aircraft":{"icaoType":"C172"},)")},
      {minimal(R"(,"debrief":{"airborneMinutes":42,"takeoffs":1,"landings":1,"findings":[{"id":"fd-bank","rank":"caution","slots":{"worst":47,"count":2,"s":"-5","n":-5,"m":9223372036854775807,"count":3}}]})"),
       minimal_written({}, R"(,"debrief":{"airborneMinutes":42,"takeoffs":1,"landings":1,"findings":[{"id":"fd-bank","rank":"caution","slots":{"count":3,"m":9223372036854775807,"n":-5,"s":"-5","worst":47}}]})")},
      {minimal(R"(,"aiUsage":[{"provider":"p","model":"m","kind":"llm","requests":1,"inputTokens":2,"outputTokens":3}])"),
       minimal_written({}, R"(,"aiUsage":[{"provider":"p","model":"m","kind":"llm","requests":1,"inputTokens":2,"outputTokens":3}])")},
      {minimal(R"(,"aiUsage":null)"), "error: "},
      {minimal(R"(,"debrief":{"airborneMinutes":1,"takeoffs":0,"landings":0,"findings":[{"id":"fd-x","rank":"good","slots":{"a":1.5}}]})"),
       "error: data did not match any variant of untagged enum SlotValue"},
      {minimal(R"(,"debrief":{"airborneMinutes":1,"takeoffs":0,"landings":0,"findings":[{"id":"fd-x","rank":"good","slots":{"a":9223372036854775808}}]})"),
       "error: data did not match any variant of untagged enum SlotValue"},
      {minimal(R"(,"debrief":{"airborneMinutes":1,"takeoffs":0,"landings":0,"findings":[{"id":"fd-x","rank":"good","slots":{"a":null}}]})"),
       "error: data did not match any variant of untagged enum SlotValue"},
      {minimal(R"(,"schema":1)"), "error: duplicate field `schema`"},
      {minimal(R"(,"dataSource":"Sim")"), "error: unknown variant `Sim`"},
      {R"({"schema":256,"status":"completed","startedAt":"t","aerodromesVisited":[],"stats":{},"events":[],"eventsDropped":0})",
       "error: u8"},
      {R"({"schema":-1,"status":"completed"})", "error: u8"},
      {R"({"schema":1.0,"status":"completed"})", "error: u8"},
      {R"({"schema":1,"status":"Completed"})", "error: unknown variant `Completed`"},
      {R"({"schema":1,"status":{"completed":null}})", "error: missing field `startedAt`"},
      {R"({"status":"completed","eventsDropped":0})", "error: missing field `schema`"},
      {R"({"schema":1,"status":"aborted","startedAt":"t","aerodromesVisited":["EDDF",3]})", "error: "},
      {minimal() + "{}", "error: "},
      {"[1]", "error: struct SessionSnapshot"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto got = session::read_snapshot(row.input);
    // A bare "error: " leaves an empty search text, which is found in whatever message comes back,
    // so such a row checks just that the read fails.
    if (std::string_view(row.expected).starts_with("error: ")) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(row.expected.substr(7)), std::string::npos) << got.error().text();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // The id in the text is not taken over as the session id: one row passes a nested object there
    // and is still read.
    EXPECT_TRUE(got->session_id.empty());
    std::string out;
    session::write_snapshot(*got, out);
    EXPECT_EQ(out, row.expected);
    EXPECT_TRUE(nlohmann::json::accept(out));
    // The second read catches a loss that matching bytes alone would not show, such as a member
    // that was read but not written.
    auto again = session::read_snapshot(out);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *got);
  }
}

TEST(SessionSnapshot, CapDropsOldestTenthsAndCountsThem) {
  session::SessionSnapshot s;
  s.started_at = "2025-01-31T14:05:09.250Z";
  // Each event carries its index in the last field, so the assertions below can tell which events
  // survived. The 600-character text makes the byte cap matter at this event count.
  for (std::uint32_t i = 0; i < 205; ++i) {
    s.events.push_back({"2025-01-31T14:05:09.250Z", session::EventKind::turn, "tower", "taxi", std::nullopt,
                        std::string(600, 'h'), std::to_string(i)});
  }
  // Of 205 events the first 5 go, so index 5 becomes the front and the counter rises from 0 to 5.
  session::keep_newest_events(s, 200);
  ASSERT_EQ(s.events.size(), 200U);
  EXPECT_EQ(s.events.front().said, "5");
  EXPECT_EQ(s.events_dropped, 5U);

  // 200 → 180 → 162 → 145 → 130 (drops of 20, 18, 17, 15): 145 events are
  // still over the cap, 130 are not.
  session::SessionSnapshot at_145 = s;
  // Removing 55 from the front leaves the same 145 newest events the capping loop passes through,
  // which proves that stopping one round earlier would have been too soon.
  at_145.events.erase(at_145.events.begin(), at_145.events.begin() + 55);
  std::string text_145;
  session::write_snapshot(at_145, text_145);
  ASSERT_GT(text_145.size(), 100000U);
  const std::string text = session::encode_capped(s, 100000);
  EXPECT_LE(text.size(), 100000U);
  EXPECT_EQ(s.events.size(), 130U);
  // The 5 events dropped earlier stay counted, and 20 + 18 + 17 + 15 = 70 are added to them.
  EXPECT_EQ(s.events_dropped, 5U + 70U);
  EXPECT_EQ(s.events.back().said, "204");
  auto back = session::read_snapshot(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  // The call changes the snapshot as well as returning text, and the two must agree: the text
  // reads back as the trimmed snapshot, with its new drop count.
  EXPECT_EQ(*back, s);

  // Events run out before the text fits: the snapshot is kept as it is.
  s.events_dropped = UINT32_MAX - 3;
  s.aerodromes_visited.assign(10, std::string(100, 'A'));
  const std::string full = session::encode_capped(s, 10);
  EXPECT_TRUE(s.events.empty());
  EXPECT_EQ(s.events_dropped, UINT32_MAX);
  EXPECT_GT(full.size(), 10U);
}

TEST(SessionSnapshot, SmallRecordsAndEnums) {
  std::string out;
  session::write_aircraft_ident({"HB-ABC", std::nullopt}, out);
  EXPECT_EQ(out, R"({"registration":"HB-ABC"})");
  // The writers append to the string they are given, so it is emptied before the next check. The
  // two slot values below rely on this and land side by side, a bare number and then a quoted
  // string.
  out.clear();
  session::write_slot_value(session::SlotValue{std::int64_t{-5}}, out);
  session::write_slot_value(session::SlotValue{std::string("-5")}, out);
  EXPECT_EQ(out, R"(-5"-5")");
  EXPECT_EQ(session::read_data_source(R"({"efb":null})").value(), session::DataSource::efb);
  // An enum may be given as an object with its name as the one key and null as the value; a second
  // key makes it ambiguous and is refused.
  EXPECT_FALSE(session::read_data_source(R"({"efb":null,"sim":null})").has_value());
  EXPECT_EQ(session::data_source_from_name("x").error().message,
            "unknown variant `x`, expected one of `sim`, `both`, `efb`");
  EXPECT_EQ(session::read_snapshot_status(R"("aborted")").value(), session::SnapshotStatus::aborted);
  // The rank is kept as free text, but slots must be present even when empty, as the failing read
  // below shows.
  auto findings = session::read_finding_list(R"([{"id":"fd-a","rank":"any text","slots":{}}])");
  ASSERT_TRUE(findings.has_value());
  EXPECT_EQ(findings->front().rank, "any text");
  EXPECT_FALSE(session::read_finding_list(R"([{"id":"fd-a","rank":"good"}])").has_value());
}

}  // namespace
