// The recorded ATIS in virtual time: a responder on a small scenery around
// 34 S 58 W, a fake voice (samples per character, failing on demand) and the
// plug-in's end of the link, assembled as the plug-in assembles it.

#include <avrel/core/atis/atis.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <asio/io_context.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::atis {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;

class NoSettings final : public responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// N samples of 0.1 per character; a sentence takes `each` of virtual time.
class FakeServices final : public AtisServices {
 public:
  explicit FakeServices(common::Clock& c) : clock(c) {}

  std::expected<std::string, std::string> render(const atc::ControllerResponse& response) override {
    ++renders;
    if (render_error) return std::unexpected(*render_error);
    if (text) return *text;
    return response.station + " information " + response.slots.at("letter") + ".";
  }
  RecordingVoice voice_for(std::string_view) override { return {"marin", 1.15F, false}; }
  std::optional<std::vector<float>> cached_phrase(std::string_view key) override {
    const auto it = phrases.find(std::string(key));
    if (it == phrases.end()) return std::nullopt;
    return it->second;
  }
  void cache_phrase(std::string key, std::span<const float> samples) override {
    phrases[std::move(key)].assign(samples.begin(), samples.end());
  }
  asio::awaitable<std::expected<SentenceResult, std::string>> sentence(std::string said, RecordingVoice,
                                                                       std::string instructions) override {
    const int call = ++calls;
    heard.push_back(said);
    last_instructions = instructions;
    most_running = std::max(most_running, ++running);
    co_await clock.sleep_for(each);
    --running;
    if (fail_calls.contains(call)) co_return std::unexpected("the voice failed on \"" + said + "\"");
    SentenceResult r;
    r.samples.assign(said.size() * per_char, 0.1F);
    r.system_voice = system_voice;
    co_return r;
  }
  bool has_efb() const override { return efb; }
  EfbAtisLists efb_frequencies(std::string_view ident) override {
    asked.emplace_back(ident);
    return lists;
  }

  common::Clock& clock;
  std::optional<std::string> text;
  std::optional<std::string> render_error;
  std::set<int> fail_calls;
  std::size_t per_char = 10;
  common::Duration each = 100ms;
  bool system_voice = false;
  int calls = 0, running = 0, most_running = 0, renders = 0;
  std::vector<std::string> heard;
  std::string last_instructions;
  std::map<std::string, std::vector<float>> phrases;
  bool efb = false;
  EfbAtisLists lists;
  std::vector<std::string> asked;
};

// The plug-in's assembly of ATIS recordings, as IpcClient does it.
struct PluginSide {
  struct Looped {
    ipc::PttChannel channel{};
    std::vector<std::int16_t> pcm;
  };
  std::vector<Looped> looped;
  std::size_t stops = 0, dropped = 0, messages = 0;
  std::optional<ipc::AtisStart> start;
  std::vector<std::int16_t> pcm;
  std::uint32_t next = 0;
  bool closed = true;

  void take(const ipc::CoreToPlugin& m) {
    ++messages;
    if (const auto* s = std::get_if<ipc::AtisStart>(&m)) {
      start = *s;
      pcm.clear();
      next = 0;
      closed = false;
    } else if (const auto* c = std::get_if<ipc::AtisChunk>(&m)) {
      if (closed) return;
      if (c->sequence != next) {
        closed = true;
        ++dropped;
        return;
      }
      ++next;
      for (std::size_t i = 0; i + 1 < c->pcm.size(); i += 2) {
        pcm.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(c->pcm[i] | (c->pcm[i + 1] << 8U))));
      }
    } else if (const auto* e = std::get_if<ipc::AtisEnd>(&m)) {
      if (closed || e->chunks != next || !start || start->expected_samples != pcm.size()) {
        ++dropped;
      } else {
        looped.push_back({e->channel, pcm});
      }
      closed = true;
    } else if (std::holds_alternative<ipc::AtisStop>(m)) {
      ++stops;
      closed = true;
    }
  }
};

// The session record's lines as the recorder writes them to its file.
class RecordLines final : public avrel::session::RecordSink {
 public:
  bool send(const avrel::session::Record& record) override {
    lines.push_back(avrel::session::record::encode_record(record));
    return true;
  }
  // The ATIS's own lines: unprompted, spoken by "atis".
  std::vector<avrel::session::Unprompted> atis() const {
    std::vector<avrel::session::Unprompted> out;
    for (const auto& line : lines) {
      auto decoded = avrel::session::record::decode_record(line);
      if (!decoded) continue;
      if (const auto* u = std::get_if<avrel::session::Unprompted>(&*decoded); u && u->speaker == "atis") {
        out.push_back(*u);
      }
    }
    return out;
  }
  std::vector<std::string> lines;
};

struct AtisRig {
  asio::io_context io;
  common::ManualClock clock;
  logging::Capture log;
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>(clock);
  std::shared_ptr<audio::RadioShared> radio = std::make_shared<audio::RadioShared>(clock);
  std::shared_ptr<responder::AtcResponder> responder;
  std::shared_ptr<AtisState> state;
  std::shared_ptr<avrel::session::Recorder> recorder = std::make_shared<avrel::session::Recorder>(std::nullopt);
  std::shared_ptr<RecordLines> records = std::make_shared<RecordLines>();
  PluginSide plugin;
  bool link_closed = false;
  std::vector<std::uint32_t> chunk_sizes;
  float zulu = 43200.0F;

  AtisRig() {
    auto loaded = responder::load_navigation_data(AVREL_ATIS_SCENERY, false, {}, std::make_shared<NoSettings>(), clock);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
    if (loaded) responder = std::shared_ptr<responder::AtcResponder>(std::move(*loaded));
    attach();
    avrel::session::record::set_mirror(*recorder, records);
    state = new_state({responder, services, radio, recorder, io.get_executor(), nullptr, &clock});
  }
  void attach() {
    radio->attach_plugin([this](ipc::CoreToPlugin& m) {
      if (link_closed) return audio::SendOutcome::Closed;
      if (const auto* c = std::get_if<ipc::AtisChunk>(&m)) chunk_sizes.push_back(static_cast<std::uint32_t>(c->pcm.size() / 2));
      plugin.take(m);
      return audio::SendOutcome::Sent;
    });
  }

  static ipc::SimState at(double lat, double lon, double com1_mhz, double com2_mhz = 0.0, bool audio_com2 = false) {
    ipc::SimState s;
    s.position.latitude_deg = lat;
    s.position.longitude_deg = lon;
    s.radios.com1_hz = static_cast<std::int32_t>(std::lround(com1_mhz * 1000.0)) * 1000;
    s.radios.com2_hz = static_cast<std::int32_t>(std::lround(com2_mhz * 1000.0)) * 1000;
    s.radios.audio_com2 = audio_com2;
    return s;
  }
  // Samples at 5 Hz for the given time; the tasks run between them.
  void fly(ipc::SimState s, common::Duration d) {
    for (common::Duration t{}; t < d; t += 200ms) {
      zulu += 0.2F;
      s.zulu_time_sec = zulu;
      on_sample(state, s);
      clock.run_for(io, 200ms);
    }
  }
  std::size_t logged(std::string_view part) const { return log.count(logging::Level::trace, part); }
  std::string fields_of(std::string_view message) const {
    for (const auto& e : log.events()) {
      if (e.message == message) return e.fields;
    }
    return {};
  }
};

std::vector<const atc::AtisStation*> by_name(const std::vector<atc::AtisStation>& list, std::string_view name) {
  std::vector<const atc::AtisStation*> out;
  for (const auto& s : list) {
    if (s.name == name) out.push_back(&s);
  }
  return out;
}

TEST(AtisResolve, SourcesOfTheSceneryAndTheEfb) {
  AtisRig rig;
  rig.services->efb = true;
  rig.services->lists = {{125500}, {125600}};
  const auto list = resolve_frequencies(*rig.state, -34.0, -58.0);
  ASSERT_FALSE(by_name(list, "XAAA").empty());
  const auto& alfa = *by_name(list, "XAAA").front();
  EXPECT_EQ(alfa.frequencies_khz, (std::vector<std::uint32_t>{127800}));  // 127.805 is the same channel
  EXPECT_EQ(alfa.source, 0);
  EXPECT_EQ(list.front().name, "XAAA");                                     // nearest first
  const auto& weather = *by_name(list, "XWXS").front();
  EXPECT_EQ(weather.frequencies_khz, (std::vector<std::uint32_t>{128200}));  // AWOS-3 left out
  // A tower without an ATIS row asks the EFB; the card wins, the reference disagrees.
  const auto& tower = *by_name(list, "XTWR").front();
  EXPECT_EQ(tower.source, 1);
  EXPECT_EQ(tower.frequencies_khz, (std::vector<std::uint32_t>{125500}));
  EXPECT_EQ(tower.disagreeing, (std::vector<atc::SourcedFrequency>{{3, 125600}}));
  // Untowered (no gazetteer here) and heliports are no ATIS stations; the EFB is
  // asked only where the simulator has nothing and there is a tower.
  EXPECT_TRUE(by_name(list, "XNOT").empty());
  EXPECT_TRUE(by_name(list, "XHEL").empty());
  EXPECT_EQ(rig.services->asked, (std::vector<std::string>{"XTWR"}));
  EXPECT_EQ(rig.logged("ATIS frequency resolved"), list.size());
  EXPECT_NE(rig.fields_of("ATIS frequency resolved").find("simulator apt.dat"), std::string::npos);
  // A second look-up logs nothing and reads no apt.dat again (the EFB is asked again: its data may have come).
  rig.log.clear();
  EXPECT_EQ(resolve_frequencies(*rig.state, -34.0, -58.0).size(), list.size());
  EXPECT_EQ(rig.logged("ATIS frequency resolved"), 0U);
}

TEST(AtisOnSample, TunedBroadcastOnAirRetuneAndStop) {
  AtisRig rig;
  rig.fly(AtisRig::at(-34.0, -58.0, 122.100), 1s);  // the stations looked up first
  auto s = AtisRig::at(-34.0, -58.0, 127.800);
  rig.fly(s, 3s);
  EXPECT_EQ(rig.logged("ATIS: tuned"), 1U);
  EXPECT_NE(rig.fields_of("ATIS: tuned").find("XAAA"), std::string::npos);
  EXPECT_NE(rig.fields_of("ATIS: tuned").find("127.800"), std::string::npos);
  ASSERT_EQ(rig.plugin.looped.size(), 1U);
  EXPECT_EQ(rig.plugin.looped[0].channel, ipc::PttChannel::Com1);
  EXPECT_EQ(rig.logged("ATIS: on air"), 1U);
  EXPECT_EQ(rig.plugin.dropped, 0U);
  // On air, the session record holds one "atis" line with the recording's words.
  ASSERT_EQ(rig.records->atis().size(), 1U);
  EXPECT_EQ(rig.records->atis()[0].template_id, "atis");
  EXPECT_NE(rig.records->atis()[0].said.find(" information "), std::string::npos) << rig.records->atis()[0].said;
  EXPECT_NE(rig.records->lines.back().find(R"("atis")"), std::string::npos) << rig.records->lines.back();
  // The refresh every 10 s sends nothing while the letter and the session stand.
  rig.fly(s, 12s);
  EXPECT_EQ(rig.plugin.looped.size(), 1U);
  EXPECT_EQ(rig.logged("ATIS: tuned"), 1U);
  EXPECT_EQ(rig.records->atis().size(), 1U);

  s = AtisRig::at(-34.0, -58.0, 127.600);
  rig.fly(s, 3s);
  ASSERT_EQ(rig.plugin.looped.size(), 2U);
  EXPECT_NE(rig.fields_of("ATIS: on air").find("XAAA"), std::string::npos);
  EXPECT_EQ(rig.logged("ATIS: on air"), 2U);
  EXPECT_EQ(rig.records->atis().size(), 2U);

  s = AtisRig::at(-34.0, -58.0, 122.100);
  rig.fly(s, 2s);
  EXPECT_EQ(rig.plugin.stops, 1U);
  EXPECT_EQ(rig.logged("ATIS: stopped"), 1U);
  EXPECT_EQ(rig.plugin.dropped, 0U);
}

TEST(AtisOnSample, Com2CountsOnlyWhenHeardAndANewSessionGetsItAgain) {
  AtisRig rig;
  rig.fly(AtisRig::at(-34.0, -58.0, 122.100, 127.800, false), 3s);
  EXPECT_TRUE(rig.plugin.looped.empty());
  EXPECT_EQ(rig.plugin.messages, 0U);
  rig.fly(AtisRig::at(-34.0, -58.0, 122.100, 127.800, true), 3s);
  ASSERT_EQ(rig.plugin.looped.size(), 1U);
  EXPECT_EQ(rig.plugin.looped[0].channel, ipc::PttChannel::Com2);
  rig.attach();  // the plug-in reconnected: a new session counter
  rig.fly(AtisRig::at(-34.0, -58.0, 122.100, 127.800, true), 2s);
  EXPECT_EQ(rig.plugin.looped.size(), 2U);
}

TEST(AtisOnSample, SilentBeyondReception) {
  AtisRig rig;
  rig.fly(AtisRig::at(-34.1, -58.0, 122.100), 1s);  // the look-up from 57 nm of XFAR
  rig.fly(AtisRig::at(-34.03, -58.0, 127.900), 1s);  // 4 nm on: no new look-up, XFAR 61 nm away
  EXPECT_EQ(rig.logged("beyond the 60 nm reception range"), 1U);
  EXPECT_NE(rig.fields_of("ATIS: silent — that aerodrome's ATIS is beyond the 60 nm reception range").find("61.2"),
            std::string::npos);
  EXPECT_TRUE(rig.plugin.looped.empty());
}

TEST(AtisMend, AStationThatCannotBeRecordedIsTriedEveryTenSecondsNotEverySample) {
  AtisRig rig;
  rig.services->render_error = "no template atis for en";
  rig.fly(AtisRig::at(-34.0, -58.0, 127.800), 25s);
  // One broadcast attempt at the start and one per 10 s after, beside the
  // preparations every 30 s; never five a second.
  const auto failures = rig.logged("ATIS: not rendered");
  EXPECT_GE(failures, 3U);
  EXPECT_LE(failures, 5U);
  EXPECT_TRUE(rig.plugin.looped.empty());
  // Once it can be recorded, the next stale sample puts it on air.
  rig.services->render_error.reset();
  rig.fly(AtisRig::at(-34.0, -58.0, 127.800), 11s);
  EXPECT_EQ(rig.plugin.looped.size(), 1U);
}

TEST(AtisMend, AQuickRetuneNeverInterleavesTwoRecordings) {
  AtisRig rig;
  rig.services->per_char = 40'000;  // long recordings: many chunks each
  rig.services->each = 1ms;
  auto s = AtisRig::at(-34.0, -58.0, 127.800);
  rig.fly(s, 400ms);
  // The link takes one message per turn of the loop at most: chunks trickle.
  s = AtisRig::at(-34.0, -58.0, 127.600);
  rig.fly(s, 400ms);
  s = AtisRig::at(-34.0, -58.0, 127.800);
  rig.fly(s, 6s);
  EXPECT_EQ(rig.plugin.dropped, 0U);
  ASSERT_FALSE(rig.plugin.looped.empty());
  EXPECT_NE(rig.fields_of("ATIS: on air").find("XAAA"), std::string::npos);
}

// A recording already held for the text the fake renders, so that the broadcast takes it as is.
void hold_recording(AtisRig& rig, std::vector<float> samples, double information_time) {
  rig.services->text = "Held.";
  AtisRecording r{"Held.", "atis", std::make_shared<const std::vector<float>>(std::move(samples)), information_time,
                  'A'};
  (void)rig.state->recordings.with([&](auto& m) { m.insert_or_assign("XAAA", r); });
}

TEST(AtisBroadcast, LengthLimitAndChunks) {
  struct Case {
    std::size_t samples;
    bool sent;
    std::string seconds;
  };
  for (const Case& c : {Case{0, false, "seconds=0"}, Case{2'880'024, false, "seconds=120"},
                        Case{2'880'023, true, ""}, Case{4'000, true, ""}}) {
    SCOPED_TRACE(c.samples);
    AtisRig rig;
    hold_recording(rig, std::vector<float>(c.samples, 0.25F), 0.0);
    rig.fly(AtisRig::at(-34.0, -58.0, 127.800), 2s);
    EXPECT_EQ(rig.plugin.looped.size(), c.sent ? 1U : 0U);
    if (!c.sent) {
      EXPECT_NE(rig.fields_of("ATIS: recording refused — empty or too long").find(c.seconds), std::string::npos);
      EXPECT_EQ(rig.plugin.messages, 0U);
      continue;
    }
    const std::size_t loop = c.samples + 48'000;
    EXPECT_EQ(rig.plugin.looped[0].pcm.size(), loop);
    EXPECT_EQ(rig.chunk_sizes.size(), (loop + 4'799) / 4'800);
    EXPECT_EQ(rig.chunk_sizes.back(), loop % 4'800 == 0 ? 4'800 : loop % 4'800);
  }
}

TEST(AtisBroadcast, JoinsTheLoopWhereItWouldBeAcrossMidnight) {
  AtisRig rig;
  hold_recording(rig, std::vector<float>(24'000, 0.5F), 86'300.0);
  rig.fly(AtisRig::at(-34.0, -58.0, 122.100), 1s);  // the stations looked up first
  rig.zulu = 99.0F;  // the first sample is at 99.2 s, heard 199.2 s after issue
  rig.fly(AtisRig::at(-34.0, -58.0, 127.800), 1s);
  ASSERT_EQ(rig.plugin.looped.size(), 1U);
  const auto& pcm = rig.plugin.looped[0].pcm;
  ASSERT_EQ(pcm.size(), 72'000U);
  // Heard 199.2 s after issue (the sample's float time makes it 199.199 s)
  // into a 3 s loop: 1.2 s in, inside the pause. The loop starts with the
  // rest of the pause, then the recording, then the pause's first 1.2 s.
  const auto heard_ms = static_cast<std::size_t>(std::floor((static_cast<double>(99.2F) + 100.0) * 1000.0));
  const std::size_t recording_at = 72'000 - heard_ms * 24 % 72'000;
  EXPECT_EQ(recording_at, 43'224U);
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[recording_at - 1], 0);
  EXPECT_EQ(pcm[recording_at], 16'383);
  EXPECT_EQ(pcm[recording_at + 23'999], 16'383);
  EXPECT_EQ(pcm[recording_at + 24'000], 0);
}

TEST(AtisBroadcast, AClosedLinkReleasesTheCandidate) {
  AtisRig rig;
  rig.link_closed = true;
  rig.fly(AtisRig::at(-34.0, -58.0, 127.800), 2s);
  EXPECT_EQ(rig.logged("ATIS: could not be sent to the plugin"), 1U);
  EXPECT_NE(rig.fields_of("ATIS: could not be sent to the plugin").find("the plugin connection closed"),
            std::string::npos);
  bool candidate = true;
  (void)rig.state->broadcast.with([&](BroadcastState& b) { candidate = b.candidate.has_value(); });
  EXPECT_FALSE(candidate);
}

asio::awaitable<std::optional<AtisRecording>> prepare(AtisRig& rig) {
  auto p = prepare_recording(rig.state, "XAAA");
  co_return co_await std::move(p);
}

std::optional<AtisRecording> prepare_now(AtisRig& rig) {
  std::optional<std::optional<AtisRecording>> out;
  asio::co_spawn(rig.io, prepare(rig), [&](std::exception_ptr, std::optional<AtisRecording> r) { out = std::move(r); });
  for (int i = 0; i < 10'000 && !out; ++i) rig.clock.run_for(rig.io, 1ms);
  return out ? *out : std::nullopt;
}

// Zero runs between the non-zero stretches.
std::vector<std::size_t> pauses(const std::vector<float>& s) {
  std::vector<std::size_t> out;
  std::size_t run = 0;
  bool seen = false;
  for (const float x : s) {
    if (x == 0.0F) {
      ++run;
      continue;
    }
    if (seen && run > 0) out.push_back(run);
    seen = true;
    run = 0;
  }
  return out;
}

TEST(AtisPrepare, SentencesPausesAndCaches) {
  struct Case {
    const char* text;
    std::vector<std::size_t> pauses;
  };
  for (const Case& c : {Case{"One only.", {}}, Case{"One. Two. Three.", {8'400, 8'400}}}) {
    SCOPED_TRACE(c.text);
    AtisRig rig;
    rig.services->text = c.text;
    const auto r = prepare_now(rig);
    ASSERT_TRUE(r);
    EXPECT_EQ(pauses(*r->samples), c.pauses);
    EXPECT_EQ(r->template_id, "atis");
    EXPECT_EQ(rig.services->last_instructions, std::string(INSTRUCTIONS));
    // The same text again: nothing synthesised, the same samples shared.
    const int calls = rig.services->calls;
    const auto again = prepare_now(rig);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->samples, r->samples);
    EXPECT_EQ(rig.services->calls, calls);
    // A new state (the recordings gone) finds the whole recording in the phrase cache.
    EXPECT_EQ(rig.services->phrases.size(), 1U);
    EXPECT_NE(rig.services->phrases.begin()->first.find("|recording|"), std::string::npos);
  }
}

TEST(AtisPrepare, SixSentencesAtOnceAndAFailureStoresNothing) {
  AtisRig rig;
  rig.services->text = "A one. B two. C three. D four. E five. F six. G seven. H eight.";
  const auto first = prepare_now(rig);
  ASSERT_TRUE(first);
  EXPECT_EQ(rig.services->most_running, 6);
  // The fourth of five failing: nothing stored, the older recording kept.
  rig.services->text = "V one. W two. X three. Y four. Z five.";
  rig.services->fail_calls = {rig.services->calls + 4};
  EXPECT_FALSE(prepare_now(rig));
  EXPECT_EQ(rig.logged("ATIS: not synthesised"), 1U);
  EXPECT_NE(rig.fields_of("ATIS: not synthesised").find("Y four."), std::string::npos);
  std::string held;
  (void)rig.state->recordings.with([&](auto& m) { held = m.at("XAAA").text; });
  EXPECT_EQ(held, first->text);
}

TEST(AtisPrepare, SystemVoiceRecordingsStayOutOfThePhraseCache) {
  AtisRig rig;
  rig.services->text = "One. Two.";
  rig.services->system_voice = true;
  ASSERT_TRUE(prepare_now(rig));
  EXPECT_TRUE(rig.services->phrases.empty());
}

TEST(AtisPrepare, TwoPreparationsTogetherSynthesiseOnce) {
  AtisRig rig;
  rig.services->text = "One. Two.";
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(rig.io, prepare(rig), [&](std::exception_ptr, std::optional<AtisRecording> r) { done += r ? 1 : 0; });
  }
  for (int i = 0; i < 5'000 && done < 2; ++i) rig.clock.run_for(rig.io, 1ms);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(rig.services->calls, 2);  // two sentences, once
}

}  // namespace
}  // namespace avrel::core::atis
