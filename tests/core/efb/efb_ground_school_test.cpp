// The ground-school course: the fetch's schedule by outcome, the fetches the
// samples start against the EFB stand-in, and the instructor's answers
// cleaned of lessons the course does not have.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../support/temp_dir.hpp"
#include "avrel/core/efb/efb_ground_school.hpp"
#include "avrel/core/link/config.hpp"
#include "efb_link_standin.hpp"

namespace {

namespace egs = avrel::core::efb_ground_school;
namespace gs = avrel::efb::ground_school;
using avrel::efb::EfbError;
using avrel::core::settings::SettingKey;
using avrel::core::settings::SettingsStore;

TEST(GroundSchoolSchedule, NextAttemptByOutcome) {
  // `next_after` counts from the time of the fetch, except that 0 means the old `next_attempt`
  // must still stand.
  struct Row {
    const char* what;
    std::optional<EfbError> error;  // none: success
    std::uint64_t next_after;       // 0: unchanged
    std::uint32_t failures;
    bool stopped;
  };
  // A rate limit's own wait is kept between 120 and 1800 s: 30 becomes 120, 5000 becomes 1800 and
  // 300 stays. It leaves the failure count at 2. The unreadable answer is the third failure in a
  // row, so 120 s doubles twice to 480. A 404 clears the count and waits six hours.
  const std::vector<Row> rows = {
      {"success", std::nullopt, 900, 0, false},
      {"401", EfbError::key_rejected(), 0, 2, true},
      {"403", EfbError::account_refused("closed"), 0, 2, true},
      {"404", EfbError::not_found(), 21'600, 0, false},
      {"429 wait 30", EfbError::rate_limited(30), 120, 2, false},
      {"429 wait 5000", EfbError::rate_limited(5000), 1800, 2, false},
      {"429 wait 300", EfbError::rate_limited(300), 300, 2, false},
      {"unreadable", EfbError::unreadable("not JSON"), 480, 3, false},  // after two failures
  };
  for (const auto& r : rows) {
    // Each row starts with a fetch already due and two failures behind it, so a count that is
    // reset, kept or raised can be told apart.
    gs::FetchSchedule s;
    s.next_attempt = 1000;
    s.failures = 2;
    gs::schedule_after_fetch(s, 5000, r.error ? &*r.error : nullptr);
    EXPECT_EQ(s.last_attempt, 5000U) << r.what;
    EXPECT_EQ(s.next_attempt, r.next_after == 0 ? 1000 : 5000 + r.next_after) << r.what;
    EXPECT_EQ(s.failures, r.failures) << r.what;
    EXPECT_EQ(s.stopped, r.stopped) << r.what;
    // This time lies past every `next_attempt` in the table, so `stopped` alone can hold the fetch
    // back. The refused rows need that, as their old time of 1000 has long passed.
    EXPECT_EQ(gs::fetch_due(s, UINT64_MAX - 1), !r.stopped) << r.what;
  }
  // Unreachable again and again: 120, 240, 480, 960, then 1800 s.
  gs::FetchSchedule s;
  const EfbError down = EfbError::unreachable("refused");
  std::vector<std::uint64_t> waits;
  // Each round fetches exactly when the last one said, so the difference is the wait itself. The
  // fifth doubling step would give 1920 s and is cut to 1800.
  for (std::uint64_t now = 10; waits.size() < 6; now = s.next_attempt) {
    gs::schedule_after_fetch(s, now, &down);
    waits.push_back(s.next_attempt - now);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{120, 240, 480, 960, 1800, 1800}));
  // A sum past the largest time stays at it.
  gs::schedule_after_fetch(s, UINT64_MAX - 5, nullptr);
  EXPECT_EQ(s.next_attempt, UINT64_MAX);
}

// After a debrief the next fetch comes at once, but never sooner than 60 s
// after the last one, never later than already due, and never once stopped.
TEST(GroundSchoolSchedule, RefreshSoonBringsTheNextFetchForward) {
  struct Row {
    const char* what;
    std::optional<std::uint64_t> last;
    std::uint64_t next;
    bool stopped;
    std::uint64_t expected;
  };
  // With the time at 5000, a fetch at 4980 allows the next at 4980 + 60 = 5040. In the fourth row
  // 5010 is already earlier than that, and bringing forward must not push it back.
  const std::vector<Row> rows = {
      {"never fetched", std::nullopt, 9000, false, 5000},
      {"fetched long ago", 1000, 9000, false, 5000},
      {"fetched 20 s ago", 4980, 9000, false, 5040},
      {"already due sooner", 4980, 5010, false, 5010},
      {"stopped", 1000, 9000, true, 9000},
  };
  for (const auto& r : rows) {
    gs::FetchSchedule s;
    s.last_attempt = r.last;
    s.next_attempt = r.next;
    s.stopped = r.stopped;
    gs::bring_fetch_forward(s, 5000);
    EXPECT_EQ(s.next_attempt, r.expected) << r.what;
  }
}

using LessonTitles = std::vector<std::pair<std::string, std::string>>;

TEST(GroundSchoolAnswers, SentencesQuotingUnknownLessonsAreRemoved) {
  // Each pair holds one lesson's title in two languages, and a quote may name either. The full
  // stop in "STALLS." must not keep it from matching «Stalls».
  const LessonTitles stalls = {{"STALLS.", "Pérdidas"}, {"Circuits", "Circuitos"}};
  const LessonTitles other = {{"Circuits", "Circuitos"}};
  const std::string two = "Review the lesson «Stalls» tonight. Then fly a circuit.";
  struct Row {
    const char* what;
    std::string answer;
    LessonTitles titles;
    std::string text;
    std::vector<std::string> unknown;
  };
  // A sentence goes when it has a ground-school word and also quotes something that is not a
  // title; either alone leaves it as it is. The unknown titles are listed by kind of quotation
  // mark, not by place in the text: «A», “B” and "C" come out as A, B, C although "C" stands
  // first.
  const std::vector<Row> rows = {
      {"known, any case and a full stop", two, stalls, two, {}},
      {"not in the course", two, other, "Then fly a circuit.", {"Stalls"}},
      {"no course", two, {}, "Then fly a circuit.", {"Stalls"}},
      {"accented Spanish word", "Mirá la lección «Pérdidas»! Después volamos.", other, "Después volamos.",
       {"Pérdidas"}},
      {"accented Spanish word, known", "Mirá la lección «Pérdidas»! Después volamos.", stalls,
       "Mirá la lección «Pérdidas»! Después volamos.", {}},
      {"no ground-school word", "Think of «Stalls» today. Good.", other, "Think of «Stalls» today. Good.", {}},
      {"only blank quotes", "The lesson \"  \" is next. Go.", other, "The lesson \"  \" is next. Go.", {}},
      {"dots in digits and quotes", "Lesson 1.5 \"Spins. Recovery\" waits.  Fly 3.5 miles.", other,
       "Fly 3.5 miles.", {"Spins. Recovery"}},
      {"three mark pairs in order", "The ground school has \"C\", “B” and «A» lessons. Ok.", other, "Ok.",
       {"A", "B", "C"}},
      {"all removed", "The lesson «Spins» waits.", other, "", {"Spins"}},
      {"a stop inside «» does not split", "See lesson «Spins. Part two» today. Ok!", other, "Ok!",
       {"Spins. Part two"}},
      {"a quote opening the sentence after one quoting a known title",
       "The lesson «Circuits» first. «Spins» is the lesson after.", other, "The lesson «Circuits» first.", {"Spins"}},
      {"the word last in the answer", "Read «Spins», the next lesson", other, "", {"Spins"}},
      {"ground-school words quoting nothing", "The ground school waits. Fly a circuit.", other,
       "The ground school waits. Fly a circuit.", {}},
  };
  for (const auto& r : rows) {
    const auto got = egs::remove_unknown_lessons(r.answer, r.titles);
    EXPECT_EQ(got.text, r.text) << r.what;
    EXPECT_EQ(got.unknown, r.unknown) << r.what;
  }
  // A sentence ends at its marks only when a blank or the end of the text follows, so "One.Two."
  // stays whole and "?!" is not split. Text without a closing mark still counts as a sentence.
  EXPECT_EQ(gs::answer_sentences("  One.Two.  Three?!  four "),
            (std::vector<std::string>{"One.Two.", "Three?!", "four"}));
}

// Fetches run on `io`, which the test's own thread polls, while the schedule's time is a plain
// number given to each sample.
class GroundSchoolFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    avrel::test::shared_efb_standin().reset();
    settings = std::make_shared<SettingsStore>(folder.path() / "settings.conf", std::map<SettingKey, std::string>{});
    state = build(avrel::test::shared_efb_standin().base());
  }
  egs::SharedState build(std::string base) {
    std::string key = "efb-test-key";
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString::take(key),
                                                        std::move(base), folder.path() / "efb-cache");
    // The `ASSERT_` macros need a void function, so a failed build is recorded here and a null
    // client is handed on.
    EXPECT_TRUE(client);
    // A sample at 1000, the time given here, is already due on the new state.
    return egs::new_state(client ? std::move(*client) : nullptr, settings, 1000);
  }
  // A sample at `now`; waits for the fetch it started, if any.
  void sample(std::uint64_t now) {
    egs::start_if_due(state, now, io.get_executor());
    for (int i = 0; i < 2500; ++i) {
      // An `io_context` that ran out of work is stopped, and `poll` would then return at once
      // without running the next fetch.
      io.restart();
      io.poll();
      if (!state->in_flight.load()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the fetch did not end";
  }
  std::size_t fetches() {
    std::size_t n = 0;
    for (const auto& r : nlohmann::json::parse(avrel::test::shared_efb_standin().requests())) {
      n += r["target"].get<std::string>() == "/v1/ground-school" ? 1 : 0;
    }
    return n;
  }
  // Returns a copy made under the lock, so the checks read one consistent state.
  gs::FetchSchedule schedule() {
    std::lock_guard lock(state->schedule_mutex);
    return state->schedule;
  }

  // Declared first and so destroyed last, after the settings and the client that were given paths
  // inside it.
  avrel::test::TempDir folder{"gs-fetch"};
  std::shared_ptr<SettingsStore> settings;
  asio::io_context io;
  egs::SharedState state;
};

TEST_F(GroundSchoolFetch, FirstSampleFetchesAndSamplesDuringItStartNone) {
  // The delay keeps the first fetch under way while the next samples arrive.
  avrel::test::shared_efb_standin().script("GET /v1/ground-school", R"([{"delay_ms": 300}])");
  egs::start_if_due(state, 1000, io.get_executor());
  // Nothing has polled `io` since the line above, so the first fetch is certainly unfinished and
  // this call must start none. The sample at 1001 starts none either, but waits for the first to
  // end.
  egs::start_if_due(state, 1000, io.get_executor());
  sample(1001);
  EXPECT_EQ(fetches(), 1U);
  auto course = egs::current_progress(state);
  ASSERT_TRUE(course);
  EXPECT_EQ(gs::course_titles(*course).size(), 3U);
  // Its titles kept for the answers: the stand-in's "Meteorología" is known.
  auto titles = egs::current_titles(state);
  ASSERT_TRUE(titles);
  EXPECT_TRUE(egs::remove_unknown_lessons("Next, the lesson «meteorología».", *titles).unknown.empty());
  EXPECT_EQ(egs::remove_unknown_lessons("Next, the lesson «Spins».", *titles).unknown,
            std::vector<std::string>{"Spins"});
  // 1000 + 900, although the answer came in during the sample at 1001.
  EXPECT_EQ(schedule().next_attempt, 1900U);  // counted from the start of the fetch
  sample(1899);
  EXPECT_EQ(fetches(), 1U);
  // The data source "sim": no fetch, no course, though one was read.
  settings->set_value(SettingKey::data_source, "sim");
  // 5000 is well past 1900, so the setting alone holds this fetch back.
  sample(5000);
  EXPECT_EQ(fetches(), 1U);
  EXPECT_FALSE(egs::current_progress(state));
  settings->set_value(SettingKey::data_source, "both");
  // The course returns without another fetch: the setting hid it but did not discard it.
  EXPECT_TRUE(egs::current_progress(state));
}

TEST_F(GroundSchoolFetch, RefusalStopsAndKeepsTheCourse) {
  sample(1000);
  avrel::test::shared_efb_standin().script("GET /v1/ground-school", R"([{"status": 401}])");
  sample(1900);
  EXPECT_TRUE(schedule().stopped);
  // Ten samples from 2000 to 182,000, each past the due time, and none may fetch. The count stays
  // at the two from 1000 and 1900.
  for (std::uint64_t t = 2000; t < 200'000; t += 20'000) sample(t);
  EXPECT_EQ(fetches(), 2U);
  EXPECT_TRUE(egs::current_progress(state));
}

TEST_F(GroundSchoolFetch, NotFoundRateLimitAndUnreachable) {
  // The three answers are used in turn, one per fetch, so each sample below has to fall on a due
  // time.
  avrel::test::shared_efb_standin().script(
      "GET /v1/ground-school",
      R"([{"status": 404}, {"status": 429, "headers": {"Retry-After": "30"}}, {"status": 500, "body": "x"}])");
  sample(1000);
  EXPECT_EQ(schedule().next_attempt, 1000U + 21'600U);
  EXPECT_EQ(schedule().failures, 0U);
  // Exactly the due time, 1000 + 21,600, which already counts as due. The 30 s of the answer are
  // raised to the least wait of 120.
  sample(22'600);
  EXPECT_EQ(schedule().next_attempt, 22'600U + 120U);
  sample(22'720);
  EXPECT_EQ(schedule().next_attempt, 22'720U + 120U);
  // One failure, from the 500 alone: the 404 and the rate limit before it added nothing.
  EXPECT_EQ(schedule().failures, 1U);
  EXPECT_FALSE(egs::current_progress(state));
  // Nothing listens on port 9: unreachable, then the back-off grows.
  state = build("http://127.0.0.1:9");
  sample(1000);
  EXPECT_EQ(schedule().next_attempt, 1120U);
  sample(1120);
  EXPECT_EQ(schedule().next_attempt, 1360U);
  // A failed fetch has to clear the flag too, or no later sample could start one.
  EXPECT_FALSE(state->in_flight.load());
}

}  // namespace
