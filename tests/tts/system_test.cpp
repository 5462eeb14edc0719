/*
 * Tests the system voice in two ways. A scripted engine supplies a fixed voice list and fixed
 * renders, which makes the choice of voice, the resampling, the error texts and the listing count
 * predictable. After that the platform's real engine speaks, where only broad limits on length and
 * loudness can be checked. SystemVoice asks its engine for the list once and reuses it, so a test
 * that needs another list builds a new voice, while renders can be changed between calls through
 * the engine's `result`.
 */
#include <avrel/tts/system.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/platform/system_voice.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin_process.hpp"

namespace avrel::tts {
namespace {

using ::testing::ElementsAre;
using test::run_coroutine;
using platform::system_voice::Rendered;
using Kind = SynthesisError::Kind;

// An engine with a scripted voice list (Windows voice names) and renders.
class ScriptedEngine final : public SpeechEngine {
 public:
  explicit ScriptedEngine(std::vector<SapiVoice> voices) : voices_(std::move(voices)) {}
  std::vector<SapiVoice> installed_voices() override {
    ++listings;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow listing, for the fill-once rule
    return voices_;
  }
  // Notes what it was asked to speak, then returns the scripted result if one is set. Otherwise it
  // returns 48,000 samples at 24 kHz, two seconds of a constant level.
  std::expected<Rendered, std::string> render(const SapiVoice& voice, std::string_view text, float) override {
    rendered_with = voice.id;
    rendered_text = std::string(text);
    if (result) return *result;
    return Rendered{std::vector<float>(48000, 0.1f), 24000};
  }
  // Atomic because the concurrent test may bring several threads in here if the fill-once rule
  // breaks, and the count must be right in that very case.
  std::atomic<int> listings{0};
  std::string rendered_with;
  std::string rendered_text;
  std::optional<std::expected<Rendered, std::string>> result;

 private:
  std::vector<SapiVoice> voices_;
};

// Unnamed voices get a running number and so differ from each other. With a name the result
// depends on the arguments alone, so a test can build an equal voice again to compare with.
SapiVoice v(std::string locale, std::string name = "") {
  static int n = 0;
  if (name.empty()) name = "Microsoft Voice " + std::to_string(++n) + " - " + locale;
  return {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\" + name, name, std::move(locale)};
}

SpeechRequest request(Language language, std::string text = "runway two seven") {
  SpeechRequest r;
  r.text = std::move(text);
  r.language = language;
  // The voice is chosen by language and region, so this name must have no effect.
  r.voice = "ignored";
  return r;
}

TEST(SystemVoiceChoice, ScoresByLanguageAndRegion) {
  const SapiVoice es_es = v("es-ES", "Microsoft Helena Desktop - Spanish (Spain)");
  const SapiVoice es_mx = v("es-MX", "Microsoft Sabina Desktop - Spanish (Mexico)");
  const SapiVoice en_gb = v("en-GB", "Microsoft Hazel Desktop - English (Great Britain)");
  const SapiVoice en_us = v("en-US", "Microsoft Zira Desktop - English (United States)");
  const SapiVoice en_us2 = v("en-US", "Microsoft David Desktop - English (United States)");
  // This locale and the next come from a language attribute, so the rows cover that conversion
  // too: 1409 has to come out as English, and 411 as neither English nor Spanish.
  const SapiVoice en_nz = v(platform::system_voice::sapi::locale_of_language_attribute("1409"), "NZ voice");
  const SapiVoice ja = v(platform::system_voice::sapi::locale_of_language_attribute("411"), "Microsoft Haruka");
  struct Row {
    const char* region;
    std::vector<SapiVoice> installed;
    Language language;
    std::optional<SapiVoice> chosen;
  };
  // For `ar` the Mexican voice beats the one from Spain. With `auto`, English prefers the United
  // States, and between two equal voices the first listed wins. Where no voice speaks the language
  // the answer is none, never a voice of another language.
  const std::vector<Row> rows{
      {"ar", {es_es, es_mx}, Language::Spanish, es_mx},
      {"auto", {en_gb, en_us}, Language::English, en_us},
      {"auto", {en_us, en_us2}, Language::English, en_us},
      {"GB", {en_us, en_gb}, Language::English, en_gb},
      {"_base", {en_nz, ja}, Language::English, en_nz},
      {"auto", {ja}, Language::English, std::nullopt},
      {"auto", {en_us, en_gb}, Language::Spanish, std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SystemVoice voice(row.region, std::make_shared<ScriptedEngine>(row.installed));
    EXPECT_EQ(voice.pick_voice(row.language), row.chosen) << i;
  }
  // Separators "-" and "_", any case: "ES_es" is Spanish of Spain, "es-419" Latin America.
  SystemVoice latin("auto", std::make_shared<ScriptedEngine>(std::vector<SapiVoice>{v("ES_es"), v("es-419")}));
  // ES_es comes first in the list, so es-419 can win only by a better score and not by its place.
  EXPECT_EQ(latin.pick_voice(Language::Spanish)->locale, "es-419");

  using system_voice::voice_score;
  const std::optional<std::string> ar = "AR";
  // Lower is better. Seen from Argentina, the same region scores 0, Uruguay 2, Mexico 4, Spain 8
  // and an unknown region 9, which is why the first row above picks es-MX over es-ES.
  EXPECT_EQ(voice_score("AR", Language::Spanish, ar), 0u);
  EXPECT_EQ(voice_score("UY", Language::Spanish, ar), 2u);
  EXPECT_EQ(voice_score("MX", Language::Spanish, ar), 4u);
  EXPECT_EQ(voice_score("ES", Language::Spanish, ar), 8u);
  EXPECT_EQ(voice_score("", Language::Spanish, ar), 9u);
  EXPECT_EQ(voice_score("US", Language::English, std::nullopt), 1u);
  EXPECT_EQ(voice_score("IN", Language::English, std::nullopt), 8u);
  // No engine is needed, as the region is settled without listing voices. It is put in capitals,
  // and anything that is not a region, such as `auto` or `a1`, leaves it unset.
  EXPECT_EQ(SystemVoice("ar", nullptr).region(), "AR");
  EXPECT_EQ(SystemVoice("auto", nullptr).region(), std::nullopt);
  EXPECT_EQ(SystemVoice("a1", nullptr).region(), std::nullopt);
}

TEST(SystemVoiceChoice, Resampling) {
  using system_voice::resample_linear;
  const std::vector<float> two{0.0f, 1.0f};
  EXPECT_TRUE(resample_linear({}, 22050, 24000).empty());
  // A rate of 0 gives nothing to scale by, so the samples come back unchanged, as they do when
  // both rates are equal.
  EXPECT_EQ(resample_linear(two, 0, 24000), two);
  EXPECT_EQ(resample_linear(two, 24000, 24000), two);
  // Doubling the rate reads the input at positions 0, 0.5, 1 and 1.5. The last lies beyond the
  // final sample, so that sample is repeated.
  EXPECT_THAT(resample_linear(two, 1, 2), ElementsAre(0.0f, 0.5f, 1.0f, 1.0f));
  EXPECT_EQ(resample_linear(std::vector<float>(22050, 0.0f), 22050, 24000).size(), 24000u);
  EXPECT_EQ(resample_linear(std::vector<float>(4, 0.0f), 4, 3).size(), 3u);
}

TEST(SystemVoiceSpeak, ResultsAndErrors) {
  auto engine = std::make_shared<ScriptedEngine>(std::vector<SapiVoice>{v("en-US", "Zira")});
  auto voice = std::make_shared<SystemVoice>("auto", engine);
  EXPECT_EQ(voice->name(), "system");
  EXPECT_EQ(voice->model(), "");
  EXPECT_TRUE(voice->is_local());
  EXPECT_TRUE(run_coroutine(voice->check()));

  common::logging::Capture capture;
  std::vector<std::size_t> pieces;
  const auto stats = run_coroutine(voice->synthesize_streamed(
      request(Language::English, "Olá"), [&](std::span<const float> s) { pieces.push_back(s.size()); }));
  ASSERT_TRUE(stats) << describe_error(stats.error());
  // The engine renders the whole text before anything is delivered, so there is a single piece,
  // and the time to first audio below equals the total time.
  EXPECT_THAT(pieces, ElementsAre(48000u));
  EXPECT_EQ(stats->audio_ms, 2000u);
  EXPECT_EQ(stats->characters, 3u);
  EXPECT_EQ(stats->first_audio_ms, stats->total_ms);
  EXPECT_EQ(engine->rendered_text, "Olá");
  EXPECT_EQ(capture.count(common::logging::Level::info, "spoken with the system voice"), 1u);

  const auto spanish = run_coroutine(voice->synthesize(request(Language::Spanish)));
  ASSERT_FALSE(spanish);
  EXPECT_EQ(spanish.error(), SynthesisError::voice_unavailable("no system voice installed for Spanish"));
  // Listed although the request for Spanish has just failed: each installed voice appears under
  // its own language and identifier.
  EXPECT_THAT(voice->voices(), ElementsAre(VoiceEntry{v("en-US", "Zira").id, Language::English}));

  struct Row {
    std::expected<Rendered, std::string> rendered;
    std::optional<SynthesisError> error;
    std::size_t samples;
  };
  // The engine's own error text is passed on, and a render without samples is an error as well.
  // One second at 22,050 Hz becomes 24,000 samples, while a rate of 0 leaves the 100 samples as
  // they are.
  const std::vector<Row> rows{
      {std::unexpected(std::string("the system voice X has gone")),
       SynthesisError::unreadable_audio("the system voice X has gone"), 0},
      {Rendered{{}, 24000}, SynthesisError::unreadable_audio("the system voice returned no audio"), 0},
      {Rendered{std::vector<float>(22050, 0.2f), 22050}, std::nullopt, 24000},
      {Rendered{std::vector<float>(100, 0.2f), 0}, std::nullopt, 100},
  };
  for (const auto& row : rows) {
    // The same voice is kept and only the engine's answer changes, so the listing count at the end
    // covers every synthesis above it.
    engine->result = row.rendered;
    const auto out = run_coroutine(voice->synthesize(request(Language::English)));
    if (row.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *row.error);
    } else {
      ASSERT_TRUE(out) << describe_error(out.error());
      EXPECT_EQ(out->samples.size(), row.samples);
    }
  }
  EXPECT_EQ(engine->listings, 1);  // the list is filled once
}

TEST(SystemVoiceSpeak, TheVoiceListIsFilledOnceUnderConcurrentCallers) {
  // An empty list is the hard case: that the list was filled has to be remembered apart from its
  // contents, or every call would ask the engine again.
  auto engine = std::make_shared<ScriptedEngine>(std::vector<SapiVoice>{});
  SystemVoice voice("auto", engine);
  std::vector<std::thread> callers;
  // Six callers overlap within the 20 ms that a listing takes, so a missing lock would show as a
  // count above one.
  for (int i = 0; i < 6; ++i) callers.emplace_back([&] { EXPECT_EQ(voice.pick_voice(Language::English), std::nullopt); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(engine->listings, 1);
  EXPECT_TRUE(voice.voices().empty());
  const auto out = run_coroutine(voice.synthesize(request(Language::English)));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, Kind::VoiceUnavailable);
  EXPECT_EQ(engine->listings, 1);
}

// The real engine of this platform.
double rms(const std::vector<float>& s) {
  double sum = 0;
  for (const float x : s) sum += static_cast<double>(x) * x;
  return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

#ifdef _WIN32
// SAPI as this Windows has it: a voice speaks at 24 kHz; with none installed
// (Wine has none) each language is refused as the pipeline expects, never a crash.
TEST(SapiVoice, SpeaksOrSaysNoneIsInstalled) {
  SystemVoice voice("ar", platform::system_voice::make_system_engine());
  for (const Language language : {Language::English, Language::Spanish}) {
    // What is installed decides which branch is checked, so the test holds on a machine with
    // voices and on one without.
    const auto chosen = voice.pick_voice(language);
    const auto out = run_coroutine(voice.synthesize(request(language, "runway two seven")));
    if (chosen) {
      ASSERT_TRUE(out) << describe_error(out.error());
      // A tenth of a second at 24 kHz.
      EXPECT_GT(out->samples.size(), 2400u);
      EXPECT_GT(rms(out->samples), 0.01);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), SynthesisError::voice_unavailable(std::string("no system voice installed for ") +
                                                               (language == Language::English ? "English" : "Spanish")));
    }
  }
}
#else
TEST(EspeakVoice, SpeaksSpanishAndEnglishAt24kHz) {
  SystemVoice voice("ar", platform::system_voice::make_espeak_engine());
  const auto english = voice.pick_voice(Language::English);
  const auto spanish = voice.pick_voice(Language::Spanish);
  ASSERT_TRUE(english);
  ASSERT_TRUE(spanish);
  // The region `ar` matters for Spanish only; English still goes to the American voice. Only five
  // characters are compared, so a longer tag that starts with en-US passes too.
  EXPECT_EQ(english->locale.substr(0, 5), "en-US");
  EXPECT_EQ(spanish->locale, "es-419");

  struct Line {
    Language language;
    const char* text;
  };
  for (const Line& line : {Line{Language::Spanish, "LV-ABC, autorizado a aterrizar pista uno tres"},
                           Line{Language::English, "November one two three, cleared to land runway two seven"}}) {
    const auto out = run_coroutine(voice.synthesize(request(line.language, line.text)));
    ASSERT_TRUE(out) << describe_error(out.error());
    // A few seconds of audible speech at 24 kHz (espeak renders 22,050 Hz).
    EXPECT_GT(out->samples.size(), 24000u);
    // Fifteen seconds, an upper bound that catches audio stretched by a wrong sample rate or by
    // long silence.
    EXPECT_LT(out->samples.size(), 24000u * 15);
    EXPECT_GT(rms(out->samples), 0.01);
    // The range is half open, as for 16-bit values divided by 32768: -1 can be reached, 1 cannot.
    EXPECT_TRUE(std::all_of(out->samples.begin(), out->samples.end(), [](float s) { return s >= -1.0f && s < 1.0f; }));
  }

  // Markup stays text: a break tag would add five seconds of silence.
  const auto plain = run_coroutine(voice.synthesize(request(Language::English, "a b")));
  const auto tagged = run_coroutine(voice.synthesize(request(Language::English, "a <break time=\"5s\"/> b")));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(tagged);
  // An obeyed tag would add 5 * 24,000 = 120,000 samples. The bound of 96,000 lies below that, yet
  // leaves room for the tag's characters to be read aloud.
  EXPECT_LT(tagged->samples.size(), plain->samples.size() + 24000u * 4);

  // Faster speech is shorter.
  auto quick = request(Language::English, "November one two three, cleared to land runway two seven");
  // The text is the same as in the normal run below, so the speed alone can make the difference in
  // length.
  quick.speed = 1.6f;
  const auto fast = run_coroutine(voice.synthesize(quick));
  const auto normal =
      run_coroutine(voice.synthesize(request(Language::English, "November one two three, cleared to land runway two seven")));
  ASSERT_TRUE(fast && normal);
  EXPECT_LT(fast->samples.size(), normal->samples.size());
}
#endif

}  // namespace
}  // namespace avrel::tts
