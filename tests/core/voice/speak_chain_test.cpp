// The synthesis chain: station voice, phrase and speech caches, the network
// voice under the retry policy, the system voice and the outage window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <avrel/common/log.hpp>
#include <avrel/tts/cache.hpp>

#include "speak_harness.hpp"

namespace avrel::core {
namespace {

using testing::Answer;
using testing::speech_like;
using testing::SpeakRig;
namespace logging = common::logging;
using namespace std::chrono_literals;

// The folder starts empty because callers check it with is_empty or expect a miss on the first
// line. The name part separates the tests of one process, the process id separates processes.
std::filesystem::path chain_folder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("speak12-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(PhraseKey, JoinsVoiceRadioRateAndTextWithTheShortestRate) {
  // A rate of 1.0F is written as "1" and 1.1F as "1.1", not as the longer decimal value the float
  // really holds, so equal rates give equal keys.
  EXPECT_EQ(pipeline::phrase_key("ash", true, 1.0F, "roger"), "ash|true|1|roger");
  // The text goes last and is not escaped. A "|" inside it therefore cannot shift the voice, radio
  // or rate fields before it.
  EXPECT_EQ(pipeline::phrase_key("ash", false, 1.1F, "a|b"), "ash|false|1.1|a|b");
  EXPECT_EQ(pipeline::phrase_key("marin", true, 1.15F, ""), "marin|true|1.15|");
}

TEST(VoiceInstructions, SpanishAddsTheLanguageInstructionOnce) {
  EXPECT_EQ(pipeline::voice_instructions("calm", tts::Language::English), "calm");
  // An empty instruction becomes nullopt rather than an empty string.
  EXPECT_EQ(pipeline::voice_instructions("", tts::Language::English), std::nullopt);
  const auto es = pipeline::voice_instructions("calm", tts::Language::Spanish);
  ASSERT_TRUE(es);
  // Text that already carries the language instruction comes back unchanged, so passing it through
  // a second time does not double it.
  EXPECT_EQ(pipeline::voice_instructions(*es, tts::Language::Spanish), es);
}

TEST(PhraseCache, KeepsTheLast32StoredAndAnswersTheOlderOfEqualKeys) {
  PhraseCache cache;
  // Entries leave in the order they were stored. The 33rd store pushes out k1 although it was
  // looked up just before, so k2 becomes the oldest and k33 the newest.
  for (int i = 1; i <= 33; ++i) {
    cache.store("k" + std::to_string(i), std::vector<float>{static_cast<float>(i)});
    if (i == 32) {
      EXPECT_TRUE(cache.lookup("k1"));  // a hit does not protect it
    }
  }
  EXPECT_FALSE(cache.lookup("k1"));
  EXPECT_EQ(cache.keys().size(), 32U);
  EXPECT_EQ(cache.keys().front(), "k2");
  EXPECT_EQ(cache.keys().back(), "k33");

  // Storing an existing key does not replace its value: the lookup still gives 33, not 99.
  cache.store("k33", std::vector<float>{99.0F});
  EXPECT_EQ(cache.lookup("k33"), std::vector<float>{33.0F});

  // An exception thrown while the entries are held poisons the cache. From then on lookups miss
  // and stores have no effect, but neither throws, so a line can still be spoken without the
  // cache.
  EXPECT_THROW(cache.entries().with([](auto&) { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(cache.lookup("k33"));
  cache.store("new", std::vector<float>{1.0F});
  EXPECT_FALSE(cache.lookup("new"));
}

TEST(SynthesisChain, RepeatedLineIsServedFromThePhraseCacheWithoutSynthesis) {
  SpeakRig rig;
  auto first = rig.run(rig.say("taxi to holding point"));
  ASSERT_TRUE(first && *first) << (first ? first->error() : "");
  EXPECT_FALSE((*first)->cached);
  EXPECT_GT((*first)->synthesis_ms, 0U);
  EXPECT_EQ(rig.network->requests.at(0).voice, "ash");  // ground with the default voice "marin"

  auto second = rig.run(rig.say("taxi to holding point"));
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE((*second)->cached);
  EXPECT_EQ((*second)->samples, (*first)->samples);
  // A line from the cache did no network or radio work, so all four timings are reported as zero;
  // one check on the sum covers them.
  EXPECT_EQ((*second)->first_byte_ms + (*second)->first_audio_ms + (*second)->synthesis_ms + (*second)->radio_ms, 0U);
  EXPECT_EQ(rig.network->synth_calls, 1);
  // Usage is counted for synthesis, not for spoken lines, so the cached repeat adds nothing.
  EXPECT_EQ(rig.usage_requests(), 1U);
}

TEST(SynthesisChain, NetworkUsageCountsCharactersNotBytes) {
  SpeakRig rig;
  // In UTF-8 this text is three bytes but two characters, so counting bytes would give 3 below.
  auto line = rig.run(rig.say("aé"));
  ASSERT_TRUE(line && *line);
  const auto rows = rig.usage_table->snapshot();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].kind, usage::UsageKind::tts);
  EXPECT_EQ(rows[0].provider, "openai");
  EXPECT_EQ(rows[0].model, "gpt-4o-mini-tts");
  EXPECT_EQ(rows[0].counters.characters, 2U);
  EXPECT_EQ(rows[0].counters.audio_ms, 600U);  // 400 ms tone + 200 ms pause before trimming
}

TEST(SynthesisChain, WithoutSystemVoiceARejectedCredentialFailsAfterOneAttempt) {
  SpeakRig rig(false);
  // A rejected credential is not retried, unlike the unreachable provider further down, which gets
  // five attempts.
  rig.network->script = {Answer{tts::SynthesisError::rejected(), {}, false, 0ms}};
  auto line = rig.run(rig.say("hello"));
  ASSERT_TRUE(line);
  ASSERT_FALSE(*line);
  EXPECT_EQ(line->error(), "the provider rejected the credential (after 1 attempt)");
  // With no system voice to fall back on, the failure does not mark an outage, so nothing steers
  // the next line away from the network.
  EXPECT_FALSE(rig.pipeline->outage.marked());
  EXPECT_EQ(rig.pipeline->phrase_cache->keys().size(), 0U);
}

TEST(SynthesisChain, ARejectedNetworkVoiceHandsOverToTheSystemVoiceAndMarksTheOutage) {
  SpeakRig rig;
  // The rejection ends the network run at its first attempt. The chain then marks the outage,
  // warns, and asks the system voice for the same line.
  rig.network->script = {Answer{tts::SynthesisError::rejected(), {}, false, 0ms}};
  rig.system->script = {Answer{std::nullopt, speech_like({300}), false, 0ms}};
  logging::Capture capture;
  auto line = rig.run(rig.say("hello"));
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(rig.network->synth_calls, 1);
  EXPECT_EQ(rig.system->synth_calls, 1);
  EXPECT_EQ(rig.pipeline->outage.marked(), rig.clock.now() - 100ms);  // marked when the network run ended
  EXPECT_EQ(capture.count(logging::Level::warn, "speaking with the system voice"), 1U);
  // The system voice's line is neither kept in memory nor counted.
  EXPECT_EQ(rig.pipeline->phrase_cache->keys().size(), 0U);
  EXPECT_EQ(rig.usage_requests(), 0U);
}

TEST(SynthesisChain, WithinTheOutageWindowTheSystemVoiceSpeaksFirst) {
  SpeakRig rig;
  const auto dir = chain_folder("window");
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{dir, 1 << 20});
  // Ten seconds is well inside the window: other tests here show the system voice still first
  // after 29 s and a probe after 45 s.
  rig.pipeline->outage.mark_down(rig.clock.now() - 10s);
  auto line = rig.run(rig.say("hello"));
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(rig.network->synth_calls, 0);
  // Inside the window the network is not even probed; the line goes straight to the system voice.
  EXPECT_EQ(rig.network->check_calls, 0);
  EXPECT_EQ(rig.system->synth_calls, 1);
  EXPECT_EQ(rig.pipeline->phrase_cache->keys().size(), 0U);
  EXPECT_EQ(rig.usage_requests(), 0U);
  // The folder is checked only after background work has ended, so a late write of the system
  // voice's line would be noticed.
  rig.disk.wait();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // A marked instant later than now also counts as inside the window.
  rig.pipeline->outage.mark_down(rig.clock.now() + 5s);
  EXPECT_EQ(rig.pipeline->outage.route(rig.clock.now()), VoiceRoute::SystemFirst);
  std::filesystem::remove_all(dir);
}

TEST(SynthesisChain, AfterTheWindowAProbeDecidesWhetherTheNetworkVoiceIsBack) {
  struct Case {
    bool check_answer;
    bool check_hangs;
    int network_calls;
    int system_calls;
    bool outage_after;
  };
  // A probe that answers yes clears the outage and the network voice speaks. A no keeps the outage
  // and the system voice speaks. In the third case the answer would be yes but never arrives, and
  // a hanging probe counts as a no.
  const Case cases[] = {{true, false, 1, 0, false}, {false, false, 0, 1, true}, {true, true, 0, 1, true}};
  for (const auto& c : cases) {
    SpeakRig rig;
    rig.network->checks = {c.check_answer};
    rig.network->check_hangs = c.check_hangs;
    // A mark 45 s old is past the window, so the chain asks the probe before it picks a voice.
    rig.pipeline->outage.mark_down(rig.clock.now() - 45s);
    logging::Capture capture;
    auto line = rig.run(rig.say("hello"));
    ASSERT_TRUE(line && *line);
    EXPECT_EQ(rig.network->check_calls, 1);
    EXPECT_EQ(rig.network->synth_calls, c.network_calls);
    EXPECT_EQ(rig.system->synth_calls, c.system_calls);
    EXPECT_EQ(rig.pipeline->outage.marked().has_value(), c.outage_after);
    EXPECT_EQ(capture.count(logging::Level::info, "the network voice answers again"), c.outage_after ? 0U : 1U);
    if (c.outage_after) {  // the failed probe restarted the window
      // The old mark would be at least 74 s old at this instant, so only a mark renewed by the
      // failed probe can still route to the system voice.
      EXPECT_EQ(rig.pipeline->outage.route(rig.clock.now() + 29s), VoiceRoute::SystemFirst);
    }
  }
}

// The order is system voice, network, system voice. The first system call runs out of time, the
// network uses up its five attempts, and the system voice gets one last try, which makes two
// system calls in all.
TEST(SynthesisChain, SystemVoiceFailingFirstIsAskedAgainAfterTheNetworkBudget) {
  SpeakRig rig;
  rig.pipeline->outage.mark_down(rig.clock.now() - 1s);
  // One scripted answer covers all five attempts, each of which finds the provider unreachable.
  rig.network->script = {Answer{tts::SynthesisError::unreachable("refused"), {}, false, 0ms}};
  rig.system->script = {Answer{std::nullopt, {}, true, 0ms}};  // never answers
  logging::Capture capture;
  auto line = rig.run(rig.say("hello"));
  ASSERT_TRUE(line);
  ASSERT_FALSE(*line);
  // When both voices fail, the message joins the two reasons: the network error with its attempt
  // count first, then that of the system voice.
  EXPECT_EQ(line->error(),
            "could not reach the provider: refused (after 5 attempts); the system voice: no answer within 8000 ms");
  EXPECT_EQ(rig.system->synth_calls, 2);
  EXPECT_EQ(rig.network->synth_calls, 5);
  EXPECT_EQ(capture.count(logging::Level::warn, "the system voice could not say it — trying the network voice"), 1U);
  EXPECT_EQ(capture.count(logging::Level::warn, "the system voice did not answer in time"), 2U);
}

TEST(SynthesisChain, WithoutRadioNoStationVoiceNoSpeechCacheButThePhraseCacheServes) {
  SpeakRig rig;
  const auto dir = chain_folder("plain");
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{dir, 1 << 20});
  // The last argument turns the radio off. The station's own voice "ash" is then not chosen and
  // the default "marin" is asked for, although the station is the same.
  auto line = rig.run(rig.say("turn left", "Boston Ground", false));
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(rig.network->requests.at(0).voice, "marin");
  rig.disk.wait();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // The key carries the radio flag, so this plain line cannot be served in place of a radio line
  // with the same text.
  EXPECT_EQ(rig.pipeline->phrase_cache->keys(), std::vector<std::string>{"marin|false|1|turn left"});
  auto again = rig.run(rig.say("turn left", "Boston Ground", false));
  ASSERT_TRUE(again && *again);
  // Nothing was written to disk, so this hit can only come from memory.
  EXPECT_TRUE((*again)->cached);
  EXPECT_EQ(rig.network->synth_calls, 1);
  std::filesystem::remove_all(dir);
}

TEST(SpeechCache, ARadioLineIsWrittenInTheBackgroundAndServesTheNextProcess) {
  const auto dir = chain_folder("disk");
  std::vector<float> first_samples;
  {
    // This rig lives in its own scope. Its phrase cache is gone before the second rig is built,
    // and the folder is all the two share, as it would be between two processes.
    SpeakRig rig;
    pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{dir, 1 << 20});
    auto line = rig.run(rig.say("line up and wait"));
    ASSERT_TRUE(line && *line);
    first_samples = (*line)->samples;
    // The write has to finish before the rig goes away, or the second rig could find no record.
    rig.disk.wait();
  }
  SpeakRig rig;
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{dir, 1 << 20});
  // The request has to match the one the chain built for the spoken line, including the station
  // voice "ash" it picked, because the record is looked up by these values.
  const SynthesisRequest request = pipeline::build_request(*rig.pipeline, "line up and wait", "ash", "Boston Ground", "", 1.0F);
  const tts::SpeechCacheKey key = pipeline::speech_cache_record(*rig.network, tts::Language::English, request);
  EXPECT_EQ(key.provider, "openai");
  EXPECT_EQ(key.model, "gpt-4o-mini-tts");
  EXPECT_EQ(key.voice, "ash");
  // The record is already on disk, yet without the radio flag the lookup reports a miss; the next
  // line finds it with the flag set.
  EXPECT_FALSE(pipeline::lookup_speech_cache(*rig.pipeline, request, false));
  EXPECT_TRUE(pipeline::lookup_speech_cache(*rig.pipeline, request, true));

  auto line = rig.run(rig.say("line up and wait"));
  ASSERT_TRUE(line && *line);
  EXPECT_TRUE((*line)->cached);
  EXPECT_EQ((*line)->synthesis_ms, 0U);
  EXPECT_GT((*line)->samples.size(), 0U);
  // This rig never synthesised the line, so the audio came from the file the first rig wrote.
  EXPECT_EQ(rig.network->synth_calls, 0);
  std::filesystem::remove_all(dir);
}

TEST(SpeechCache, AFailedWriteIsOneDebugLineAndTheLineStillSpeaks) {
  const auto dir = chain_folder("blocked");
  // A plain file standing where the folder should be makes the write fail whatever rights the test
  // runs with, which removed permissions would not do for root.
  const auto file = dir / "not-a-folder";
  std::ofstream(file) << "x";
  SpeakRig rig;
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{file, 1 << 20});
  logging::Capture capture;
  auto line = rig.run(rig.say("hold short"));
  ASSERT_TRUE(line && *line);
  // The failure happens in the background, so its log line can be counted only once that work has
  // ended.
  rig.disk.wait();
  EXPECT_EQ(capture.count(logging::Level::debug, "phrase not cached on disk"), 1U);
  std::filesystem::remove_all(dir);
}

TEST(Outage, PoisonedStateRoutesToTheNetworkAndIsNeverChanged) {
  VoiceOutage outage;
  const audio::Instant t{std::chrono::hours(5)};
  outage.mark_down(t);
  // Throwing while the state is held poisons it. One second after the mark would normally route to
  // the system voice, but a poisoned state falls back to the network.
  EXPECT_THROW(outage.state().with([](auto&) { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(outage.route(t + 1s), VoiceRoute::Network);
  // Neither clearing nor marking changes a poisoned state: the first mark t stays readable, and
  // the later t + 10s is not taken.
  outage.answered_again();
  outage.mark_down(t + 10s);
  EXPECT_EQ(outage.marked(), t);
}

TEST(WarmUp, StampsTheLastNetworkUse) {
  SpeakRig rig;
  // The time is read before the run, so the stamp has to match the clock as it stood when the
  // warm-up began.
  const std::uint64_t at = rig.clock.unix_ms();
  // The pipeline is passed as a parameter and not captured, because a coroutine reaches captures
  // through the lambda object, which has to outlive it. The bool gives the run a value to hand
  // back.
  rig.run([](Pipeline& p) -> asio::awaitable<bool> {
    co_await pipeline::warm_up(p);
    co_return true;
  }(*rig.pipeline));
  EXPECT_EQ(rig.network->warm_calls, 1);
  EXPECT_EQ(rig.pipeline->last_network_use.load(), at);
}

}  // namespace
}  // namespace avrel::core
