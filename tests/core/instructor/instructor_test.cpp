// The instructor's state, speech, commands, per-sample step and winds aloft,
// in virtual time with a scripted voice and a recording intercom (or the
// real radio player, which logs what it would have played), and the Windy
// point forecast against the service stand-in.

#include <avrel/core/instructor/state.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/efb/takeoff.hpp>
#include <avrel/core/efb/efb_ground_school.hpp>
#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/instructor/efb_features.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/instructor/picture.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/world/weather.hpp>
#include <avrel/world/gfs.hpp>
#include <avrel/world/point_forecast.hpp>
#include <avrel/world/windsaloft_real.hpp>

#include "speak_harness.hpp"
#include "standin_process.hpp"

namespace avrel::core::instructor {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;
using testing::ScriptedVoice;

// Binds the instructor's state to a manual clock, a scripted voice and a log capture. Members are
// destroyed in reverse order, so `io`, `clock` and `log`, declared first, outlive the voice, the
// radio and the state built on them. With `recording` false no intercom callback is set, and lines
// go to the radio player instead, to be read back through `played`.
struct Rig {
  asio::io_context io;
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  logging::Capture log;
  std::shared_ptr<ScriptedVoice> voice = std::make_shared<ScriptedVoice>("openai", clock);
  std::shared_ptr<settings::SettingsStore> settings =
      std::make_shared<settings::SettingsStore>("/nonexistent/settings.conf", std::map<SettingKey, std::string>{});
  std::shared_ptr<std::vector<audio::Transmission>> heard = std::make_shared<std::vector<audio::Transmission>>();
  std::shared_ptr<audio::RadioShared> radio_shared = std::make_shared<audio::RadioShared>(clock);
  std::shared_ptr<InstructorState> state;

  explicit Rig(bool recording = true, bool spanish = false,
               std::shared_ptr<world::windsaloft::WindyClient> windy = nullptr,
               std::shared_ptr<responder::AtcResponder> controller = nullptr,
               std::shared_ptr<world::WeatherStore> weather = nullptr, TrafficPictureSource traffic = nullptr,
               OverheardLog overheard = nullptr) {
    auto turn = std::make_shared<TurnPipeline>(7);
    turn->voice = std::make_shared<Pipeline>(voice, clock, disk.get_executor());
    InstructorDeps deps;
    // Two phrases are all the coach knows here. A test that asks for another key either adds it to
    // the tables, loads the shipped callouts, or means to meet the unknown-key path.
    copilot::coach::CalloutTables tables;
    tables.phrases["circuit-wind-downwind"] = "Downwind now with the wind behind you, runway {runway}.";
    tables.phrases["debrief-offer"] = "Shall we go over the flight?";
    deps.coach = copilot::coach::CoachState(std::move(tables), copilot::coach::InstructorMode::on);
    deps.pipeline = turn;
    deps.radio = audio::radio::start(radio_shared, false, io.get_executor());
    if (recording) {
      // The lambda owns a copy of the shared pointer and doesn't capture the rig, so a
      // transmission handed over late still has a vector to land in.
      deps.intercom = [heard = heard](audio::Transmission tx) { heard->push_back(std::move(tx)); };
    }
    deps.settings = settings;
    deps.responder = std::move(controller);
    deps.weather = std::move(weather);
    deps.spanish = spanish;
    deps.windy = std::move(windy);
    deps.real_traffic = std::move(traffic);
    deps.overheard = std::move(overheard);
    deps.executor = io.get_executor();
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    // A raw pointer to the rig's own member: the state must be gone before `clock` is, which the
    // destructor and the member order both see to.
    deps.clock = &clock;
    state = new_state(std::move(deps));
  }
  // Lets go of the state first, then moves virtual time on by a minute so that sleeps still
  // pending on `io` come due while the clock, voice and log they may use exist. Swapping the two
  // steps would run that minute with the rig still holding the state.
  ~Rig() {
    state.reset();
    clock.run_for(io, 60s);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Moves virtual time and runs the handlers of `io` that fall due. A line asked for with a
  // `speak_` call is therefore looked for after a `run`, not straight after the call.
  void run(audio::Duration d) { clock.run_for(io, d); }
  // Counts events whose message is exactly this text. "instructor" therefore doesn't count
  // "instructor: coaching", and the event's fields play no part.
  std::size_t lines(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& e : log.events()) n += e.message == message ? 1U : 0U;
    return n;
  }
  // Gives the fields of the events with exactly this message, oldest first, so `front` is the
  // earliest and `back` the latest.
  std::vector<std::string> fields_of(std::string_view message) const {
    std::vector<std::string> out;
    for (const auto& e : log.events()) {
      if (e.message == message) out.push_back(e.fields);
    }
    return out;
  }
  // What the real player would have sent to a plug-in.
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& e : log.events()) {
      // No plug-in is connected in these tests, so the player logs this message in place of
      // playing. The match is on the exact text: if the player's wording changes, `played` comes
      // back empty.
      if (e.message == "no plugin connected — transmission not played") out.push_back(e.fields);
    }
    return out;
  }
};

// Makes a part unusable by letting an exception leave the callback given to `with`, as a change
// that broke off half-way would. The exception is caught here, so the test goes on and can look at
// how the readers treat the part afterwards.
template <class F>
void poison(Poisonable<F>& part) {
  try {
    (void)part.with([](auto&) { throw std::runtime_error("half-changed"); });
  } catch (const std::runtime_error&) {
  }
}

// Sets the text and the lifetime and leaves the rest of the line at its defaults. Tests that need
// a controller to wait for or a moment of asking set those on the result.
Line line_of(std::string text, audio::Duration lifetime) {
  Line line;
  line.text = std::move(text);
  line.lifetime = lifetime;
  return line;
}

// Severity picks the lane: 0 gives Background, 1 Priority, 2 Safety. Key, speaker, channel and the
// 10 s lifetime stay the same across the three.
TEST(InstructorSpeech, EachSeverityGoesToItsClassOnTheIntercom) {
  Rig rig;
  const std::vector<std::pair<std::uint8_t, audio::Lane>> cases = {
      {0, audio::Lane::Background}, {1, audio::Lane::Priority}, {2, audio::Lane::Safety}};
  for (const auto& [severity, lane] : cases) {
    // Emptied for each case, so that a size of 1 and `front` speak of this severity and not of the
    // one before.
    rig.heard->clear();
    speak_callout(*rig.state, {"taxi-too-fast", "Easy on the taxi speed.", severity}, "alert");
    rig.run(1s);
    ASSERT_EQ(rig.heard->size(), 1U) << int(severity);
    const auto& tx = rig.heard->front();
    EXPECT_EQ(tx.lane, lane) << int(severity);
    EXPECT_EQ(tx.channel, ipc::PttChannel::Interphone);
    EXPECT_EQ(tx.speaker, "instructor");
    EXPECT_EQ(tx.key, "instructor:taxi-too-fast");
    EXPECT_EQ(tx.lifetime, 10s);
    EXPECT_EQ(tx.text, "Easy on the taxi speed.");
  }
  ASSERT_FALSE(rig.voice->requests.empty());
  const auto& request = rig.voice->requests.front();
  // No voice has been set in this rig, so this is the default; the next test sets one and gets
  // that instead.
  EXPECT_EQ(request.voice, "cedar");
  EXPECT_EQ(request.speed, 1.0F);
  ASSERT_TRUE(request.instructions);
  EXPECT_NE(request.instructions->find(PROMPT_EN), std::string::npos);
  // One "instructor" event for each of the three callouts, whatever their lane.
  EXPECT_EQ(rig.lines("instructor"), 3U);
}

TEST(InstructorSpeech, SpanishPromptAndTheVoiceSettingOfTheMoment) {
  Rig rig(true, true);
  // Set after the state was built: the voice is looked up when the line is spoken, so a change
  // needs no new state.
  rig.settings->set_value(SettingKey::instructor_voice, "sage");
  speak_line(*rig.state, line_of("Good climb.", 30s));
  rig.run(1s);
  ASSERT_EQ(rig.voice->requests.size(), 1U);
  EXPECT_EQ(rig.voice->requests.front().voice, "sage");
  ASSERT_TRUE(rig.voice->requests.front().instructions);
  EXPECT_NE(rig.voice->requests.front().instructions->find(PROMPT_ES), std::string::npos);
}

TEST(InstructorSpeech, CoachingWaitsForTheControllersPartAndIsDroppedWithoutIt) {
  Rig rig;
  Line line = line_of("Downwind now.", 20s);
  // The line remembers how many transmissions had been played when it was made and is held until
  // the count moves past that. Here 5 s pass with an unchanged count and nothing is heard; one
  // more played transmission lets the line out.
  line.wait_for_controller = rig.radio_shared->played_count.load();
  speak_line(*rig.state, line);
  rig.run(5s);
  EXPECT_TRUE(rig.heard->empty());
  rig.radio_shared->played_count.fetch_add(1);
  rig.run(100ms);  // within one poll of the controller's transmission
  EXPECT_EQ(rig.heard->size(), 1U);

  rig.heard->clear();
  // The count has gone up by one since the first half, so the mark must be taken again. With the
  // old mark the line would count the controller's part as already played and go out at once.
  line.wait_for_controller = rig.radio_shared->played_count.load();
  speak_line(*rig.state, line);
  // The wait ends between 29 s and 31 s, although the line's own lifetime is 20 s: waiting for the
  // controller isn't cut short by the lifetime. The drop is logged once and nothing is queued.
  rig.run(29s);
  EXPECT_EQ(rig.lines("instructor: the controller's part never went out — coaching dropped"), 0U);
  rig.run(2s);
  EXPECT_TRUE(rig.heard->empty());
  EXPECT_EQ(rig.lines("instructor: the controller's part never went out — coaching dropped"), 1U);
}

TEST(InstructorSpeech, GuidanceStoppedWhileSynthesisingIsNotSaid) {
  Rig rig;
  speak_guidance(*rig.state, {"correct-bank-steep", "A little less bank.", 1});
  // Raised after the line was asked for and before `run` lets the synthesis finish. The line
  // belongs to the earlier generation and is dropped; the same guidance asked for afterwards
  // belongs to the new one and is heard.
  rig.state->speech_generation->fetch_add(1);  // the pilot stops the guidance
  rig.run(1s);
  EXPECT_TRUE(rig.heard->empty());
  EXPECT_EQ(rig.lines("instructor: guidance stopped while this was prepared — not said"), 1U);
  speak_guidance(*rig.state, {"correct-bank-steep", "A little less bank.", 1});
  rig.run(1s);
  ASSERT_EQ(rig.heard->size(), 1U);
  // Guidance has its own key prefix, "guidance:" where callouts have "instructor:", and severity 1
  // puts it in Background, where a callout of severity 1 takes Priority.
  EXPECT_EQ(rig.heard->front().key, "guidance:correct-bank-steep");
  EXPECT_EQ(rig.heard->front().lane, audio::Lane::Background);
}

// The audio latency is counted from the caller's moment: a moment 2.5 s
// before the audio is ready gives 2500, one still ahead gives 0.
TEST(InstructorSpeech, PerceivedTimeRunsFromTheCallersMoment) {
  Rig rig;
  const auto perceived = [&rig]() {
    const auto fields = rig.fields_of("instructor audio ready");
    if (fields.empty()) return std::string("none");
    const auto at = fields.back().find("perceived_ms=");
    // 13 is the length of "perceived_ms=". The value runs from there to the next space, or to the
    // end of the fields when it stands last.
    return at == std::string::npos ? std::string("none") : fields.back().substr(at + 13, fields.back().find(' ', at) - at - 13);
  };
  // The synthesis time of this voice, from a line asked now.
  speak_line(*rig.state, line_of("Good climb.", 30s));
  rig.run(1s);
  ASSERT_EQ(rig.heard->size(), 1U);
  const std::string synthesis = perceived();
  ASSERT_NE(synthesis, "none");
  // The scripted voice's own delay is measured, not assumed, so the sums below hold if that delay
  // is changed, as long as it stays above 0 and under the 1 s of the run.
  const auto synthesis_ms = std::stoll(synthesis);
  ASSERT_GT(synthesis_ms, 0);
  EXPECT_LT(synthesis_ms, 1000);

  Line early = line_of("Nice and steady.", 30s);
  // The moment of asking is put back by 2500 ms less the synthesis time. If synthesis takes 300
  // ms, the line was asked 2200 ms ago, and 2200 + 300 gives the 2500 expected. This needs the
  // voice to take equally long for both texts.
  early.asked_at = rig.clock.now() - std::chrono::milliseconds(2500 - synthesis_ms);
  speak_line(*rig.state, early);
  rig.run(1s);
  EXPECT_EQ(perceived(), "2500");

  Line ahead = line_of("Keep it level.", 30s);
  // The audio is ready before this moment, so the plain difference would be negative; it is
  // reported as 0. The line itself is still spoken, as the count of three below shows.
  ahead.asked_at = rig.clock.now() + 10s;
  speak_line(*rig.state, ahead);
  rig.run(1s);
  EXPECT_EQ(perceived(), "0");
  EXPECT_EQ(rig.heard->size(), 3U);
}

// An EFB message line: on the interphone with its notifier, which reports
// what the player says of it; a failed synthesis releases the notifier, so
// the reader's wait ends without a value.
TEST(InstructorSpeech, TheNotifiedLineCarriesItsSignalAndAFailureReleasesIt) {
  Rig rig;
  // The returned slot is the reader's end and `tx.played` the player's end of one signal. The
  // reader polls `outcome`, whose two layers of optional tell three things apart: outer empty is
  // pending, a value inside is the player's report, and an empty inside means the signal was let
  // go unreported.
  auto slot = speak_message(*rig.state, "Message from Ops, about Fuel.", audio::Lane::Priority, 60s);
  ASSERT_TRUE(slot);
  rig.run(1s);
  ASSERT_EQ(rig.heard->size(), 1U);
  auto& tx = rig.heard->front();
  EXPECT_EQ(tx.channel, ipc::PttChannel::Interphone);
  EXPECT_EQ(tx.speaker, "instructor");
  EXPECT_EQ(tx.text, "Message from Ops, about Fuel.");
  EXPECT_EQ(tx.lane, audio::Lane::Priority);
  EXPECT_EQ(tx.lifetime, 60s);
  EXPECT_FALSE(slot->outcome());  // pending until the player says
  ASSERT_TRUE(tx.played);
  // Stands in for the player: the recording intercom just stores the transmission, so nobody else
  // would report on it.
  tx.played.notify(true);
  EXPECT_EQ(slot->outcome(), std::optional<std::optional<bool>>(std::optional<bool>(true)));

  rig.heard->clear();
  testing::Answer refused;
  refused.error = tts::SynthesisError::rejected();
  // One scripted refusal in place of the voice's normal answer. The slot is still handed out,
  // because the failure comes later, during the run.
  rig.voice->script = {refused};
  auto failed = speak_message(*rig.state, "Message from Ops.", audio::Lane::Priority, 60s);
  ASSERT_TRUE(failed);
  rig.run(5s);
  EXPECT_TRUE(rig.heard->empty());
  EXPECT_EQ(rig.lines("instructor: synthesis failed"), 1U);
  // The outer optional is set and the inner one is empty: finished, with nothing reported.
  // Comparing against a plain `std::nullopt` would mean "still pending", the opposite of what the
  // reader needs to stop waiting.
  EXPECT_EQ(failed->outcome(), std::optional<std::optional<bool>>(std::optional<bool>()));
}

TEST(InstructorSpeech, TheRadioPlaysOnlyTheNewerOfOneKeyAndDropsWithdrawnLines) {
  // Without the recording callback the real queue of the radio is at work. Replacing a line by its
  // key and withdrawing lines happen there, so the recording rig couldn't show either.
  Rig rig(false);
  rig.radio_shared->key_pressed();  // the pilot holds the air: everything waits
  speak_callout(*rig.state, {"altitude-low", "Watch the altitude.", 1}, "alert");
  // Gives the first wording time to be synthesised and reach the queue, so that the second meets
  // an older line with the same key and replaces it there.
  rig.run(300ms);
  speak_callout(*rig.state, {"altitude-low", "Watch the altitude, you are low.", 1}, "alert");
  speak_callout(*rig.state, {"taxi-too-fast", "Slow down.", 1}, "alert");
  rig.run(1s);
  // "instructor:taxi" is a prefix of the key "instructor:taxi-too-fast" and is enough to withdraw
  // it. It must come before the key is released, while the line is still waiting.
  rig.radio_shared->withdraw("instructor:taxi");
  rig.radio_shared->key_released();
  // At release the lines have waited about 1.3 s at most, well inside a callout's 10 s, so what is
  // missing from the list was replaced or withdrawn and hadn't expired.
  rig.run(20s);
  const auto played = rig.played();
  ASSERT_EQ(played.size(), 1U);
  EXPECT_NE(played.front().find("you are low"), std::string::npos);
}

TEST(InstructorPhrases, CoachingLineFillsItsSlotAndFollowsTheMode) {
  Rig rig;
  // Called through the interface the responder holds, not through the free function, so the
  // forwarding from `speak_phrase` to the coaching line is covered as well.
  responder::Instructor& seam = *rig.state;
  seam.speak_phrase("circuit-wind-downwind", {{"runway", "23"}});
  rig.run(1s);
  ASSERT_EQ(rig.heard->size(), 1U);
  EXPECT_EQ(rig.heard->front().text, "Downwind now with the wind behind you, runway 23.");
  EXPECT_EQ(rig.heard->front().lane, audio::Lane::Priority);
  EXPECT_EQ(rig.heard->front().lifetime, 20s);
  EXPECT_EQ(rig.lines("instructor: coaching"), 1U);

  rig.settings->set_value(SettingKey::instructor, "off");
  // "off" silences coaching and the caller learns it from the empty result. "quiet" still lets a
  // coaching line through, as the next call shows.
  EXPECT_EQ(say_coaching_line(*rig.state, "circuit-wind-downwind", {{"runway", "23"}}), std::nullopt);
  rig.settings->set_value(SettingKey::instructor, "quiet");
  EXPECT_TRUE(say_coaching_line(*rig.state, "circuit-wind-downwind", {{"runway", "05"}}));
  EXPECT_EQ(say_coaching_line(*rig.state, "no-such-key", {}), std::nullopt);
  say_phrase(*rig.state, "no-such-key", rig.clock.now());
  rig.run(1s);
  // The line for runway 23 and the one for runway 05. The two calls with an unknown key add no
  // transmission and between them leave one log event.
  EXPECT_EQ(rig.heard->size(), 2U);
  EXPECT_EQ(rig.lines("no such phrase in the language files"), 1U);
}

// The EFB's texts fill the transit and coaching lines as they are: a value
// holding braces is spoken as written, never filled again by a later slot.
TEST(InstructorPhrases, AFilledValueIsNeverFilledAgain) {
  Rig rig;
  (void)rig.state->coach.with([](CoachPart& c) {
    // `{missing}` has no value in the calls below and must come out as written; a slot without a
    // value is neither emptied nor an error.
    c.state.tables.phrases["transit-report-point"] = "Squawk {code}, report {point}, {missing}.";
  });
  // Filling slot after slot over the whole text would go wrong here: once `{point}` had become
  // "{code} gate", the pass for `{code}` would turn it into "4521 gate". The expected text keeps
  // the braces that came in with the value.
  const auto said =
      say_coaching_line(*rig.state, "transit-report-point", {{"point", "{code} gate"}, {"code", "4521"}});
  EXPECT_EQ(said, "Squawk 4521, report {code} gate, {missing}.");
  // The same rule with the roles swapped, so that neither order of slots can hide a second
  // filling. The lone "{" given for `{point}` must not pair up with the closing brace of
  // `{missing}` either.
  EXPECT_EQ(log_transit_line(*rig.state, "transit-report-point", {{"code", "{point}"}, {"point", "{"}}),
            "Squawk {point}, report {, {missing}.");
}

TEST(InstructorCommands, TheCommandLanguageIsExact) {
  // Commands are compared as they come, with no folding of case and no trimming: "Stop" and "stop
  // " are both unknown. The colon decides which message is given: "start" is an unknown command,
  // "start:" a start with an empty, and so unknown, drill name.
  Rig rig;
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"start:", "instructor: unknown drill"},       {"start:loop-the-loop", "instructor: unknown drill"},
      {"Stop", "instructor: unknown command"},       {"STOP", "instructor: unknown command"},
      {"stop ", "instructor: unknown command"},      {"start", "instructor: unknown command"},
  };
  for (const auto& [command, message] : cases) {
    // Several cases share a message, so the count is compared with the one taken just before, not
    // with a fixed number.
    const std::size_t before = rig.lines(message);
    handle_command(*rig.state, command);
    EXPECT_EQ(rig.lines(message), before + 1) << command;
  }
  EXPECT_NE(rig.fields_of("instructor: unknown drill").front().find("start:"), std::string::npos);
  const std::size_t events = rig.log.events().size();
  handle_command(*rig.state, "stop");  // nothing runs, the instructor is on: silence
  EXPECT_EQ(rig.log.events().size(), events);
  rig.settings->set_value(SettingKey::instructor, "off");
  // "holding" isn't refused as an unknown drill; with the instructor off, the command ends in the
  // single message that says so.
  handle_command(*rig.state, "start:holding");
  EXPECT_EQ(rig.lines("instructor is off — nothing to say"), 1U);
  rig.run(1s);
  EXPECT_TRUE(rig.heard->empty());
}

TEST(InstructorState, PoisonedPartsReadAsAbsent) {
  Rig rig;
  // An exchange must have a recent `last_activity` to count as open, so it is stamped with the
  // present. That makes the false result after `poison` come from the poisoning and not from age.
  rig.state->delegated.exchange.with([&](auto& e) { e.emplace(); e->last_activity = rig.clock.now(); });
  EXPECT_TRUE(exchange_open(*rig.state));
  poison(rig.state->delegated.exchange);
  EXPECT_FALSE(exchange_open(*rig.state));
  rig.state->quiet_until.with([&](auto& until) { until = rig.clock.now() + 60s; });
  EXPECT_TRUE(quiet_in_force(*rig.state));
  poison(rig.state->quiet_until);
  EXPECT_FALSE(quiet_in_force(*rig.state));
  // Read once while the coach is whole, so that the empty answers after the poisoning can't be put
  // down to a missing phrase.
  EXPECT_EQ(phrase_text(*rig.state, "debrief-offer"), "Shall we go over the flight?");
  poison(rig.state->coach);
  EXPECT_EQ(phrase_text(*rig.state, "debrief-offer"), std::nullopt);
  EXPECT_EQ(drill_status_text(*rig.state), std::nullopt);
  EXPECT_EQ(say_coaching_line(*rig.state, "circuit-wind-downwind", {}), std::nullopt);
  // "bogus" would normally log an unknown command. An unchanged event count shows that the coach
  // is needed before the command is even judged.
  const std::size_t events = rig.log.events().size();
  handle_command(*rig.state, "bogus");  // the coach cannot be taken: nothing is said or logged
  EXPECT_EQ(rig.log.events().size(), events);
  on_sample(*rig.state, ipc::SimState{});  // the step still keeps the view
  EXPECT_TRUE(rig.state->view.peek().sample);
  poison(rig.state->view);
  on_sample(*rig.state, ipc::SimState{});
  // Both steps are counted, including the one whose view couldn't be written, so the sample count
  // doesn't depend on any of the parts poisoned here.
  EXPECT_EQ(rig.state->sample_count.load(), 2U);
}

// A poisoned small part of the refresh is skipped; the rest of the picture,
// and the next samples, go on.
TEST(InstructorState, APoisonedPartOfTheRefreshIsSkippedAlone) {
  Rig rig;
  // Four parts that the refresh writes or reads are broken before the first sample. The type,
  // squawk and clock checked below live in the view, which is left whole.
  poison(rig.state->situation);
  poison(rig.state->clearance);
  poison(rig.state->aircraft_ids);
  poison(rig.state->stats_marks);
  ipc::SimState s;
  s.aircraft.icao_type = "PA28";
  s.aircraft.tail_number = "LV-ABC";
  s.radios.transponder_code = 4521;
  on_sample(*rig.state, s);
  s.zulu_time_sec = 0.2F;
  on_sample(*rig.state, s);
  const auto view = rig.state->view.peek();
  EXPECT_EQ(view.context.aircraft_type, "PA28");
  EXPECT_EQ(view.context.squawk, 4521);
  ASSERT_TRUE(view.sample);
  EXPECT_NEAR(view.sample->clock_s, 0.2, 1e-3);
  EXPECT_FALSE(rig.state->situation.peek());
  // A poisoned part reads as its default value, hence the empty type here although the view has
  // "PA28" from the same samples.
  EXPECT_EQ(rig.state->aircraft_ids.peek().icao_type, "");
  EXPECT_EQ(rig.state->sample_count.load(), 2U);
}

TEST(InstructorState, AnExchangeIdleFor300SecondsIsDropped) {
  Rig rig;
  rig.state->delegated.exchange.with([&](auto& e) { e.emplace(); e->last_activity = rig.clock.now(); });
  // The limit takes in its end: 299 s is still open, 299 + 1 = 300 s is not.
  rig.clock.advance(299s);
  EXPECT_TRUE(exchange_open(*rig.state));
  rig.clock.advance(1s);
  EXPECT_FALSE(exchange_open(*rig.state));
  EXPECT_FALSE(exchange_open(*rig.state));
  // Asking is what removes it: between the clock's last step and this line nothing but
  // `exchange_open` has run. The caller needs no clean-up of its own, but must not expect the
  // exchange's contents to be there after a false answer.
  EXPECT_FALSE(rig.state->delegated.exchange.peek());
}

TEST(InstructorState, SettingsReadingsAndTexts) {
  EXPECT_EQ(mode_of("proactive"), InstructorMode::proactive);
  // Texts are matched exactly, so "Off" with a capital isn't "off" and falls back to `on`. An
  // unknown coaching level falls back to `subtle` in the same way.
  EXPECT_EQ(mode_of("Off"), InstructorMode::on);
  EXPECT_EQ(coaching_level_of("full"), CoachingLevel::full);
  EXPECT_EQ(coaching_level_of("none"), CoachingLevel::subtle);
  EXPECT_EQ(memory_file_path(std::string("/tmp/notes.txt")), std::filesystem::path("/tmp/notes.txt"));
  EXPECT_EQ(memory_file_path(std::nullopt).filename(), "instructor-memory.txt");
  EXPECT_EQ(memory_file_path(std::nullopt).parent_path().filename(), "AvrelATC");
  EXPECT_EQ(shorten_text("a   b    c", 10), "a b c");
  // The limit counts characters and includes the ellipsis: 11 letters and one mark make 12,
  // although the mark takes three bytes in UTF-8. Runs of spaces are joined, as the line above
  // shows, where 12 characters become 5 and nothing needs cutting.
  EXPECT_EQ(shorten_text(std::string(30, 'x'), 12), std::string(11, 'x') + "\u2026");
  EXPECT_EQ(fuel_grade_spoken(" JetA1 "), "JET A-1");
  EXPECT_EQ(fuel_grade_spoken("100LL"), "100LL");
}

// A C172 on the ground by default, at a spot the controller's data places near San Fernando. Tests
// overwrite the fields they care about, so a change of the defaults reaches most of the tests
// below.
ipc::SimState sample_at(float zulu, std::string type = "C172") {
  ipc::SimState s;
  s.zulu_time_sec = zulu;
  s.position.latitude_deg = -34.45;
  s.position.longitude_deg = -58.59;
  s.aircraft.icao_type = std::move(type);
  s.aircraft.on_ground = true;
  // Altitudes are in metres: 914.4 is 3000 ft and 304.8 is 1000 ft. The layers are out of order
  // and 1000 ft comes twice on purpose, and 359.6 rounds to 360, which has to be told as 0.
  s.weather.winds_aloft = {{914.4F, 240.4F, 20.2F}, {304.8F, 359.6F, 10.0F}, {304.8F, 10.0F, 30.0F}};
  return s;
}

TEST(InstructorStep, TheFirstSampleAndATypeChangeRefreshThePicture) {
  Rig rig;
  on_sample(*rig.state, sample_at(100.0F));
  auto view = rig.state->view.peek();
  EXPECT_EQ(view.context.aircraft_type, "C172");
  ASSERT_TRUE(rig.state->situation.peek());
  EXPECT_EQ(rig.state->aircraft_ids.peek().icao_type, "C172");
  // The simulator's layers, sorted, the first of equal altitudes kept.
  ASSERT_EQ(view.context.sim_wind_layers.size(), 2U);
  EXPECT_EQ(view.context.sim_wind_layers[0].altitude_ft, 1000);
  // 0 comes from the first 1000 ft layer at 359.6 degrees; the second one would have given 10.
  // Sorting must therefore keep the given order among equal altitudes before the later one is
  // dropped.
  EXPECT_EQ(view.context.sim_wind_layers[0].direction_deg, 0);
  EXPECT_EQ(view.context.sim_wind_layers[1].altitude_ft, 3000);
  EXPECT_EQ(view.context.sim_wind_layers[1].speed_kt, 20);
  // Only a fifth of a second after the first sample, and not yet time for the regular refresh: the
  // changed type is what brings a new picture.
  on_sample(*rig.state, sample_at(100.2F, "PA28"));  // n = 1, a new type
  EXPECT_EQ(rig.state->view.peek().context.aircraft_type, "PA28");
  EXPECT_EQ(rig.state->aircraft_ids.peek().icao_type, "PA28");
  // No refresh is due here, yet the view's sample is the newest one. The sample is kept at each
  // step, apart from the slower picture around it.
  on_sample(*rig.state, sample_at(100.4F, "PA28"));
  EXPECT_NEAR(rig.state->view.peek().sample->clock_s, 100.4, 1e-3);
}

// The coaching setting reaches the coach on the first sample and on every
// change, whether or not a drill runs, so a drill started later paces by it.
TEST(InstructorStep, TheCoachingSettingReachesTheCoachWithOrWithoutADrill) {
  Rig rig;
  rig.settings->set_value(SettingKey::instructor_coaching, "full");
  on_sample(*rig.state, sample_at(100.0F));
  EXPECT_EQ(rig.state->coach.peek().state.style, copilot::coach::CoachingStyle::full);
  // The second sample has the same type and comes before the next regular refresh, so the style
  // reaching the coach doesn't depend on the picture being rebuilt.
  rig.settings->set_value(SettingKey::instructor_coaching, "off");
  on_sample(*rig.state, sample_at(100.2F));
  EXPECT_EQ(rig.state->coach.peek().state.style, copilot::coach::CoachingStyle::off);
}

// Answers each key with an empty text, so loading the navigation data takes no configured value
// from the machine the test runs on.
struct NoSettings final : responder::ResponderSettings {
  std::string get_value(std::string_view) const override { return {}; }
};

// The controller over the San Fernando test installation's navigation data.
std::shared_ptr<responder::AtcResponder> load_sadf() {
  // Without the variable the fixtures are looked for from the working directory, so the tests must
  // then be started in the source root.
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  auto loaded = responder::load_navigation_data(std::filesystem::path(root != nullptr ? root : ".") /
                                                    "tests/fixtures/xplane-sadf",
                                                false, {}, std::make_shared<NoSettings>());
  if (!loaded) {
    // googletest's ASSERT macros can't be used in a function that returns a value, so the failure
    // is recorded and a null pointer returned. Callers must check it before use.
    ADD_FAILURE() << loaded.error();
    return nullptr;
  }
  return std::shared_ptr<responder::AtcResponder>(std::move(*loaded));
}

// The picture's callsign block, kept between refreshes, says the callsign
// the simulator gives now, in the instructor's language, as the operators'
// rule spells it afresh: through a change of callsign and back.
TEST(InstructorStep, TheSpokenCallsignFollowsTheSimulatorsCallsign) {
  const std::shared_ptr<responder::AtcResponder> controller = load_sadf();
  ASSERT_TRUE(controller);
  for (const bool spanish : {false, true}) {
    Rig rig(true, spanish, nullptr, controller);
    float t = 43'200.0F;
    // The order matters: the same callsign twice, then others of different kinds, an empty one,
    // one that differs from the first by its last letter, and the first again. A kept block that
    // is compared loosely or not renewed would give a stale answer somewhere along the row.
    for (const std::string callsign : {"LV-ABC", "LV-ABC", "ARG1234", "N172SP", "", "LV-ABD", "LV-ABC"}) {
      responder::FlightSnapshot at_p1;
      at_p1.position = responder::SnapshotPosition{-34.4532, -58.5896};
      at_p1.on_ground = true;
      at_p1.callsign = callsign;
      // The callsign reaches the picture through the controller; the samples below don't carry it.
      // It has to be set before them.
      responder::follow_sim_state(*controller, at_p1);
      // Five samples are enough to reach the next regular refresh, where the callsign block is
      // looked at again. `t` runs on across callsigns so that time never goes back within a rig.
      for (int i = 0; i < 5; ++i) {
        ipc::SimState s = sample_at(t += 0.2F);
        s.position.latitude_deg = -34.4532;
        s.position.longitude_deg = -58.5896;
        on_sample(*rig.state, s);
      }
      const auto situation = rig.state->situation.peek();
      // The block must be there for the empty callsign too; its spoken form is then whatever the
      // operators' rule gives for an empty text.
      ASSERT_TRUE(situation && situation->callsign) << callsign;
      EXPECT_EQ(situation->callsign->spoken,
                phraseology::operators::spoken_callsign(
                    callsign, spanish ? phraseology::Language::Spanish : phraseology::Language::English))
          << callsign << (spanish ? " in Spanish" : " in English");
    }
  }
}

// The picture from the real navigation data of the San Fernando test
// installation, the aircraft stopped on runway 23.
TEST(InstructorStep, ThePictureAtSanFernando) {
  const std::shared_ptr<responder::AtcResponder> controller = load_sadf();
  ASSERT_TRUE(controller);
  responder::FlightSnapshot at_p1;
  at_p1.position = responder::SnapshotPosition{-34.4532, -58.5896};
  at_p1.on_ground = true;
  at_p1.com1_khz = 121'700;
  responder::follow_sim_state(*controller, at_p1);
  {
    // The guard lives in a block of its own, so the controller's state is unlocked again before
    // `on_sample` reads the squawk from it.
    auto guard = controller->state.lock();
    ASSERT_TRUE(guard && (*guard)->aerodrome);
    (*guard)->aerodrome->controller.assigned_squawk = 4521;
  }
  Rig rig(true, false, nullptr, controller);
  ipc::SimState s = sample_at(43'200.0F);
  s.position.latitude_deg = -34.4532;
  s.position.longitude_deg = -58.5896;
  // The sample has the frequency in hertz and the picture in kilohertz: 121,700,000 Hz is expected
  // below as 121,700.
  s.radios.com1_hz = 121'700'000;
  on_sample(*rig.state, s);
  const auto view = rig.state->view.peek();
  ASSERT_TRUE(view.context.aerodrome);
  EXPECT_EQ(view.context.aerodrome->icao, "SADF");
  EXPECT_LT(view.context.aerodrome->distance_nm, 2.0);
  EXPECT_EQ(view.context.aerodrome->tower_khz, 120'700U);
  EXPECT_EQ(view.context.aerodrome->ground_khz, 121'650U);
  EXPECT_EQ(view.context.surface, "on runway 23");
  EXPECT_EQ(view.context.assigned_squawk, 4521);
  EXPECT_LE(view.context.nearby.size(), 5U);
  // Starts at the second entry, so an empty list or a single neighbour passes; what is checked is
  // that the distances never fall along the list.
  for (std::size_t i = 1; i < view.context.nearby.size(); ++i) {
    EXPECT_LE(view.context.nearby[i - 1].distance_nm, view.context.nearby[i].distance_nm);
  }
  // The San Fernando VOR-DME, 114.00, about a mile north-east.
  ASSERT_EQ(view.context.navaids.size(), 1U);
  EXPECT_EQ(view.context.navaids.front().ident, "FDO");
  EXPECT_EQ(view.context.navaids.front().frequency_khz, 114'000U);
  EXPECT_TRUE(view.context.navaids.front().has_dme);
  EXPECT_LT(view.context.navaids.front().distance_nm, 2.0);
  const auto situation = rig.state->situation.peek();
  ASSERT_TRUE(situation);
  ASSERT_TRUE(situation->navaid);
  EXPECT_EQ(situation->navaid->ident, "FDO");
  EXPECT_EQ(situation->stage, copilot::instructor::STAGE_ON_RUNWAY);  // the runway wins over parked
  ASSERT_TRUE(situation->aerodrome);
  EXPECT_EQ(situation->aerodrome->ident, "SADF");
  EXPECT_EQ(situation->com1_khz, 121'700U);
}

// Flown beyond 80 NM of every aerodrome, the picture forgets the last one's
// weather with it: its METAR would otherwise still be told, and read for the
// ceiling, with no aerodrome beside it.
TEST(InstructorStep, LeavingEveryAerodromeBehindForgetsItsWeather) {
  const std::shared_ptr<responder::AtcResponder> controller = load_sadf();
  ASSERT_TRUE(controller);
  // The store has no source to fetch from. The report is put in directly below, so the weather
  // told is exactly this METAR.
  auto weather = std::make_shared<world::WeatherStore>(nullptr, nullptr);
  const std::string raw = "SADF 231100Z 14005KT 9999 BKN042 13/08 Q1023 RMK PP000";
  auto decoded = navdata::decode_metar(raw);
  ASSERT_TRUE(decoded);
  Rig rig(true, false, nullptr, controller, weather);
  // Stamped with the rig's own time in seconds, which is why its age reads 0 on the sample that
  // follows.
  weather->adopt_simulator_metar("SADF", *decoded, rig.clock.unix_ms() / 1000);
  on_sample(*rig.state, sample_at(43'200.0F));
  auto view = rig.state->view.peek();
  ASSERT_TRUE(view.context.aerodrome);
  EXPECT_EQ(view.context.aerodrome->icao, "SADF");
  ASSERT_TRUE(view.context.metar);
  EXPECT_EQ(view.context.metar->raw, raw);
  EXPECT_EQ(view.context.metar_age, 0U);
  ASSERT_TRUE(rig.state->situation.peek());
  EXPECT_EQ(rig.state->situation.peek()->ceiling_state, 2);

  // Mid-Atlantic, the next refresh.
  for (int i = 1; i <= 5; ++i) {
    // The aerodrome is looked for at the refresh, so one far sample may not be enough; five bring
    // the next one. The position, 30 S 30 W, is out at sea and far past the 80 NM.
    ipc::SimState far = sample_at(43'200.0F + 0.2F * static_cast<float>(i));
    far.position.latitude_deg = -30.0;
    far.position.longitude_deg = -30.0;
    far.aircraft.on_ground = false;
    on_sample(*rig.state, far);
  }
  view = rig.state->view.peek();
  EXPECT_FALSE(view.context.aerodrome);
  EXPECT_TRUE(view.context.nearby.empty());
  EXPECT_FALSE(view.context.metar);
  EXPECT_FALSE(view.context.metar_age);
  EXPECT_FALSE(view.context.taf);
  ASSERT_TRUE(rig.state->situation.peek());
  // The ceiling was read from the METAR's BKN042 and gave 2 before. With the report forgotten it
  // must go back to 0 and not keep the old reading.
  EXPECT_EQ(rig.state->situation.peek()->ceiling_state, 0);
}

// The view keeps one continuous clock: a landing just before midnight UTC is
// still behind the aircraft after it, where the zulu time of day starts again.
TEST(InstructorStep, TheViewsClockRunsOnAcrossMidnight) {
  Rig rig;
  on_sample(*rig.state, sample_at(86'390.0F));
  const double before = rig.state->view.peek().sample->clock_s;
  on_sample(*rig.state, sample_at(86'399.5F));
  on_sample(*rig.state, sample_at(15.0F));
  const auto after = *rig.state->view.peek().sample;
  EXPECT_NEAR(after.time, 15.0, 1e-3);
  // 10 s from 86,390 to midnight at 86,400 and 15 s after it make 25. The time of day alone would
  // give a difference of 15 - 86,390, far below zero.
  EXPECT_NEAR(after.clock_s - before, 25.0, 1e-2);
}

TEST(InstructorStep, CommandsDuringSamplesNeverDeadlock) {
  Rig rig;
  std::atomic<bool> done{false};
  // Commands come from a second thread while samples run on this one, so the two paths take the
  // state's parts against each other. A deadlock shows as a test that never ends; the count at the
  // end just confirms that the samples were run.
  std::thread commands([&] {
    for (int i = 0; i < 2000; ++i) handle_command(*rig.state, i % 2 == 0 ? "stop" : "start:steep-turn-left");
    done = true;
  });
  float zulu = 86'390.0F;  // across midnight
  // Goes on past 2000 samples until the other thread has finished, so that no command runs without
  // samples beside it at the end.
  for (int i = 0; i < 2000 || !done.load(); ++i) {
    on_sample(*rig.state, sample_at(zulu));
    // Wraps to 0 at 86,400 because a zulu time of day never reaches it. Starting 10 s before, the
    // wrap comes after about 50 samples, while commands are still likely to be coming in.
    zulu = zulu + 0.2F >= 86'400.0F ? 0.0F : zulu + 0.2F;
    (void)drill_status_text(*rig.state);
  }
  commands.join();
  EXPECT_GE(rig.state->sample_count.load(), 2000U);
}

// ---- winds aloft ----

struct WindsRig {
  test::StandIn& standin = test::shared_standin();
  std::shared_ptr<world::windsaloft::WindyClient> client;
  std::unique_ptr<Rig> rig;

  WindsRig() {
    world::windsaloft::WindyOptions options;
    options.base = "http://127.0.0.1:" + std::to_string(standin.port());
    options.allow_plain_http_to_loopback = true;
    client = world::windsaloft::new_windy_client(common::secret::SecretString(std::string("windy-key")), "ecmwf",
                                                 options);
    rig = std::make_unique<Rig>(true, false, client);
  }
  // Runs the runtime until the fetch in flight has ended (real I/O).
  void settle() {
    // The fetch goes over a real socket, so real time must pass: at most 400 turns of 10 ms, 4 s
    // in all. `restart` is needed after each turn, because an `io_context` that ran out of work
    // stays stopped and later runs would return at once. The rig's virtual clock doesn't move
    // here.
    for (int i = 0; i < 400 && rig->state->windy_holder->in_flight.load(); ++i) {
      rig->io.run_for(10ms);
      rig->io.restart();
    }
  }
  std::size_t requests() {
    const std::string all = standin.requests();
    std::size_t n = 0;
    // Counts how often the path occurs in the recorded text. `++at` steps past the start of the
    // match just found; without it the search would find the same place for ever.
    for (std::size_t at = 0; (at = all.find("/api/point-forecast/v2", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

TEST(InstructorWinds, WindyIsAskedWhenStaleAtMostOnceIn900Seconds) {
  WindsRig w;
  auto& state = *w.rig->state;
  // `winds_aloft_held` just reads what is there, `winds_aloft` may also start a fetch. Asking the
  // first one leaves the request count alone, as the single request counted further down shows.
  EXPECT_EQ(winds_aloft_held(state, 3000.0).error(), "not fetched yet; it is asked for when a question needs it");
  EXPECT_EQ(winds_aloft(state, -34.5612, -58.4167, 3000.0).error(),
            "the forecast has been requested and has not arrived yet; ask again in a moment");
  // Asked again before it arrives: the same answer, no second request.
  EXPECT_EQ(winds_aloft(state, -34.5612, -58.4167, 3000.0).error(),
            "the forecast has been requested and has not arrived yet; ask again in a moment");
  w.settle();
  ASSERT_TRUE(winds_aloft_held(state, 3000.0)) << winds_aloft_held(state, 3000.0).error();
  EXPECT_EQ(w.requests(), 1U);
  EXPECT_EQ(winds_aloft_held(state, 3000.0)->model, "ecmwf");

  // A forecast of exactly 3600 s still counts as fresh. One second more makes it stale, but the
  // caller goes on getting the old values while the new ones are fetched.
  w.rig->clock.advance(3600s);  // not yet stale
  EXPECT_TRUE(winds_aloft(state, -34.56, -58.42, 3000.0));
  w.settle();
  EXPECT_EQ(w.requests(), 1U);
  w.rig->clock.advance(1s);  // 3601 s: asked again, answered from the old one meanwhile
  EXPECT_TRUE(winds_aloft(state, -34.56, -58.42, 3000.0));
  w.settle();
  EXPECT_EQ(w.requests(), 2U);
}

TEST(InstructorWinds, ARateLimitFillsTheErrorCellAndTheSpacingHolds) {
  WindsRig w;
  auto& state = *w.rig->state;
  w.standin.script("POST /api/point-forecast/v2", R"([{"status": 429, "json": {}}])");
  (void)winds_aloft(state, -34.56, -58.42, 3000.0);
  w.settle();
  // The flag must be cleared on failure as well; left set, it would look like a fetch still on its
  // way and hold up whoever waits for it.
  EXPECT_FALSE(state.windy_holder->in_flight.load());
  const auto held = winds_aloft_held(state, 3000.0);
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().starts_with("the last request to Windy failed: ")) << held.error();
  EXPECT_EQ(w.rig->lines("the winds aloft forecast could not be fetched"), 1U);
  // The spacing counts from the failed request: after 899 s a new question sends nothing, after
  // 899 + 1 = 900 s it does. A failure gives no right to ask again sooner.
  w.rig->clock.advance(899s);
  (void)winds_aloft(state, -34.56, -58.42, 3000.0);
  w.settle();
  EXPECT_EQ(w.requests(), 1U);
  w.rig->clock.advance(1s);
  (void)winds_aloft(state, -34.56, -58.42, 3000.0);
  w.settle();
  EXPECT_EQ(w.requests(), 2U);
  EXPECT_TRUE(winds_aloft_held(state, 3000.0));
}

TEST(InstructorWinds, NoClientSaysWhy) {
  Rig rig;
  EXPECT_EQ(winds_aloft(*rig.state, 0.0, 0.0, 3000.0).error(),
            "no Windy key is configured, or network weather is off in the settings");
}

// A GFS source answering one grid (or one failure) after a pause.
struct GridSource final : world::gfs::GfsSource {
  audio::Clock& clock;
  std::expected<world::WindGrid, world::WorldError> answer;
  // The pause runs on the virtual clock and leaves a stretch in which the fetch is on its way,
  // which some tests look at. A `run` longer than the pause lets the answer in.
  audio::Duration pause_for = 1s;
  GridSource(audio::Clock& c, std::expected<world::WindGrid, world::WorldError> a, audio::Duration p = 1s)
      : clock(c), answer(std::move(a)), pause_for(p) {}
  asio::awaitable<std::expected<world::WindGrid, world::WorldError>> fetch_grid(world::gfs::Candidates) override {
    auto pause = clock.sleep_for(pause_for);
    co_await std::move(pause);
    co_return answer;
  }
};

// Two columns one degree of latitude apart, which is 60 NM, so an aircraft at 0, 0 heading north
// has the second one exactly 60 NM ahead. The second has a single level, with wind from 90
// degrees, to tell it from the first. The run is 6 hours before the valid time: 6 x 3600 = 21,600
// s.
world::WindGrid grid_valid_at(std::int64_t valid) {
  world::WindGrid g;
  const std::vector<world::ColumnLevel> levels = {{3000, 900, 270, 15, 10}, {6000, 800, 300, 25, 2}};
  g.columns = {{levels, 0.0, 0.0}, {{{3000, 900, 90, 5, 12}}, 1.0, 0.0}};
  g.run_unix_s = valid - 21'600;
  g.valid_unix_s = valid;
  g.south = -1.0;
  g.north = 2.0;
  g.west = -1.5;
  g.east = 1.5;
  return g;
}

TEST(InstructorWinds, TheGfsForecastForTheAircraftAndItsClocks) {
  Rig rig;
  const std::uint64_t now = rig.clock.unix_ms() / 1000;
  const auto valid = static_cast<std::int64_t>(now);
  auto holder = world::RealWinds::create(rig.io.get_executor(),
                                         std::make_shared<GridSource>(rig.clock, grid_valid_at(valid)));
  EXPECT_EQ(real_winds::forecast_for_aircraft(*holder, 0, 0, 4500, 0, 100, now).error(),
            "network weather is off in the settings");
  // This call switches the forecast on and starts the fetch. The reason given changes with it,
  // from "off" to "not arrived yet", so a caller can tell a setting from a delay.
  holder->winds_for_position(true, 0.0, 0.0, now);
  EXPECT_EQ(real_winds::forecast_for_aircraft(*holder, 0, 0, 4500, 0, 100, now).error(),
            "the real-world forecast has not arrived yet");
  EXPECT_TRUE(real_winds::forecast_on_its_way(*holder));
  rig.run(2s);
  EXPECT_FALSE(real_winds::forecast_on_its_way(*holder));

  const auto w = real_winds::forecast_for_aircraft(*holder, 0.0, 0.0, 4500.0, 0.0, 40.0, now);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->source, "NOAA GFS 0.25°");
  EXPECT_EQ(w->levels.size(), 2U);
  ASSERT_TRUE(w->here);
  // 4500 ft is 1500 ft from both 3000 and 6000.
  EXPECT_EQ(w->here->altitude_ft, 3000);  // the tie goes to the earlier level
  ASSERT_TRUE(w->ahead);  // 60 NM north lies the second column
  EXPECT_EQ(w->ahead->first, 60);
  EXPECT_EQ(w->ahead->second.direction_deg, 90);
  EXPECT_EQ(w->distance, 0);
  // 40 kt is the lowest speed for which winds ahead are told, and 39 is under it. A track that
  // isn't a number gives none either. In both cases the forecast itself is still returned and just
  // `ahead` is empty.
  EXPECT_FALSE(real_winds::forecast_for_aircraft(*holder, 0.0, 0.0, 4500.0, 0.0, 39.0, now)->ahead);
  EXPECT_FALSE(real_winds::forecast_for_aircraft(*holder, 0.0, 0.0, 4500.0, NAN, 100.0, now)->ahead);

  // The limit is 3 hours either way, 3 x 3600 = 10,800 s, with the end taken in. It is measured
  // from the forecast's valid time, not from the time of the fetch.
  const std::vector<std::pair<std::int64_t, bool>> clocks = {
      {-10'800, true}, {-10'801, false}, {10'800, true}, {10'801, false}};
  for (const auto& [offset, kept] : clocks) {
    const auto at = static_cast<std::uint64_t>(valid + offset);
    const auto r = real_winds::forecast_for_aircraft(*holder, 0.0, 0.0, 3000.0, 0.0, 100.0, at);
    EXPECT_EQ(r.has_value(), kept) << offset;
    if (!kept) {
      EXPECT_EQ(r.error(), "the held real-world forecast is more than three hours from now; a new one is asked for");
    }
  }
  // -1.0 is the grid's southern edge itself, so the edge counts as outside.
  EXPECT_EQ(real_winds::forecast_for_aircraft(*holder, -1.0, 0.0, 3000.0, 0.0, 100.0, now).error(),
            "the aircraft has left the area the held real-world forecast covers; a new one is asked for");

  auto failing = world::RealWinds::create(
      rig.io.get_executor(),
      std::make_shared<GridSource>(rig.clock, std::unexpected(world::WorldError::read_failed("connection reset"))));
  failing->winds_for_position(true, 0.0, 0.0, now);
  rig.run(2s);
  const auto failed = real_winds::forecast_for_aircraft(*failing, 0, 0, 3000, 0, 100, now);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("the last request to NOAA GFS failed: ")) << failed.error();
  // Without a source nothing can be fetched, and the error is its own, different from that of a
  // fetch that failed. A caller can thus tell something that may pass from something that won't.
  auto sourceless = world::RealWinds::create(rig.io.get_executor(), nullptr);
  sourceless->winds_for_position(true, 0.0, 0.0, now);
  EXPECT_EQ(real_winds::forecast_for_aircraft(*sourceless, 0, 0, 3000, 0, 100, now).error(),
            "the NOAA forecast client could not be started");
}

// The NOAA grid through the service stand-in's GFS route (a real GRIB2 answer
// over Buenos Aires, valid 2024-05-01 18Z): the forecast the picture reads for
// the aircraft, with the winds 60 NM ahead.
TEST(InstructorWinds, TheGfsGridFromTheStandInsRoute) {
  test::StandIn& standin = test::shared_standin();
  Rig rig;
  auto client = world::gfs::new_client({"http://127.0.0.1:" + std::to_string(standin.port()), 5000ms, true});
  ASSERT_TRUE(client);
  auto holder = world::RealWinds::create(rig.io.get_executor(), std::move(*client));
  // 18:00 UTC on 1 May 2024 in Unix seconds. It is passed as the present time to the calls below,
  // so the recorded grid counts as current whatever the real date is.
  constexpr std::uint64_t valid = 1'714'586'400;
  holder->winds_for_position(true, -34.5, -58.5, valid);
  // Real network traffic again, so `io` is run in real time and restarted after each turn; the
  // loop gives up after about 4 s, and the check below then fails with the reason held.
  for (int i = 0; i < 400 && real_winds::forecast_on_its_way(*holder); ++i) {
    rig.io.run_for(10ms);
    rig.io.restart();
  }
  const auto w = real_winds::forecast_for_aircraft(*holder, -34.5, -58.5, 4500.0, 0.0, 100.0, valid);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->source, "NOAA GFS 0.25\u00b0");
  EXPECT_EQ(w->valid_time, valid);
  EXPECT_GE(w->levels.size(), 5U);
  for (std::size_t i = 1; i < w->levels.size(); ++i) EXPECT_LT(w->levels[i - 1].altitude_ft, w->levels[i].altitude_ft);
  EXPECT_TRUE(w->here);
  ASSERT_TRUE(w->ahead);
  EXPECT_EQ(w->ahead->first, 60);
  // The served grid's clocks: three hours either side still serve, a second
  // more does not; below 40 kt nothing is told ahead.
  for (const auto& [offset, kept] : std::vector<std::pair<std::int64_t, bool>>{
           {-10'800, true}, {-10'801, false}, {10'800, true}, {10'801, false}}) {
    // The sum is done in signed numbers, because two of the offsets are negative, and turned back
    // to unsigned for the call.
    const auto at = static_cast<std::uint64_t>(static_cast<std::int64_t>(valid) + offset);
    EXPECT_EQ(real_winds::forecast_for_aircraft(*holder, -34.5, -58.5, 4500.0, 0.0, 100.0, at).has_value(), kept)
        << offset;
  }
  const auto slow = real_winds::forecast_for_aircraft(*holder, -34.5, -58.5, 4500.0, 0.0, 39.0, valid);
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->ahead);
  EXPECT_TRUE(real_winds::forecast_for_aircraft(*holder, -34.5, -58.5, 4500.0, 0.0, 40.0, valid)->ahead);
}

TEST(InstructorTraffic, AFreshPictureNearestFirstAtMostEight) {
  audio::ManualClock clock;
  TrafficPicture picture;
  picture.taken_at = clock.now();
  // Filled from the farthest to the nearest, so the expected order can't come from the order of
  // the input. The last one pushed is "a1", which `back` then copies for the twin.
  for (int i = 10; i > 0; --i) {
    copilot::instructor::TrafficReport r;
    r.hex = "a" + std::to_string(i);
    r.lat = i / 60.0;  // i nautical miles north, near enough
    r.altitude_ft = 5000;
    picture.reports.push_back(r);
  }
  copilot::instructor::TrafficReport twin = picture.reports.back();  // same distance as "a1": the ident decides
  twin.hex = "a0";
  picture.reports.push_back(twin);
  const copilot::instructor::TrafficView view;
  // A picture of 90 s is still used, one of 91 s gives an empty list.
  clock.advance(90s);
  const auto listed = nearby_real_traffic(picture, clock.now(), view);
  ASSERT_EQ(listed.size(), 8U);
  EXPECT_EQ(listed[0].ident, "A0");
  EXPECT_EQ(listed[1].ident, "A1");
  // Eleven reports went in. The twin shifts the rest by one place, so the eighth is A7, and A8 to
  // A10 fall off the end. Without a callsign the ident is the hex code in capitals.
  EXPECT_EQ(listed[7].ident, "A7");
  clock.advance(1s);
  EXPECT_TRUE(nearby_real_traffic(picture, clock.now(), view).empty());
}

avrel::efb::Aircraft fleet_aircraft(std::string registration, std::string type) {
  avrel::efb::Aircraft a;
  a.registration = std::move(registration);
  a.icao_type = std::move(type);
  return a;
}

TEST(InstructorFleet, TheRegistrationFirstThenAUniqueType) {
  takeoff::FleetList fleet;
  EXPECT_FALSE(fleet_aircraft_for(fleet, "LV-ABC", "C172"));
  // The registrations are written in different ways on purpose: "lvabc" has to match "LV-ABC", so
  // case and hyphen are left out of the comparison.
  fleet.aircraft = {fleet_aircraft("lvabc", "C172"), fleet_aircraft("LV-XYZ", "C172"), fleet_aircraft("LV-P", "PA28")};
  EXPECT_EQ(fleet_aircraft_for(fleet, "LV-ABC", "C172")->registration, "lvabc");
  EXPECT_FALSE(fleet_aircraft_for(fleet, "LV-ZZZ", "C172"));  // two of the type
  // With no registration the type decides, but just when a single aircraft of the fleet has it:
  // "pa-28" fits one, while C172 above fits two and gives nothing. A wrong guess would hand the
  // coach another aircraft's figures.
  EXPECT_EQ(fleet_aircraft_for(fleet, "", "pa-28")->registration, "LV-P");
  EXPECT_FALSE(fleet_aircraft_for(fleet, "", ""));
}

TEST(InstructorFleet, TheProfileTellsOnlyUsableFigures) {
  auto a = fleet_aircraft("LV-ABCDEFGHIJKLMNOP", "C172");
  // A registration and a type alone make no profile; at least one usable figure is needed.
  EXPECT_FALSE(efb_profile_of(a));
  a.takeoff_distance = 400.0;
  a.takeoff_distance_unit = " m ";
  // Zero is no distance. Each figure is judged by itself, so the landing distance is dropped and
  // the takeoff distance beside it stays.
  a.landing_distance = 0.0;
  a.takeoff_distance_weight = 1100.0;
  a.weight_unit = "stone";
  a.fuel_grade = " JetA1 ";
  a.cruise_tas = NAN;
  const auto p = efb_profile_of(a);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->takeoff);
  EXPECT_EQ(p->takeoff->unit, "m");
  EXPECT_FALSE(p->landing);
  EXPECT_FALSE(p->takeoff_weight);  // an unknown weight unit
  EXPECT_EQ(p->fuel_grade, "JET A-1");
  EXPECT_FALSE(p->tas);
  // Cut to 12 characters with the ellipsis counted: 11 of the registration and the mark.
  EXPECT_EQ(p->registration, "LV-ABCDEFGH\u2026");
}

// ---- the picture beside the navigation data ----

TEST(InstructorPicture, TheClearedValuesOfOneSlotMap) {
  struct Case {
    atc::TextMap slots;
    std::optional<double> altitude;
    std::optional<std::string> sid;
  };
  const Case cases[] = {
      {{{"altitude", "3000"}, {"sid", " ATOP1A "}}, 3000.0, "ATOP1A"},
      {{{"altitude", " 7000 "}}, 7000.0, "held"},
      {{{"altitude", "0"}, {"sid", "  "}}, 5000.0, "held"},  // nothing usable: what is held stays
      {{{"altitude", "three thousand feet"}}, 5000.0, "held"},
      {{{"altitude", "-500"}, {"squawk", "4521"}}, 5000.0, "held"},
  };
  for (const Case& c : cases) {
    // Begins afresh for each case with 5000 ft and "held", so an expected value equal to these
    // means the slot changed nothing. Altitude and procedure are taken one by one: " 7000 " is
    // trimmed and replaces the altitude while the procedure stays.
    ClearancePart held{5000.0, std::string("held"), {}};
    cleared_values(held, c.slots);
    EXPECT_EQ(held.altitude_ft, c.altitude) << c.slots.begin()->second;
    EXPECT_EQ(held.sid, c.sid) << c.slots.begin()->second;
  }
}

std::shared_ptr<responder::AtcResponder> sadf_controller() {
  std::shared_ptr<responder::AtcResponder> controller = load_sadf();
  // The failure was already recorded by `load_sadf`; the null pointer is just passed on for the
  // test to check.
  if (!controller) return nullptr;
  responder::FlightSnapshot at_p1;
  at_p1.position = responder::SnapshotPosition{-34.4532, -58.5896};
  at_p1.on_ground = true;
  at_p1.com1_khz = 121'700;
  responder::follow_sim_state(*controller, at_p1);
  return controller;
}

// The same position and frequency as the snapshot given to the controller in `sadf_controller`, so
// that the instructor and the controller place the aircraft at the same spot.
ipc::SimState sadf_sample(float zulu, bool on_ground) {
  ipc::SimState s = sample_at(zulu);
  s.position.latitude_deg = -34.4532;
  s.position.longitude_deg = -58.5896;
  s.aircraft.on_ground = on_ground;
  s.radios.com1_hz = 121'700'000;
  return s;
}

// The FACTS block the model would be sent, through the shipped English files.
std::string shipped_facts(const ViewPart& view) {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  auto knowledge = copilot::coach::load_instructor_knowledge(
      std::filesystem::path(root != nullptr ? root : ".") / "data/assets/instructor", phraseology::Language::English);
  // A failed load comes back as text, so a check that looks for a sentence fails and prints the
  // reason with it.
  if (!knowledge) return "no knowledge: " + knowledge.error();
  return copilot::facts::build_facts(view.sample.value_or(copilot::coach::CoachSample{}), view.context,
                                     knowledge->callouts, {});
}

// After the controller's clearance and procedure, the picture of San
// Fernando tells the aerodrome from its record (elevation, runways, the
// runway in use with its heading), the assigned procedure and the cleared
// altitude; the latest instruction holds, and a landing forgets the flight's
// clearance for good.
TEST(InstructorPicture, TheClearanceAndTheAerodromeRecordAtSanFernando) {
  auto controller = sadf_controller();
  ASSERT_TRUE(controller);
  {
    auto guard = controller->state.lock();
    ASSERT_TRUE(guard && (*guard)->aerodrome);
    auto& c = (*guard)->aerodrome->controller;
    c.runway_in_use = "23";
    // The slots stay in this map after the clearance was given. The later parts of the test depend
    // on that: what is old must be told from what is new while both are open.
    c.open_procedures["ifr-clearance"] = {{"altitude", "7000"}, {"squawk", "2713"}};
    (*guard)->assigned_procedure = responder::AssignedProcedure{"departure-radial", "FDO", std::nullopt,
                                                                std::uint16_t{12}, 114'000, 238};
  }
  Rig rig(true, false, nullptr, controller);
  on_sample(*rig.state, sadf_sample(43'200.0F, true));
  auto view = rig.state->view.peek();
  ASSERT_TRUE(view.context.aerodrome);
  const auto& a = *view.context.aerodrome;
  EXPECT_EQ(a.icao, "SADF");
  EXPECT_EQ(a.elevation_ft, 10.0);
  EXPECT_EQ(a.runways, (std::vector<std::string>{"05", "23"}));
  EXPECT_EQ(a.runway, "23");
  ASSERT_TRUE(a.runway_heading_deg);
  EXPECT_NEAR(*a.runway_heading_deg, 230.0, 1.0);  // from the 23 end towards the 05 end
  ASSERT_TRUE(a.longest);
  EXPECT_NEAR(*a.longest, 1698, 3);
  EXPECT_EQ(view.context.cleared_altitude_ft, 7000.0);
  const std::string facts = shipped_facts(view);
  EXPECT_NE(facts.find("AIRPORT: SADF San Fernando, elevation 10 ft, runway in use 23, runways 05, 23, longest "),
            std::string::npos)
      << facts;
  EXPECT_NE(facts.find("ASSIGNED PROCEDURE about FDO (114.00): radial 238, DME 12."), std::string::npos) << facts;

  // A climb instruction later: its altitude holds, though the clearance's slots are still open.
  {
    auto guard = controller->state.lock();
    (*guard)->aerodrome->controller.open_procedures["climb-instruction"] = {{"altitude", "5000"}};
  }
  // Five airborne samples bring the next refresh and also mark the flight as begun, which the
  // landing below needs.
  for (int i = 1; i <= 5; ++i) on_sample(*rig.state, sadf_sample(43'200.0F + 0.2F * static_cast<float>(i), false));
  EXPECT_EQ(rig.state->view.peek().context.cleared_altitude_ft, 5000.0);
  EXPECT_EQ(rig.state->clearance.peek().altitude_ft, 5000.0);
  // Landed: the clearance of the flight before is not read again.
  for (int i = 6; i <= 10; ++i) on_sample(*rig.state, sadf_sample(43'200.0F + 0.2F * static_cast<float>(i), true));
  // The controller still holds both open procedures with 7000 and 5000 ft. The empty altitude
  // shows that the instructor remembers them as used up and doesn't take them in again after the
  // landing.
  EXPECT_FALSE(rig.state->view.peek().context.cleared_altitude_ft);
  EXPECT_FALSE(rig.state->clearance.peek().altitude_ft);
}

// The pilot's EFB card of the aerodrome told against and the ground-school
// course reach the FACTS block as their owners hold them: the card's tower
// frequency against the scenery's, the course's next lesson. With the data
// source "sim" the card is not told.
TEST(InstructorPicture, TheEfbCardAndTheCourseInTheFacts) {
  auto controller = sadf_controller();
  ASSERT_TRUE(controller);
  Rig rig(true, false, nullptr, controller);
  rig.settings->set_value(SettingKey::data_source, "efb");
  auto link = std::make_shared<efb::EfbLink>();
  link->knowledge = efb_knowledge::new_store(nullptr, rig.settings, std::nullopt, &rig.clock);
  avrel::efb::AerodromeKnowledge card;
  card.ident = "SADF";
  card.name = "San Fernando";
  card.card = avrel::efb::CardBlock{"card", std::string("2026-03-01T10:00:00Z"), {}};
  // Set to differ from the 120.700 of the scenery, so that the line about the difference has
  // something to tell; equal values couldn't show which source was read.
  card.card->record.frequencies.twr = "119.100";
  card.madhel.status = "none";
  card.madhel.fetched_at = "2026-03-02T08:00:00Z";
  link->knowledge->cards["SADF"] = {std::make_shared<const avrel::efb::AerodromeKnowledge>(card), 0};
  link->ground_school = efb_ground_school::new_state(nullptr, rig.settings, 0);
  {
    auto progress = std::make_shared<avrel::efb::ground_school::GroundSchoolProgress>();
    avrel::efb::ground_school::Lesson done;
    done.id = "l1";
    done.en = "Circuits";
    done.es = "Circuitos";
    done.has_content = true;
    done.status = avrel::efb::ground_school::LessonStatus::Completed;
    // Copied from the finished lesson, so the two differ just in id, titles and status. Then 1 of
    // 2 is done and `next` points to "l2", whose English title is the one expected in the facts.
    avrel::efb::ground_school::Lesson next = done;
    next.id = "l2";
    next.en = "Stalls";
    next.es = "P\u00e9rdidas";
    next.status = avrel::efb::ground_school::LessonStatus::NotStarted;
    progress->lessons = {done, next};
    progress->next = "l2";
    // The course's progress is replaced under its own mutex, and as a whole: readers get a shared
    // pointer to one finished object.
    std::lock_guard lock(link->ground_school->progress_mutex);
    link->ground_school->progress = std::move(progress);
  }
  rig.state->efb_session.set(link);
  attach_ground_school(*rig.state, link->ground_school);
  on_sample(*rig.state, sadf_sample(43'200.0F, true));
  std::string facts = shipped_facts(rig.state->view.peek());
  EXPECT_NE(facts.find("EFB AERODROME SADF San Fernando: card of 2026-03-01; card frequencies TWR 119.100."),
            std::string::npos)
      << facts;
  EXPECT_NE(facts.find("EFB DIFFERS SADF: TWR is 119.100 in the EFB and 120.700 in the simulator."), std::string::npos)
      << facts;
  EXPECT_NE(facts.find("EFB MADHEL SADF: no entry (fetched 2026-03-02)."), std::string::npos) << facts;
  EXPECT_NE(facts.find("GROUND SCHOOL: 1 of 2 lessons done; next \u00abStalls\u00bb"), std::string::npos) << facts;

  rig.settings->set_value(SettingKey::data_source, "sim");
  // The setting is changed in the middle of a session. Five samples bring the next refresh, after
  // which the picture has to have dropped what it told from the EFB before, the course included.
  for (int i = 1; i <= 5; ++i) on_sample(*rig.state, sadf_sample(43'200.0F + 0.2F * static_cast<float>(i), true));
  facts = shipped_facts(rig.state->view.peek());
  EXPECT_EQ(facts.find("EFB AERODROME"), std::string::npos) << facts;
  EXPECT_EQ(facts.find("GROUND SCHOOL"), std::string::npos) << facts;
}


// ---- the coach's remarks through the core's own conversions ----

// The shipped English callouts in place of the rig's two phrases, so each
// remark is heard as the pilot would hear it.
void use_shipped_callouts(Rig& rig) {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  auto tables = copilot::coach::load_callouts(
      std::filesystem::path(root != nullptr ? root : ".") / "data/assets/instructor", phraseology::Language::English);
  // A failed assertion leaves just this helper. The calling test then goes on with the rig's two
  // phrases, and its own checks on what was heard fail as well.
  ASSERT_TRUE(tables) << tables.error().describe();
  (void)rig.state->coach.with([&](CoachPart& c) { c.state.tables = std::move(*tables); });
}

std::vector<std::string> heard_as(const Rig& rig, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& tx : *rig.heard) {
    // Compares the whole key, so a remark must be asked for with its "instructor:" prefix. The
    // texts come in the order they were handed to the intercom.
    if (tx.key == key) out.push_back(tx.text);
  }
  return out;
}

// Flown into an airspace near Ezeiza on the real data: the volume reaches
// the coach with the class text the airspace data writes, so a danger area
// ("Q") is told as itself and never announced as class D airspace needing a
// clearance, while class D and a control zone are.
TEST(InstructorMonitor, AnAirspaceEnteredIsToldByTheClassItsDataWrites) {
  const std::filesystem::path root = std::filesystem::path(AVREL_REALDATA_DIR) / "xplane";
  // The real scenery isn't part of every machine, so the test is skipped, not failed, where this
  // file is missing.
  if (!std::filesystem::exists(root / "Custom Scenery" / "scenery_packs.ini")) {
    GTEST_SKIP() << "no real X-Plane data at " << root;
  }
  struct Case {
    const char* data_class;
    const char* told;
    std::vector<std::string> announced;
  };
  const std::vector<Case> cases = {
      {"Q", "Q", {}},
      {"D", "D", {"We are entering class D airspace, EZEIZA AREA. Make sure we have the clearance."}},
      {"CTR", "CTR", {"We are entering the control area, EZEIZA AREA. Make sure we have the clearance."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_class);
    auto loaded = responder::load_navigation_data(root, false, {}, std::make_shared<NoSettings>());
    ASSERT_TRUE(loaded) << loaded.error();
    std::shared_ptr<responder::AtcResponder> controller(std::move(*loaded));
    {
      // The list is replaced under the exclusive lock because it is shared with the controller's
      // readers. With one volume left, the remark and the single entry checked below can come from
      // nothing else.
      std::unique_lock lock(controller->airspaces_lock);
      controller->airspaces = {navdata::airspace::AirspaceVolume::make(
          "EZEIZA AREA", navdata::airspace::parse_openair_class(c.data_class),
          {{-34.70, -58.70}, {-34.70, -58.60}, {-34.78, -58.60}, {-34.78, -58.70}},
          navdata::airspace::VerticalLimit::ground(), navdata::airspace::VerticalLimit{
                                                          navdata::airspace::VerticalLimit::Kind::FlightLevel, 0, 50})};
    }
    Rig rig(true, false, nullptr, controller);
    use_shipped_callouts(rig);
    rig.settings->set_value(SettingKey::instructor, "proactive");  // the remarks of information too
    // Five samples west of the area, then five inside it, 2000 ft up.
    for (int i = 0; i < 10; ++i) {
      ipc::SimState s = sample_at(43'200.0F + 0.2F * static_cast<float>(i));
      s.aircraft.on_ground = false;
      s.position.latitude_deg = -34.74;
      // The area lies between 58.70 and 58.60 W, so -58.80 is outside and -58.65 inside. The
      // samples outside are needed: an entry is a change from out to in, and an aircraft first
      // seen inside would not show one. 610 m is about 2000 ft, under the area's top at flight
      // level 50.
      s.position.longitude_deg = i < 5 ? -58.80 : -58.65;
      s.position.elevation_m = 610.0;
      s.position.indicated_airspeed_kt = 100.0F;
      on_sample(*rig.state, s);
    }
    rig.run(1s);
    const auto view = rig.state->view.peek();
    ASSERT_EQ(view.context.airspaces.size(), 1U);
    EXPECT_EQ(view.context.airspaces.front().airspace_class, c.told);
    EXPECT_EQ(heard_as(rig, "instructor:entering-controlled-airspace"), c.announced);
    const std::string facts = shipped_facts(view);
    EXPECT_NE(facts.find(std::string("class ") + c.told), std::string::npos) << facts;
  }
}

// The pilot's EFB profile sets the fuel-imbalance limit: 20 kg more on the
// left is past the usual 15 kg but within a profile's 30 kg, and 35 kg is
// past the profile's own limit.
TEST(InstructorMonitor, TheProfilesFuelImbalanceLimitHolds) {
  // The right tank always has 50 kg, so 70 on the left gives a difference of 20 and 85 gives 35.
  // Which limit applies is heard in the text too: "the usual limit of 15" or "the profile's limit
  // of 30".
  struct Case {
    std::optional<double> profile_limit_kg;
    float left_kg;
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 70.0F,
       {"The fuel is uneven: 20 kilograms more on the left, past the usual limit of 15. Balance the tanks."}},
      {30.0, 70.0F, {}},
      {30.0, 85.0F,
       {"The fuel is uneven: 35 kilograms more on the left, past the profile's limit of 30. Balance the tanks."}},
      {-5.0, 70.0F,  // not a usable limit
       {"The fuel is uneven: 20 kilograms more on the left, past the usual limit of 15. Balance the tanks."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_kg);
    Rig rig;
    use_shipped_callouts(rig);
    auto fleet = std::make_shared<takeoff::FleetList>();
    avrel::efb::Aircraft aircraft;
    aircraft.registration = "LV-ABC";
    aircraft.icao_type = "C172";
    aircraft.max_fuel_imbalance_kg = c.profile_limit_kg;
    fleet->aircraft = {aircraft};
    rig.state->fleet.set(fleet);
    // 41 samples a second apart make 40 s of flight, time enough for the coach to settle on the
    // remark. The exact comparison below also shows that it is made once in that time and not
    // repeated.
    for (int i = 0; i <= 40; ++i) {
      ipc::SimState s = sample_at(43'200.0F + static_cast<float>(i));
      // Must match the registration in the fleet list; this is how the profile, and with it the
      // limit, is found.
      s.aircraft.tail_number = "LV-ABC";
      s.aircraft.on_ground = false;
      s.aircraft.engines_running = 1;
      s.aircraft.max_takeoff_mass_kg = 1100.0F;
      s.position.elevation_m = 900.0;
      s.position.indicated_airspeed_kt = 100.0F;
      // Each tank is its fuel in kilograms and its place across the aircraft, negative on the
      // left.
      s.systems.fuel_tanks = {{c.left_kg, -2.0F}, {50.0F, 2.0F}};
      on_sample(*rig.state, s);
    }
    rig.run(1s);
    EXPECT_EQ(heard_as(rig, "instructor:fuel-imbalance"), c.heard);
  }
}

// ---- the question's facts, taken when it is asked ----

// The winds a GFS fetch brought after the last picture, the real traffic of
// the moment and what was overheard on the frequency are in the question's
// FACTS, each as it stands when the question is asked.
TEST(InstructorQuestion, TheWindsTrafficAndRadioOfTheMomentAsked) {
  auto picture = std::make_shared<std::optional<TrafficPicture>>();
  auto heard = std::make_shared<std::vector<OverheardTransmission>>();
  auto controller = sadf_controller();
  ASSERT_TRUE(controller);
  controller->set_gazetteer(std::make_shared<navdata::gazetteer::Gazetteer>());  // loaded: nothing to wait for
  // Both sources copy what the shared pointers hold at the moment they are called. The test can
  // therefore change traffic and radio calls after the state was built, and a question asked later
  // sees the change.
  Rig rig(true, false, nullptr, controller, nullptr, [picture] { return *picture; }, [heard] { return *heard; });
  use_shipped_callouts(rig);
  rig.settings->set_value(SettingKey::network_weather, "on");
  const std::uint64_t now = rig.clock.unix_ms() / 1000;
  rig.state->real_winds.set(world::RealWinds::create(
      rig.io.get_executor(), std::make_shared<GridSource>(rig.clock, grid_valid_at(static_cast<std::int64_t>(now)))));
  *picture = TrafficPicture{rig.clock.now(), {}};
  ipc::SimState s = sample_at(43'200.0F);
  s.position.latitude_deg = 0.0;
  s.position.longitude_deg = 0.0;
  // 1371.6 m is 4500 ft, the altitude named in the question.
  s.position.elevation_m = 1371.6;
  s.aircraft.on_ground = false;
  on_sample(*rig.state, s);  // the picture asks GFS for the winds; none yet, nor any traffic
  ASSERT_FALSE(rig.state->view.peek().context.real_winds);
  rig.run(2s);  // the winds arrive after the picture
  // The fetch has ended, but no sample came after it, so the stored picture is still without
  // winds. Winds found in the question's facts must then have been read when it was asked.
  ASSERT_FALSE(rig.state->view.peek().context.real_winds);

  // Then, before the question: an aircraft 3 NM north, and a call heard 4 s ago.
  copilot::instructor::TrafficReport north;
  north.hex = "e48c01";
  north.callsign = "ARG1234";
  // One minute of latitude is one nautical mile, so 3/60 of a degree is 3 NM north of the aircraft
  // at 0, 0.
  north.lat = 3.0 / 60.0;
  north.altitude_ft = 5500;
  *picture = TrafficPicture{rig.clock.now(), {north}};
  heard->push_back({"taxi-request", "San Fernando Ground, LV-XYZ, request taxi", rig.clock.now() - 4s});

  const auto asked = gather_question_context(*rig.state, Heard{"what are the winds aloft at 4500 feet?", rig.clock.now()});
  ASSERT_TRUE(asked);
  const std::string& facts = asked->facts;
  EXPECT_NE(facts.find("WINDS ALOFT (NOAA GFS"), std::string::npos) << facts;
  EXPECT_NE(facts.find("REAL TRAFFIC: ARG1234"), std::string::npos) << facts;
  EXPECT_NE(facts.find("OVERHEARD ON FREQUENCY: 4 s ago, taxi-request: San Fernando Ground, LV-XYZ, request taxi."),
            std::string::npos)
      << facts;
  // Nothing is on its way any more, so the question is answered without a pause. A wait here would
  // block the thread that would have to move the clock.
  EXPECT_EQ(rig.lines("holding the answer for data already on its way"), 0U);
}

// A clock whose blocked sleepers are counted, so that a test moves time on
// only once the sleeper is waiting again.
class NappingClock final : public common::Clock {
 public:
  common::Instant now() const noexcept override { return inner_.now(); }
  std::uint64_t unix_ms() const noexcept override { return inner_.unix_ms(); }
  asio::awaitable<void> sleep_for(common::Duration d) override { return inner_.sleep_for(d); }
  void sleep_blocking(common::Duration d) override {
    std::unique_lock lock(m_);
    // The end of the nap is worked out and the nap counted under the same lock that `advance`
    // takes. Time can't move between the two, so whoever sees the new count knows that a full `d`
    // is still to pass.
    const common::Instant until = inner_.now() + d;
    ++naps_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return inner_.now() >= until; });
  }
  // Waits (2 s at most) for a nap after the `seen`th or for `done`; gives the naps so far.
  std::uint64_t await_nap(std::uint64_t seen, const std::atomic<bool>& done) {
    std::unique_lock lock(m_);
    // `done` ends the wait too, for a thread that finishes without another nap. The 2 s are real
    // time and keep a test from hanging when neither comes.
    cv_.wait_for(lock, 2s, [&] { return naps_ > seen || done.load(); });
    return naps_;
  }
  void advance(common::Duration d) {
    {
      std::lock_guard lock(m_);
      // The time is moved under the mutex. Otherwise a sleeper could look at the old time, miss
      // the notification that follows, and sleep on although its nap is over.
      inner_.advance(d);
    }
    cv_.notify_all();
  }
  // Wakes a waiter of `await_nap` once `done` is set.
  void wake() {
    { std::lock_guard lock(m_); }
    // The mutex is taken and released just before this. A waiter that has checked `done` but isn't
    // asleep yet still holds it, so passing through the lock makes sure the notification can't
    // fall into that gap.
    cv_.notify_all();
  }

 private:
  common::ManualClock inner_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t naps_ = 0;
};

// Data on its way is waited for on the state's clock, 150 ms at a time: what
// comes within 6 s ends the wait; otherwise the answer goes ahead after 6 s
// with the warning.
TEST(InstructorQuestion, TheWaitForDataOnItsWayRunsOnTheStatesClock) {
  struct Case {
    std::optional<audio::Duration> arrives;
    bool warned;
  };
  for (const Case& c : {Case{1s, false}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(c.warned);
    logging::Capture log;
    NappingClock clock;
    asio::io_context io;
    InstructorDeps deps;
    deps.executor = io.get_executor();
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    deps.clock = &clock;
    auto state = new_state(std::move(deps));
    // Set by hand, with no client and no fetch behind it: nothing but the loop below will ever
    // clear it, which gives the test full control over when the data "arrives".
    state->windy_holder->in_flight = true;  // a Windy request on its way
    std::atomic<bool> done{false};
    audio::Duration waited{};
    // Gathering the context blocks its caller while it waits, so it needs a thread of its own;
    // this one moves the time.
    std::thread question([&] {
      const auto start = clock.now();
      (void)gather_question_context(*state, Heard{"what are the winds aloft at 4500 feet?", start});
      // Written before `done` is set and read after `join`, so the plain variable needs no lock.
      waited = clock.now() - start;
      done = true;
      clock.wake();
    });
    audio::Duration moved{};
    // One step of 150 ms for each nap, taken when the other thread is seen waiting again. For an
    // arrival at 1 s the flag is cleared at 1050 ms, the first step not below 1000, and the nap
    // then running ends at 1200 ms, inside the 1500 allowed below. The 20 s bound ends the loop if
    // the wait never does.
    for (std::uint64_t naps = clock.await_nap(0, done); !done && moved < 20s; naps = clock.await_nap(naps, done)) {
      if (c.arrives && moved >= *c.arrives) state->windy_holder->in_flight = false;
      clock.advance(150ms);
      moved += 150ms;
    }
    question.join();
    EXPECT_EQ(log.count(logging::Level::info, "holding the answer for data already on its way"), 1U);
    EXPECT_EQ(log.count(logging::Level::warn, "the data did not arrive in time — answering with what is here"),
              c.warned ? 1U : 0U);
    if (c.warned) {
      EXPECT_GE(waited, 6s);
      // Two naps of room above the 6 s, since the limit is noticed just when a nap ends.
      EXPECT_LT(waited, 6s + 300ms);
    } else {
      EXPECT_LT(waited, 1500ms);
    }
  }
}

}  // namespace
}  // namespace avrel::core::instructor
