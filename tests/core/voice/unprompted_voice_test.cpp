// The proactive side's speaking roads in virtual time with a scripted voice
// that fails on demand: a proactive call is recorded as "tower" before its
// synthesis (and stays recorded when that fails), an unprompted transmission
// that fails leaves no record and no quiet period, the listener hears what
// was said, and simulated exchanges are spoken one at a time.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include <avrel/core/voice/unprompted_voice.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/session/record.hpp>

#include "standby_rig.hpp"

namespace avrel::core {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::StandbyRig;

const tts::SynthesisError kRefused{tts::SynthesisError::Kind::NoCredential, 0, 0, ""};

// A session record in a temp file, read back whole.
struct RecordFile {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("unprompted-record-" + std::to_string(::getpid()) + ".jsonl");
  RecordFile() { std::filesystem::remove(path); }
  ~RecordFile() { std::filesystem::remove(path); }
  std::string text() const {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST(UnpromptedVoice, AProactiveCallIsRecordedAsTowerEvenWhenItsSynthesisFails) {
  struct Case {
    bool fails;
    std::vector<Heard> heard;
    std::size_t warnings;
  };
  for (const Case& c : {Case{false, {{"tower", "qnh-update LV-ABC"}}, 0},
                        Case{true, {}, 1}}) {
    StandbyRig rig;
    RecordFile record;
    rig.ctx->pipeline->recorder = std::make_shared<avrel::session::Recorder>(record.path);
    if (c.fails) {
      testing::Answer refused;
      refused.error = kRefused;
      rig.network->script = {refused};
    }
    std::vector<std::string> listened;
    rig.ctx->proactive->set_listener([&](const UnpromptedMessage& m) { listened.push_back(m.template_id); });
    auto voice = ambient::turn_unprompted_voice(rig.ctx);
    ASSERT_TRUE(voice);
    voice->speak_proactive(testing::standby_call("qnh-update"));
    // Recorded and noted at once, before any synthesis ran.
    EXPECT_NE(record.text().find("\"tower\""), std::string::npos) << record.text();
    EXPECT_EQ(rig.calls->noted, std::vector<std::string>{"qnh-update LV-ABC"});
    rig.run_until(5s);
    EXPECT_EQ(rig.heard(), c.heard) << c.fails;
    EXPECT_EQ(rig.lines("proactive transmission not synthesised"), c.warnings);
    EXPECT_EQ(listened.size(), c.fails ? 0U : 1U);
  }
}

TEST(UnpromptedVoice, AnUnrenderedProactiveCallLeavesNothing) {
  StandbyRig rig;
  RecordFile record;
  rig.ctx->pipeline->recorder = std::make_shared<avrel::session::Recorder>(record.path);
  ambient::turn_unprompted_voice(rig.ctx)->speak_proactive(testing::standby_call("unrenderable"));
  rig.run_until(5s);
  EXPECT_EQ(rig.lines("proactive transmission not rendered"), 1U);
  EXPECT_TRUE(record.text().empty());
  EXPECT_TRUE(rig.calls->noted.empty());
  EXPECT_EQ(rig.network->synth_calls, 0);
}

TEST(UnpromptedVoice, AFailedUnpromptedTransmissionLeavesNoRecordAndNoQuietPeriod) {
  StandbyRig rig;
  RecordFile record;
  rig.ctx->pipeline->recorder = std::make_shared<avrel::session::Recorder>(record.path);
  testing::Answer refused;
  refused.error = kRefused;
  rig.network->script = {refused};
  {
    auto guard = audio::nonreentrant::lock(rig.ctx->proactive->core);
    ASSERT_TRUE(guard);
    (*guard)->last_now = 1000.0;
  }
  auto said = rig.run(ambient::transmit_unprompted(testing::standby_call("emergency-acknowledge"), "tower",
                                                   ipc::PttChannel::Com1, audio::resilience::STANDBY_POLICY, rig.ctx));
  ASSERT_TRUE(said);
  EXPECT_FALSE(*said);
  EXPECT_TRUE(record.text().empty());
  auto guard = audio::nonreentrant::lock(rig.ctx->proactive->core);
  ASSERT_TRUE(guard);
  EXPECT_DOUBLE_EQ((*guard)->quiet_until, 0.0);
}

TEST(UnpromptedVoice, AListenerIsSetOnceAndHearsTheUnpromptedTransmission) {
  StandbyRig rig;
  std::vector<std::string> first, second;
  EXPECT_TRUE(rig.ctx->proactive->set_listener([&](const UnpromptedMessage& m) { first.push_back(m.said); }));
  EXPECT_FALSE(rig.ctx->proactive->set_listener([&](const UnpromptedMessage& m) { second.push_back(m.said); }));
  auto said = rig.run(ambient::transmit_unprompted(testing::standby_call("say-request"), "efb", ipc::PttChannel::Com1,
                                                   audio::resilience::SYNTHESIS_POLICY, rig.ctx));
  ASSERT_TRUE(said && *said);
  EXPECT_EQ(first, std::vector<std::string>{"say-request LV-ABC"});
  EXPECT_TRUE(second.empty());
}

TEST(UnpromptedVoice, ExchangesAreLabelledAndSpokenOneAtATime) {
  using ambient::PhantomLine;
  EXPECT_EQ(ambient::exchange_label({PhantomLine{"pilot-taxi-request", {}, false, "Tower", 0, false}}),
            "taxi-request");
  EXPECT_EQ(ambient::exchange_label({PhantomLine{"vehicle-crossing-request", {}, false, "Tower", 0, false}}),
            "vehicle-crossing-request");
  EXPECT_EQ(ambient::pilot_voice(2), "sage");
  EXPECT_EQ(ambient::pilot_voice(0), "echo");

  StandbyRig rig;
  auto voice = ambient::turn_unprompted_voice(rig.ctx);
  const std::vector<PhantomLine> exchange{{"pilot-taxi-request", {}, false, "San Fernando Ground", 2, false},
                                          {"taxi-clearance", {}, true, "San Fernando Ground", 0, false}};
  voice->speak_exchange(exchange);
  voice->speak_exchange(exchange);  // offered while the first is being spoken: dropped
  rig.run_until(5s);
  // The rig has no phrase catalog: each line of the one exchange fails to render.
  EXPECT_EQ(rig.lines("phantom transmission not rendered"), 2U);
  EXPECT_TRUE(voice->recent_exchanges().empty());
  voice->speak_exchange(exchange);  // the busy flag was cleared at the end
  rig.run_until(10s);
  EXPECT_EQ(rig.lines("phantom transmission not rendered"), 4U);
}

// The two lines of a simulated exchange, in a catalog of their own.
std::shared_ptr<const phraseology::Catalog> exchange_catalog() {
  const auto folder = std::filesystem::temp_directory_path() / ("overheard-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& [id, words] : {std::pair{"pilot-taxi-request", "Ground, LV-XYZ, request taxi."},
                                  std::pair{"taxi-clearance", "LV-XYZ, taxi to holding point."}}) {
    std::ofstream(folder / (std::string(id) + ".toml"))
        << "id = \"" << id << "\"\nstandard = \"ICAO\"\nlanguage = \"en\"\nregion = \"_base\"\nsource = \"test\"\n"
        << "template = \"" << words << "\"\n";
  }
  auto catalog = std::make_shared<phraseology::Catalog>();
  const auto loaded = catalog->load_dir(folder);
  EXPECT_TRUE(loaded.has_value()) << loaded.error().describe();
  std::filesystem::remove_all(folder);
  return catalog;
}

// The overheard log holds what went on the air: an exchange enters it when
// its first line is transmitted, aged from then, not from when it was queued;
// chatter dropped while it waited for clear air (the pilot keyed, or nobody
// was there to play it to) never enters it.
TEST(UnpromptedVoice, OnlyChatterThatWentOnTheAirIsOverheard) {
  using ambient::PhantomLine;
  const std::vector<PhantomLine> exchange{{"pilot-taxi-request", {}, false, "San Fernando Ground", 2, false},
                                          {"taxi-clearance", {}, true, "San Fernando Ground", 0, false}};
  enum class Then : std::uint8_t { Aired, PilotKeys, NoPlugin };
  for (const Then then : {Then::Aired, Then::PilotKeys, Then::NoPlugin}) {
    SCOPED_TRACE(static_cast<int>(then));
    StandbyRig rig;
    rig.ctx->pipeline->catalog = exchange_catalog();
    testing::Answer half_second;
    half_second.audio = testing::speech_like({500});
    rig.network->script = {half_second};
    if (then != Then::NoPlugin) {
      rig.radio_shared->attach_plugin([](ipc::CoreToPlugin&) { return audio::SendOutcome::Sent; });
    }
    // The controller holds the frequency for three seconds first.
    audio::Transmission busy;
    busy.samples.assign(3 * 24000, 0.1F);
    busy.speaker = "tower";
    rig.ctx->radio.enqueue(std::move(busy));
    auto voice = ambient::turn_unprompted_voice(rig.ctx);
    voice->speak_exchange(exchange);
    rig.run_until(1s);
    EXPECT_TRUE(voice->recent_exchanges().empty()) << "queued, not yet heard";
    if (then == Then::PilotKeys) {
      rig.radio_shared->key_pressed();
      rig.run_until(1500ms);
      rig.radio_shared->key_released();
    }
    rig.run_until(20s);
    const auto heard = voice->recent_exchanges();
    if (then != Then::Aired) {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].label, "taxi-request");
    EXPECT_NE(heard[0].text.find("request taxi"), std::string::npos) << heard[0].text;
    // On the air once the three seconds and the clear air after them were over.
    const auto aired_s = std::chrono::duration<double>(heard[0].at - rig.epoch).count();
    EXPECT_GT(aired_s, 3.0);
    EXPECT_LT(aired_s, 4.0);
  }
}

// An exchange handed over with its words to make: made once, on the voice's
// strand and not in the caller, and one offered while another plays is never
// made; an exchange that makes no words frees the voice for the next.
TEST(UnpromptedVoice, AnExchangesWordsAreMadeOnlyWhenTheVoiceTakesIt) {
  using ambient::PhantomLine;
  StandbyRig rig;
  auto voice = ambient::turn_unprompted_voice(rig.ctx);
  int made = 0;
  const auto words = [&made](std::vector<PhantomLine> lines) {
    return [&made, lines] {
      ++made;
      return lines;
    };
  };
  const std::vector<PhantomLine> exchange{{"pilot-taxi-request", {}, false, "San Fernando Ground", 2, false},
                                          {"taxi-clearance", {}, true, "San Fernando Ground", 0, false}};
  voice->speak_exchange_made_by(words({}));
  EXPECT_EQ(made, 0);  // not in the caller
  rig.run_until(1s);
  EXPECT_EQ(made, 1);
  voice->speak_exchange_made_by(words(exchange));  // the empty one freed the voice
  voice->speak_exchange_made_by(words(exchange));  // offered while the first plays: dropped, never made
  rig.run_until(5s);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(rig.lines("phantom transmission not rendered"), 2U);
  // Words that could not be made (a throw) free the voice all the same.
  voice->speak_exchange_made_by([&made]() -> std::vector<PhantomLine> {
    ++made;
    throw std::runtime_error("no words");
  });
  rig.run_until(6s);
  EXPECT_EQ(made, 3);
  voice->speak_exchange_made_by(words(exchange));
  rig.run_until(10s);
  EXPECT_EQ(made, 4);
}

}  // namespace
}  // namespace avrel::core
