#include <avrel/common/log.hpp>
#include <avrel/common/log_format.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace logging = avrel::common::logging;
using logging::Level;
using logging::LogCategory;
using namespace std::chrono;

namespace {

// 2026-03-04T05:06:07.123456Z
const system_clock::time_point kWhen = sys_days{year{2026} / 3 / 4} + 5h + 6min + 7s + 123456us + 789ns;

TEST(LogLine, TimeStampIsUtcWithMicroseconds) {
  EXPECT_EQ(logging::format_time(kWhen), "2026-03-04T05:06:07.123456Z");
  EXPECT_EQ(logging::format_time(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(logging::format_time(system_clock::time_point{} - 90s), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(logging::format_time(sys_days{year{1999} / 12 / 31} + 23h + 59min + 59s + 999999us),
            "1999-12-31T23:59:59.999999Z");
}

// Lines in one second share the text up to the second: one after another
// across a second, a minute, a day (a leap day), a year, back to an earlier
// second, clamped before 1970, and the latest time the clock can hold.
TEST(LogLine, TimeStampsInTurnAcrossEveryBoundary) {
  const sys_days new_year = sys_days{year{2027} / 1 / 1};
  const struct {
    system_clock::time_point when;
    const char* text;
  } cases[] = {
      {new_year - 1s, "2026-12-31T23:59:59.000000Z"},
      {new_year - 1us, "2026-12-31T23:59:59.999999Z"},
      {new_year, "2027-01-01T00:00:00.000000Z"},
      {new_year - 500ms, "2026-12-31T23:59:59.500000Z"},
      {new_year + 1us, "2027-01-01T00:00:00.000001Z"},
      {new_year + 59s + 999999us, "2027-01-01T00:00:59.999999Z"},
      {new_year + 1min, "2027-01-01T00:01:00.000000Z"},
      {new_year + 1min + 10us, "2027-01-01T00:01:00.000010Z"},
      {sys_days{year{2028} / 2 / 29} - 1us, "2028-02-28T23:59:59.999999Z"},
      {sys_days{year{2028} / 2 / 29} + 12345us, "2028-02-29T00:00:00.012345Z"},
      {system_clock::time_point{} - 500ms, "1970-01-01T00:00:00.000000Z"},
      {system_clock::time_point{} + 1s, "1970-01-01T00:00:01.000000Z"},
      {system_clock::time_point{} - 1s, "1970-01-01T00:00:00.000000Z"},
      {system_clock::time_point::max(), "2262-04-11T23:47:16.854775Z"},
      {kWhen, "2026-03-04T05:06:07.123456Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logging::format_time(c.when), c.text);
    const auto f = logging::format_event(c.when, Level::info, "avrel::atc", "m", {});
    EXPECT_EQ(f.line.substr(0, 27), c.text);
  }
}

struct GoldenCase {
  Level level;
  const char* target;
  const char* channel;  // nullptr: no channel field
  const char* line;     // after "2026-03-04T05:06:07.123456Z"
};

TEST(LogLine, GoldenLinesForEveryCategoryAndLevel) {
  const GoldenCase cases[] = {
      {Level::info, "avrel::stt::client", nullptr, "  CORE  PILOT    INFO   heard  n=1\n"},
      {Level::debug, "AvrelCore::responder", nullptr, "  CORE  ATC      DEBUG  heard  n=1\n"},
      {Level::info, "avrel::atc::ground", nullptr, "  CORE  ATC      INFO   heard  n=1\n"},
      {Level::info, "avrel::phraseology", nullptr, "  CORE  ATC      INFO   heard  n=1\n"},
      {Level::trace, "avrel::llm::openai", nullptr, "  CORE  LLM      TRACE  heard  n=1\n"},
      {Level::info, "AvrelCore::voice", nullptr, "  CORE  AUDIO    INFO   heard  n=1\n"},
      {Level::info, "avrel::audio::ring", nullptr, "  CORE  AUDIO    INFO   heard  n=1\n"},
      {Level::info, "avrel::tts", nullptr, "  CORE  AUDIO    INFO   heard  n=1\n"},
      {Level::info, "AvrelCore::samples", "sim", "  CORE  SIM      INFO   heard  n=1\n"},
      {Level::warn, "avrel::navdata::aptdat", nullptr, "  CORE  NAV      WARN   heard  n=1\n"},
      {Level::error, "AvrelCore::responder", "net", "  CORE  NET      ERROR  heard  n=1\n"},
      {Level::info, "avrel::ipc::codec", nullptr, "  CORE  IPC      INFO   heard  n=1\n"},
      {Level::info, "AvrelCore", "session", "  CORE  SESSION  INFO   heard  n=1\n"},
      {Level::info, "AvrelCore::config", nullptr, "  CORE  SYSTEM   INFO   heard  n=1\n"},
      {Level::info, "AvrelCore::responder", "NET", "  CORE  ATC      INFO   heard  n=1\n"},
      {Level::info, "avrel::atc", "radio", "  CORE  ATC      INFO   heard  n=1\n"},
      {Level::info, "avrel::stt", "system", "  CORE  SYSTEM   INFO   heard  n=1\n"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.target);
    const auto formatted =
        c.channel ? logging::format_event(kWhen, c.level, c.target, "heard", {{"channel", c.channel}, {"n", 1}})
                  : logging::format_event(kWhen, c.level, c.target, "heard", {{"n", 1}});
    EXPECT_EQ(formatted.line, std::string("2026-03-04T05:06:07.123456Z") + c.line);
  }
}

TEST(LogLine, FieldsAreWrittenPlainOrInDebugForm) {
  const auto f = logging::format_event(
      kWhen, Level::info, "AvrelCore", "settings loaded",
      {{"word", "busy"},
       {"two", "two words"},
       {"empty", ""},
       {"quoted", "say \"hi\"\\now\n"},
       {"nbsp", "a\xc2\xa0" "b"},
       {"neg", -42},
       {"big", std::uint64_t{18446744073709551615ULL}},
       {"rate", 1.15},
       {"whole", 2.0},
       {"ok", true},
       {"kind", logging::FieldValue::debug("Some(Tower)")},
       {"channel", "session"}});
  EXPECT_EQ(f.fields,
            "word=busy two=\"two words\" empty=\"\" quoted=\"say \\\"hi\\\"\\\\now\\n\" nbsp=\"a\xc2\xa0" "b\" "
            "neg=-42 big=18446744073709551615 rate=1.15 whole=2 ok=true kind=Some(Tower)");
  EXPECT_EQ(f.category, LogCategory::session);
  EXPECT_EQ(f.line, "2026-03-04T05:06:07.123456Z  CORE  SESSION  INFO   settings loaded  " + f.fields + "\n");

  const auto bare = logging::format_event(kWhen, Level::warn, "AvrelCore", "no fields", {{"channel", "ipc"}});
  EXPECT_EQ(bare.line, "2026-03-04T05:06:07.123456Z  CORE  IPC      WARN   no fields\n");
  const auto debug_channel =
      logging::format_event(kWhen, Level::info, "AvrelCore", "m", {{"channel", logging::FieldValue::debug("\"nav\"")}});
  EXPECT_EQ(debug_channel.category, LogCategory::nav);
}

TEST(LogLine, WholeLineIsRedacted) {
  const auto f = logging::format_event(kWhen, Level::error, "avrel::llm", "request failed — check the key",
                                       {{"header", "Authorization: Bearer sk-abc"}, {"body", "api_key=sk-xyz"}});
  EXPECT_EQ(f.line.find("sk-"), std::string::npos) << f.line;
  EXPECT_NE(f.line.find("[REDACTED]"), std::string::npos);
  EXPECT_EQ(f.fields.find("sk-"), std::string::npos);
}

// A field that names which of the code's own choices was taken (a phrase's
// key, where a provider key came from) keeps its value though its name looks
// like a secret's; every other value in the line is masked as ever, and a
// provider key given as a choice is still masked.
TEST(LogLine, AChoiceIsNotMaskedForItsFieldName) {
  const auto f = logging::format_event(
      kWhen, Level::info, "avrel::atc", "which code we have",
      {{"assigned", "none"}, {"key", logging::FieldValue::choice("squawk-ours-none")}, {"token", "abc"},
       {"credential", logging::FieldValue::choice("credential-store")}, {"api_key", "sk-xyz"},
       {"credential", logging::FieldValue::choice("sk-live1")}});
  EXPECT_EQ(f.fields,
            "assigned=none key=squawk-ours-none token=[REDACTED] credential=credential-store api_key=[REDACTED] "
            "credential=[REDACTED]");
  EXPECT_NE(f.line.find(f.fields), std::string::npos) << f.line;
  // Without the mark the same field is masked.
  const auto plain = logging::format_event(kWhen, Level::info, "avrel::atc", "which code we have",
                                           {{"key", "squawk-ours-none"}});
  EXPECT_EQ(plain.fields, "key=[REDACTED]");
}

// A line longer than the cap is cut between two words and says so, whatever
// the size of its fields; a key across the cut goes whole, never in part.
TEST(LogLine, ALongLineIsCutAndSaysSo) {
  const std::string cut_note = fmt::format(" … [line cut: longer than {} bytes]", logging::MAX_LINE_BYTES);
  for (const std::size_t size : {logging::MAX_LINE_BYTES - 200, logging::MAX_LINE_BYTES, std::size_t{64} << 20}) {
    SCOPED_TRACE(size);
    // Words of 9 letters, then a key straddling the cut.
    std::string body;
    while (body.size() + 10 < logging::MAX_LINE_BYTES - 300) body += "abcdefghi ";
    body += "sk-proj-" + std::string(200, 'K') + " ";
    body.resize(std::max(size, body.size()), 'z');
    body.resize(size);
    const auto f = logging::format_event(kWhen, Level::info, "avrel_llm::openai", "trace", {{"body", body}});
    EXPECT_LE(f.line.size(), logging::MAX_LINE_BYTES + 1);
    if (size + 100 < logging::MAX_LINE_BYTES) {
      EXPECT_EQ(f.line.find("line cut"), std::string::npos);
      continue;
    }
    EXPECT_NE(f.line.find(cut_note + "\n"), std::string::npos);
    EXPECT_EQ(f.line.find("sk-"), std::string::npos);
    EXPECT_EQ(f.line.find("KKKK"), std::string::npos);
  }
}

TEST(LogLine, ChannelWordsAreExactAndCaseSensitive) {
  const std::pair<const char*, LogCategory> words[] = {
      {"pilot", LogCategory::pilot}, {"atc", LogCategory::atc},         {"llm", LogCategory::llm},
      {"audio", LogCategory::audio}, {"sim", LogCategory::sim},         {"nav", LogCategory::nav},
      {"net", LogCategory::net},     {"ipc", LogCategory::ipc},         {"session", LogCategory::session},
      {"system", LogCategory::system}};
  for (const auto& [word, category] : words) {
    EXPECT_EQ(logging::category_of_channel(word), category) << word;
    EXPECT_EQ(logging::category_tag(category).size(), 7U);
  }
  for (const char* other : {"NET", "Net", " net", "net ", "", "network"}) {
    EXPECT_EQ(logging::category_of_channel(other), std::nullopt) << other;
  }
  // A target names its category in either spelling of a library.
  EXPECT_EQ(logging::category_of_target("avrel_llm::openai"), LogCategory::llm);
  EXPECT_EQ(logging::category_of_target("avrel::llm::intent"), LogCategory::llm);
  EXPECT_EQ(logging::category_of_target("avrel_navdata::apt"), LogCategory::nav);
  EXPECT_EQ(logging::category_of_target("avrel_efb::queue"), LogCategory::system);
}

struct FilterCase {
  const char* directives;  // nullptr: nothing parsed, the default filter
  Level level;
  const char* target;
  bool allowed;
};

TEST(LogFilter, DirectivesChooseTheLowestLevelPerTarget) {
  const FilterCase cases[] = {
      {nullptr, Level::debug, "AvrelCore", false},
      {nullptr, Level::info, "AvrelCore", true},
      {"debug", Level::debug, "avrel::ipc", true},
      {"debug", Level::trace, "avrel::ipc", false},
      {"WARN", Level::info, "AvrelCore", false},
      {"off", Level::error, "AvrelCore", false},
      {"AvrelCore::config=trace", Level::trace, "AvrelCore::config", true},
      {"AvrelCore::config=trace", Level::debug, "AvrelCore::session", false},
      {"AvrelCore::config=trace", Level::info, "AvrelCore::session", true},
      {"warn, avrel::llm=debug", Level::debug, "avrel::llm::openai", true},
      {"warn, avrel::llm=debug", Level::info, "avrel::stt", false},
      {"avrel=error,avrel::llm=debug", Level::debug, "avrel::llm", true},
      {"avrel::llm=debug,avrel=error", Level::warn, "avrel::llm", true},
      {"avrel::llm=debug,avrel=error", Level::warn, "avrel::stt", false},
      {"avrel::ipc", Level::trace, "avrel::ipc::codec", true},
      // A library's target written either way matches both spellings.
      {"avrel_efb::queue=debug", Level::debug, "avrel_efb::queue", true},
      {"avrel_efb::queue=debug", Level::debug, "avrel_efb::client", false},
      {"avrel_navdata=debug", Level::debug, "avrel::navdata", true},
      {"avrel::efb=debug", Level::debug, "avrel_efb::transit_outbox", true},
      {"avrel_world::cache", Level::trace, "avrel::world::cache", true},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.directives ? c.directives : "(default)");
    const logging::Filter filter = c.directives ? logging::Filter::parse(c.directives).value() : logging::Filter{};
    EXPECT_EQ(filter.allows(c.level, c.target), c.allowed);
  }
  for (const char* bad : {"", " , ", "=debug", "avrel=loud", "avrel=", "a=b=c"}) {
    EXPECT_EQ(logging::Filter::parse(bad).has_value(), false) << bad;
  }
}

TEST(LogCapture, RecordsEventsWithoutTheTimeStamp) {
  logging::Capture capture;
  logging::debug("avrel::navdata", "loaded airports", {{"count", 3}, {"token", "abc"}});
  logging::warn("AvrelCore::config", "could not save", {{"channel", "session"}});
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].line, "CORE  NAV      DEBUG  loaded airports  count=3 token=[REDACTED]");
  EXPECT_EQ(events[0].fields, "count=3 token=[REDACTED]");
  EXPECT_EQ(events[0].category, LogCategory::nav);
  EXPECT_EQ(events[1].category, LogCategory::session);
  EXPECT_EQ(capture.count(Level::warn, "could not"), 1U);
  EXPECT_EQ(capture.count(Level::debug, "o"), 2U);
  EXPECT_TRUE(logging::enabled(Level::trace, "anything"));  // a capture sees every level
}

TEST(LogCapture, AtALevelBuildsOnlyThatLevelAndAbove) {
  logging::Capture capture(logging::DEFAULT_LEVEL);
  logging::trace("AvrelCore::ambient", "every sample");
  logging::debug("AvrelCore::ambient", "traffic exchange", {{"channel", "atc"}});
  logging::info("AvrelCore::ambient", "proactive tower ready", {{"channel", "atc"}});
  logging::error("AvrelCore::ambient", "could not start", {{"channel", "atc"}});
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].message, "proactive tower ready");
  EXPECT_EQ(events[1].message, "could not start");
  EXPECT_TRUE(logging::enabled(Level::info, "AvrelCore::ambient"));
}

}  // namespace
