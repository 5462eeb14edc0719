// Voice settings, station voices and the pipeline's handle slots.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "avrel/core/link/services.hpp"  // its set-once cell must live beside the pipeline's
#include "speak_harness.hpp"

namespace avrel::core {
namespace {

// The services' cell shares a handle; the pipeline's keeps the value itself.
static_assert(std::is_same_v<decltype(std::declval<const SetOnce<int>&>().get()), std::shared_ptr<int>>);
// Readers of this cell get a plain pointer to const: they share no ownership and cannot change the
// value through it. PipelineSlots below reads its slots through this pointer.
static_assert(std::is_same_v<decltype(std::declval<const SetOnceValue<int>&>().get()), const int*>);

using testing::SpeakRig;

// One row: the provider name, the voice in the settings, the voice the line asks for, the station
// speaking and the voice that must come out. for_station takes the asked voice before the
// configured one, the reverse of the field order here.
struct StationCase {
  const char* network;
  const char* configured;
  const char* asked;
  const char* speaker;
  const char* expected;
};

TEST(StationVoices, FollowTheStationKindOnlyForTheCloudVoiceAndTheConfiguredVoice) {
  // The Ground, Approach and Center rows fit one ordered list, marin, ash, onyx, nova, with the
  // configured voice taken out. With nova configured, marin, ash and onyx are left and go to
  // Ground, Approach and Center in that order, so none of the three sounds like the configured
  // voice. Tower, a callsign and an unknown speaker keep the configured voice.
  const StationCase cases[] = {
      {"openai", "ash", "ash", "Boston Ground", "marin"},
      {"openai", "ash", "ash", "Boston Approach", "onyx"},
      {"openai", "ash", "ash", "Boston Center", "nova"},
      {"openai", "ash", "ash", "Boston ATIS", "shimmer"},
      {"openai", "ash", "ash", "Boston Tower", "ash"},
      {"openai", "ash", "ash", "N123AB", "ash"},
      {"openai", "ash", "ash", "somebody", "ash"},
      {"openai", "marin", "marin", "Boston Ground", "ash"},
      {"openai", "marin", "marin", "Boston Approach", "onyx"},
      {"openai", "marin", "marin", "Boston Center", "nova"},
      {"openai", "nova", "nova", "Boston Ground", "marin"},
      {"openai", "nova", "nova", "Boston Approach", "ash"},
      {"openai", "nova", "nova", "Boston Center", "onyx"},
      // A line asking for another voice (the instructor's) keeps it.
      {"openai", "ash", "sage", "Boston Ground", "sage"},
      {"openai", "ash", "sage", "Boston ATIS", "sage"},
      // Case matters in the comparison with the configured voice.
      {"openai", "ash", "Ash", "Boston Ground", "Ash"},
      // Another provider never changes the voice.
      {"system", "ash", "ash", "Boston Ground", "ash"},
      {"OpenAI", "ash", "ash", "Boston ATIS", "ash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(voice_settings::for_station(c.network, c.asked, c.configured, c.speaker), c.expected)
        << c.network << " " << c.configured << " " << c.asked << " " << c.speaker;
  }
}

TEST(VoiceSettingsApply, ChangesTheLiveSettingsAndReportsWhenTheyApply) {
  struct Case {
    const char* key;
    const char* value;
    bool now;
    VoiceSettings after;
  };
  // The base has the radio effect on and a rate that no row sets, so a row that wrongly changes or
  // resets another field shows up in the comparison.
  const VoiceSettings base{"marin", 1.15F, true};
  // The returned flag is not the same as "a voice setting changed": pilot_name gives true and
  // leaves these settings alone, while language gives false. A rate must be a number from end to
  // end, so "1.2x" and "nan" are refused and the old rate stays. For radio_effect any text but the
  // exact "on" switches the effect off and is still accepted.
  const Case cases[] = {
      {"voice", "onyx", true, {"onyx", 1.15F, true}},
      {"voice", "", true, {"", 1.15F, true}},
      {"speech_rate", "1.2", true, {"marin", 1.2F, true}},
      {"speech_rate", "fast", false, base},
      {"speech_rate", "1.2x", false, base},
      {"speech_rate", "", false, base},
      {"speech_rate", "nan", false, base},
      {"radio_effect", "on", true, base},
      {"radio_effect", "off", true, {"marin", 1.15F, false}},
      {"radio_effect", "ON", true, {"marin", 1.15F, false}},
      {"radio_effect", "on ", true, {"marin", 1.15F, false}},
      {"pilot_name", "Sam", true, base},
      {"instructor_coaching", "on", true, base},
      {"language", "es", false, base},
      {"wait_tone", "off", false, base},
      {"no_such_key", "x", false, base},
  };
  // Each row starts from a fresh copy of the base, so the order of the rows does not matter.
  for (const auto& c : cases) {
    Poisonable<VoiceSettings> settings(base);
    EXPECT_EQ(voice_settings::apply(settings, c.key, c.value), c.now) << c.key << "=" << c.value;
    EXPECT_EQ(settings.peek(), c.after) << c.key << "=" << c.value;
  }
}

TEST(VoiceSettingsApply, PoisonedSettingsRefuseEveryKeyButStayReadable) {
  SpeakRig rig;
  // The exception leaves the callback after the voice was already written. It still reaches the
  // caller, and it poisons the settings on its way out.
  EXPECT_THROW(rig.pipeline->settings.with([](VoiceSettings& s) {
    s.voice = "half";
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_FALSE(pipeline::apply_voice_setting(*rig.pipeline, "voice", "onyx"));
  // On healthy settings this key is accepted without touching them (see the table above), so the
  // refusal here comes from the poisoning alone.
  EXPECT_FALSE(pipeline::apply_voice_setting(*rig.pipeline, "pilot_name", "Sam"));
  // The half-made change is not rolled back: readers see what the failed writer left.
  EXPECT_EQ(pipeline::voice_settings(*rig.pipeline).voice, "half");
  EXPECT_TRUE(pipeline::voice_flag(*rig.pipeline));
}

TEST(VoiceSettingsApply, ARateChangeReachesTheNextLine) {
  SpeakRig rig;
  ASSERT_TRUE(pipeline::apply_voice_setting(*rig.pipeline, "speech_rate", "1.2"));
  // The rate travels as an argument: synthesize gets what speech_rate reads at this moment, so the
  // call must come after the setting was applied.
  auto line = rig.run(pipeline::synthesize("", "cleared to land", "marin", "Boston Tower", *rig.pipeline,
                                           pipeline::speech_rate(*rig.pipeline), true));
  // The outer optional is empty when the task ran out of time or threw, the inner result fails
  // when synthesis did; both are checked before use.
  ASSERT_TRUE(line && *line);
  ASSERT_EQ(rig.network->requests.size(), 1U);
  EXPECT_FLOAT_EQ(rig.network->requests[0].speed, 1.2F);
}

TEST(PipelineSlots, SetOnceKeepsTheFirstAndModelsAreReplaceableUntilPoisoned) {
  // Without a system voice the slot starts empty. The rig's default would fill it, and then even
  // `first` would come too late to be kept.
  SpeakRig rig(false);
  auto first = std::make_shared<testing::ScriptedVoice>("system", rig.clock);
  auto second = std::make_shared<testing::ScriptedVoice>("system", rig.clock);
  pipeline::set_system_voice(*rig.pipeline, first);
  pipeline::set_system_voice(*rig.pipeline, second);
  // The first get() gives a pointer to the stored handle, the second the voice itself, so this
  // compares identity; both voices have the same name.
  EXPECT_EQ(rig.pipeline->system_voice.get()->get(), first.get());

  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{"/a", 1});
  pipeline::set_speech_cache(*rig.pipeline, tts::SpeechCache{"/b", 2});
  EXPECT_EQ(rig.pipeline->speech_cache.get()->folder, "/a");

  ModelSlot<int> slot(std::make_shared<int>(1));
  auto two = std::make_shared<int>(2);
  EXPECT_TRUE(slot.replace(two));
  EXPECT_EQ(*slot.read(), 2);
  // Null is a valid replacement that empties the slot, not a refused one.
  EXPECT_TRUE(slot.replace(nullptr));
  EXPECT_EQ(slot.read(), nullptr);
  // Filled again before the poisoning, so that the last good value can be told apart from an empty
  // slot afterwards.
  EXPECT_TRUE(slot.replace(two));
  slot.poison();
  auto three = std::make_shared<int>(3);
  EXPECT_FALSE(slot.replace(three));
  // Poisoning stops replacement only; the last model stays readable.
  EXPECT_EQ(*slot.read(), 2);
  EXPECT_EQ(three.use_count(), 1);  // the refused handle is not kept
}

}  // namespace
}  // namespace avrel::core
