// The voice path through the assembled services: the radio player behind the
// session's radio sending into a real session queue, the controller following
// the samples at San Fernando (SADF, ground 121.700, tower 120.300), and one
// radio check answered on the session's queue with scripted speech.

#include <avrel/core/app/services_start.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/app/main_run.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/ipc/value.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/tts/voice.hpp>

#include "../support/plugin_link_peer.hpp"
#include "../support/turn_services_rig.hpp"

namespace avrel::core::main {
namespace {

namespace logging = common::logging;
using namespace std::chrono_literals;

// One frame as the plug-in would read it: its type and its plain fields.
struct PeerFrame {
  // Copied from the "type" text field; empty when the payload is not a map or has no such field.
  std::string type;
  // Holds unsigned integers only. Fields of other kinds, such as floats or nested maps, are
  // dropped, so looking one up with at() throws.
  std::map<std::string, std::uint64_t> numbers;
  std::map<std::string, std::string> texts;
  std::size_t pcm_bytes = 0;
};

// Flattens one payload into lookups by field name. A payload that does not parse, or whose root is
// not a map, gives an empty frame and no error, so it shows up as a frame with an empty type.
PeerFrame voice_peer_frame(std::span<const std::uint8_t> payload) {
  PeerFrame f;
  auto tree = ipc::parse_value(payload);
  if (!tree || tree->root().kind() != ipc::Kind::Map) return f;
  for (ipc::MapCursor c(tree->root()); !c.done(); c.advance()) {
    const std::string key(c.key().bytes());
    const ipc::ValueRef v = c.value();
    if (ipc::is_unsigned(v.kind())) f.numbers[key] = v.as_unsigned();
    if (v.kind() == ipc::Kind::Str) f.texts[key] = std::string(v.bytes());
    if (v.kind() == ipc::Kind::Bin) f.pcm_bytes = v.bytes().size();
  }
  // operator[] adds an empty text when the field is missing, so this line cannot throw.
  f.type = f.texts["type"];
  return f;
}

// Every frame the plug-in's end has read, kept for the test to look at.
struct VoicePeerFrames {
  // Guards frames, which the reading side appends to while the test thread waits or counts.
  std::mutex m;
  std::condition_variable cv;
  std::vector<PeerFrame> frames;

  void take(std::span<const std::uint8_t> payload, std::chrono::steady_clock::time_point) {
    // Decoded before the lock is taken, so a waiting test is held up only for the append.
    PeerFrame f = voice_peer_frame(payload);
    std::lock_guard lock(m);
    frames.push_back(std::move(f));
    cv.notify_all();
  }

  // Every frame received once a frame of `type` has come; none after 30 s.
  std::optional<std::vector<PeerFrame>> until(std::string_view type, std::size_t occurrence = 1) {
    std::unique_lock lock(m);
    // The predicate counts over the whole list each time, so frames that came before the call
    // count too. With an occurrence of 2, a single matching frame keeps it waiting.
    const bool seen = cv.wait_for(lock, 30s, [&] {
      return static_cast<std::size_t>(std::ranges::count_if(frames, [&](const PeerFrame& f) { return f.type == type; })) >=
             occurrence;
    });
    if (!seen) return std::nullopt;
    // A copy made under the lock, so the caller can go through it while more frames arrive.
    return frames;
  }
};

// The core's side of one plug-in connection and a reader on the other end
// that keeps every frame; plus two runtime threads for the core's tasks.
using PluginPeer = core::testing::PluginLinkPeer<VoicePeerFrames>;

// The frames of each whole transmission: start, chunks in order, end.
void voice_expect_transmission(const std::vector<PeerFrame>& frames, std::size_t samples, std::string_view channel) {
  // front() and back() below need frames to be there. A failed ASSERT leaves only this helper; the
  // calling test carries on.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front().type, "TransmissionStart");
  EXPECT_EQ(frames.front().texts.at("channel"), channel);
  EXPECT_EQ(frames.front().numbers.at("sample_rate_hz"), 24'000u);
  EXPECT_EQ(frames.front().numbers.at("expected_samples"), samples);
  // Rounds up to whole chunks of 4,800 samples, 0.2 s at 24 kHz. For 9,601 samples, (9,601 +
  // 4,799) / 4,800 = 3.
  const std::size_t chunks = (samples + 4799) / 4800;
  // An exact count, so the list must hold one transmission and nothing else; a frame from another
  // transmission would fail it.
  ASSERT_EQ(frames.size(), chunks + 2);
  for (std::size_t i = 0; i < chunks; ++i) {
    const PeerFrame& c = frames[i + 1];
    EXPECT_EQ(c.type, "AudioChunk");
    EXPECT_EQ(c.numbers.at("sequence"), i);
    // Two bytes a sample, with the remainder in the last chunk. For 9,601 samples the chunks carry
    // 9,600, 9,600 and 2 bytes.
    EXPECT_EQ(c.pcm_bytes, 2 * std::min<std::size_t>(4800, samples - i * 4800));
  }
  EXPECT_EQ(frames.back().type, "TransmissionEnd");
  EXPECT_EQ(frames.back().numbers.at("chunks"), chunks);
}

TEST(VoiceRadio, ThePlayerSendsIntoTheAttachedSessionsQueue) {
  logging::Capture capture;
  PluginPeer peer;
  auto shared = std::make_shared<RadioShared>();
  RadioHandle radio = main_run::default_startup_hooks().start_radio(shared, false);
  ASSERT_TRUE(radio.player);
  // There is no handle until start() has been given an executor.
  EXPECT_EQ(radio.player->handle(), nullptr);
  const audio::RadioHandle* player = radio.player->start(peer.io.get_executor());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(radio.player->start(peer.io.get_executor()), player);  // started once

  // What push-to-talk writes under the session's names is the player's state.
  shared->pilot_keyed.store(true);
  // Written through the session's fields and read back through audio(), to show that both names
  // reach the same state and not a copy of it.
  shared->presses.fetch_add(1);
  EXPECT_TRUE(shared->audio()->keyed.load());
  EXPECT_EQ(shared->audio()->key_presses.load(), 1u);
  shared->pilot_keyed.store(false);
  shared->release_ms.store(0);  // the 2.5 s after a release do not hold a controller transmission anyway

  // Has to come before enqueue: with no link attached the player drops the transmission, as the
  // end of this test shows.
  shared->plugin.attach(peer.out.main);
  audio::Transmission tx;
  // One sample more than two full chunks, which forces a third chunk holding a single sample.
  tx.samples.assign(9'601, 0.25F);
  tx.speaker = "controller";
  tx.text = "test";
  tx.channel = ipc::PttChannel::Com2;
  player->enqueue(std::move(tx));
  const auto frames = peer.until("TransmissionEnd");
  ASSERT_TRUE(frames);
  voice_expect_transmission(*frames, 9'601, "com2");

  // The session's end takes the player's link away with its own.
  EXPECT_FALSE(shared->plugin.detach_if_holds(static_cast<const void*>(&peer)));
  // The link goes only when the caller names the one held. The call before it, with another
  // address, left it in place, so a session that ends cannot take away a link that is not its own.
  EXPECT_TRUE(shared->plugin.detach_if_holds(peer.out.main));
  EXPECT_FALSE(shared->audio()->current_plugin_link());
  audio::Transmission later;
  later.samples.assign(100, 0.1F);
  later.speaker = "controller";
  player->enqueue(std::move(later));
  // The player works on another thread, so the log is polled for up to 300 × 20 ms = 6 s, and the
  // loop ends as soon as the line appears.
  for (int i = 0; i < 300 && capture.count(logging::Level::info, "no plugin connected — transmission not played") == 0;
       ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(capture.count(logging::Level::info, "no plugin connected — transmission not played"), 1u);
}

// ---- one radio turn through the assembled services ----------------------------------

class ScriptedRecogniser final : public stt::Recogniser {
 public:
  std::string name() const override { return "openai"; }
  bool is_local() const override { return false; }
  asio::awaitable<std::expected<stt::Transcript, stt::RecognitionError>> transcribe(std::span<const float> samples,
                                                                                    stt::RecognitionRequest) override {
    // Adds up the samples received, so a test can tell that the whole recording arrived. The
    // transcript is the same whatever the audio holds.
    heard.fetch_add(samples.size());
    co_return stt::Transcript{"San Fernando Ground, LV-ABC, radio check", 0, 120, std::nullopt};
  }
  std::string model() const override { return "gpt-transcribe"; }
  asio::awaitable<void> warm_up() override { co_return; }
  // Atomic because the core's tasks add to it on runtime threads while the test thread reads it.
  std::atomic<std::size_t> heard{0};
};

// Half a second of tone for whatever it is asked to say.
class ToneVoice final : public tts::Voice {
 public:
  // 12,000 samples at 24 kHz. A step of 0.12 rad per sample gives a tone of about 458 Hz, and the
  // peak of 0.4 stays well inside full scale.
  static std::vector<float> tone() {
    std::vector<float> t(12'000);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.4F * std::sin(static_cast<float>(i) * 0.12F);
    return t;
  }
  std::string name() const override { return "openai"; }
  std::string model() const override { return "gpt-4o-mini-tts"; }
  asio::awaitable<void> warm_up() override { co_return; }
  asio::awaitable<bool> check() override { co_return true; }
  bool is_local() const override { return false; }
  std::vector<tts::VoiceEntry> voices() const override { return {}; }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    // Held to the end of the coroutine, which works because nothing is awaited under it: the
    // thread that locks is the thread that unlocks.
    std::lock_guard lock(m);
    said.push_back(r.text);
    co_return tts::Synthesis{tone(), 80, 20};
  }
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    {
      // Released before the sink is called, so the sink never runs under this lock.
      std::lock_guard lock(m);
      said.push_back(r.text);
    }
    const auto t = tone();
    // The whole tone goes out as one piece. The span points into a local vector, so it is valid
    // only while the sink call lasts.
    sink(std::span<const float>(t));
    co_return tts::SynthesisStats{tts::count_characters(r.text), tts::audio_ms_of(t.size()), 80, 20, 30};
  }
  std::mutex m;
  std::vector<std::string> said;
};

// Members are destroyed in reverse order, so the rig lets go of the services before the peer whose
// executor they were given. Keep the peer declared above them.
struct VoiceTurnRig {
  logging::Capture capture;
  PluginPeer peer;
  // With the wait tone off, the start_wait_cue call in the radio check test queues nothing, so the
  // first transmission the peer reads is the answer itself.
  std::shared_ptr<settings::SettingsStore> store = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf",
      std::map<SettingKey, std::string>{{SettingKey::language, "en"}, {SettingKey::wait_tone, "off"}});
  std::shared_ptr<RadioShared> shared = std::make_shared<RadioShared>();
  std::shared_ptr<ScriptedRecogniser> recogniser = std::make_shared<ScriptedRecogniser>();
  std::shared_ptr<ToneVoice> voice = std::make_shared<ToneVoice>();
  std::shared_ptr<ServicesSlot> slot = std::make_shared<ServicesSlot>();
  std::shared_ptr<CoreServices> services;
  // Kept for the tests to print, because GoogleTest's ASSERT macros cannot be used in a
  // constructor. It is empty when services is set.
  std::string failure;

  VoiceTurnRig() {
    auto assembled = testing::assemble_turn_services(
        {store, shared, peer.io.get_executor(), AVREL_SADF_ROOT, AVREL_PHRASE_SEED, recogniser, voice, slot});
    if (!assembled) {
      failure = assembled.error();
      return;
    }
    services = *assembled;
  }
};

TEST(VoiceTurn, TheTunedStationAtSanFernandoFollowsTheSamples) {
  VoiceTurnRig rig;
  ASSERT_TRUE(rig.services) << rig.failure;
  // No station is known before the first sample has been followed.
  EXPECT_EQ(rig.services->station_on_com1(), "");
  rig.services->follow_sim_state(testing::turn_parked_at_p1(121'700));
  const auto aerodrome = rig.services->aerodrome_and_runway();
  ASSERT_TRUE(aerodrome);
  EXPECT_EQ(aerodrome->first, "SADF");
  EXPECT_EQ(aerodrome->second, "23");  // the wind from 230
  EXPECT_EQ(rig.services->station_on_com1(), "San Fernando Ground");
  // Only the COM1 frequency differs from the first sample, so the change of station comes from the
  // tuning alone.
  rig.services->follow_sim_state(testing::turn_parked_at_p1(120'300));
  EXPECT_EQ(rig.services->station_on_com1(), "San Fernando Tower");
}

TEST(VoiceTurn, ARadioCheckIsAnsweredOnTheSessionsQueue) {
  VoiceTurnRig rig;
  ASSERT_TRUE(rig.services) << rig.failure;
  rig.services->follow_sim_state(testing::turn_parked_at_p1(121'700));
  rig.shared->plugin.attach(rig.peer.out.main);

  // As push-to-talk hands it over: the press, the release, the cue, the turn.
  rig.services->count_press(ipc::PttChannel::Com1);
  rig.services->start_wait_cue(ipc::PttChannel::Com1);
  // Carries the queue, the settings and the slot with it. The 16,000 samples are checked again at
  // the recogniser, so the audio must get there without being resampled or trimmed.
  rig.services->start_turn(
      TurnRequest{std::vector<float>(16'000, 0.05F), ipc::PttChannel::Com1, rig.peer.out.main, rig.store, rig.slot});

  const auto frames = rig.peer.until("TransmissionEnd");
  ASSERT_TRUE(frames) << "no transmission reached the session's queue";
  // The tone after the radio voice, which leaves it a little longer.
  ASSERT_FALSE(frames->empty());
  // Falls back to 0 when the field is missing, so the next check fails with a message where at()
  // would throw.
  const std::size_t sent = frames->front().numbers.count("expected_samples") ? frames->front().numbers.at("expected_samples") : 0;
  EXPECT_GE(sent, ToneVoice::tone().size());
  // The announced length is the reference here, since the radio effect changes it. The chunks must
  // add up to exactly that number.
  voice_expect_transmission(*frames, sent, "com1");
  EXPECT_EQ(rig.recogniser->heard.load(), 16'000u);
  {
    // The answer first; the fallback phrases prepared after it may follow.
    std::lock_guard lock(rig.voice->m);
    ASSERT_FALSE(rig.voice->said.empty());
    EXPECT_NE(rig.voice->said[0].find("San Fernando"), std::string::npos) << rig.voice->said[0];
  }
  EXPECT_EQ(rig.capture.count(logging::Level::info, "answering"), 1u);
  EXPECT_EQ(rig.services->turn_count(), 1u);
}

// A tone for everything but the answer to the radio check, which fails after
// the 6 s budget: the controller has said stand by, then the turn fails.
class LateFailingVoice final : public tts::Voice {
 public:
  std::string name() const override { return "openai"; }
  std::string model() const override { return "gpt-4o-mini-tts"; }
  asio::awaitable<void> warm_up() override { co_return; }
  asio::awaitable<bool> check() override { co_return false; }
  bool is_local() const override { return false; }
  std::vector<tts::VoiceEntry> voices() const override { return {}; }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    // The text is passed by reference; it stays valid through the long wait because r belongs to
    // this coroutine's frame.
    auto failing = fail_late(r.text);
    const bool failed = co_await std::move(failing);
    if (failed) co_return std::unexpected(tts::SynthesisError{tts::SynthesisError::Kind::Rejected, 0, 0, "late"});
    co_return tts::Synthesis{ToneVoice::tone(), 80, 20};
  }
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    // Whether to fail is settled before the sink is touched, so a failed attempt has delivered no
    // audio at all.
    auto failing = fail_late(r.text);
    const bool failed = co_await std::move(failing);
    if (failed) co_return std::unexpected(tts::SynthesisError{tts::SynthesisError::Kind::Rejected, 0, 0, "late"});
    const auto t = ToneVoice::tone();
    sink(std::span<const float>(t));
    co_return tts::SynthesisStats{tts::count_characters(r.text), tts::audio_ms_of(t.size()), 80, 20, 30};
  }
  std::mutex m;
  std::vector<std::string> said;

 private:
  // Shared by both synthesis methods, so streamed and plain attempts count together.
  std::atomic<int> answer_attempts_{0};
  asio::awaitable<bool> fail_late(const std::string& text) {
    {
      // The scope ends before the timer is awaited. The coroutine may resume on the other runtime
      // thread, and a mutex must be unlocked by the thread that locked it.
      std::lock_guard lock(m);
      said.push_back(text);
    }
    // Only the reply to the radio check contains these words. Other phrases, such as the stand-by
    // or the hold instruction, are spoken normally.
    if (text.find("read you") == std::string::npos && text.find("loud and clear") == std::string::npos) co_return false;
    // The first two attempts outlast the synthesis timeout; later ones are refused at once.
    if (answer_attempts_.fetch_add(1) < 2) {
      // fetch_add returns the count before adding, so the attempts numbered 0 and 1 wait here and
      // number 2 onwards skip it. A timer suspends the coroutine and leaves the runtime thread
      // free for other work.
      asio::steady_timer timer(co_await asio::this_coro::executor, 7s);
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
  }
};

TEST(VoiceTurn, AFailedLateTurnMakesTheParkedAeroplaneHoldPosition) {
  logging::Capture capture;
  PluginPeer peer;
  auto store = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf",
      std::map<SettingKey, std::string>{{SettingKey::language, "en"}, {SettingKey::wait_tone, "off"}});
  auto shared = std::make_shared<RadioShared>();
  auto slot = std::make_shared<ServicesSlot>();
  auto voice = std::make_shared<LateFailingVoice>();
  auto assembled = testing::assemble_turn_services({store, shared, peer.io.get_executor(), AVREL_SADF_ROOT,
                                                    AVREL_PHRASE_SEED, std::make_shared<ScriptedRecogniser>(),
                                                    voice, slot});
  ASSERT_TRUE(assembled) << assembled.error();
  std::shared_ptr<CoreServices> services = *assembled;
  services->follow_sim_state(testing::turn_parked_at_p1(121'700));
  shared->plugin.attach(peer.out.main);
  services->count_press(ipc::PttChannel::Com1);
  services->start_turn(TurnRequest{std::vector<float>(16'000, 0.05F), ipc::PttChannel::Com1, peer.out.main, store, slot});
  // Allows up to 2,000 × 20 ms = 40 s, which leaves room for two attempts of 7 s each and the work
  // around them.
  for (int i = 0; i < 2000 && capture.count(logging::Level::info, "watching for speech to come back") == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  const auto waits = capture.events();
  std::vector<std::string> chosen;
  for (const auto& e : waits) {
    if (e.message == "making the aeroplane wait safely while the controller cannot answer") chosen.push_back(e.fields);
  }
  // The whole log goes into the failure message, since a wrong count alone would not show which
  // step was missed.
  std::string seen;
  for (const auto& e : waits) seen += e.message + " | " + e.fields + "\n";
  // Exactly one waiting instruction for the failed turn; a repeated one would be as wrong as none.
  ASSERT_EQ(chosen.size(), 1U) << seen;
  EXPECT_NE(chosen[0].find("template=hold-position"), std::string::npos) << chosen[0];
  EXPECT_NE(chosen[0].find("instruction=HoldPosition"), std::string::npos) << chosen[0];
  EXPECT_EQ(capture.count(logging::Level::info, "following the instruction up until it is complied with"), 1U);
}

TEST(VoiceTurn, WaitingCuesPlayUntilTheirChannelsCounterMoves) {
  VoiceTurnRig rig;
  ASSERT_TRUE(rig.services) << rig.failure;
  rig.shared->plugin.attach(rig.peer.out.main);
  // Takes the peer's lock itself, so it must not be called with that lock held.
  auto starts_on = [&](std::string_view channel) {
    std::lock_guard lock(rig.peer.m);
    return std::ranges::count_if(rig.peer.frames, [&](const PeerFrame& f) {
      return f.type == "TransmissionStart" && f.texts.at("channel") == channel;
    });
  };

  // Off (the setting): the release plays no cue.
  EXPECT_FALSE(rig.services->wait_tone());
  rig.services->start_wait_cue(ipc::PttChannel::Com2);
  rig.services->set_wait_tone(true);
  EXPECT_TRUE(rig.services->wait_tone());
  rig.services->start_wait_cue(ipc::PttChannel::Com2);
  // Moving the channel's counter gives the ticket for this cue; the cue keeps playing only while
  // the counter still stands at that value.
  const std::uint64_t ticket = rig.services->bump_turn(ipc::PttChannel::Interphone);
  rig.services->start_waiting_cue_task(ipc::PttChannel::Interphone, ticket);
  // Two finished transmissions, since two channels have a cue running. The counts after it use "at
  // least" because a cue may already have started again.
  ASSERT_TRUE(rig.peer.until("TransmissionEnd", 2));
  EXPECT_GE(starts_on("com2"), 1);
  EXPECT_GE(starts_on("interphone"), 1);

  // A press ends every cue: after the last one queued (which lives 1.6 s at
  // most) nothing more is heard.
  rig.services->stop_waiting_cues();
  // Stopping does not call back a cue already queued, so the baseline is taken only after 2 s,
  // longer than the 1.6 s such a cue can live.
  std::this_thread::sleep_for(2000ms);
  const auto com2 = starts_on("com2");
  const auto intercom = starts_on("interphone");
  // Long enough for a cue that was still running to start again, so equal counts mean both have
  // ended.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(starts_on("com2"), com2);
  EXPECT_EQ(starts_on("interphone"), intercom);
}

}  // namespace
}  // namespace avrel::core::main
