// Streamed synthesis: the first piece to the waiting turn, later pieces into
// the piece queue, failures before audio, and a break after audio re-said whole.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/voice/pipeline_stream.hpp>

#include "speak_harness.hpp"

namespace avrel::core {
namespace {

using testing::Answer;
using testing::speech_like;
using testing::SpeakRig;
namespace logging = common::logging;
using namespace std::chrono_literals;

using StreamResult = std::expected<StreamStart, StreamFailure>;

// A rig with one fixed request and its phrase-cache key. Text, voice, rate and radio flag in the
// key must match those of the one-line path, or the cache lookups in the tests below would miss.
struct StreamRig : SpeakRig {
  SynthesisRequest request = pipeline::build_request(*pipeline, "climb and maintain five thousand", "ash",
                                                     "Boston Approach", "", 1.0F);
  std::string key = pipeline::phrase_key("ash", true, 1.0F, "climb and maintain five thousand");

  // The outer optional is empty when the task timed out or threw; the inner result tells a started
  // stream from a failure before audio.
  std::optional<StreamResult> start() {
    return run(pipeline::start_stream_synthesis(*pipeline, request, key, "Boston Approach"));
  }
  // Every later piece until the queue closes (runs the task to its end).
  std::vector<std::vector<float>> drain(audio::PieceQueue& queue) {
    std::vector<std::vector<float>> out;
    for (;;) {
      // Each receive is a task of its own, and running it also moves the clock that the scripted
      // stream sleeps on, so draining is what drives the stream forward.
      auto next = run([](audio::PieceQueue& q) -> asio::awaitable<std::optional<std::vector<float>>> {
        co_return co_await q.receive();
      }(queue));
      // An empty inner value means the queue closed. A receive that throws or exceeds the default
      // 600 s limit of run also ends the loop, so callers check the pieces and not just that drain
      // returned.
      if (!next || !*next) {
        return out;
      }
      out.push_back(std::move(**next));
    }
  }
};

TEST(StreamedSynthesis, FailuresBeforeAnyAudioComeBackWithTheirRetryFlag) {
  struct Case {
    Answer answer;
    StreamFailure expected;
  };
  // The flag says whether another attempt makes sense: yes for an empty answer and for a 503, no
  // for a 400 or a rejected credential, which would fail the same way again.
  const Case cases[] = {
      {Answer{std::nullopt, {}, false, 0ms}, {"the provider returned no audio", true}},
      {Answer{tts::SynthesisError::status(503, "busy"), {}, false, 0ms}, {"the provider returned 503: busy", true}},
      {Answer{tts::SynthesisError::status(400, "bad"), {}, false, 0ms}, {"the provider returned 400: bad", false}},
      {Answer{tts::SynthesisError::rejected(), {}, false, 0ms}, {"the provider rejected the credential", false}},
  };
  for (const auto& c : cases) {
    StreamRig rig;
    rig.network->script = {c.answer};
    auto result = rig.start();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), c.expected);
    EXPECT_EQ(rig.pipeline->phrase_cache->keys().size(), 0U);
  }
}

TEST(StreamedSynthesis, FirstPieceArrivesBeforeTheStreamEndsAndTheWholeIsCached) {
  StreamRig rig;
  // Five bursts of 1000 ms with 200 ms pauses make 6 s of audio, or 60 batches of 100 ms. At 50 ms
  // a batch the stream lasts about 3 s of virtual time, which leaves ample room for a first piece
  // before its end.
  rig.network->script = {Answer{std::nullopt, speech_like({1000, 1000, 1000, 1000, 1000}), false, 50ms}};
  logging::Capture capture;
  auto result = rig.start();
  ASSERT_TRUE(result && *result);
  // The voice sets this flag only after its last batch, so false proves that the turn was answered
  // in mid-stream.
  EXPECT_FALSE(rig.network->stream_finished);
  const SpokenLine& first = (*result)->first;
  EXPECT_GE(first.samples.size(), 24'000U * 7 / 10);
  // The scripted voice waits 30 ms before its first batch, so a zero here would mean that the time
  // was not taken.
  EXPECT_GT(first.first_byte_ms, 0U);
  EXPECT_GE(first.first_audio_ms, first.first_byte_ms);
  EXPECT_EQ(first.synthesis_ms, first.first_audio_ms);
  EXPECT_FALSE(first.cached);

  auto later = rig.drain(*(*result)->pieces);
  EXPECT_TRUE(rig.network->stream_finished);
  // At least three pieces in all, so the loop below meets pieces with a bridge as well as the last
  // one without.
  ASSERT_GE(later.size(), 2U);
  // Every piece but the last ends in the noise bridge the next one starts
  // under; the cached whole is the pieces without their bridges.
  std::vector<std::vector<float>> pieces{first.samples};
  pieces.insert(pieces.end(), later.begin(), later.end());
  // The rate is 24 samples per millisecond.
  const std::size_t bridge = audio::PIECE_BRIDGE.count() * 24U;
  std::vector<float> whole;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t kept = i + 1 < pieces.size() ? pieces[i].size() - bridge : pieces[i].size();
    // The subtraction above is unsigned and would wrap for a piece shorter than the bridge; this
    // check ends the test before `kept` is used.
    ASSERT_GT(pieces[i].size(), bridge);
    if (i + 1 < pieces.size()) {
      // Silence in the scripted audio is exactly 0.0F, so a single zero would show that the bridge
      // is not noise throughout.
      EXPECT_EQ(std::count(pieces[i].end() - static_cast<std::ptrdiff_t>(bridge), pieces[i].end(), 0.0F), 0) << i;
    }
    whole.insert(whole.end(), pieces[i].begin(), pieces[i].begin() + static_cast<std::ptrdiff_t>(kept));
  }
  EXPECT_EQ(capture.count(logging::Level::info, "synthesis streamed"), 1U);
  // Compared sample by sample: a bridge left in the cached audio, or a gap between pieces, fails
  // here.
  EXPECT_EQ(rig.pipeline->phrase_cache->lookup(rig.key), whole);
  // Usage counts the request once, however many pieces it was cut into.
  EXPECT_EQ(rig.usage_requests(), 1U);

  // The same answer later is a phrase-cache hit of the one-line path.
  auto line = rig.run(pipeline::synthesize("", "climb and maintain five thousand", "ash", "Boston Approach",
                                           *rig.pipeline, 1.0F, true));
  ASSERT_TRUE(line && *line);
  // This also shows that the key built by the rig is the one the one-line path looks up.
  EXPECT_TRUE((*line)->cached);
  EXPECT_EQ(rig.network->synth_calls, 0);
}

TEST(StreamedSynthesis, AShortAnswerIsOneLastPieceFromTheFinishedChunker) {
  StreamRig rig;
  // 400 ms of tone and 200 ms of silence are six batches, too little for a cut, so the first piece
  // comes only once the stream has ended.
  rig.network->script = {Answer{std::nullopt, speech_like({400}), false, 50ms}};
  auto result = rig.start();
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(rig.network->stream_finished);
  EXPECT_GT((*result)->first.samples.size(), 24'000U * 4 / 10);  // the burst and the radio tail
  EXPECT_TRUE(rig.drain(*(*result)->pieces).empty());
}

// Two pieces cut at pauses, then speech that is still being buffered when the stream breaks.
std::vector<float> two_pieces_then_more() {
  // This part is 1000 + 200 + 1600 + 200 ms, 3 s in all, with a pause after each burst to cut at.
  // The 500 ms added next have no pause after them, so they are still held back when the stream
  // ends.
  auto audio = speech_like({1000, 1600});
  const auto more = speech_like({500}, 0);
  audio.insert(audio.end(), more.begin(), more.end());
  return audio;
}

TEST(StreamedSynthesis, ABreakAfterTwoPiecesIsSaidAgainWholeAndNotCached) {
  StreamRig rig;
  // The stream takes the first answer and the repeat the second. The scripted voice reports the
  // error only after all its audio was delivered.
  rig.network->script = {Answer{tts::SynthesisError::unreachable("reset"), two_pieces_then_more(), false, 50ms},
                         Answer{std::nullopt, speech_like({1000, 1600, 500}), false, 0ms}};
  logging::Capture capture;
  auto result = rig.start();
  ASSERT_TRUE(result && *result);
  auto later = rig.drain(*(*result)->pieces);
  EXPECT_EQ(capture.count(logging::Level::warn, "the synthesis stream broke after part of the transmission was sent"), 1U);
  for (const auto& e : capture.events()) {
    if (e.message.find("the synthesis stream broke") != std::string::npos) {
      // The count covers the piece handed to the turn as well as the one put in the queue.
      EXPECT_NE(e.fields.find("pieces=2"), std::string::npos) << e.fields;
    }
  }
  // Second piece, the radio tail, then the whole answer in one piece.
  ASSERT_EQ(later.size(), 3U) << (later.empty() ? 0 : later[0].size()) << " " << (later.size() > 1 ? later[1].size() : 0);
  // The repeat is 3.7 s of scripted audio, the broken part included, so more than 3 s proves that
  // it was said from the start and not resumed.
  EXPECT_GT(later[2].size(), 24'000U * 3);
  // The repeat is a plain request, not a second stream.
  EXPECT_EQ(rig.network->synth_calls, 1);
  EXPECT_EQ(rig.pipeline->phrase_cache->keys().size(), 0U);
  EXPECT_EQ(rig.usage_requests(), 1U);  // the whole answer only
}

TEST(StreamedSynthesis, AStalledRepeatEndsAtThePerAttemptLimit) {
  StreamRig rig;
  // The repeat hangs for an hour of virtual time, so only the time limit can end it.
  rig.network->script = {Answer{tts::SynthesisError::unreachable("reset"), two_pieces_then_more(), false, 50ms},
                         Answer{std::nullopt, {}, true, 0ms}};
  logging::Capture capture;
  auto result = rig.start();
  ASSERT_TRUE(result && *result);
  const audio::Instant before = rig.clock.now();
  auto later = rig.drain(*(*result)->pieces);
  // The whole stream lasts 30 ms + 35 batches of 50 ms = 1780 ms; with the 5 s limit that stays
  // under 7 s even if none of it had passed before `before` was taken.
  EXPECT_LE(rig.clock.now() - before, 7s);  // the rest of the stream, then at most 5 s
  EXPECT_EQ(capture.count(logging::Level::warn, "the transmission could not be said again — the pilot heard part of it"), 1U);
  bool limit_text = false;
  for (const auto& e : capture.events()) {
    limit_text = limit_text || (e.message.find("could not be said again") != std::string::npos &&
                                e.fields.find("no answer within 5000 ms") != std::string::npos);
  }
  EXPECT_TRUE(limit_text);
}

// An attempt that reaches its time limit gives up the request too: nothing of
// a slow provider's stream stays in flight to fill the caches and the usage
// counters later.
TEST(StreamedSynthesis, AnAttemptGivenUpCancelsItsRequest) {
  using namespace asio::experimental::awaitable_operators;
  StreamRig rig;
  rig.network->script = {Answer{std::nullopt, {}, true, 0ms}};  // no audio, ever
  auto attempt = [&rig]() -> asio::awaitable<bool> {
    // Neither awaitable runs yet; both start together when they are awaited below.
    auto started = pipeline::start_stream_synthesis(*rig.pipeline, rig.request, rig.key, "Boston Approach");
    auto limit = rig.clock.sleep_for(5s);
    // The operator cancels the loser and waits for it to finish before it returns. Index 1 means
    // that the limit won.
    auto raced = co_await (std::move(started) || std::move(limit));
    co_return raced.index() == 1;
  };
  // The outer limit must exceed the 5 s inside, or run would give up before the race is decided.
  const auto gave_up = rig.run(attempt(), 10s);
  ASSERT_TRUE(gave_up);
  EXPECT_TRUE(*gave_up);
  // Extra time in which a request left running could still show up in the counters.
  rig.run_for(1s);
  EXPECT_EQ(rig.network->stream_calls, 1);
  // The voice counts a stream down when its coroutine ends or is destroyed. Left alone it would
  // hang for an hour, so zero means that the cancellation reached it.
  EXPECT_EQ(rig.network->streams_running, 0);
  EXPECT_EQ(rig.usage_requests(), 0U);
  EXPECT_TRUE(rig.pipeline->phrase_cache->keys().empty());
}

TEST(StreamedSynthesis, ATaskDroppedBeforeAudioReleasesTheTurn) {
  testing::SpeakRig rig;
  auto channel = std::make_shared<FirstAudioChannel>(rig.io.get_executor(), 1);
  std::optional<FirstAudio> got;
  bool closed = false;
  asio::co_spawn(rig.io, [&]() -> asio::awaitable<void> {
    // as_tuple delivers a closed channel as an error code instead of an exception, which the
    // detached task would swallow.
    auto [ec, m] = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    closed = static_cast<bool>(ec);
    if (!ec) got = std::move(m);
  }, asio::detached);
  { FirstAudioSender sender(channel); }
  // Nothing has run `io` until now, so the sender is already gone when the receive begins: the
  // closing has to last, not just wake a receiver that is waiting.
  rig.run_for(1ms);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace avrel::core
