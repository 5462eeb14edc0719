// Push-to-talk with a scripted capture in virtual time: the shortest
// transmission, the refusal order, the second-press repair, restarts of the
// capture, the hand-off to the turn or the intercom, and the warm-up rule.

#include <gtest/gtest.h>

#include <mutex>

#include <asio/io_context.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/ptt.hpp>

#include "../support/core_fakes.hpp"

namespace {

using namespace avrel;
using namespace avrel::core;
namespace logging = common::logging;
using ipc::PttChannel;
using namespace std::chrono_literals;

// A microphone whose samples the test feeds by hand.
class ScriptedMic : public Microphone {
 public:
  ScriptedMic() : Microphone("scripted") {}
  // Clearing the buffer here is what makes a repeated press start over: samples fed under the
  // earlier press are gone.
  void begin_transmission() override {
    std::lock_guard lock(m_);
    buffer_.clear();
    keyed_ = true;
  }
  // The exchange hands over the samples and leaves the buffer empty, so a second release without
  // new samples returns an empty vector.
  std::vector<float> end_transmission() override {
    std::lock_guard lock(m_);
    keyed_ = false;
    return std::exchange(buffer_, {});
  }
  // Samples numbered from `first`, kept only while keyed.
  void feed(std::size_t n, float first = 0.0F) {
    std::lock_guard lock(m_);
    // keyed_ is read under the same lock that guards the buffer; samples fed while the button is
    // up are discarded. feed(4000, 1.0F) appends 1.0 to 4000.0, whole numbers a float holds
    // exactly, so tests can compare them with ==.
    for (std::size_t i = 0; keyed_ && i < n; ++i) buffer_.push_back(first + static_cast<float>(i));
  }

 private:
  std::mutex m_;
  bool keyed_ = false;
  std::vector<float> buffer_;
};

struct Bench {
  // The clock's pending waits hold timers of `io`: it goes first, `io` after it.
  asio::io_context io;
  common::ManualClock clock;
  RadioShared radio{clock};
  ScriptedMic mic;
  std::shared_ptr<test::RecordingServices> services = std::make_shared<test::RecordingServices>();
  // Stays empty until the services are set into it; an empty slot is how these tests say "not
  // ready".
  std::shared_ptr<ServicesSlot> slot = std::make_shared<ServicesSlot>();
  std::shared_ptr<settings::SettingsStore> store =
      std::make_shared<settings::SettingsStore>("/nonexistent/settings.conf", std::map<SettingKey, std::string>{});
  ptt::PttState state;
  // Built from the members above it, and members are initialised in declaration order, so it has
  // to stay below them.
  ptt::PttContext ctx;

  // With ready false the recorder still exists but is not in the slot, so a test can check that no
  // call reached it. With with_mic false the context gets a null microphone while mic itself stays
  // usable: feeding it then has no effect, since nothing keys it.
  explicit Bench(bool ready = true, bool with_mic = true)
      : ctx{state, radio, with_mic ? &mic : nullptr, slot, store, outbound::MainSender{}, io.get_executor(), clock} {
    if (ready) slot->set(services);
    // This value comes back in the recorded call "quiet 43200.5" of a press.
    state.last_zulu = 43200.5F;
  }

  // One message as the session takes it: then the messages the rules queued.
  void deliver(ipc::PluginToCore m) {
    state.pending.push_back(std::move(m));
    while (!state.pending.empty()) {
      // The message is moved out and popped before the rules run, because they may append to the
      // same queue. What they append is handled in this loop, before deliver returns.
      auto next = std::move(state.pending.front());
      state.pending.pop_front();
      if (auto* d = std::get_if<ipc::PttDown>(&next)) ptt::on_down(ctx, *d);
      if (auto* u = std::get_if<ipc::PttUp>(&next)) ptt::on_up(ctx, *u);
    }
    // poll runs the handlers that are ready and does not wait for timers. It can leave the context
    // stopped when no work remains, and a stopped context runs nothing, so restart prepares it for
    // the next message.
    io.poll();
    io.restart();
  }
  void down(PttChannel c) { deliver(ipc::PttDown{c}); }
  void up(PttChannel c, std::uint32_t held) { deliver(ipc::PttUp{c, held}); }

  // The calls of the hand-off (turn, intercom, cues), without the press's own.
  std::vector<std::string> hand_offs() const {
    // Selects by the start of the recorded text and keeps the recorded order. Calls made by the
    // press itself, such as "quiet", "stop cues" and "warm up", match none of the prefixes and are
    // left out.
    std::vector<std::string> out;
    for (const auto& c : services->calls()) {
      if (c.starts_with("turn") || c.starts_with("interphone") || c.starts_with("wait cue") ||
          c.starts_with("cue task") || c.starts_with("bump"))
        out.push_back(c);
    }
    return out;
  }
};

std::vector<std::string> messages(const logging::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& e : capture.events()) out.push_back(e.message);
  return out;
}

TEST(PushToTalk, TwoHundredFiftyMillisecondsIsTheShortestTransmission) {
  struct Case {
    std::uint32_t held;
    const char* line;
    std::vector<std::string> hand_offs;
  };
  // The two rows sit on both sides of the limit: 249 ms logs the short line and hands nothing on,
  // while 250 ms is already a transmission and goes to the turn after the wait for the cue.
  const std::vector<Case> cases = {
      {249, "PTT up — too short to be a transmission", {}},
      {250, "PTT up", {"wait cue com1", "turn com1 4000"}},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    Bench b;
    b.down(PttChannel::Com1);
    // Numbered from 1, so the checks on the first and last sample below show that neither end of
    // the 4000 was cut.
    b.mic.feed(4000, 1.0F);
    b.up(PttChannel::Com1, c.held);
    EXPECT_EQ(messages(capture), (std::vector<std::string>{"PTT down", c.line})) << c.held;
    EXPECT_NE(capture.events().back().fields.find("radio=com1 held_ms=" + std::to_string(c.held)), std::string::npos);
    EXPECT_EQ(b.hand_offs(), c.hand_offs) << c.held;
    if (!c.hand_offs.empty()) {
      // An assertion that stops the test, since the next lines index the first element.
      ASSERT_EQ(b.services->turn_samples.size(), 1u);
      EXPECT_EQ(b.services->turn_samples[0].front(), 1.0F);
      EXPECT_EQ(b.services->turn_samples[0].back(), 4000.0F);
    }
  }
}

TEST(PushToTalk, RefusalsComeInTheirOrder) {
  struct Case {
    const char* what;
    bool ready;
    bool with_mic;
    std::size_t samples;
    std::uint32_t held;
    const char* refusal;  // null: none logged
    const char* fields;
  };
  // The first three rows fail for more than one reason and so fix which one wins: too short beats
  // a missing microphone, and a missing microphone or missing samples beat services that are not
  // ready. The last row has samples and a long enough press, which leaves readiness as the sole
  // reason.
  const std::vector<Case> cases = {
      {"short and without a microphone", true, false, 0, 100, nullptr, ""},
      {"no microphone", false, false, 0, 600, "nothing captured — there is no microphone", ""},
      {"no samples", false, true, 0, 600, "the button was held 600 ms and no audio arrived — check the input device",
       ""},
      {"not ready", false, true, 800, 600,
       "audio captured but the voice pipeline is not ready yet — the airport index may still be building",
       "samples=800"},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    Bench b(c.ready, c.with_mic);
    b.down(PttChannel::Com2);
    EXPECT_TRUE(b.radio.pilot_keyed.load());
    b.mic.feed(c.samples);
    // The clock and the held time are independent here: the release stamp is read from the clock
    // (1234), while the refusal text quotes the 600 ms carried by the message.
    b.clock.advance(1234ms);
    b.up(PttChannel::Com2, c.held);
    const auto events = capture.events();
    ASSERT_GE(events.size(), 2u);
    if (c.refusal == nullptr) {
      // Two events are the press and the release line, so the short press adds no warning of its
      // own.
      EXPECT_EQ(events.size(), 2u) << c.what;
    } else {
      ASSERT_EQ(events.size(), 3u) << c.what;
      EXPECT_EQ(events[2].level, logging::Level::warn);
      EXPECT_EQ(events[2].message, c.refusal);
      EXPECT_EQ(events[2].fields, c.fields) << c.what;
      if (!c.with_mic) {
        EXPECT_EQ(events[2].category, logging::LogCategory::audio);
      }
    }
    EXPECT_TRUE(b.hand_offs().empty()) << c.what;
    // The radio hears the release, refused or not.
    EXPECT_FALSE(b.radio.pilot_keyed.load()) << c.what;
    EXPECT_EQ(b.radio.release_ms.load(), 1234u) << c.what;
  }
}

TEST(PushToTalk, ASecondPressClosesTheFirstOnItsOwnChannel) {
  logging::Capture capture;
  Bench b;
  b.down(PttChannel::Com1);
  b.mic.feed(300, 1.0F);
  b.clock.advance(3200ms);
  // Forgets the calls of the first press, so what is recorded from here on comes from the repair
  // and the second press.
  b.services->clear();
  b.down(PttChannel::Com2);
  // Numbered from 1000 to tell these samples from the 300 of the first press.
  b.mic.feed(50, 1000.0F);
  b.up(PttChannel::Com2, 400);

  const auto events = capture.events();
  // The third line is the release made up for com1. It comes before the second "PTT down", so the
  // first transmission is complete before the new one opens.
  ASSERT_EQ(messages(capture),
            (std::vector<std::string>{
                "PTT down",
                "a second push-to-talk while one was still keyed — closing the first, its audio goes to its own "
                "channel. The simulator probably never sent the release; losing window focus does it.",
                "PTT up", "PTT down", "PTT up"}));
  // No release message arrived to carry a held time, so the 3200 ms are the clock time since the
  // first press.
  EXPECT_EQ(events[1].fields, "previous=com1 pressed=com2 held_ms=3200");
  EXPECT_EQ(events[2].fields, "radio=com1 held_ms=3200");
  EXPECT_EQ(b.hand_offs(), (std::vector<std::string>{"wait cue com1", "turn com1 300", "wait cue com2", "turn com2 50"}));
  EXPECT_EQ(b.services->turn_samples.at(1).front(), 1000.0F);
  // The made-up release does not count as a press.
  EXPECT_EQ(b.radio.presses.load(), 2u);
}

TEST(PushToTalk, PressAgainRestartsTheCaptureAndAStrayReleaseStillCounts) {
  {
    Bench b;
    b.down(PttChannel::Com1);
    b.mic.feed(100);
    // Same channel, so this is no second transmission: the 100 samples are thrown away and the
    // release hands on the 50 that follow.
    b.down(PttChannel::Com1);
    b.mic.feed(50, 7.0F);
    b.up(PttChannel::Com1, 500);
    EXPECT_EQ(b.hand_offs(), (std::vector<std::string>{"wait cue com1", "turn com1 50"}));
    EXPECT_EQ(b.services->turn_samples.at(0).front(), 7.0F);
  }
  {
    logging::Capture capture;
    Bench b;
    b.down(PttChannel::Com1);
    b.mic.feed(100);
    // Released on another channel than the one pressed: the audio goes to the channel the release
    // names, com2, and the state no longer counts as keyed.
    b.up(PttChannel::Com2, 500);
    EXPECT_EQ(messages(capture), (std::vector<std::string>{"PTT down", "PTT up without a matching down", "PTT up"}));
    EXPECT_EQ(capture.events()[1].fields, "radio=com2");
    EXPECT_FALSE(b.state.keyed);
    EXPECT_EQ(b.hand_offs(), (std::vector<std::string>{"wait cue com2", "turn com2 100"}));
  }
}

TEST(PushToTalk, APressInformsTheServicesOnlyWhenTheyAreReady) {
  struct Case {
    PttChannel channel;
    bool ready;
    std::vector<std::string> calls;
  };
  // Ending the exchange belongs to com1 alone; the other channels start with the quiet call. The
  // last row expects no calls, because the slot is empty.
  const std::vector<Case> cases = {
      {PttChannel::Com1, true, {"end exchange", "quiet 43200.5", "press com1", "stop cues", "warm up"}},
      {PttChannel::Com2, true, {"quiet 43200.5", "press com2", "stop cues", "warm up"}},
      {PttChannel::Interphone, true, {"quiet 43200.5", "press interphone", "stop cues", "warm up"}},
      {PttChannel::Com1, false, {}},
  };
  for (const auto& c : cases) {
    Bench b(c.ready);
    b.down(c.channel);
    EXPECT_EQ(b.services->calls(), c.calls) << ipc::ptt_channel_name(c.channel);
    // The radio flags and the keyed channel are set whether or not the services are ready.
    EXPECT_TRUE(b.radio.pilot_keyed.load());
    EXPECT_TRUE(b.radio.keyed_over.load());
    EXPECT_EQ(b.radio.presses.load(), 1u);
    EXPECT_EQ(b.state.keyed, c.channel);
  }
}

TEST(PushToTalk, TheIntercomStartsItsOwnCueOnlyWithWaitTones) {
  for (const bool tones : {false, true}) {
    Bench b;
    b.services->wait_tone_on = tones;
    b.down(PttChannel::Interphone);
    b.mic.feed(900);
    b.up(PttChannel::Interphone, 800);
    // With tones on, the intercom's cue is started before the samples are handed over. Neither
    // case has a "wait cue", unlike the com channels.
    const std::vector<std::string> expected =
        tones ? std::vector<std::string>{"bump interphone", "cue task interphone 1", "interphone 900"}
              : std::vector<std::string>{"interphone 900"};
    EXPECT_EQ(b.hand_offs(), expected) << tones;
  }
}

TEST(PushToTalk, WarmsUpAgainOnlyAfterAMinute) {
  Bench b;
  // Stamps each warm-up with virtual time, so the minute is measured by the advances below and not
  // by the machine's clock.
  b.services->warm_up_stamp = [&] { return b.clock.unix_ms(); };
  const auto warm_ups = [&] {
    std::size_t n = 0;
    for (const auto& c : b.services->calls()) n += c == "warm up" ? 1 : 0;
    return n;
  };
  b.down(PttChannel::Com1);
  EXPECT_EQ(warm_ups(), 1u);
  // 100 ms is too short to be a transmission, so no turn gets in the way of counting.
  b.up(PttChannel::Com1, 100);
  b.clock.advance(30s);
  b.down(PttChannel::Com1);
  EXPECT_EQ(warm_ups(), 1u);
  // 30 s and 30 s make exactly 60 s since the first warm-up, which is enough: the limit is
  // inclusive. The press at 30 s did not move the stamp.
  b.clock.advance(30s);
  b.down(PttChannel::Com1);
  EXPECT_EQ(warm_ups(), 2u);
  // A wall clock behind the last warm-up counts as no time at all.
  b.services->last_warm_up.store(b.clock.unix_ms() + 3'600'000);
  // The stamp was put 3600 s ahead, so after these 120 s it is still 3480 s in the future and the
  // press must not warm up.
  b.clock.advance(120s);
  b.down(PttChannel::Com1);
  EXPECT_EQ(warm_ups(), 2u);
}

}  // namespace
