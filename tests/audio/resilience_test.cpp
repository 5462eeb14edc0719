/*
 * Checks the retry loop around calls to a speech service: which errors earn another try, how long
 * the pauses are, and how the time budget cuts the last attempt. The fixture's run sets the
 * service's clock and hands resilience::retry a function that starts a new attempt on each call.
 * Time passes only on the virtual clock, so elapsed times can be compared exactly, and the log
 * lines are checked along with the result.
 */
#include <avrel/audio/resilience.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "harness.hpp"

namespace avrel::audio {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;
using testing::VirtualTime;
using ::testing::HasSubstr;
using RecogResult = std::expected<std::string, stt::RecognitionError>;

stt::RecognitionError status(std::uint16_t code) {
  return stt::RecognitionError{stt::RecognitionError::Kind::Status, 0, code, "busy"};
}

// A service scripted attempt by attempt: an answer, an error, or silence (never answers).
struct ScriptedService {
  struct Hang {};
  std::deque<std::variant<std::string, stt::RecognitionError, Hang>> script;
  // Start time of each attempt, taken before its step is played; the gap between two starts is the
  // time the attempt took plus the pause.
  std::vector<Instant> started;
  Clock* clock = nullptr;

  asio::awaitable<RecogResult> attempt() {
    started.push_back(clock->now());
    auto step = script.front();
    // The last step repeats for further attempts, so a single Hang stands for a service that never
    // answers.
    if (script.size() > 1) {
      script.pop_front();
    }
    if (std::holds_alternative<Hang>(step)) {
      // An hour is far beyond the policies' limits, so the retry loop has to cancel the attempt,
      // and the error below is then not reached.
      co_await clock->sleep_for(1h);
      co_return std::unexpected(status(599));
    }
    if (auto* e = std::get_if<stt::RecognitionError>(&step)) {
      co_return std::unexpected(*e);
    }
    co_return std::get<std::string>(step);
  }
};

struct RetryTest : ::testing::Test {
  VirtualTime vt;
  ScriptedService service;
  std::atomic<std::uint32_t> retries{0};
  logging::Capture capture;

  std::expected<std::string, RetryFailure> run(const ResiliencePolicy& policy) {
    service.clock = &vt.clock;
    // An awaitable can be awaited only once, so the loop gets a function that makes a fresh one
    // for each attempt. The outer optional is empty if the loop runs past the harness's 600 s; the
    // inner expected carries the answer or the failure.
    auto r = vt.run(resilience::retry("recognition", policy, retries, vt.clock, [this] { return service.attempt(); }));
    EXPECT_TRUE(r.has_value()) << "the loop did not end";
    return r.value_or(std::unexpected(RetryFailure{}));
  }
  std::vector<logging::CapturedEvent> lines(std::string_view message) const {
    std::vector<logging::CapturedEvent> out;
    for (auto& e : capture.events()) {
      if (e.message == message && e.target == "AvrelCore::resilience") {
        out.push_back(e);
      }
    }
    return out;
  }
};

TEST_F(RetryTest, ServerErrorsThenAnswerRecoverWithDoublingPauses) {
  service.script = {status(503), status(503), status(503), std::string("tower")};
  const Instant start = vt.clock.now();
  auto r = run(resilience::RECOGNITION_POLICY);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "tower");
  EXPECT_EQ(retries.load(), 3U);
  const auto warns = lines("attempt failed — retrying");
  ASSERT_EQ(warns.size(), 3U);
  const char* expected[] = {"attempt=1 of=5", "attempt=2 of=5", "attempt=3 of=5"};
  const char* pauses[] = {"retry_in_ms=250", "retry_in_ms=500", "retry_in_ms=1000"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_THAT(warns[i].fields, HasSubstr(expected[i]));
    EXPECT_THAT(warns[i].fields, HasSubstr(pauses[i]));
    EXPECT_EQ(warns[i].level, logging::Level::warn);
  }
  const auto recovered = lines("recovered on a retry");
  ASSERT_EQ(recovered.size(), 1U);
  EXPECT_THAT(recovered[0].fields, HasSubstr("attempt=4"));
  // The attempts answer at once, so only the pauses add up: 250 + 500 + 1000 ms.
  EXPECT_THAT(recovered[0].fields, HasSubstr("elapsed_ms=1750"));
  ASSERT_EQ(service.started.size(), 4U);
  EXPECT_EQ(service.started[3] - start, 1750ms);
}

TEST_F(RetryTest, ErrorsAnotherTryCannotFixStopAtOnce) {
  using K = stt::RecognitionError::Kind;
  const stt::RecognitionError cases[] = {status(401), status(499), {K::NoCredential, 0, 0, ""},
                                         {K::Rejected, 0, 0, ""}, {K::Shape, 0, 0, "odd"},
                                         {K::AudioRejected, 0, 0, "too short"}};
  for (const auto& error : cases) {
    capture.clear();
    service.script = {error};
    service.started.clear();
    const Instant start = vt.clock.now();
    auto r = run(resilience::RECOGNITION_POLICY);
    ASSERT_FALSE(r.has_value());
    // The fields are the attempts made, the last error as text, and whether that error was final.
    EXPECT_EQ(r.error(), (RetryFailure{1, stt::describe_error(error), true}));
    // The harness moves the clock in steps of 1 ms, so even an immediate end can show one step.
    EXPECT_LE(vt.clock.now() - start, 1ms) << "no pause is taken";
    ASSERT_EQ(lines("failed in a way another try cannot fix — not retrying").size(), 1U);
    EXPECT_THAT(lines("failed in a way another try cannot fix — not retrying")[0].fields, HasSubstr("attempt=1"));
    EXPECT_TRUE(lines("attempt failed — retrying").empty());
  }
  // The counter is not reset between cases, so zero here covers them all.
  EXPECT_EQ(retries.load(), 0U);
}

TEST_F(RetryTest, RetryRuleTables) {
  using R = stt::RecognitionError::Kind;
  EXPECT_TRUE(RetryRule<stt::RecognitionError>::retried({R::RateLimited, 900, 0, ""}));
  EXPECT_TRUE(RetryRule<stt::RecognitionError>::retried({R::Unreachable, 0, 0, "refused"}));
  // 500 is retried, while 499 in the test above stops at once.
  EXPECT_TRUE(RetryRule<stt::RecognitionError>::retried(status(500)));
  EXPECT_FALSE(RetryRule<stt::RecognitionError>::retried(status(404)));
  using S = tts::SynthesisError;
  // Audio that cannot be read is worth another try in synthesis, whereas recognition's Shape error
  // is final.
  EXPECT_TRUE(RetryRule<S>::retried(S::unreadable_audio("truncated")));
  EXPECT_TRUE(RetryRule<S>::retried(S::rate_limited(5)));
  EXPECT_TRUE(RetryRule<S>::retried(S::status(502, "")));
  EXPECT_FALSE(RetryRule<S>::retried(S::status(401, "")));
  EXPECT_FALSE(RetryRule<S>::retried(S::voice_unavailable("x")));
  EXPECT_FALSE(RetryRule<S>::retried(S::no_credential()));
}

TEST_F(RetryTest, StandbyPolicyAgainstAServiceThatNeverAnswers) {
  service.script = {ScriptedService::Hang{}};
  const Instant start = vt.clock.now();
  auto r = run(resilience::STANDBY_POLICY);
  ASSERT_FALSE(r.has_value());
  // 2,500 + 200 = 2,700 ms are used before the second attempt, which leaves 2,300 of the 5,000;
  // the reported error names that shortened limit.
  EXPECT_EQ(r.error(), (RetryFailure{2, "no answer within 2300 ms", false}));
  ASSERT_EQ(service.started.size(), 2U);
  EXPECT_EQ(service.started[1] - start, 2700ms);  // 2.5 s limit, then the 0.2 s pause
  EXPECT_EQ(vt.clock.now() - start, 5s);         // the second attempt is cut to what is left
  const auto warns = lines("attempt failed — retrying");
  ASSERT_EQ(warns.size(), 1U);
  EXPECT_THAT(warns[0].fields, HasSubstr("no answer within 2500 ms"));
  EXPECT_THAT(warns[0].fields, HasSubstr("retry_in_ms=200"));
  const auto all = lines("every attempt failed");
  ASSERT_EQ(all.size(), 1U);
  EXPECT_THAT(all[0].fields, HasSubstr("attempts=2"));
  EXPECT_THAT(all[0].fields, HasSubstr("elapsed_ms=5000"));
  // Counts the repeats, not the attempts: two attempts make one retry.
  EXPECT_EQ(retries.load(), 1U);
  // A hung attempt sleeps on this clock, so one left running would still be counted here.
  EXPECT_EQ(vt.clock.sleepers(), 0U) << "the hung attempts were cancelled";
}

TEST_F(RetryTest, BudgetAndAttemptLimits) {
  struct Case {
    const char* name;
    // In order: limit per attempt, total budget, first pause, longest pause, number of attempts.
    ResiliencePolicy policy;
    std::uint32_t attempts;
    Duration elapsed;
    const char* error;
  };
  // An attempt count of 0 still makes one try. Under the recognition policy, three attempts of 6 s
  // and pauses of 1.75 s take 19.75 s, so the fourth gets the last 250 ms and uses up the budget.
  const Case cases[] = {
      // The first attempt uses the whole budget: no pause follows.
      {"budget", {5s, 5s, 250ms, 1500ms, 5}, 1, 5s, "no answer within 5000 ms"},
      {"zero attempts", {1s, 20s, 250ms, 1500ms, 0}, 1, 1s, "no answer within 1000 ms"},
      // Five hung attempts of 6 s with pauses 0.25, 0.5, 1, 1.5: the fifth is cut to the 20 s budget.
      {"recognition", resilience::RECOGNITION_POLICY, 4, 20s, "no answer within 250 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture.clear();
    service.script = {ScriptedService::Hang{}};
    const Instant start = vt.clock.now();
    auto r = run(c.policy);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().attempts, c.attempts);
    EXPECT_EQ(r.error().last_error, c.error);
    EXPECT_FALSE(r.error().final);
    EXPECT_EQ(vt.clock.now() - start, c.elapsed);
    // The last failure is not followed by a pause, so it logs no retry line.
    EXPECT_EQ(lines("attempt failed — retrying").size(), c.attempts - 1);
  }
}

}  // namespace
}  // namespace avrel::audio
