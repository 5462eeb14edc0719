// Radio playback through the fake host's sound functions: buses, loops, stops,
// the tuning-noise burst, and buffers that the host keeps reading after a stop
// (under AddressSanitizer a buffer released too early is a report).

#include "log_lines.hpp"
#include "test_ports.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/radio_audio.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using fake_xplane::Playback;
using testing::RecordingLink;

using testing::has_line;

std::vector<std::int16_t> tone(std::size_t n, std::int16_t value) { return std::vector<std::int16_t>(n, value); }

std::vector<Playback> live(const FakeHost& host) {
  std::vector<Playback> out;
  for (const Playback& p : host.playbacks()) {
    if (!p.done && !p.stopped) out.push_back(p);
  }
  return out;
}

class Playing : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  RadioAudio audio;
  RecordingLink link;
  void SetUp() override {
    host.reset();
    ASSERT_TRUE(audio.init());
  }
};

std::vector<PttChannel> g_started;

TEST_F(Playing, EveryTransmissionTakenInAFrameStartsAtOnceOnTheBusOfItsChannel) {
  link.transmissions.push_back({PttChannel::com1, 24'000, tone(4'800, 1)});
  link.transmissions.push_back({PttChannel::com2, 24'000, tone(2'400, 2)});
  link.transmissions.push_back({PttChannel::interphone, 16'000, tone(1'000, 3)});
  g_started.clear();
  audio.play_received(link, [](PttChannel c) { g_started.push_back(c); });
  EXPECT_EQ(g_started, (std::vector<PttChannel>{PttChannel::com1, PttChannel::com2, PttChannel::interphone}));
  const auto p = host.playbacks();
  ASSERT_EQ(p.size(), 3u);
  struct Expected {
    int bus;
    std::uint32_t bytes;
    int rate;
  };
  const Expected expected[] = {{0, 9'600, 24'000}, {1, 4'800, 24'000}, {7, 2'000, 16'000}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i].bus, expected[i].bus);
    EXPECT_EQ(p[i].size, expected[i].bytes);
    EXPECT_EQ(p[i].freq_hz, expected[i].rate);
    EXPECT_EQ(p[i].format, 2);
    EXPECT_EQ(p[i].channels, 1);
    EXPECT_FALSE(p[i].loop);
  }
  EXPECT_TRUE(has_line(host.log_texts(), "audio: playing 9600 bytes at 24000 Hz on bus 0"));
  EXPECT_TRUE(audio.any_playing());
  host.finish_sounds();
  EXPECT_FALSE(audio.any_playing());
}

TEST_F(Playing, CompletionsFromAnotherThreadNeverFreeABufferStillPlayed) {
  host.set_stop_completes_later(true);
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    while (!done.load()) {
      host.finish_sounds();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 300; ++i) {
    audio.play_transmission(tone(480, static_cast<std::int16_t>(i)), 24'000, i % 2 == 0 ? BUS_COM1 : BUS_COCKPIT);
    if (i % 7 == 0) audio.stop_transmission();
    if (i % 11 == 0) audio.loop_atis(tone(960, 5), 24'000, BUS_COM2);
    if (i % 13 == 0) audio.stop_atis();
    audio.play_tuning_noise_on(i % 3 == 0 ? BUS_COM2 : BUS_COM1);
    (void)audio.any_playing();
  }
  done.store(true);
  mixer.join();
  audio.stop_atis();
  host.finish_sounds();
  EXPECT_FALSE(audio.any_playing());
  EXPECT_FALSE(audio.atis_playing());
  EXPECT_EQ(audio.retired_count(), 0u);
}

TEST_F(Playing, AStoppedSoundStaysAliveUntilItsOwnCompletion) {
  host.set_stop_completes_later(true);
  ASSERT_TRUE(audio.play_transmission(tone(4'800, 7), 24'000, BUS_COM1));
  ASSERT_TRUE(audio.loop_atis(tone(9'600, 9), 24'000, BUS_COM2));
  audio.play_tuning_noise_on(BUS_COM1);
  audio.stop_transmission();  // a push-to-talk press
  EXPECT_FALSE(audio.any_playing());
  EXPECT_TRUE(audio.atis_playing());  // the ATIS loop goes on
  EXPECT_EQ(audio.retired_count(), 1u);
  // A newer transmission, whose record may reuse the old one's address.
  ASSERT_TRUE(audio.play_transmission(tone(2'400, 8), 24'000, BUS_COM1));
  host.finish_sounds(true);  // the mixer reads the stopped buffers to the end, then lets go
  EXPECT_EQ(audio.retired_count(), 0u);
  EXPECT_EQ(audio.playing_count(), 1u);  // the late report did not take the newer sound
  EXPECT_TRUE(audio.atis_playing());
  const auto still = live(host);
  ASSERT_EQ(still.size(), 2u);  // the new transmission and the ATIS loop
}

TEST_F(Playing, ANewAtisLoopStopsTheOldOneWhichStaysAliveUntilReleased) {
  host.set_stop_completes_later(true);
  ASSERT_TRUE(audio.loop_atis(tone(4'800, 1), 24'000, BUS_COM1));
  host.clear_log();
  link.atis = AtisRecording{false, PttChannel::com2, 24'000, tone(2'400, 2)};
  audio.take_atis_change(link, false);
  EXPECT_EQ(host.log_texts(), (std::vector<std::string>{"audio: ATIS stopped",
                                                        "audio: ATIS looping, 4800 bytes at 24000 Hz on bus 1"}));
  EXPECT_EQ(audio.retired_count(), 1u);
  auto p = live(host);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].loop);
  EXPECT_EQ(p[0].bus, 1);
  host.finish_sounds(true);
  EXPECT_EQ(audio.retired_count(), 0u);

  // A stop from the core, and a recording while the radio is stood down, both silence it.
  link.atis = AtisRecording{true, PttChannel::com1, 24'000, {}};
  audio.take_atis_change(link, false);
  EXPECT_FALSE(audio.atis_playing());
  link.atis = AtisRecording{false, PttChannel::com1, 24'000, tone(10, 3)};
  audio.take_atis_change(link, true);
  EXPECT_FALSE(audio.atis_playing());
  host.finish_sounds();
  EXPECT_EQ(audio.retired_count(), 0u);
}

TEST_F(Playing, TheBurstNeverOverlapsItselfAndALateReportLeavesTheNextBurstAlone) {
  host.set_stop_completes_later(true);
  audio.play_tuning_noise(PttChannel::com1);
  audio.play_tuning_noise(PttChannel::com1);  // still playing: no second burst
  audio.play_tuning_noise(PttChannel::com2);
  auto p = host.playbacks();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].size, 4'320u);
  EXPECT_EQ(p[0].freq_hz, 24'000);
  EXPECT_EQ(p[0].bus, 0);
  EXPECT_EQ(p[1].bus, 1);

  audio.stop_transmission();                  // cuts both bursts; their reports come later
  audio.play_tuning_noise(PttChannel::com1);  // a new burst at once
  host.finish_sounds(true);                   // the old burst's report arrives now
  audio.play_tuning_noise(PttChannel::com1);  // the new one still plays: nothing more
  EXPECT_EQ(host.playbacks().size(), 3u);
  host.finish_sounds();
  audio.play_tuning_noise(PttChannel::com1);
  EXPECT_EQ(host.playbacks().size(), 4u);
}

// X-Plane rebuilds its sound system (a headset plugged in, an aircraft
// reloaded): before the radio bank unloads it says so (113), then frees the
// bank's channels. The strict host ends the test if a freed channel is given
// back. After the load (112) the ATIS loops again from its start and the
// transmission plays its rest, from where it was; the intercom, on the master
// bank, plays on untouched.
TEST_F(Playing, TheAtisAndATransmissionComeBackWhenTheRadioBankLoadsAgain) {
  host::select_clock();  // the host's virtual time
  ASSERT_TRUE(audio.loop_atis(tone(4'800, 5), 24'000, BUS_COM1));
  ASSERT_TRUE(audio.play_transmission(tone(24'000, 6), 24'000, BUS_COM1));  // one second
  ASSERT_TRUE(audio.play_transmission(tone(1'000, 7), 16'000, BUS_COCKPIT));
  const auto before = host.playbacks();
  ASSERT_EQ(before.size(), 3u);
  host.advance_ns(250'000'000);  // a quarter of the transmission heard
  const std::uint64_t stops = host.stop_calls();

  audio.bank_unloading(xplm::RADIO_BANK);  // the message comes first
  host.unload_sound_bank(xplm::RADIO_BANK);
  EXPECT_EQ(host.stop_calls(), stops) << "a channel of the unloading bank was touched";
  EXPECT_TRUE(audio.atis_playing()) << "the ATIS is still meant to be heard";
  audio.play_tuning_noise(PttChannel::com1);  // nothing starts on a bank that is not there
  link.transmissions.push_back({PttChannel::com1, 24'000, tone(2'400, 8)});
  audio.play_received(link, nullptr);  // arrives while the bank is away: waits for it
  EXPECT_EQ(host.playbacks().size(), 3u);
  audio.stop_atis();  // the pilot tunes away and back: nothing of the old channel is stopped
  ASSERT_TRUE(audio.loop_atis(tone(4'800, 5), 24'000, BUS_COM1));
  EXPECT_EQ(host.stop_calls(), stops);

  host.load_sound_bank(xplm::RADIO_BANK);
  audio.bank_loaded(xplm::RADIO_BANK);
  const auto after = host.playbacks();
  ASSERT_EQ(after.size(), 6u);
  // The transmission's rest from where it was, the one that waited, the ATIS again.
  EXPECT_EQ(after[3].buffer, static_cast<const std::int16_t*>(before[1].buffer) + 6'000);
  EXPECT_EQ(after[3].size, (24'000u - 6'000u) * 2u);
  EXPECT_FALSE(after[3].loop);
  EXPECT_EQ(after[4].size, 4'800u);
  EXPECT_EQ(after[4].bus, BUS_COM1);
  EXPECT_TRUE(after[5].loop);
  EXPECT_EQ(after[5].size, 9'600u);
  EXPECT_FALSE(after[2].done) << "the intercom's channel was the master bank's";
  EXPECT_TRUE(has_line(host.log_texts(), "audio: sound bank 1 unloading - 2 sounds wait for it to load again"));
  EXPECT_TRUE(has_line(host.log_texts(), "audio: sound bank 1 loaded - 3 sounds started again"));

  host.finish_sounds_keeping_loops();  // the transmissions end, the ATIS loops on
  EXPECT_FALSE(audio.any_playing());
  EXPECT_TRUE(audio.atis_playing());
  audio.stop_atis();
  host.finish_sounds();
  EXPECT_EQ(audio.retired_count(), 0u);
  EXPECT_TRUE(host.breaches().empty());
  host::set_clock(nullptr);
}

TEST(TuningNoise, RisesOverTwoMillisecondsAndDecaysFromAQuarterOfFullScale) {
  const auto s = make_tuning_noise();
  ASSERT_EQ(s.size(), 2'160u);
  EXPECT_EQ(s[0], 0);
  // The first samples, worked out by hand from the generator (xorshift32 from 0x9E3779B9).
  std::uint32_t x = 0x9E3779B9U;
  float a = 1.0F;
  for (int i = 0; i < 60; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float e = static_cast<float>(x & 0xFFFFU) / 32768.0F - 1.0F;
    const float ramp = i < 49 ? static_cast<float>(i) / 48.000004F : 1.0F;
    EXPECT_NEAR(s[static_cast<std::size_t>(i)], ramp * e * a * 0.25F * 32767.0F, 1.0) << i;
    a *= 0.99833333F;
  }
  double envelope = 0.25 * 32767;
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_LE(std::abs(s[i]), envelope + 1) << i;
    envelope *= 0.99833333;
  }
  EXPECT_EQ(make_tuning_noise(), s);  // both bursts hold the same samples
}

TEST(PlayingWithoutSound, AHostWithoutTheFunctionsPlaysNothingAndSaysWhy) {
  FakeHost& host = FakeHost::get();
  host.reset();
  host.grant_symbols(false, true);
  RadioAudio audio;
  EXPECT_FALSE(audio.init());
  EXPECT_FALSE(audio.play_transmission(tone(10, 1), 24'000, BUS_COM1));
  EXPECT_FALSE(audio.loop_atis(tone(10, 1), 24'000, BUS_COM1));
  audio.play_tuning_noise(PttChannel::com1);
  EXPECT_EQ(host.log_texts(), (std::vector<std::string>{
                                  "Radio playback UNAVAILABLE: XPLMPlayPCMOnBus not exported by this host",
                                  "audio: NOT played — XPLMPlayPCMOnBus was never resolved",
                                  "audio: ATIS NOT looped — XPLMPlayPCMOnBus was never resolved",
                              }));
  host.reset();
  RadioAudio with_sound;
  ASSERT_TRUE(with_sound.init());
  host.clear_log();
  EXPECT_FALSE(with_sound.play_transmission({}, 24'000, BUS_COM1));
  EXPECT_FALSE(with_sound.loop_atis({}, 24'000, BUS_COM1));
  EXPECT_EQ(host.log_texts(), (std::vector<std::string>{"audio: NOT played — the transmission had no samples",
                                                        "audio: ATIS NOT looped — the recording had no samples"}));
  EXPECT_TRUE(host.playbacks().empty());
}

}  // namespace
}  // namespace avrel::plugin
