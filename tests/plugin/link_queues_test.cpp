// What the link client does with each message from the core: whole-or-nothing
// transmission and ATIS assembly, the simulator-work queue, the settings,
// status and activity snapshots.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/ipc_client.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using ipc::CoreKind;
using ipc::CoreMessage;

CoreMessage start(PttChannel channel = PttChannel::com2, std::uint32_t rate = 16'000, std::uint32_t expected = 9'600) {
  CoreMessage m;
  m.kind = CoreKind::transmission_start;
  m.channel = channel;
  m.sample_rate_hz = rate;
  m.expected_samples = expected;
  return m;
}

// A full chunk: 4,800 samples, 9,600 bytes; sample i of chunk `seq` is seq * 10000 + i.
CoreMessage chunk(std::uint32_t seq, std::size_t bytes = 9'600) {
  CoreMessage m;
  m.kind = CoreKind::audio_chunk;
  m.sequence = seq;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto sample = static_cast<std::uint16_t>(seq * 10'000 + i / 2);
    m.pcm.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? sample & 0xff : sample >> 8));
  }
  return m;
}

CoreMessage end(std::uint32_t chunks, PttChannel channel = PttChannel::interphone) {
  CoreMessage m;
  m.kind = CoreKind::transmission_end;
  m.end_channel = channel;
  m.chunks = chunks;
  return m;
}

CoreMessage as_atis(CoreMessage m) {
  switch (m.kind) {
    case CoreKind::transmission_start:
      m.kind = CoreKind::atis_start;
      m.atis_channel = m.channel;
      m.atis_sample_rate_hz = m.sample_rate_hz;
      m.atis_expected_samples = m.expected_samples;
      break;
    case CoreKind::audio_chunk:
      m.kind = CoreKind::atis_chunk;
      m.atis_sequence = m.sequence;
      m.atis_pcm = std::move(m.pcm);
      break;
    default:
      m.kind = CoreKind::atis_end;
      m.atis_end_channel = m.end_channel;
      m.atis_chunks = m.chunks;
      break;
  }
  return m;
}

class Queues : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_xplane::FakeHost::get().reset();
    fake_xplane::FakeHost::get().clear_log();
  }
  void feed(std::vector<CoreMessage> messages) {
    for (CoreMessage& m : messages) client.handle_message(std::move(m));
  }
  static std::vector<std::string> log() { return fake_xplane::FakeHost::get().log_texts(); }
  static bool logged(std::string_view text) {
    const auto lines = log();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  }
  IpcClient client;
};

TEST_F(Queues, AWholeTransmissionReachesTheMainThread) {
  feed({start(), chunk(0), chunk(1), chunk(2), end(3)});
  ASSERT_TRUE(client.transmissions_ready());
  auto taken = client.take_transmissions();
  EXPECT_FALSE(client.transmissions_ready());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].channel, PttChannel::interphone);  // the end's channel
  EXPECT_EQ(taken[0].sample_rate_hz, 16'000u);          // the start's rate
  ASSERT_EQ(taken[0].samples.size(), 3u * 4'800u);
  EXPECT_EQ(taken[0].samples[0], 0);
  EXPECT_EQ(taken[0].samples[4'800], 10'000);
  EXPECT_EQ(taken[0].samples[3 * 4'800 - 1], 20'000 + 4'799);
  EXPECT_TRUE(logged("audio: transmission starting, 9600 samples at 16000 Hz on com2"));
  EXPECT_TRUE(logged("audio: transmission complete, 14400 samples in 3 chunks \u2014 queued"));

  feed({chunk(3), end(1)});  // after an end, chunks are ignored until the next start
  EXPECT_FALSE(client.transmissions_ready());
}

TEST_F(Queues, AnyGapDropsTheWholeTransmission) {
  struct Case {
    std::vector<CoreMessage> messages;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back({{start(), chunk(0), chunk(2), end(3)},
                   {"audio chunk out of order (expected 1, got 2); dropping the transmission",
                    "audio: transmission DROPPED \u2014 assembly was abandoned"}});
  cases.push_back({{start(), chunk(0), chunk(0), end(2)},
                   {"audio chunk out of order (expected 1, got 0); dropping the transmission"}});
  cases.push_back({{start(), chunk(0), chunk(1), chunk(2), end(4)},
                   {"transmission truncated: 4 chunks declared, 3 received"}});
  cases.push_back({{start(), end(0)}, {"audio: transmission DROPPED \u2014 no samples arrived (is the PCM decoding?)"}});
  cases.push_back({{end(0)}, {"audio: transmission DROPPED \u2014 assembly was abandoned"}});
  for (Case& c : cases) {
    fake_xplane::FakeHost::get().clear_log();
    feed(std::move(c.messages));
    EXPECT_FALSE(client.transmissions_ready()) << c.lines.front();
    EXPECT_TRUE(client.take_transmissions().empty());
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
  }
}

TEST_F(Queues, ANewStartReplacesAHalfTransmissionAndOddBytesAreIgnored) {
  feed({start(), chunk(0), chunk(1), start(PttChannel::com1, 24'000, 3), chunk(0, 5), end(1, PttChannel::com1)});
  auto taken = client.take_transmissions();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].samples.size(), 2u);  // five bytes: two samples, the last byte ignored
  EXPECT_EQ(taken[0].sample_rate_hz, 24'000u);
}

TEST_F(Queues, AtMostFourTransmissionsWait) {
  for (std::uint32_t n = 1; n <= 5; ++n) feed({start(PttChannel::com1, 24'000, n), chunk(0, 2 * n), end(1)});
  const auto taken = client.take_transmissions();
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken.front().samples.size(), 2u);  // the first (one sample) is gone
  EXPECT_EQ(taken.back().samples.size(), 5u);
}

TEST_F(Queues, AnOverlongTransmissionIsDropped) {
  feed({start(PttChannel::com1, 24'000, 0xffffffffU)});
  CoreMessage big;
  big.kind = CoreKind::audio_chunk;
  big.pcm.assign(2 * IpcClient::MAX_SAMPLES, 0);
  client.handle_message(std::move(big));
  feed({chunk(1, 2), end(2)});
  EXPECT_TRUE(logged("audio: transmission over 10485760 samples; dropped"));
  EXPECT_TRUE(client.take_transmissions().empty());
}

TEST_F(Queues, AtisRecordingLoopsUntilStopped) {
  feed({as_atis(start()), as_atis(chunk(0)), as_atis(chunk(1)), as_atis(end(2, PttChannel::com2))});
  ASSERT_TRUE(client.atis_changed());
  EXPECT_TRUE(logged("ATIS recording complete, 9600 samples \u2014 looping"));
  auto rec = client.take_atis_recording();
  EXPECT_FALSE(client.atis_changed());
  EXPECT_FALSE(rec.stop);
  EXPECT_EQ(rec.channel, PttChannel::com2);
  EXPECT_EQ(rec.sample_rate_hz, 16'000u);
  EXPECT_EQ(rec.samples.size(), 9'600u);

  // A stop replaces a recording the main thread has not taken yet.
  feed({as_atis(start()), as_atis(chunk(0)), as_atis(end(1))});
  CoreMessage stop;
  stop.kind = CoreKind::atis_stop;
  client.handle_message(std::move(stop));
  rec = client.take_atis_recording();
  EXPECT_TRUE(rec.stop);
  EXPECT_TRUE(rec.samples.empty());

  feed({as_atis(start()), as_atis(chunk(1)), as_atis(end(1))});
  EXPECT_TRUE(logged("ATIS chunk out of order (expected 0, got 1); dropped"));
  EXPECT_TRUE(logged("ATIS recording DROPPED \u2014 incomplete"));
  EXPECT_FALSE(client.atis_changed());
}

TEST_F(Queues, SimulatorWorkKeepsRestoresAndDropsTheOldestWrites) {
  for (int i = 0; i < 300; ++i) {
    CoreMessage m;
    m.kind = i == 10 ? CoreKind::sim_restore : CoreKind::sim_write;
    m.dataref = "w" + std::to_string(i);
    m.index = i;
    if (i == 10) m.datarefs = {"sim/a"};
    client.handle_message(std::move(m));
  }
  std::vector<SimWorkItem> work;
  ASSERT_TRUE(client.take_sim_work(work));
  ASSERT_EQ(work.size(), 256u);
  EXPECT_EQ(work[0].kind, SimWorkItem::Kind::restore);  // kept though older than every write left
  EXPECT_EQ(work[0].datarefs, (std::vector<std::string>{"sim/a"}));
  EXPECT_EQ(work[1].dataref, "w45");  // writes 0..44 but the restore: 44 dropped
  EXPECT_EQ(work.back().dataref, "w299");
  work.clear();
  EXPECT_FALSE(client.take_sim_work(work));

  CoreMessage end_run;
  end_run.kind = CoreKind::transit_ended;
  end_run.run_id = "r";
  client.handle_message(std::move(end_run));
  ASSERT_TRUE(client.take_sim_work(work));
  EXPECT_EQ(work.back().kind, SimWorkItem::Kind::transit_end);
}

TEST_F(Queues, SettingsDriveValuesAndTheirNextChoice) {
  CoreMessage s;
  s.kind = CoreKind::settings;
  s.entries = {"instructor_voice=b", "voice=a", "traffic=busy", "language=es"};
  s.options = {"traffic=off|quiet||normal|busy", "empty=|"};
  client.handle_message(std::move(s));
  EXPECT_TRUE(logged("settings: instructor_voice=b, voice=a, traffic=busy, language=es"));
  EXPECT_TRUE(client.language_spanish());
  EXPECT_FALSE(client.visual_debug());
  EXPECT_EQ(client.setting_value("voice", "-"), "a");  // not instructor_voice
  EXPECT_EQ(client.setting_value("pilot_name", "-"), "-");

  CoreMessage later;
  later.kind = CoreKind::settings;
  later.entries = {"traffic=quiet", "visual_debug=on"};
  client.handle_message(std::move(later));  // no options: the previous ones stay
  EXPECT_TRUE(client.visual_debug());
  EXPECT_FALSE(client.language_spanish());
  struct Case {
    const char* key;
    const char* current;
    const char* next;
  };
  for (const Case& c : {Case{"traffic", "busy", "off"}, Case{"traffic", "quiet", "normal"},
                        Case{"traffic", "heavy", "off"}, Case{"pilot_name", "Ann", "Ann"}, Case{"empty", "x", "x"}}) {
    EXPECT_EQ(client.next_setting_value(c.key, c.current), c.next) << c.key << " " << c.current;
  }
}

TEST_F(Queues, StatusAndActivitySnapshots) {
  CoreMessage st;
  st.kind = CoreKind::core_status;
  st.airport = "EDDF";
  st.update_available = "2.42.0";
  client.handle_message(CoreMessage(st));
  st.provider = "openai";
  st.api_key_present = true;
  st.airport.clear();
  client.handle_message(CoreMessage(st));
  EXPECT_TRUE(client.update_available());
  const auto lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "core: AvrelATC 2.42.0 is available"), 1);  // once per load
  EXPECT_TRUE(logged("core: provider ?, API key NOT CONFIGURED, airport EDDF"));
  EXPECT_TRUE(logged("core: provider openai, API key configured"));
  StatusSnapshot snap;
  EXPECT_TRUE(client.update_offer(snap));
  EXPECT_EQ(snap.provider, "openai");
  EXPECT_EQ(client.core_status().update_available, "2.42.0");

  for (std::uint64_t i = 0; i < 12; ++i) {
    CoreMessage a;
    a.kind = CoreKind::activity;
    a.at_ms = i;
    a.activity_text = "line " + std::to_string(i);
    client.handle_message(std::move(a));
  }
  const auto activity = client.activity_lines();
  ASSERT_EQ(activity.size(), 10u);
  EXPECT_EQ(activity.front().at_ms, 2u);
  EXPECT_EQ(activity.back().text, "line 11");
}

TEST_F(Queues, MainThreadOperationsAreRefusedWhileNotConnected) {
  EXPECT_FALSE(client.queue_ptt({true, PttChannel::com1, 0}));
  EXPECT_EQ(client.dropped_events(), 0u);  // refused, not counted
  EXPECT_FALSE(client.offer_state(simdata::SimSample{}, "", ""));
  EXPECT_FALSE(client.offer_plan(simdata::NavigatorPlanRecord{}));
  EXPECT_FALSE(client.queue_set_setting("a", "b"));
  EXPECT_FALSE(client.queue_instructor_command("stop"));
  EXPECT_EQ(client.core_version(), "");
  EXPECT_EQ(client.last_error(), "");
}

}  // namespace
}  // namespace avrel::plugin
