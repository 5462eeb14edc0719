// Session statistics, events and AI usage: each table row is read from JSON
// text and shown as the record written back, or as the failure's message.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/efb/session_stats.hpp"
#include "records_test_support.hpp"

namespace {

namespace session = avrel::efb::session;

using Row = efb_test::RoundTripRow;

// Checks the reading and writing of session statistics, events and AI usage, and then the helpers
// that build statistics from raw values. The first three tests hand tables of input and expected
// text to this function, which passes them to the shared round-trip check together with a reader
// and a writer. Expected text starting with "error: " stands for a refused input. The building
// tests call their helpers directly and cover rounding, key clean-up, tie-breaking and counters at
// their upper limit.
template <class R, class Read, class Write>
void check_rows(const std::vector<Row>& rows, Read read, Write write) {
  efb_test::check_round_trip_rows(rows, read, read, write);
}

// The ten counters have different values, so a reader or writer that swaps two of them produces a
// visible difference.
constexpr std::string_view counters =
    R"("transmissions":1,"fastPath":2,"modelCalls":3,"sayAgain":4,"readbacksCorrect":5,)"
    R"("readbacksIncorrect":6,"positionCorrections":7,"unprompted":8,"emergencies":9,"instructorQuestions":10)";

// The rest must begin with a comma, since it follows the last counter directly.
std::string stats_with(std::string_view rest) { return "{" + std::string(counters) + std::string(rest) + "}"; }

TEST(SessionStats, ReadsAndWritesEachMemberByItsRule) {
  // Several inputs share this result: absent response times become null and absent retries,
  // standbys and callbacks become 0.
  const std::string base =
      "{" + std::string(counters) +
      R"(,"meanResponseMs":null,"p95ResponseMs":null,"retries":0,"standbys":0,"callbacks":0,"byStation":{},"byIntent":{}})";
  const std::string s_defaults = stats_with(R"(,"byStation":{},"byIntent":{})");
  // A repeated key inside a map is allowed and its last value stays, so tower ends at 5; b and a
  // come back in sorted order. A repeated member of the record itself is refused, as the row with
  // two retries shows.
  const std::string s_dup_map = stats_with(R"(,"byStation":{"tower":3,"tower":5},"byIntent":{"b":1,"a":2})");
  // 4294967295 is the largest unsigned 32-bit value and must survive; the row with 4294967296 is
  // one too many.
  const std::string s_times = stats_with(R"(,"meanResponseMs":250,"p95ResponseMs":4294967295,"byStation":{},"byIntent":{})");
  // Negative zero is accepted and read as 0, although -1 is refused for the same kind of counter.
  const std::string s_neg_zero = stats_with(R"(,"retries":-0,"byStation":{},"byIntent":{})");
  const std::string s_unknown = stats_with(R"(,"id":{"deep":[1,{"x":null}]},"byStation":{},"byIntent":{})");
  const std::string s_no_station = stats_with(R"(,"byIntent":{})");
  const std::string s_big = stats_with(R"(,"meanResponseMs":4294967296,"byStation":{},"byIntent":{})");
  // Leaving retries out gives 0, but an explicit null is not a number and fails.
  const std::string s_null_retries = stats_with(R"(,"retries":null,"byStation":{},"byIntent":{})");
  // A decimal point disqualifies the number even when its value is whole.
  const std::string s_fraction = stats_with(R"(,"standbys":12.0,"byStation":{},"byIntent":{})");
  const std::string s_negative = stats_with(R"(,"callbacks":-1,"byStation":{},"byIntent":{})");
  const std::string s_dup_key = stats_with(R"(,"retries":1,"retries":2,"byStation":{},"byIntent":{})");
  const std::string s_bad_map = stats_with(R"(,"byStation":{"a":"3"},"byIntent":{})");
  const std::string s_trailing = s_defaults + " x";
  const std::vector<Row> rows = {
      {s_defaults, base},
      {s_dup_map, stats_with(R"(,"meanResponseMs":null,"p95ResponseMs":null,"retries":0,"standbys":0,"callbacks":0,)"
                             R"("byStation":{"tower":5},"byIntent":{"a":2,"b":1})")},
      {s_times, stats_with(R"(,"meanResponseMs":250,"p95ResponseMs":4294967295,"retries":0,"standbys":0,"callbacks":0,)"
                           R"("byStation":{},"byIntent":{})")},
      {s_neg_zero, base},
      {s_unknown, base},
      {R"({"byStation":{},"byIntent":{}})", "error: missing field `transmissions`"},
      {s_no_station, "error: missing field `byStation`"},
      {s_big, "error: u32"},
      {s_null_retries, "error: u32"},
      {s_fraction, "error: u32"},
      {s_negative, "error: u32"},
      {s_dup_key, "error: duplicate field `retries`"},
      {s_bad_map, "error: u32"},
      {s_trailing, "error: "},
      {"null", "error: struct Stats"},
      {"[1,2,3,4,5,6,7,8,9,10,null,null,0,0,0,{},{}]", "error: struct Stats"},
  };
  check_rows<session::Stats>(rows, [](std::string_view t) { return session::read_stats(t); },
                             [](const session::Stats& s, std::string& out) { session::write_stats(s, out); });
}

TEST(SessionStats, EventsKeepOnlyTheirPresentMembers) {
  // Members are written in a fixed order whatever the input order, null counts as absent for the
  // optional ones, and unknown members are skipped. The kind may be a plain name or an object with
  // that name as its single key and null as its value; an empty object, two keys or a non-null
  // value are refused.
  const std::vector<Row> rows = {
      {R"({"at":"t","kind":"error"})", R"({"at":"t","kind":"error"})"},
      {R"({"kind":{"turn":null},"at":"t","said":"s","station":null,"heard":"h","template":"x","intent":"i"})",
       R"({"at":"t","kind":"turn","intent":"i","template":"x","heard":"h","said":"s"})"},
      {R"({"at":"t","kind":"silence","intent":"no-reply","extra":[1,2]})", R"({"at":"t","kind":"silence","intent":"no-reply"})"},
      {R"({"at":"t","kind":"Turn"})", "error: unknown variant `Turn`"},
      {R"({"at":"t","kind":{"turn":null,"error":null}})", "error: map with a single key"},
      {R"({"at":"t","kind":{"turn":{}}})", "error: unit variant"},
      {R"({"at":"t","kind":{}})", "error: map with a single key"},
      {R"({"at":"t","kind":3})", "error: enum EventKind"},
      {R"({"kind":"turn"})", "error: missing field `at`"},
      {R"({"at":null,"kind":"turn"})", "error: "},
      {R"({"at":"t","kind":"turn","station":5})", "error: "},
      {R"({"at":"t","kind":"turn","at":"u"})", "error: duplicate field `at`"},
  };
  check_rows<session::Event>(rows, [](std::string_view t) { return session::read_event(t); },
                             [](const session::Event& e, std::string& out) { session::write_event(e, out); });

  auto list = session::read_event_list(R"([{"at":"a","kind":"turn"},{"at":"b","kind":"instructor"}])");
  ASSERT_TRUE(list.has_value()) << list.error().text();
  ASSERT_EQ(list->size(), 2U);
  EXPECT_EQ((*list)[1].kind, session::EventKind::instructor);
  // One element without its kind makes the whole list fail, so no shortened list is returned.
  EXPECT_FALSE(session::read_event_list(R"([{"at":"a","kind":"turn"},{"at":"b"}])").has_value());

  auto unknown = session::event_kind_from_name("Silence");
  ASSERT_FALSE(unknown.has_value());
  // Names are matched with their case, and the message lists the accepted ones, so adding a kind
  // changes this text.
  EXPECT_EQ(unknown.error().message,
            "unknown variant `Silence`, expected one of `turn`, `unprompted`, `silence`, `error`, `instructor`");
  std::string kind_text;
  session::write_event_kind(session::EventKind::unprompted, kind_text);
  EXPECT_EQ(kind_text, R"("unprompted")");
}

TEST(SessionStats, AiUsageCountsAndAudioMilliseconds) {
  // The closing brace is missing on purpose: the lambda below adds the row's members and then
  // closes the object.
  constexpr std::string_view head = R"({"provider":"p","model":"m","kind":"stt","requests":1,"inputTokens":2,"outputTokens":3)";
  const auto with = [&](std::string_view rest) { return std::string(head) + std::string(rest) + "}"; };
  // Seconds are kept as whole milliseconds: 1.2345 s is 1234.5 ms, rounds to 1235 and is written
  // as 1.235.
  const std::string r_audio = with(R"(,"audioSeconds":1.2345)");
  // 0.4 ms rounds to 0, and a zero amount is left out when written; 0.0005 s is half a
  // millisecond, rounds up to 1 and is written as 0.001.
  const std::string r_tiny = with(R"(,"audioSeconds":0.0004)");
  const std::string r_half = with(R"(,"audioSeconds":0.0005)");
  // A negative duration becomes zero rather than an error, so it too disappears from the output.
  const std::string r_neg = with(R"(,"audioSeconds":-3)");
  // The amount is limited to the largest unsigned 64-bit count of milliseconds, which written in
  // seconds is about 1.8447e16.
  const std::string r_huge = with(R"(,"audioSeconds":1e30)");
  const std::string r_zero = with(R"(,"cachedInputTokens":0,"characters":0)");
  const std::string r_max = with(R"(,"characters":18446744073709551615)");
  const std::string r_over = with(R"(,"characters":18446744073709551616)");
  const std::string r_float = with(R"(,"characters":1.0)");
  const std::string r_minus = with(R"(,"cachedInputTokens":-1)");
  const std::string r_null_audio = with(R"(,"audioSeconds":null)");
  const std::string r_text_audio = with(R"(,"audioSeconds":"1")");
  const std::vector<Row> rows = {
      {r_audio, with(R"(,"audioSeconds":1.235)")},
      {r_tiny, std::string(head) + "}"},
      {r_half, with(R"(,"audioSeconds":0.001)")},
      {r_neg, std::string(head) + "}"},
      {r_huge, with(R"(,"audioSeconds":1.844674407370955e+16)")},
      {r_zero, std::string(head) + "}"},
      {r_max, with(R"(,"characters":18446744073709551615)")},
      {R"({"provider":"p","model":"m","kind":"anything","requests":0,"inputTokens":0,"outputTokens":0})",
       R"({"provider":"p","model":"m","kind":"anything","requests":0,"inputTokens":0,"outputTokens":0})"},
      {r_over, "error: u64"},
      {r_float, "error: u64"},
      {r_minus, "error: u64"},
      {r_null_audio, "error: f64"},
      {r_text_audio, "error: f64"},
      {R"({"provider":"p","kind":"llm"})", "error: missing field `model`"},
  };
  check_rows<session::AiUsage>(rows, [](std::string_view t) { return session::read_ai_usage(t); },
                               [](const session::AiUsage& u, std::string& out) { session::write_ai_usage(u, out); });
  // 2.5 ms must give 3; rounding halves to the even neighbour would give 2.
  EXPECT_EQ(session::audio_ms_from_seconds(2.5e-3), 3U);  // halves away from zero
}

TEST(SessionStatsBuilding, ResponseTimesMeanAndNearestRank) {
  struct Case {
    std::vector<std::uint32_t> times;
    std::optional<std::uint32_t> mean, p95;
  };
  std::vector<std::uint32_t> twenty;
  // The times run from 20 down to 1, so a percentile taken without putting them in order would
  // give the wrong value.
  for (std::uint32_t i = 1; i <= 20; ++i) twenty.push_back(21 - i);
  // The mean rounds halves up: 1 and 2 average 1.5 and give 2, and 210 / 20 = 10.5 gives 11. The
  // percentile takes rank 0.95 × 20 = 19, hence the value 19; for four times 3.8 rounds up to rank
  // 4, hence 400. Two maximum values would overflow a 32-bit sum. An empty list has neither
  // figure.
  const std::vector<Case> cases = {
      {{100, 200, 300, 400}, 250, 400},
      {{1, 2}, 2, 2},
      {{7}, 7, 7},
      {{}, std::nullopt, std::nullopt},
      {twenty, 11, 19},
      {{UINT32_MAX, UINT32_MAX}, UINT32_MAX, UINT32_MAX},
  };
  for (auto c : cases) {
    const auto got = session::response_times(c.times);
    EXPECT_EQ(got.mean_ms, c.mean);
    EXPECT_EQ(got.p95_ms, c.p95);
  }
}

TEST(SessionStatsBuilding, StationAndIntentKeys) {
  // Known accented letters are folded to plain ones, while others act as separators: Å leads
  // Ångström and is trimmed away, and in "Ørsted Åre" the space and Å together give one
  // underscore. Hyphens and dots survive inside a key but not at its ends. An invalid UTF-8 byte
  // also separates, and keys stop at 40 characters.
  const std::vector<std::pair<std::string_view, std::string_view>> stations = {
      {"Zurich Tower", "zurich_tower"},
      {"  Genève Approach) ", "geneve_approach"},
      {"ÀÉÎÕÜ çñ", "aeiou_cn"},
      {"?!*", ""},
      {"", ""},
      {"A--b..c", "a--b..c"},
      {"-.x.-", "x"},
      {"a\xFF" "b", "a_b"},
      {"Ångström", "ngstrom"}, {"Ørsted Åre", "rsted_re"},
      {"abcdefghijabcdefghijabcdefghijabcdefghijXYZ", "abcdefghijabcdefghijabcdefghijabcdefghij"},
  };
  for (const auto& [in, want] : stations) EXPECT_EQ(session::station_key(in), want) << in;

  // Names are split where a capital starts a word, but ATIS stays whole and the digit stays with V
  // in V2. Text from the opening parenthesis on is dropped. For a decision, the quoted template_id
  // is the key; a missing closing quote is tolerated, but an unquoted or empty value gives an
  // empty key.
  const std::vector<std::pair<std::string_view, std::string_view>> intents = {
      {"RequestTaxi", "request_taxi"},
      {"ATIS", "atis"},
      {"  ReadbackV2Check(runway: 27) ", "readback_v2_check"},
      {R"(Decision { template_id: "taxi-clearance", x: 1 })", "taxi-clearance"},
      {R"(DECISION{template_id:"Open Quote)", "open_quote"},
      {R"(decision { template_id: taxi })", ""},
      {R"(decision { id: "x" })", ""},
      {R"(decision { template_id: "" })", ""},
      {"   ", ""},
  };
  for (const auto& [in, want] : intents) EXPECT_EQ(session::intent_key(in), want) << in;
}

TEST(SessionStatsBuilding, KeepTopBreaksTiesByKeyBytes) {
  // After c with 5, three keys tie at 2. Byte order puts "B" before "b" before "d", so d is the
  // one left out and the result does not depend on chance.
  std::map<std::string, std::uint32_t> counts = {{"d", 2}, {"c", 5}, {"b", 2}, {"a", 1}, {"B", 2}};
  session::keep_top(counts, 3);
  EXPECT_EQ(counts, (std::map<std::string, std::uint32_t>{{"c", 5}, {"B", 2}, {"b", 2}}));
  // Starting one below the maximum, the first call reaches it and the second must leave it there
  // instead of wrapping to 0.
  std::uint32_t c = UINT32_MAX - 1;
  session::count_one(c);
  session::count_one(c);
  EXPECT_EQ(c, UINT32_MAX);
}

}  // namespace
