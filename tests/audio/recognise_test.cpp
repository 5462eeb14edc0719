/*
 * Runs the recognition step against a recogniser that follows a script, on virtual time, so that
 * timeouts and retry pauses cost no real waiting. The fixture's run gathers the services, drives
 * the coroutine to its end and returns the outcome, while the records written, the retry counter
 * and the captured log stay in the fixture for the checks. The outcome is heard, failed or silent,
 * and the tests expect a record for the last two only.
 */
#include <avrel/audio/recognise.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>

#include "harness.hpp"

namespace avrel::audio {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;
using ::testing::EndsWith;
using testing::FakeLink;
using testing::VirtualTime;

// A recogniser scripted attempt by attempt; a "hang" never answers.
class ScriptedRecogniser final : public stt::Recogniser {
 public:
  struct Hang {};
  using Step = std::variant<std::string, stt::RecognitionError, Hang>;
  ScriptedRecogniser(Clock& clock, std::deque<Step> script) : clock_(clock), script_(std::move(script)) {}

  std::string name() const override { return "scripted"; }
  bool is_local() const override { return true; }
  std::string model() const override { return "script"; }
  asio::awaitable<void> warm_up() override { co_return; }
  asio::awaitable<std::expected<stt::Transcript, stt::RecognitionError>> transcribe(
      std::span<const float> samples, stt::RecognitionRequest request) override {
    // Noted before the step is played, so attempts that hang are counted too.
    lengths.push_back(samples.size());
    hints = request.hints;
    Step step = script_.front();
    // The last step stays and repeats, so a one-step script treats each attempt alike. The script
    // must not be empty, since front() needs an element.
    if (script_.size() > 1) {
      script_.pop_front();
    }
    if (std::holds_alternative<Hang>(step)) {
      // An hour outlasts the 600 s that the harness allows, so a hung attempt has to be ended by
      // the caller's time limit.
      co_await clock_.sleep_for(1h);
    }
    if (auto* e = std::get_if<stt::RecognitionError>(&step)) {
      co_return std::unexpected(*e);
    }
    co_return stt::Transcript{std::get<std::string>(step), 0, 0, std::nullopt};
  }

  std::vector<std::size_t> lengths;
  std::vector<std::string> hints;

 private:
  Clock& clock_;
  std::deque<Step> script_;
};

struct RecogniseTest : ::testing::Test {
  VirtualTime vt;
  std::atomic<std::uint32_t> retries{0};
  std::vector<RecognitionRecord> records;
  logging::Capture log;

  RecognitionOutcome run(ScriptedRecogniser& recogniser, std::span<const float> samples,
                         stt::Language language = stt::Language::English) {
    RecognitionServices services;
    services.recogniser = &recogniser;
    services.default_vocabulary.callsign = "LV-FRG";
    services.language = language;
    services.write_record = [this](const RecognitionRecord& r) { records.push_back(r); };
    services.clock = &vt.clock;
    services.retries = &retries;
    auto r = vt.run(pipeline::recognise(services, samples));
    EXPECT_TRUE(r.has_value());
    return r.value_or(RecognitionOutcome{});
  }
};

std::vector<float> speech_clip() {
  // 2 s at 16 kHz, loud from 0.5 s to 1.0 s: uploaded as samples 2,560 to 21,504.
  std::vector<float> clip(32000, 0.0F);
  // In blocks of 512 samples the loud part touches blocks 15 to 31. Ten blocks are kept on either
  // side, so the upload runs from 5 × 512 = 2,560 to 42 × 512 = 21,504.
  for (std::size_t i = 8000; i < 16000; ++i) {
    clip[i] = (i % 2 == 0) ? 0.4F : -0.4F;
  }
  return clip;
}

TEST_F(RecogniseTest, TimeoutsThenATranscriptContinueTheTurn) {
  ScriptedRecogniser rec(vt.clock, {ScriptedRecogniser::Hang{}, ScriptedRecogniser::Hang{},
                                    ScriptedRecogniser::Hang{}, std::string("Ezeiza ground, LV-FRG")});
  const auto clip = speech_clip();
  auto outcome = run(rec, clip);
  ASSERT_TRUE(std::holds_alternative<Heard>(outcome));
  const Heard& heard = std::get<Heard>(outcome);
  EXPECT_EQ(heard.transcript, "Ezeiza ground, LV-FRG");
  EXPECT_EQ(heard.trimmed, (SampleRange{2560, 21504 - 2560}));
  // Three attempts of 6 s plus the pauses after them make 19,750 ms; the fourth answers without
  // using any time.
  EXPECT_EQ(heard.recognition_ms, 6000U * 3 + 250 + 500 + 1000);
  EXPECT_EQ(retries.load(), 3U);
  EXPECT_EQ(rec.lengths, std::vector<std::size_t>(4, 21504 - 2560));
  EXPECT_EQ(log.count(logging::Level::debug, "trimmed silence before upload"), 1U);
  EXPECT_TRUE(records.empty());
  // The vocabulary's hints come first, the fixed English words close the list.
  ASSERT_GE(rec.hints.size(), 39U);
  EXPECT_EQ(rec.hints.back(), "birds");
  EXPECT_EQ(rec.hints[rec.hints.size() - 39], "taxi");
}

TEST_F(RecogniseTest, AClientErrorFailsAfterOneAttempt) {
  ScriptedRecogniser rec(vt.clock, {stt::RecognitionError{stt::RecognitionError::Kind::Status, 0, 401, "no key"}});
  auto outcome = run(rec, speech_clip());
  ASSERT_TRUE(std::holds_alternative<RecognitionFailed>(outcome));
  const auto& failed = std::get<RecognitionFailed>(outcome);
  EXPECT_EQ(failed.stage, "recognition");
  // A 401 is final, so the count stays at one, in the singular, and no retry is recorded.
  EXPECT_THAT(failed.message, EndsWith(" (after 1 attempt)"));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].kind, "error");
  EXPECT_EQ(records[0].message, failed.message);
  EXPECT_EQ(retries.load(), 0U);
}

TEST_F(RecogniseTest, EndlessTimeoutsFailWithThePluralCount) {
  ScriptedRecogniser rec(vt.clock, {ScriptedRecogniser::Hang{}});
  auto outcome = run(rec, speech_clip());
  ASSERT_TRUE(std::holds_alternative<RecognitionFailed>(outcome));
  // 19,750 ms are gone when the fourth attempt starts, so it gets the remaining 250 ms instead of
  // 6 s, and the message names the limit of that last attempt.
  EXPECT_EQ(std::get<RecognitionFailed>(outcome).message, "no answer within 250 ms (after 4 attempts)");
  EXPECT_EQ(std::get<RecognitionFailed>(outcome).total_ms, 20000U);
}

TEST_F(RecogniseTest, WhiteSpaceOnlyIsSilenceAndShortClipsGoWhole) {
  // The no-break space and the ideographic space are not ASCII, so a trim that knew only ASCII
  // would leave text behind and report speech.
  ScriptedRecogniser rec(vt.clock, {std::string(" \n\t\u00A0\u3000 ")});
  const std::vector<float> short_clip(1023, 0.3F);
  auto outcome = run(rec, short_clip, stt::Language::Spanish);
  ASSERT_TRUE(std::holds_alternative<RecognisedSilent>(outcome));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].kind, "silence");
  EXPECT_EQ(records[0].reason, "nothing was said");
  EXPECT_EQ(rec.lengths, std::vector<std::size_t>{1023});
  EXPECT_EQ(log.count(logging::Level::debug, "trimmed silence before upload"), 0U);
  ASSERT_GE(rec.hints.size(), 40U);
  EXPECT_EQ(rec.hints[rec.hints.size() - 40], "rodaje");
  EXPECT_EQ(rec.hints.back(), "aves");
}

TEST_F(RecogniseTest, PostsTheActivityLine) {
  FakeLink link;
  activity::set_enabled(true);
  activity::set_clock(vt.clock);
  activity::attach_session(link.sender());
  ScriptedRecogniser rec(vt.clock, {std::string("radio check")});
  std::vector<float> clip(38400, 0.0F);
  clip[20000] = 0.5F;  // loud in block 39 only: trimmed to blocks 29 to 49, 10,752 samples
  // Read before the run: the line is posted before virtual time moves, so its stamp must match
  // exactly.
  const std::uint64_t at = vt.clock.unix_ms();
  run(rec, clip);
  auto lines = link.all<ipc::Activity>();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].kind, "pilot");
  // 10,752 / 16,000 = 0.672 s, shown with one decimal; it is the trimmed length, not the clip's
  // 2.4 s.
  EXPECT_EQ(lines[0].text, "recognising 0.7s of speech");
  EXPECT_EQ(lines[0].at_ms, at);
  // The sender points at the local link, so the session is detached before link goes out of scope.
  activity::detach_session();
  activity::set_enabled(false);
}

}  // namespace
}  // namespace avrel::audio
