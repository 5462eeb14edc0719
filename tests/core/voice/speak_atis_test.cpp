// ATIS sentences: the speech cache without the radio flag, the system voice
// leaving no trace, and the shared permit count.
#include <gtest/gtest.h>

#include <filesystem>

#include <avrel/core/voice/atis_speak.hpp>

#include "speak_harness.hpp"

namespace avrel::core {
namespace {

using testing::Answer;
using testing::speech_like;
using testing::SpeakRig;
using namespace std::chrono_literals;
using SentenceResult = std::expected<SentenceAudio, std::string>;

// The process id in the name keeps test runs in parallel processes apart. Clearing the folder
// first matters because the tests expect a miss on the first sentence or check the folder with
// is_empty.
std::filesystem::path fresh_folder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("speak12-atis-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// An asio awaitable does not start until it is awaited or spawned, so permits and text come in by
// value and live in the coroutine frame. The rig is held by reference and has to outlive the run.
asio::awaitable<SentenceResult> sentence(SpeakRig& rig, std::shared_ptr<SentencePermits> permits, std::string text) {
  return pipeline::synthesize_sentence(std::move(text), "shimmer", "Boston ATIS", std::string("calm"),
                                       std::move(permits), rig.pipeline, 1.0F);
}

TEST(AtisSentences, NetworkSentenceIsCountedCachedAndThenServedFromDisk) {
  const auto dir = fresh_folder("disk");
  SpeakRig rig;
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{dir, 1 << 20});
  auto permits = std::make_shared<SentencePermits>(rig.io.get_executor(), 2);
  auto first = rig.run(sentence(rig, permits, "Information alpha."));
  ASSERT_TRUE(first && *first);
  EXPECT_FALSE((*first)->from_disk);
  EXPECT_FALSE((*first)->system_voice);
  EXPECT_EQ(rig.usage_requests(), 1U);
  // The cache file is written in the background. Without this wait the second sentence could look
  // before the file is there and reach the network again.
  rig.disk.wait();

  auto second = rig.run(sentence(rig, permits, "Information alpha."));
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE((*second)->from_disk);
  ASSERT_EQ((*second)->samples.size(), (*first)->samples.size());
  for (std::size_t i = 0; i < (*first)->samples.size(); ++i) {  // stored as 16-bit samples
    // One 16-bit step is 1/32768, so the tolerance allows two steps of rounding per sample.
    ASSERT_NEAR((*second)->samples[i], (*first)->samples[i], 1.0 / 16384) << i;
  }
  EXPECT_EQ(rig.network->synth_calls, 1);
  // ATIS sentences stay out of the phrase cache, so the repeat cannot have been answered from
  // memory.
  EXPECT_EQ(rig.pipeline->phrase_cache->keys().size(), 0U);
  std::filesystem::remove_all(dir);
}

TEST(AtisSentences, SystemVoiceSentenceLeavesNoCacheAndNoUsage) {
  const auto dir = fresh_folder("system");
  SpeakRig rig;
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{dir, 1 << 20});
  // A mark set at the current instant puts the sentence inside the outage window, where the system
  // voice speaks first.
  rig.pipeline->outage.mark_down(rig.clock.now());
  auto permits = std::make_shared<SentencePermits>(rig.io.get_executor(), 1);
  auto result = rig.run(sentence(rig, permits, "Wind calm."));
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE((*result)->system_voice);
  EXPECT_EQ(rig.usage_requests(), 0U);
  // Waiting first lets a write that was wrongly started show up in the folder before it is
  // checked.
  rig.disk.wait();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

TEST(AtisSentences, PermitsBoundHowManyAreSynthesisedAtOnce) {
  struct Case {
    std::size_t permits;
    bool closed;
    int most_at_once;
  };
  // Four sentences are started together: one permit lets one run at a time, two permits let two.
  // In the last case the count is still 1, but closing the permits lifts the bound and all 4
  // overlap.
  const Case cases[] = {{1, false, 1}, {2, false, 2}, {1, true, 4}};
  for (const auto& c : cases) {
    SpeakRig rig;
    auto permits = std::make_shared<SentencePermits>(rig.io.get_executor(), c.permits);
    if (c.closed) {
      permits->close();
    }
    // Each completion handler holds its own reference, so the counter lives as long as any handler
    // still waiting in the io context.
    auto done = std::make_shared<int>(0);
    for (int i = 0; i < 4; ++i) {
      asio::co_spawn(rig.io, sentence(rig, permits, "sentence " + std::to_string(i)),
                     [done](std::exception_ptr, SentenceResult r) { *done += r.has_value() ? 1 : 0; });
    }
    // The loop gives up after 2000 steps of 1 ms, so a sentence stuck on a permit ends in a failed
    // count below instead of a hang.
    for (int step = 0; step < 2000 && *done < 4; ++step) {
      rig.run_for(1ms);
    }
    EXPECT_EQ(*done, 4);
    EXPECT_EQ(rig.network->most_running, c.most_at_once) << c.permits;
  }
}

TEST(AtisSentences, AFailedChainEndsWithItsMessageAndGivesThePermitBack) {
  // False leaves out the system voice, so the network failure is final and its message reaches the
  // caller.
  SpeakRig rig(false);
  rig.network->script = {Answer{tts::SynthesisError::no_credential(), {}, false, 0ms}};
  auto permits = std::make_shared<SentencePermits>(rig.io.get_executor(), 1);
  auto failed = rig.run(sentence(rig, permits, "Visibility ten."));
  // Two layers are checked: the outer one says that the coroutine finished, the inner one holds
  // either audio or the error text.
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "no credential configured for this provider (after 1 attempt)");
  rig.network->script = {Answer{std::nullopt, speech_like({300}), false, 0ms}};
  // There is a single permit, so one kept by the failed sentence would leave this one waiting and
  // next would come back empty.
  auto next = rig.run(sentence(rig, permits, "Visibility ten."), 5s);
  ASSERT_TRUE(next && *next);
}

}  // namespace
}  // namespace avrel::core
