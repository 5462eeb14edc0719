/*
 * Drives the radio's transmission queue on virtual time and checks what reaches the plug-in, when,
 * and what the log says. A test queues Transmission values through the handle and then advances
 * the clock with vt.run_for; the player makes progress only during those runs, so calls between
 * two runs happen at one instant. Output lands in FakeLink::received, while RadioShared carries
 * the pilot's key state and the plug-in connection that decide whether an item may go out. The
 * tests at the end check the sample conversions without a clock.
 */
#include <avrel/audio/radio.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <avrel/common/log.hpp>

#include <cmath>
#include <limits>

#include "harness.hpp"

namespace avrel::audio {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;
using testing::FakeLink;
using testing::VirtualTime;

// Member order matters: shared is built from vt.clock, so vt must be initialised before it, and
// being first it is also destroyed last, after what runs on its io_context.
struct RadioTest : ::testing::Test {
  VirtualTime vt;
  std::shared_ptr<RadioShared> shared = std::make_shared<RadioShared>(vt.clock);
  FakeLink link;
  logging::Capture log;
  std::optional<RadioHandle> radio;

  void SetUp() override {
    radio = radio::start(shared, true, vt.io.get_executor());
    // The sender captures a pointer to link, so link must stay in place as long as the plug-in is
    // attached.
    shared->attach_plugin(link.sender());
  }
  void TearDown() override {
    // Dropping the handle first and then running the loop gives pending radio work a second to
    // finish while link and shared still exist.
    radio.reset();
    vt.run_for(1s);
  }

  // Where order matters, give each item its own sample count, because started_lengths sees nothing
  // else. The lifetime of 30 s keeps items from expiring unless a test shortens it.
  Transmission tx(std::size_t samples, std::string text, Lane lane = Lane::Priority,
                  std::optional<std::string> key = std::nullopt) {
    Transmission t;
    t.samples.assign(samples, 0.25F);
    t.speaker = "controller";
    t.text = std::move(text);
    t.lane = lane;
    t.key = std::move(key);
    t.lifetime = 30s;
    return t;
  }
  // Call this before moving t into enqueue. The test keeps the slot and reads outcome(): nullopt
  // while undecided, an engaged but empty value when the item was dropped unplayed, true when it
  // was played to the end, false when sending failed or the pilot cut it short.
  std::shared_ptr<PlayedSlot> slot_for(Transmission& t) {
    auto slot = std::make_shared<PlayedSlot>(vt.io.get_executor());
    t.played = PlayedSender(slot);
    return slot;
  }
  // The texts of what was played, in order, told apart by their lengths.
  std::vector<std::uint32_t> started_lengths() const {
    std::vector<std::uint32_t> out;
    for (const auto& s : link.all<ipc::TransmissionStart>()) {
      out.push_back(s.expected_samples);
    }
    return out;
  }
};

TEST_F(RadioTest, TransmissionGoesOutAsStartChunksEnd) {
  // 9,601 samples at 24 kHz last just over 400 ms and make 19,202 bytes of PCM: two chunks of
  // 9,600 bytes and one of 2, so the odd sample gets a chunk of its own.
  auto t = tx(9601, "Lima Victor Fox, taxi to holding point");
  t.samples[0] = 1.5F;
  t.samples[1] = -1.0F;
  t.samples[2] = 0.5F;
  t.samples[3] = -0.5F;
  t.channel = PttChannel::Com2;
  auto slot = slot_for(t);
  radio->enqueue(std::move(t));
  vt.run_for(10ms);
  ASSERT_EQ(link.received.size(), 5U);
  const auto start = std::get<ipc::TransmissionStart>(link.received[0]);
  EXPECT_EQ(start.channel, PttChannel::Com2);
  EXPECT_EQ(start.sample_rate_hz, 24000U);
  EXPECT_EQ(start.expected_samples, 9601U);
  const auto chunks = link.all<ipc::AudioChunk>();
  ASSERT_EQ(chunks.size(), 3U);
  const std::size_t sizes[] = {9600, 9600, 2};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].sequence, i);
    EXPECT_EQ(chunks[i].pcm.size(), sizes[i]);
  }
  const auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(chunks[0].pcm[2 * i] | (chunks[0].pcm[2 * i + 1] << 8));
  };
  EXPECT_EQ(sample(0), 32767);   // clamped to 1 first
  EXPECT_EQ(sample(1), -32767);
  EXPECT_EQ(sample(2), 16383);   // truncated toward zero
  EXPECT_EQ(sample(3), -16383);
  EXPECT_EQ(std::get<ipc::TransmissionEnd>(link.received[4]).chunks, 3U);
  EXPECT_EQ(log.count(logging::Level::info, "transmitting"), 1U);
  // The played signal comes after the transmission's 400 ms and the gap of 400 ms.
  vt.run_for(780ms);
  EXPECT_FALSE(slot->outcome().has_value());
  vt.run_for(30ms);
  EXPECT_EQ(slot->outcome(), std::optional<std::optional<bool>>(true));
  EXPECT_EQ(shared->transmissions_played(), 1U);
}

TEST_F(RadioTest, EmptyTransmissionSendsNoChunks) {
  radio->enqueue(tx(0, "tone"));
  vt.run_for(10ms);
  ASSERT_EQ(link.received.size(), 2U);
  EXPECT_EQ(std::get<ipc::TransmissionStart>(link.received[0]).expected_samples, 0U);
  EXPECT_EQ(std::get<ipc::TransmissionEnd>(link.received[1]).chunks, 0U);
}

TEST_F(RadioTest, NewerTransmissionWithTheSameKeyReplacesTheWaitingOne) {
  shared->key_pressed();  // the pilot talks, so everything waits
  radio->enqueue(tx(100, "old", Lane::Priority, "atis"));
  auto safety = tx(200, "old safety", Lane::Safety, "traffic");
  auto safety_slot = slot_for(safety);
  radio->enqueue(std::move(safety));
  vt.run_for(200ms);
  radio->enqueue(tx(300, "new", Lane::Priority, "atis"));
  // A Background item replaces a waiting Safety one here: the key decides, not the lane. withdraw,
  // tested below, does spare the Safety lane.
  radio->enqueue(tx(400, "new safety", Lane::Background, "traffic"));
  vt.run_for(200ms);
  EXPECT_TRUE(link.received.empty());
  EXPECT_EQ(log.count(logging::Level::debug, "superseded by a newer transmission before it was heard"), 2U);
  EXPECT_EQ(safety_slot->outcome(), std::optional<std::optional<bool>>(std::optional<bool>()))
      << "released without a value";
  shared->key_released();
  vt.run_for(10s);
  EXPECT_EQ(started_lengths(), (std::vector<std::uint32_t>{300, 400}));
}

TEST_F(RadioTest, SafetyBeforePriorityBeforeChatterAndChatterYieldsToThePilot) {
  shared->key_pressed();
  // Queued in the reverse of their rank, so playing by arrival would give 100, 200, 300.
  radio->enqueue(tx(100, "chatter", Lane::Background));
  radio->enqueue(tx(200, "answer", Lane::Priority));
  radio->enqueue(tx(300, "traffic alert", Lane::Safety));
  vt.run_for(200ms);
  shared->key_released();
  vt.run_for(5s);
  // The chatter was dropped at the key press; the safety call went before the older answer.
  EXPECT_EQ(started_lengths(), (std::vector<std::uint32_t>{300, 200}));
  EXPECT_EQ(log.count(logging::Level::debug, "the pilot keyed up — dropped the chatter that was waiting"), 1U);

  // Chatter waits while the pilot keyed less than 2.5 s ago.
  link.received.clear();
  shared->key_pressed();
  shared->key_released();
  vt.run_for(10ms);
  radio->enqueue(tx(500, "late chatter", Lane::Background));
  vt.run_for(2400ms);
  // 2,410 ms since the release, still inside the 2.5 s; 300 ms more bring it to 2,710.
  EXPECT_TRUE(link.received.empty());
  vt.run_for(300ms);
  EXPECT_EQ(started_lengths(), (std::vector<std::uint32_t>{500}));
}

TEST_F(RadioTest, WaitingItemsExpireInsteadOfSoundingLate) {
  // 72,000 samples at 24 kHz keep the air busy for 3 s, longer than the cue's 1.6 s and the
  // chatter's 1 s, so both run out while waiting.
  radio->enqueue(tx(24000 * 3, "long answer"));
  vt.run_for(10ms);
  auto cue = tx(1680, "");
  cue.cue = true;
  cue.lifetime = 1600ms;
  radio->enqueue(std::move(cue));
  auto chatter = tx(100, "chatter", Lane::Background);
  chatter.lifetime = 1s;
  radio->enqueue(std::move(chatter));
  vt.run_for(10s);
  EXPECT_EQ(started_lengths(), (std::vector<std::uint32_t>{72000}));
  EXPECT_EQ(log.count(logging::Level::debug, "transmission expired while waiting for clear air"), 2U);
}

TEST_F(RadioTest, WithdrawnKeysAndMissingPluginDropWithoutPlaying) {
  shared->key_pressed();
  radio->enqueue(tx(100, "ambient one", Lane::Background, "ambient/1"));
  radio->enqueue(tx(100, "safety", Lane::Safety, "ambient/2"));
  vt.run_for(50ms);
  // The argument is a prefix that matches ambient/1 and ambient/2. The Background item goes, the
  // Safety one stays, and ambient/3 is untouched because it is queued only afterwards.
  radio->withdraw("ambient/");
  vt.run_for(10ms);
  radio->enqueue(tx(200, "ambient later", Lane::Priority, "ambient/3"));
  vt.run_for(200ms);
  shared->key_released();
  vt.run_for(5s);
  EXPECT_EQ(started_lengths(), (std::vector<std::uint32_t>{100, 200})) << "safety stays, later items stay";

  shared->detach_plugin();
  auto t = tx(100, "nobody listens");
  auto slot = slot_for(t);
  radio->enqueue(std::move(t));
  vt.run_for(1s);
  EXPECT_EQ(log.count(logging::Level::info, "no plugin connected — transmission not played"), 1U);
  EXPECT_EQ(slot->outcome(), std::optional<std::optional<bool>>(std::optional<bool>()));
}

TEST_F(RadioTest, FullQueueDropsWithoutBlocking) {
  // The player is not run, so nothing leaves the chatter queue.
  std::shared_ptr<PlayedSlot> last;
  // One warning after 33 items means that 32 fit in the lane; the newest item is the one refused,
  // which is why last keeps its slot.
  for (int i = 0; i < 33; ++i) {
    auto t = tx(10, "chatter", Lane::Background);
    last = slot_for(t);
    radio->enqueue(std::move(t));
  }
  EXPECT_EQ(log.count(logging::Level::warn, "radio queue full — dropping a transmission rather than blocking"), 1U);
  EXPECT_EQ(last->outcome(), std::optional<std::optional<bool>>(std::optional<bool>()));
}

TEST_F(RadioTest, APluginThatDoesNotDrainFailsTheTransmissionAfterTwoSeconds) {
  // With room 0 the link answers Full to the first message already. The player gives up after 2 s,
  // and the slot then reports false rather than an empty value, because the item had been taken
  // up.
  link.room = 0;
  auto t = tx(100, "answer");
  auto slot = slot_for(t);
  radio->enqueue(std::move(t));
  vt.run_for(2100ms);
  EXPECT_EQ(log.count(logging::Level::warn, "could not send the transmission — the pilot hears nothing"), 1U);
  bool named = false;
  for (const auto& e : log.events()) {
    named |= e.fields.find("the plugin is not draining audio") != std::string::npos;
  }
  EXPECT_TRUE(named);
  vt.run_for(1s);
  EXPECT_EQ(slot->outcome(), std::optional<std::optional<bool>>(false));
}

TEST_F(RadioTest, StreamedPiecesAreSpacedAndKeyingOverDropsTheRest) {
  {
    auto [sender, pieces] = make_piece_queue(vt.io.get_executor());
    auto t = tx(12000, "first part");
    auto slot = slot_for(t);
    radio->enqueue(std::move(t), pieces);
    vt.run_for(10ms);
    sender.try_send(std::vector<float>(4800, 0.1F));
    // The first part sounds 500 ms, its last PIECE_BRIDGE of them the noise
    // bridge the next piece starts under.
    vt.run_for(500ms - PIECE_BRIDGE - 15ms);
    // 12,000 samples last 500 ms. The runs add up to 495 ms minus PIECE_BRIDGE here, 5 ms before
    // the next piece is due; the next run ends 5 ms past it.
    EXPECT_EQ(link.all<ipc::TransmissionStart>().size(), 1U) << "the next piece waits for the end of the part's own sound";
    vt.run_for(10ms);
    EXPECT_EQ(link.all<ipc::TransmissionStart>().size(), 2U) << "the next piece starts under the bridge, not after it";
    // Assigning an empty sender destroys the producer's end and so closes the queue; with it still
    // open the player would wait for more, as the last block shows.
    sender = PieceSender();  // the producer has no more
    vt.run_for(1s);
    EXPECT_EQ(slot->outcome(), std::optional<std::optional<bool>>(true));
    EXPECT_EQ(log.count(logging::Level::debug, "transmission played in pieces"), 1U);
  }
  {
    link.received.clear();
    auto [sender, pieces] = make_piece_queue(vt.io.get_executor());
    auto t = tx(2400, "first part");
    auto slot = slot_for(t);
    radio->enqueue(std::move(t), pieces);
    vt.run_for(10ms);
    // The key goes down 10 ms into the 100 ms first part and before a piece is offered, so neither
    // piece may start.
    shared->key_pressed();
    sender.try_send(std::vector<float>(4800, 0.1F));
    sender.try_send(std::vector<float>(4800, 0.1F));
    vt.run_for(1s);
    EXPECT_EQ(link.all<ipc::TransmissionStart>().size(), 1U);
    EXPECT_EQ(log.count(logging::Level::info, "the pilot keyed over the transmission — the rest of it is dropped"), 1U);
    EXPECT_EQ(slot->outcome(), std::optional<std::optional<bool>>(false));
    shared->key_released();
  }
  {
    link.received.clear();
    auto [sender, pieces] = make_piece_queue(vt.io.get_executor());
    radio->enqueue(tx(2400, "stalls"), pieces);
    // sender stays in scope but offers nothing, so the stream is neither fed nor closed. Only the
    // player's own time limit ends it, and that runs out within these 10.5 s.
    vt.run_for(10500ms);
    EXPECT_EQ(log.count(logging::Level::warn,
                        "the rest of the transmission stopped arriving — the pilot heard part of it"), 1U);
  }
}

TEST_F(RadioTest, WaitingCueRepeatsUntilAnswerKeyOrTwelveSeconds) {
  const auto cues = [&] {
    std::size_t n = 0;
    for (auto len : started_lengths()) {
      // Cues are recognised by length: 1,680 samples for the radio tone and 3,600 for the
      // intercom's chime. The answer has 2,400, so it is not counted.
      n += (len == 1680 || len == 3600) ? 1 : 0;
    }
    return n;
  };
  // No answer: cues at 0.7, 2.3, ... 11.9 s; none after 12 s.
  radio->start_wait_cue(PttChannel::Com1);
  vt.run_for(20s);
  // 0.7 + 7 × 1.6 = 11.9 s makes eight cues; a ninth would be due at 13.5 s, past the limit.
  EXPECT_EQ(cues(), 8U);

  // An answer queued 1 s after the release: exactly one cue.
  link.received.clear();
  radio->start_wait_cue(PttChannel::Com1);
  vt.run_for(1s);
  radio->enqueue(tx(2400, "answer"));
  vt.run_for(15s);
  EXPECT_EQ(cues(), 1U);

  // The intercom's cue is the chime; switching wait tones off stops it.
  link.received.clear();
  radio->start_wait_cue(PttChannel::Interphone);
  vt.run_for(1s);
  EXPECT_EQ(started_lengths(), (std::vector<std::uint32_t>{3600}));
  radio->set_wait_tone(false);
  vt.run_for(15s);
  EXPECT_EQ(cues(), 1U);
  radio->start_wait_cue(PttChannel::Com2);
  vt.run_for(5s);
  EXPECT_EQ(cues(), 1U) << "with wait tones off no cue starts";

  // A key press (the session bumps all three counters) stops cues on every channel.
  link.received.clear();
  radio->set_wait_tone(true);
  radio->start_wait_cue(PttChannel::Com1);
  radio->start_wait_cue(PttChannel::Com2);
  vt.run_for(1s);
  EXPECT_EQ(cues(), 2U);
  // No key is pressed on shared here: raising the counters is enough to stop both series.
  radio->counters()->bump_all();
  vt.run_for(15s);
  EXPECT_EQ(cues(), 2U);
  EXPECT_EQ(shared->transmissions_played(), 1U) << "cues are not counted";
}

TEST_F(RadioTest, QuietAndKeyedRecently) {
  // The radio clock starts with a release at 0, so the first 2.5 s count as recent.
  EXPECT_TRUE(shared->keyed_recently());
  // The bound is exclusive: at exactly 2,500 ms the pilot no longer counts as recent, while 2,499
  // ms after the release below still does.
  vt.run_for(2500ms);
  EXPECT_FALSE(shared->keyed_recently());
  shared->key_pressed();
  EXPECT_TRUE(shared->keyed_recently());
  EXPECT_EQ(shared->quiet_for_ms(), std::nullopt);
  vt.run_for(1s);
  shared->key_released();
  vt.run_for(2499ms);
  EXPECT_TRUE(shared->keyed_recently());
  vt.run_for(1ms);
  EXPECT_FALSE(shared->keyed_recently());
  EXPECT_EQ(shared->quiet_for_ms(), std::optional<std::uint64_t>(2500));
}

// On the air: keyed, or within the quiet counted from the press (not the
// release); before any press the pilot is not on the air.
TEST_F(RadioTest, OnTheAirWhileKeyedAndInTheQuietAfterAPress) {
  EXPECT_FALSE(shared->pilot_on_air(20'000));
  shared->key_pressed();
  vt.run_for(5s);
  EXPECT_TRUE(shared->pilot_on_air(20'000));
  shared->key_released();
  vt.run_for(14999ms);
  EXPECT_TRUE(shared->pilot_on_air(20'000)) << "19.999 s after the press";
  vt.run_for(1ms);
  EXPECT_FALSE(shared->pilot_on_air(20'000));
  // A press held past the quiet stays on the air until its release.
  shared->key_pressed();
  vt.run_for(25s);
  EXPECT_TRUE(shared->pilot_on_air(20'000));
  shared->key_released();
  // 25 s since the press already exceed the 20 s, so the release alone ends it, with no time run
  // in between.
  EXPECT_FALSE(shared->pilot_on_air(20'000));
}


TEST(Pcm16, ClampsScalesAndTruncatesTowardZero) {
  struct Case {
    float in;
    std::int16_t want;
  };
  // 0.99999 × 32767 = 32766.67 tells truncation from rounding, which would give 32767. NaN needs
  // its own result of 0, because converting it straight to an integer is undefined in C++.
  const std::vector<Case> cases = {{1.5F, 32767},   {-1.5F, -32767}, {0.99999F, 32766}, {-0.99999F, -32766},
                                   {0.0F, 0},       {1.0F, 32767},   {-1.0F, -32767},   {0.5F, 16383},
                                   {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 32767}};
  for (const auto& c : cases) {
    const std::vector<float> one = {c.in};
    const auto pcm = radio::to_pcm16(one);
    ASSERT_EQ(pcm.size(), 2U);
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[0] | (pcm[1] << 8U)));
    EXPECT_EQ(v, c.want) << c.in;
  }
}

TEST(LoopSamples, SilenceAppendedAndTheOffsetRotatesTheStart) {
  // Ten samples 1..10 at 1,000 Hz: the loop is those and 2,000 zeros.
  std::vector<float> rec(10);
  for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<float>(i + 1);
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  struct Case {
    const char* what;
    nanoseconds offset;
    std::size_t first_value_at;  // where sample 1 lands
  };
  // At 1,000 Hz a millisecond is one sample. Starting 3 ms in makes sample 4 the first one heard,
  // and sample 1 comes round again at index 2010 - 3 = 2007. Part milliseconds are cut off and
  // whole loops cancel out.
  const std::vector<Case> cases = {
      {"no offset", nanoseconds{0}, 0},
      {"3 ms in", milliseconds{3}, 2010 - 3},
      {"3.9 ms counts as 3", nanoseconds{3'900'000}, 2010 - 3},
      {"a whole loop", milliseconds{2010}, 0},
      {"three whole loops", milliseconds{3 * 2010}, 0},
      {"a loop and one", milliseconds{2011}, 2010 - 1},
      {"negative counts as none", milliseconds{-5}, 0},
      {"far beyond a day", nanoseconds{std::numeric_limits<std::int64_t>::max()}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto loop = radio::loop_samples(rec, 1000, c.offset);
    ASSERT_EQ(loop.size(), 2010U);
    if (std::string_view(c.what) == "far beyond a day") {
      // 9,223,372,036,854 ms modulo 2,010 is 1,794.
      EXPECT_EQ(loop[2010 - 1794], 1.0F);
      continue;
    }
    // The whole loop: the ten samples in order from there, wrapping round, and silence elsewhere.
    std::vector<float> want(2010, 0.0F);
    // The modulo carries the recording over the end: starting at 2007, values 1 to 3 fill the last
    // three places and 4 lands at index 0.
    for (std::size_t k = 0; k < 10; ++k) want[(c.first_value_at + k) % 2010] = static_cast<float>(k + 1);
    EXPECT_EQ(loop, want);
  }

  // At 24,000 Hz: 48,000 zeros, and 200 s into a 3 s loop is 2 s in.
  const std::vector<float> second(24'000, 0.5F);
  // The loop is 1 s of sound and 2 s of silence. 200 s are 66 loops and 2 s, so the output opens
  // with the last second of silence and the sound follows at index 24,000.
  const auto loop = radio::loop_samples(second, 24'000, std::chrono::seconds{200});
  ASSERT_EQ(loop.size(), 72'000U);
  EXPECT_EQ(loop[0], 0.0F);
  EXPECT_EQ(loop[24'000], 0.5F);
  EXPECT_EQ(loop[23'999], 0.0F);
  EXPECT_EQ(radio::loop_samples({}, 24'000, std::chrono::seconds{5}).size(), 48'000U);
}

// The broadcast reads the loop in place, chunk by chunk: every chunk the
// same bytes as the rotated copy's, across the silence and the wrap, for
// chunks that divide the loop and ones that do not.
TEST(LoopSamples, ChunksReadInPlaceEqualTheRotatedCopy) {
  using namespace std::chrono;
  std::vector<float> rec(1'000);
  // The factor 1.2 pushes the peaks beyond 1, so the two paths have to agree on clamping as well.
  for (std::size_t k = 0; k < rec.size(); ++k) rec[k] = std::sin(static_cast<float>(k) * 0.37F) * 1.2F;
  for (const nanoseconds offset : {nanoseconds{0}, nanoseconds{milliseconds{250}}, nanoseconds{milliseconds{1'100}},
                                   nanoseconds{milliseconds{2'999}}, nanoseconds{seconds{3'601}}}) {
    // The loop has 3,000 samples: 7 leaves a last chunk of 4 and 480 one of 120, 3,000 takes it in
    // one go, and 5,000 asks for more than there is.
    for (const std::uint64_t chunk : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{480}, std::uint64_t{3'000},
                                      std::uint64_t{5'000}}) {
      SCOPED_TRACE(std::to_string(offset.count()) + " ns in, chunks of " + std::to_string(chunk));
      const auto copy = radio::loop_samples(rec, 1'000, offset);
      const auto view = radio::looped_samples(rec, 1'000, offset);
      ASSERT_EQ(view.length, copy.size());
      for (std::uint64_t from = 0; from < copy.size(); from += chunk) {
        const std::size_t count = std::min<std::size_t>(chunk, copy.size() - from);
        // The view gets the full chunk size and has to stop at the loop's end by itself; only the
        // copy's span is cut to count.
        ASSERT_EQ(view.pcm16(from, chunk), radio::to_pcm16(std::span<const float>(copy).subspan(from, count)))
            << "from " << from;
      }
      EXPECT_TRUE(view.pcm16(copy.size(), chunk).empty());
    }
  }
}

}  // namespace
}  // namespace avrel::audio
