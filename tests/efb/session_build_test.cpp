// Building the session snapshot from session-record lines: what each line
// kind counts and gives as an event, the context's texts and limits, and a
// long session read back from its record and held under the byte cap.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/efb/records_time.hpp"
#include "avrel/efb/session_build.hpp"
#include "avrel/session/record.hpp"

namespace {

namespace session = avrel::efb::session;
namespace rec = avrel::session;

// Builds snapshots from lists of session records and a context of settings, then checks the
// counts, the event list, the cleaned texts and the encoded form. The base time and the turn
// helper feed most of the tests, which place records at offsets from that time so that expected
// stamps can be worked out by hand. Records drive the statistics and events, while the context
// supplies identity, usage and findings and decides whether events are kept at all. The largest
// case goes the whole way: records encoded to text, decoded, built into a snapshot and encoded
// under the byte limit.
constexpr std::uint64_t t0 = 1738332309250ULL;  // 2025-01-31T14:05:09.250Z

rec::Turn turn(std::uint64_t at, std::string station, std::string intent, std::string tmpl, bool fast,
               std::uint32_t perceived) {
  rec::Turn t;
  t.at_ms = at;
  t.station = std::move(station);
  t.heard_raw = "raw";
  // The outer spaces let the event checks show trimming. The raw text differs from this one, so an
  // event that took the wrong field would fail.
  t.heard = "  heard text  ";
  t.intent = std::move(intent);
  t.template_id = std::move(tmpl);
  t.said = "said text";
  t.fast_path = fast;
  t.perceived_ms = perceived;
  return t;
}

TEST(SessionBuild, CountsEventsAndContext) {
  // The turns vary station and intent spelling on purpose. "!!!" holds nothing a count key can be
  // made from, yet its event still shows the text. The Decision intent is counted under the
  // template id inside it, not under its own name. The start and end lines give no event, so these
  // 11 records give nine.
  const std::vector<rec::Record> records = {
      rec::SessionStart{"s", t0, "2.41.0", "ES-ar", 7},
      turn(t0 + 1000, "Ezeiza Tower", "RequestTaxi { runway: 11 }", "readback-correct", true, 100),
      turn(t0 + 2000, "  Ezeiza Tower) ", "Decision { template_id: \"taxi-clearance\" }", "say-again", false, 200),
      turn(t0 + 3000, "!!!", "ATIS", "fuel-emergency-acknowledged", true, 300),
      turn(t0 + 4000, "Córdoba Ground", "", "position-incorrect", false, 400),
      rec::Unprompted{t0 + 5000, "Traffic", "traffic-call", "traffic at two o'clock"},
      rec::Silence{t0 + 6000, "  no speech  "},
      rec::Error{t0 + 7000, "stt", "the speech service did not answer"},
      rec::Instructor{t0 + 8000, "answer", "", "Keep the ball centred."},
      rec::Instructor{t0 + 9000, "callout", "what", "Speed."},
      rec::SessionEnd{t0 + 10000, 4},
  };
  session::SnapshotContext ctx;
  ctx.language = std::nullopt;  // settings unreadable: the start line's language
  ctx.region = " ar ";
  ctx.data_source = "both";
  // Without this the event list stays empty, whatever the records hold.
  ctx.efb_sync_full = true;
  ctx.plugin_version = "2.41.0-beta";
  ctx.registration = " lv-abc ";
  // After trimming and upper-casing, "saez" and "SAEZ" are one aerodrome, and "bad!" and "x" are
  // not valid. The first gives the departure; the last is invalid, so there is no arrival, rather
  // than a fall back to SACO.
  ctx.aerodromes = {"saez", "SABE", "bad!", "SAEZ", " sacO ", "x"};
  ctx.usage = {
      {"openai", "  gpt-4o-mini  ", "llm", 3, 10, 20, 0, 0, 0},
      {"OpenAI", "gpt", "llm", 1, 1, 1, 0, 0, 0},        // capital in the provider
      {"windy", "m", "weather", 1, 1, 1, 0, 0, 0},         // unknown kind
      {"whisper", "  ", "stt", 1, 0, 0, 0, 2500, 0},       // blank model
      {"elevenlabs", "eleven_v2", "tts", 2, 0, 0, 0, 0, 99},
  };
  ctx.takeoffs = 1;
  // Two of the four findings survive: "fd-Bad" has a capital in its id and "minor" is not a known
  // rank. In the last one the slot names with a capital, a leading digit, 25 characters, a dash or
  // no characters are dropped, which leaves note and bank_angle_2.
  ctx.findings = {{"fd-stall", "safety", {{"count", std::int64_t{2}}}},
                  {"fd-Bad", "safety", {}},
                  {"fd-bank", "minor", {}},
                  {"fd-good-touchdown", "good",
                   {{"note", std::string("fine\xFF")}, {"Note", std::string("x")}, {"9lives", std::string("x")},
                    {"bank_angle_2", std::int64_t{30}}, {"a_slot_name_of_25_chars_x", std::string("x")},
                    {"has-dash", std::string("x")}, {"", std::string("x")}}}};
  ctx.retries = 2;
  ctx.status = session::SnapshotStatus::completed;

  // The build time is deliberately far from the record's own times, so a start or end taken from
  // it by mistake would show.
  auto built = session::build_snapshot("1738332309250-abcdef01", records, ctx, t0 + 99999);
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto& s = *built;
  EXPECT_EQ(s.session_id, "1738332309250-abcdef01");
  EXPECT_EQ(s.started_at, "2025-01-31T14:05:09.250Z");
  // Taken from the end line, ten seconds after the start.
  EXPECT_EQ(s.ended_at, "2025-01-31T14:05:19.250Z");
  EXPECT_EQ(s.language, "es-ar");
  EXPECT_EQ(s.region, "AR");
  EXPECT_EQ(s.protocol_version, "24");
  EXPECT_EQ(s.simulator, "X-Plane 12");
  EXPECT_EQ(s.data_source, session::DataSource::both);
  EXPECT_EQ(s.aircraft, (session::AircraftIdent{"LV-ABC", std::nullopt}));
  EXPECT_EQ(s.departure, "SAEZ");
  EXPECT_EQ(s.arrival, std::nullopt) << "the last noted aerodrome is not a valid identifier";
  EXPECT_EQ(s.aerodromes_visited, (std::vector<std::string>{"SAEZ", "SABE", "SACO"}));

  const auto& st = s.stats;
  EXPECT_EQ(st.transmissions, 4U);
  // Every turn is either fast path or a model call, so this and the next count add up to the four
  // transmissions.
  EXPECT_EQ(st.fast_path, 2U);
  EXPECT_EQ(st.model_calls, 2U);
  EXPECT_EQ(st.say_again, 1U);
  EXPECT_EQ(st.readbacks_correct, 1U);
  EXPECT_EQ(st.position_corrections, 1U);
  EXPECT_EQ(st.emergencies, 1U);
  EXPECT_EQ(st.unprompted, 1U);
  // Two instructor lines are in the record, but just one of them counts as a question.
  EXPECT_EQ(st.instructor_questions, 1U);
  // The mean of 100, 200, 300 and 400.
  EXPECT_EQ(st.mean_response_ms, 250U);
  // With four samples the 95th percentile is the largest one itself; interpolating between the top
  // two would give 385.
  EXPECT_EQ(st.p95_response_ms, 400U);
  EXPECT_EQ(st.retries, 2U);
  // The counts add up to three for four turns, since "!!!" has no key. Case, accents and
  // punctuation are folded, so "Ezeiza Tower" and "Ezeiza Tower)" share a key.
  EXPECT_EQ(st.by_station, (std::map<std::string, std::uint32_t>{{"cordoba_ground", 1}, {"ezeiza_tower", 2}}));
  EXPECT_EQ(st.by_intent,
            (std::map<std::string, std::uint32_t>{{"atis", 1}, {"request_taxi", 1}, {"taxi-clearance", 1}}));

  ASSERT_EQ(s.events.size(), 9U);
  EXPECT_EQ(s.events_dropped, 0U);
  std::string events;
  // The separator is appended while the argument is evaluated, before write_event adds its text,
  // so a newline falls between events and none leads.
  for (const auto& e : s.events) session::write_event(e, events += (events.empty() ? "" : "\n"));
  // An empty or absent part leaves its key out instead of writing null, as with the intent of the
  // fourth turn. Silence and error lines reuse the intent key for their reason and their source.
  EXPECT_EQ(events,
            R"j({"at":"2025-01-31T14:05:10.250Z","kind":"turn","station":"Ezeiza Tower","intent":"request_taxi","template":"readback-correct","heard":"heard text","said":"said text"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:11.250Z","kind":"turn","station":"Ezeiza Tower)","intent":"taxi-clearance","template":"say-again","heard":"heard text","said":"said text"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:12.250Z","kind":"turn","station":"!!!","intent":"atis","template":"fuel-emergency-acknowledged","heard":"heard text","said":"said text"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:13.250Z","kind":"turn","station":"Córdoba Ground","template":"position-incorrect","heard":"heard text","said":"said text"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:14.250Z","kind":"unprompted","station":"Traffic","template":"traffic-call","said":"traffic at two o'clock"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:15.250Z","kind":"silence","intent":"no speech"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:16.250Z","kind":"error","intent":"stt","said":"the speech service did not answer"})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:17.250Z","kind":"instructor","intent":"answer","said":"Keep the ball centred."})j"
            "\n"
            R"j({"at":"2025-01-31T14:05:18.250Z","kind":"instructor","intent":"callout","heard":"what","said":"Speed."})j");

  ASSERT_EQ(s.ai_usage.size(), 2U);
  EXPECT_EQ(s.ai_usage[0].model, "gpt-4o-mini");
  EXPECT_EQ(s.ai_usage[1].provider, "elevenlabs");

  ASSERT_TRUE(s.debrief.has_value());
  ASSERT_EQ(s.debrief->findings.size(), 2U);
  EXPECT_EQ(s.debrief->findings[0].id, "fd-stall");
  // The stray byte 0xFF is not valid UTF-8 and becomes U+FFFD, which keeps the encoded snapshot
  // readable as JSON.
  EXPECT_EQ(std::get<std::string>(s.debrief->findings[1].slots.at("note")), "fine\xEF\xBF\xBD");
  // Only slot-name-shaped names are carried.
  std::vector<std::string> names;
  for (const auto& [name, value] : s.debrief->findings[1].slots) names.push_back(name);
  // The names come back in sorted order, not in the order the context gave them.
  EXPECT_EQ(names, (std::vector<std::string>{"bank_angle_2", "note"}));

  const std::string text = session::encode_snapshot(s);
  EXPECT_TRUE(nlohmann::json::accept(text));
  auto back = session::read_snapshot(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  auto expected = s;
  // Reading a snapshot's text leaves the session id empty, so the id is cleared before the two are
  // compared.
  expected.session_id.clear();
  EXPECT_EQ(*back, expected);
}

TEST(SessionBuild, ContextEdgesAndLimits) {
  struct Row {
    std::string name;
    std::vector<rec::Record> records;
    session::SnapshotContext ctx;
    std::string expect_started;
    bool expect_debrief;
  };
  session::SnapshotContext plain;
  plain.language = "EN";
  // Each text here is longer than its limit, and the single landing with no findings is there to
  // show that it alone brings a debrief.
  session::SnapshotContext long_texts;
  long_texts.language = std::string(9, 'e');
  long_texts.plugin_version = std::string(40, 'v');
  long_texts.registration = std::string(17, 'r');
  long_texts.icao_type = "c172xxxxx";
  long_texts.landings = 1;
  // The start time is looked for in order: the start line, then the first record of any kind, then
  // the build time. The second row gives t0 + 5, which turns .250 into .255.
  const std::vector<Row> rows = {
      {"empty record: the build time", {}, plain, "2025-01-31T14:05:09.250Z", false},
      {"no start line: the first line", {rec::Silence{t0 + 5, "x"}}, plain, "2025-01-31T14:05:09.255Z", false},
      {"long texts and a landing", {}, long_texts, "2025-01-31T14:05:09.250Z", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = session::build_snapshot("abc", row.records, row.ctx, t0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->started_at, row.expect_started);
    EXPECT_FALSE(s->ended_at.has_value());
    EXPECT_EQ(s->debrief.has_value(), row.expect_debrief);
    EXPECT_TRUE(s->events.empty()) << "events only with efb_sync full";
    EXPECT_FALSE(s->data_source.has_value());
    // With no turns there is no mean; a zero would read as an instant answer.
    EXPECT_FALSE(s->stats.mean_response_ms.has_value());
  }
  auto longs = session::build_snapshot("abc", {}, long_texts, t0).value();
  // Limits count characters, and the ellipsis takes one of them: nine letters against a limit of
  // eight leave seven and the mark. The mark itself is three bytes, so the result is ten bytes
  // long.
  EXPECT_EQ(longs.language, std::string(7, 'e') + "\xE2\x80\xA6");
  EXPECT_EQ(longs.plugin_version, std::string(31, 'v') + "\xE2\x80\xA6");
  EXPECT_EQ(longs.aircraft->registration, std::string(15, 'R') + "\xE2\x80\xA6");
  EXPECT_EQ(longs.aircraft->icao_type, "C172XXX\xE2\x80\xA6");
  EXPECT_EQ(session::build_snapshot("abc", {}, plain, t0)->language, "en");

  // In turn: two characters, a leading dash, spaces, slashes and a letter outside ASCII. The id
  // "abc" used elsewhere shows that three characters are enough.
  for (std::string_view bad : {"ab", "-abc", "a b c", "a/b/c", "ä-session"}) {
    EXPECT_FALSE(session::build_snapshot(bad, {}, plain, t0).has_value()) << bad;
  }
  EXPECT_TRUE(session::build_snapshot(std::string(128, 'a'), {}, plain, t0).has_value());
  EXPECT_FALSE(session::build_snapshot(std::string(129, 'a'), {}, plain, t0).has_value());

  // 205 turns with efb_sync full: the newest 200, 5 dropped.
  std::vector<rec::Record> turns;
  // Turns lie one millisecond apart, so the first event kept tells exactly which ones were
  // dropped.
  for (int i = 0; i < 205; ++i) {
    turns.push_back(turn(t0 + static_cast<std::uint64_t>(i), "Tower", "Hello", "t", true, 1));
  }
  session::SnapshotContext full = plain;
  full.efb_sync_full = true;
  auto s = session::build_snapshot("abc", turns, full, t0).value();
  ASSERT_EQ(s.events.size(), 200U);
  EXPECT_EQ(s.events_dropped, 5U);
  EXPECT_EQ(s.events.front().at, session::format_utc_ms(t0 + 5));

  // More than 30 stations: the 30 most counted stay, ties by byte order.
  std::vector<rec::Record> many;
  // Stations st100 to st104 come three times and the other 35 once. The five lead, and 25 of the
  // tied ones fill up to 30 by name, st105 to st129, so st130 is the first one out.
  for (int i = 0; i < 40; ++i) {
    const int times = i < 5 ? 3 : 1;
    for (int k = 0; k < times; ++k) {
      many.push_back(turn(t0, "st" + std::to_string(100 + i), "Intent" + std::to_string(i), "t", true, 1));
    }
  }
  auto top = session::build_snapshot("abc", many, plain, t0).value();
  EXPECT_EQ(top.stats.by_station.size(), 30U);
  EXPECT_EQ(top.stats.by_station.count("st104"), 1U);
  EXPECT_EQ(top.stats.by_station.count("st129"), 1U);
  EXPECT_EQ(top.stats.by_station.count("st130"), 0U);
  // The limit of 30 does not apply to intents: all 40 stay.
  EXPECT_EQ(top.stats.by_intent.size(), 40U);
}

// A long flight written as session-record lines and read back: 19,998 turns
// whose events are large, so that the newest 200 are over the byte cap and
// the oldest tenths are dropped until the snapshot fits.
// Each station's and intent's count is the number of turns whose text gives
// its key, however the texts are spelled, repeated or interleaved, and past
// the first few dozen distinct texts too.
TEST(SessionBuild, EveryTurnIsCountedUnderItsKey) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> turns;  // station, intent
    std::map<std::string, std::uint32_t> stations;
    std::map<std::string, std::uint32_t> intents;
  };
  // Case, doubled spaces and punctuation fold into one key. A turn missing one key still counts
  // for the other: "***" adds to request_taxi though no station is counted, and an empty intent
  // leaves its station counted.
  std::vector<Row> rows = {
      {"one key from several spellings",
       {{"Ezeiza Tower", "RequestTaxi"}, {"EZEIZA TOWER", "RequestTaxi"}, {"Ezeiza  Tower!", "Atis"},
        {"Ezeiza Tower", "RequestTaxi"}},
       {{"ezeiza_tower", 4}},
       {{"atis", 1}, {"request_taxi", 3}}},
      {"texts without a key are never counted, however often they come",
       {{"***", "RequestTaxi"}, {"Ezeiza Tower", ""}, {"***", "RequestTaxi"}, {"Córdoba Ground", ""}},
       {{"cordoba_ground", 1}, {"ezeiza_tower", 1}},
       {{"request_taxi", 2}}},
  };
  Row many{"forty distinct stations, each twice, interleaved", {}, {}, {}};
  // Going round twice brings a station back after 39 others, so its count must survive many
  // different texts in between.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) many.turns.emplace_back("st" + std::to_string(100 + i), "Atis");
  }
  for (int i = 0; i < 30; ++i) many.stations["st" + std::to_string(100 + i)] = 2;  // the 30 kept
  // Turns of the ten stations that are cut from the result still count for their intent, hence 2
  // times 40.
  many.intents = {{"atis", 80}};
  rows.push_back(std::move(many));

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<rec::Record> records;
    for (const auto& [station, intent] : row.turns) records.push_back(turn(t0, station, intent, "t", true, 1));
    const auto built = session::build_snapshot("abc", records, session::SnapshotContext{}, t0).value();
    EXPECT_EQ(built.stats.by_station, row.stations);
    EXPECT_EQ(built.stats.by_intent, row.intents);
  }
}

TEST(SessionBuild, TwentyThousandRecordsStayUnderTheCap) {
  std::string text;
  rec::record::append_encoded(text, rec::SessionStart{"s", t0, "2.41.0", "en", 1});
  std::string wide;
  for (int i = 0; i < 240; ++i) wide += "\xE2\x82\xAC";  // 240 characters of three bytes
  for (int i = 0; i < 19998; ++i) {
    // Alternating the fast path gives 9999 of the 19998 turns, which is checked below.
    rec::Turn t = turn(t0 + static_cast<std::uint64_t>(i) * 1000, wide, "RequestTaxi", wide, i % 2 == 0, 100);
    t.heard = wide;
    t.said = wide;
    rec::record::append_encoded(text, t);
  }
  rec::record::append_encoded(text, rec::SessionEnd{t0 + 20000000, 19998});
  const auto records = rec::record::records_from_text(text);
  // The start line, 19998 turns and the end line, all read back from the text.
  ASSERT_EQ(records.size(), 20000U);

  session::SnapshotContext ctx;
  ctx.language = "en";
  ctx.efb_sync_full = true;
  auto s = session::build_snapshot("flight-1", records, ctx, t0).value();
  const std::string out = session::encode_snapshot(s);
  EXPECT_LE(out.size(), session::snapshot_byte_limit);

  // The counts that the tenths give from 200: 180, 162, 145, 130, ...; the
  // result is the first of them that fits, so the one before did not.
  std::vector<std::size_t> steps = {200};
  while (steps.back() > 0) steps.push_back(steps.back() - (steps.back() + 9) / 10);
  // A step removes a tenth rounded up: 162 loses 17 and leaves 145. Rounding up removes at least
  // one event, so the list of steps reaches zero and the loop ends; rounded down, it would stay at
  // nine for good.
  const auto at = std::find(steps.begin(), steps.end(), s.events.size());
  ASSERT_NE(at, steps.end()) << s.events.size();
  // The count must lie past the first step, because the step before it is read through at - 1
  // below.
  ASSERT_NE(at, steps.begin());
  EXPECT_LT(s.events.size(), 200U);
  // Covers both losses, the turns older than the newest 200 and those removed to meet the cap.
  EXPECT_EQ(s.events_dropped, 19998U - s.events.size());
  EXPECT_EQ(s.events.back().at, session::format_utc_ms(t0 + 19997ULL * 1000));
  // Statistics cover the whole flight, including turns whose events were dropped.
  EXPECT_EQ(s.stats.transmissions, 19998U);
  EXPECT_EQ(s.stats.fast_path, 9999U);
  EXPECT_EQ(s.stats.by_intent.at("request_taxi"), 19998U);

  // With the events of the step before, the snapshot would be over the cap.
  auto previous = s;
  // The copy keeps the rest of the snapshot as built, so the sizes differ through the events.
  previous.events.clear();
  const std::size_t prev_count = *(at - 1);
  const std::size_t first = 19998 - prev_count;
  // Rebuilds by hand the newest prev_count events, so the last one is turn 19997.
  for (std::size_t i = first; i < 19998; ++i) {
    session::Event e;
    e.at = session::format_utc_ms(t0 + i * 1000);
    e.kind = session::EventKind::turn;
    // The wide text has three bytes to a character, so 79 times 3 cuts between characters. With
    // the ellipsis that makes 80 for the station, and likewise 60 for the template and 160 for the
    // heard text.
    e.station = wide.substr(0, 79 * 3) + "\xE2\x80\xA6";
    e.intent = "request_taxi";
    e.template_ = wide.substr(0, 59 * 3) + "\xE2\x80\xA6";
    e.heard = wide.substr(0, 159 * 3) + "\xE2\x80\xA6";
    // All 240 characters fit the limit for said texts, so nothing is cut here.
    e.said = wide;
    previous.events.push_back(e);
  }
  EXPECT_GT(session::encode_snapshot(previous).size(), session::snapshot_byte_limit);
  // The events kept are those of the step before, without its oldest tenth.
  std::vector<session::Event> tail(previous.events.end() - static_cast<std::ptrdiff_t>(s.events.size()),
                                   previous.events.end());
  // Comparing whole events also confirms the shortened lengths assumed above.
  EXPECT_EQ(s.events, tail);
}

}  // namespace

namespace {

// The summary's finding test: the id's form first, then one of the four rank
// texts exactly as written.
TEST(SessionBuild, AValidFindingHasAFindingIdAndAnExactRank) {
  struct Case {
    std::string_view id, rank;
    bool valid;
  };
  // Four ranks pass, spelled in lower case and in full, so "Caution" and "goods" fail. The id
  // needs dashes rather than underscores, and something after "fd-".
  for (const Case& c : {Case{"fd-taxi-fast", "caution", true}, Case{"fd-taxi-fast", "good", true},
                        Case{"fd-taxi-fast", "safety", true}, Case{"fd-taxi-fast", "technique", true},
                        Case{"fd-taxi-fast", "Caution", false}, Case{"fd-taxi-fast", "minor", false},
                        Case{"fd-taxi-fast", "", false}, Case{"fd-taxi-fast", "goods", false},
                        Case{"fd_taxi_fast", "caution", false}, Case{"fd-", "caution", false}}) {
    EXPECT_EQ(session::is_valid_finding(c.id, c.rank), c.valid) << c.id << " " << c.rank;
  }
}

}  // namespace
