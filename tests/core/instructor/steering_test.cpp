// The pilot steering the instructor by voice, through the intercom handler's
// slots, with the shipped callout files of each language: what reaches the
// intercom (and the radio player) and what the state keeps afterwards.

#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/instructor/intercom_slots.hpp>
#include <avrel/core/instructor/steering.hpp>

#include <fstream>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/efb/queue.hpp>
#include <avrel/efb/session_snapshot.hpp>
#include <avrel/session/record.hpp>

#include "../../support/temp_dir.hpp"
#include "speak_harness.hpp"

namespace avrel::core::instructor {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;
namespace coach = copilot::coach;

std::filesystem::path source_root() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

struct SteerRig {
  asio::io_context io;
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  logging::Capture log;
  std::shared_ptr<testing::ScriptedVoice> voice = std::make_shared<testing::ScriptedVoice>("openai", clock);
  std::shared_ptr<settings::SettingsStore> settings =
      std::make_shared<settings::SettingsStore>("/nonexistent/settings.conf", std::map<SettingKey, std::string>{});
  std::shared_ptr<std::vector<audio::Transmission>> heard = std::make_shared<std::vector<audio::Transmission>>();
  std::shared_ptr<audio::RadioShared> radio_shared = std::make_shared<audio::RadioShared>(clock);
  std::shared_ptr<::avrel::session::Recorder> recorder;
  std::shared_ptr<InstructorState> state;
  float zulu = 36'000.0F;

  // recording: the intercom is a list; otherwise the real radio player logs
  // what it would have played.
  explicit SteerRig(bool spanish = false, bool recording = true, std::optional<std::filesystem::path> file = {},
                    std::shared_ptr<responder::AtcResponder> controller = nullptr) {
    auto knowledge = coach::load_instructor_knowledge(source_root() / "data/assets/instructor",
                                                      spanish ? coach::Language::Spanish : coach::Language::English);
    EXPECT_TRUE(knowledge) << knowledge.error();
    auto turn = std::make_shared<TurnPipeline>(7);
    turn->voice = std::make_shared<Pipeline>(voice, clock, disk.get_executor());
    InstructorDeps deps;
    deps.coach = coach::install_manoeuvres(coach::CoachState(knowledge->callouts, coach::InstructorMode::on),
                                           knowledge->manoeuvres);
    deps.pipeline = turn;
    deps.radio = audio::radio::start(radio_shared, false, io.get_executor());
    if (recording) deps.intercom = [heard = heard](audio::Transmission tx) { heard->push_back(std::move(tx)); };
    if (file) recorder = std::make_shared<::avrel::session::Recorder>(*file);
    deps.recorder = recorder;
    deps.responder = std::move(controller);
    deps.settings = settings;
    deps.spanish = spanish;
    deps.executor = io.get_executor();
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    deps.clock = &clock;
    state = new_state(std::move(deps));
  }
  ~SteerRig() {
    state.reset();
    clock.run_for(io, 200s);
  }
  SteerRig(const SteerRig&) = delete;
  SteerRig& operator=(const SteerRig&) = delete;

  void run(audio::Duration d) { clock.run_for(io, d); }
  Heard words(std::string text) const { return Heard{std::move(text), clock.now()}; }
  std::string phrase(std::string_view key) { return phrase_text(*state, key).value_or("[missing " + std::string(key) + "]"); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& tx : *heard) out.push_back(tx.text);
    return out;
  }
  // The words said on the intercom, then the list cleared.
  std::vector<std::string> said() {
    run(2s);
    auto out = texts();
    heard->clear();
    return out;
  }
  std::size_t lines(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& e : log.events()) n += e.message == message ? 1U : 0U;
    return n;
  }
  // Level flight at 3000 ft, then the drill of the panel's command.
  void airborne(float vso_kt = 0.0F, std::string type = "C172") { on_sample(*state, flying(vso_kt, std::move(type))); }
  ipc::SimState flying(float vso_kt = 0.0F, std::string type = "C172") {
    ipc::SimState s;
    s.avionics.vso_kt = vso_kt;
    s.zulu_time_sec = zulu;
    zulu += 0.2F;
    s.position.latitude_deg = -34.45;
    s.position.longitude_deg = -58.59;
    s.position.elevation_m = 914.4;
    s.position.agl_m = 900.0F;
    s.position.indicated_airspeed_kt = 100.0F;
    s.position.groundspeed_ms = 51.0F;
    s.position.heading_true_deg = 90.0F;
    s.position.heading_mag_deg = 98.0F;
    s.aircraft.icao_type = std::move(type);
    s.aircraft.on_ground = false;
    s.phase = ipc::FlightPhase::cruise;
    return s;
  }
  void start(std::string_view manoeuvre) {
    airborne();
    handle_command(*state, "start:" + std::string(manoeuvre));
    run(2s);
    heard->clear();
    ASSERT_TRUE(drill_running(*state)) << manoeuvre;
  }
};

TEST(GuidanceSteering, AHoldingsNumbersPausesAndTheDrillsThatTakeThem) {
  for (const bool spanish : {false, true}) {
    SteerRig rig(spanish);
    rig.start("holding");
    const auto take = [&](std::string text) { return take_guidance_steering(*rig.state, rig.words(std::move(text))); };
    EXPECT_TRUE(take(spanish ? "tramos de 2 minutos" : "legs of 2 minutes"));
    const auto changed = rig.said();
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_NE(changed.front().find(spanish ? "2 minutos" : "2 minute"), std::string::npos) << changed.front();
    EXPECT_EQ(rig.state->coach.peek().state.drill->hold.leg_seconds, 120.0);
    EXPECT_TRUE(take(spanish ? "tramos de 3 minutos" : "legs of 3 minutes"));
    EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-out-of-range")});
    EXPECT_EQ(rig.state->coach.peek().state.drill->hold.leg_seconds, 120.0);  // all or nothing
    // A guidance line prepared before the pause is not heard after it.
    speak_guidance(*rig.state, {"correct-bank", "A little less bank.", 1});
    EXPECT_TRUE(take(spanish ? "pausa" : "pause"));
    EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-paused")});
    EXPECT_TRUE(take(spanish ? "pausa" : "pause"));
    EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-already")});
    EXPECT_TRUE(take(spanish ? "entrada directa" : "direct entry"));
    EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-cannot-entry")});
    EXPECT_TRUE(rig.state->coach.peek().state.drill->guidance_paused);
  }
  SteerRig rig;
  rig.start("steep-turn-right");
  EXPECT_TRUE(take_guidance_steering(*rig.state, rig.words("three laps")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-not-this-drill")});
}

TEST(GuidanceSteering, ShutUpIsAQuietPeriodThatTransitCoachingKeepsUntilResume) {
  SteerRig rig;
  rig.state->delegated.exchange.with([&](auto& exchange) {
    exchange.emplace();
    exchange->last_activity = rig.clock.now();
  });
  EXPECT_FALSE(take_guidance_steering(*rig.state, rig.words("resume")));  // nothing to resume
  EXPECT_FALSE(take_guidance_steering(*rig.state, rig.words("entrada directa")));  // no drill: goes on
  EXPECT_TRUE(take_guidance_steering(*rig.state, rig.words("shut up")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-quiet")});
  EXPECT_TRUE(quiet_in_force(*rig.state));
  EXPECT_FALSE(exchange_open(*rig.state));  // a stop ends the delegated exchange too
  say_transit_coaching(*rig.state, "Climb to 3000 feet.", std::nullopt);
  coach_transit(*rig.state, "transit-nudge-report", 2);
  EXPECT_TRUE(rig.said().empty());
  EXPECT_EQ(rig.lines("instructor: transit coaching not said — the pilot asked for quiet"), 1U);
  EXPECT_TRUE(take_guidance_steering(*rig.state, rig.words("resume")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-resumed")});
  EXPECT_FALSE(quiet_in_force(*rig.state));
  say_transit_coaching(*rig.state, "Climb to 3000 feet.", std::nullopt);
  const auto coaching = rig.said();
  ASSERT_EQ(coaching.size(), 1U);
  EXPECT_EQ(coaching.front(), "Climb to 3000 feet.");

  // During a drill the stop ends it without a closing line.
  rig.start("steep-turn-left");
  EXPECT_TRUE(take_guidance_steering(*rig.state, rig.words("shut up")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-stopped")});
  EXPECT_FALSE(drill_running(*rig.state));
  // The quiet period lapses by itself 600 s after the stop (2 s of them spent above).
  rig.run(596s);
  EXPECT_TRUE(quiet_in_force(*rig.state));
  rig.run(3s);
  EXPECT_FALSE(quiet_in_force(*rig.state));
}

// The radio player itself: a coaching line queued while the pilot holds the
// key is withdrawn by the stop, a warning is spared.
TEST(GuidanceSteering, AStopWithdrawsQueuedGuidanceFromTheRadio) {
  SteerRig rig(false, false);
  rig.radio_shared->key_pressed();
  say_transit_coaching(*rig.state, "Climb to 3000 feet.", std::nullopt);
  speak_callout(*rig.state, {"altitude-low", "Watch the altitude.", 1}, "alert");
  speak_callout(*rig.state, {"stall-warning", "Stall warning, lower the nose.", 2}, "alert");
  rig.run(1s);
  EXPECT_TRUE(take_guidance_steering(*rig.state, rig.words("stop")));
  rig.run(1s);
  rig.radio_shared->key_released();
  rig.run(30s);
  std::vector<std::string> played;
  for (const auto& e : rig.log.events()) {
    if (e.message == "no plugin connected — transmission not played") played.push_back(e.fields);
  }
  const auto any = [&](std::string_view text) {
    return std::any_of(played.begin(), played.end(), [&](const auto& f) { return f.find(text) != std::string::npos; });
  };
  EXPECT_FALSE(any("Climb to 3000"));
  EXPECT_FALSE(any("Watch the altitude"));
  EXPECT_TRUE(any("Stall warning"));
  EXPECT_TRUE(any(rig.phrase("guidance-stopped")));
}

// A drill asked for on the intercom while one runs: the same drill (for a
// holding whatever its side) starts nothing and the words are a question; the
// other side of a steep turn is a new drill.
TEST(DrillOnTheIntercom, TheDrillRunningIsNotAskedForAgain) {
  struct Case {
    std::string running;
    std::string words;
    std::string handler;
    bool left_after;
  };
  const std::vector<Case> cases = {
      {"holding", "let's do a holding", "question", true},
      {"steep-turn-left", "let's do a steep turn to the left", "question", true},
      {"steep-turn-left", "let's do a steep turn to the right", "drill", false},
  };
  for (const auto& c : cases) {
    SteerRig rig;
    rig.start(c.running);
    const bool left_before = rig.state->coach.peek().state.drill->left;
    const auto handler = hear_words(*rig.state, c.words);
    ASSERT_TRUE(handler) << c.words;
    EXPECT_EQ(*handler, c.handler) << c.words;
    ASSERT_TRUE(rig.state->coach.peek().state.drill) << c.words;
    // A holding keeps its side; a steep turn has the side asked for.
    const bool left_expected = c.running == "holding" ? left_before : c.left_after;
    EXPECT_EQ(rig.state->coach.peek().state.drill->left, left_expected) << c.words;
  }
}

// A drill asked for with its numbers is flown by them: the bank of a steep
// turn (checked against the bank flown), the count of orbits, the duration
// of slow flight; a drill asked for without numbers keeps its defaults.
TEST(DrillOnTheIntercom, TheNumbersSaidWithTheRequestAreFlown) {
  struct Case {
    std::string words;
    coach::DrillParams params;
    std::string brief;       // a part of the brief heard
    std::string correction;  // the first correction while turning at 45 degrees of bank, if any
  };
  const std::vector<Case> cases = {
      {"let's do a steep turn left at 60 degrees", {60.0, std::nullopt, std::nullopt},
       "roll into 60 degrees of bank", "Bank 45, you want 60: a little steeper."},
      {"let's do a steep turn to the left", {}, "roll into 45 degrees of bank", ""},
      {"let's do two orbits to the left", {std::nullopt, std::nullopt, 2U}, "Orbit to the left: 30 degrees of bank",
       "Bank 45, you want 30: shallow it a little."},
      {"let's practice slow flight for 2 minutes", {std::nullopt, 120.0, std::nullopt}, "for 120 seconds", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    SteerRig rig;
    rig.airborne(48.0F);
    ASSERT_EQ(hear_words(*rig.state, c.words), std::optional<std::string_view>("drill"));
    ASSERT_TRUE(rig.state->coach.peek().state.drill);
    EXPECT_EQ(rig.state->coach.peek().state.drill->params, c.params);
    const auto brief = rig.said();
    ASSERT_FALSE(brief.empty());
    EXPECT_NE(brief.front().find(c.brief), std::string::npos) << brief.front();
    if (c.correction.empty()) continue;
    // Rolled 45 degrees to the left, turning 10 degrees a sample.
    for (int i = 1; i <= 5; ++i) {
      ipc::SimState s = rig.flying(48.0F);
      s.position.heading_true_deg = 90.0F - 10.0F * static_cast<float>(i);
      s.position.heading_mag_deg = s.position.heading_true_deg + 8.0F;
      s.position.roll_deg = -45.0F;
      on_sample(*rig.state, s);
    }
    const auto said = rig.said();
    EXPECT_NE(std::find(said.begin(), said.end(), c.correction), said.end()) << ::testing::PrintToString(said);
  }
}

// "Stop the drill" said during one ends it with its closing line and score,
// as the panel's stop does, and mutes nothing; with no drill running the same
// words still stop the guidance.
TEST(DrillOnTheIntercom, StopTheDrillEndsItWithAWordOnHowItWent) {
  for (const bool spanish : {false, true}) {
    SCOPED_TRACE(spanish ? "es" : "en");
    SteerRig rig(spanish);
    rig.start("steep-turn-left");
    const std::string words = spanish ? "terminemos" : "stop the drill";
    EXPECT_EQ(hear_words(*rig.state, words), std::optional<std::string_view>("stop"));
    EXPECT_FALSE(drill_running(*rig.state));
    EXPECT_FALSE(quiet_in_force(*rig.state));
    const auto said = rig.said();
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.front().find(spanish ? "Ejercicio interrumpido. Puntaje" : "Drill stopped. Score"), std::string::npos)
        << said.front();
    EXPECT_TRUE(std::none_of(said.begin(), said.end(), [&](const std::string& line) {
      return line == rig.phrase("guidance-stopped");
    }));
  }
  SteerRig rig;
  EXPECT_EQ(hear_words(*rig.state, "stop the drill"), std::optional<std::string_view>("guidance"));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("guidance-stopped")});
}

TEST(CancelByPilot, ADrillEndsWithItsClosingLineAndNoQuiet) {
  SteerRig rig;
  EXPECT_FALSE(take_cancel(*rig.state, rig.words("climb to three thousand")));
  EXPECT_TRUE(take_cancel(*rig.state, rig.words("cancel that")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("instructor-cancelled")});
  rig.start("steep-turn-right");
  EXPECT_TRUE(take_cancel(*rig.state, rig.words("cancel that")));
  rig.run(2s);
  ASSERT_EQ(rig.heard->size(), 1U);
  EXPECT_EQ(rig.heard->front().key, "instructor:drill-debrief");
  EXPECT_FALSE(drill_running(*rig.state));
  EXPECT_FALSE(quiet_in_force(*rig.state));
}

// The transit runs' nudges by count and coaching setting.
TEST(TransitCoaching, NudgesByCountAndCoachingAndHowToStopOnce) {
  struct Case {
    std::string_view coaching;
    std::uint32_t count;
    std::string_view key;  // empty: nothing said
  };
  const std::vector<Case> cases = {
      {"off", 1, ""},
      {"off", 2, "transit-nudge-report"},
      {"off", 3, ""},
      {"subtle", 2, "transit-nudge-report"},
      {"subtle", 3, ""},
      {"subtle", 4, "transit-nudge-report-again"},
      {"subtle", 5, ""},
      {"full", 3, "transit-nudge-report"},
      {"full", 7, "transit-nudge-report"},
  };
  for (const auto& c : cases) {
    SteerRig rig;
    rig.settings->set_value(SettingKey::instructor_coaching, std::string(c.coaching));
    coach_transit(*rig.state, "transit-nudge-report", c.count);
    auto said = rig.said();
    if (c.key.empty()) {
      EXPECT_TRUE(said.empty()) << c.coaching << " " << c.count;
      continue;
    }
    ASSERT_FALSE(said.empty()) << c.coaching << " " << c.count;
    EXPECT_EQ(said.front(), rig.phrase(c.key)) << c.coaching << " " << c.count;
    // How to stop the coaching follows a nudge from the third on, once.
    EXPECT_EQ(said.size(), c.count >= 3 ? 2U : 1U) << c.coaching << " " << c.count;
  }
  SteerRig rig;
  rig.settings->set_value(SettingKey::instructor_coaching, "full");
  coach_transit(*rig.state, "transit-nudge-report", 3);
  EXPECT_EQ(rig.said().size(), 2U);
  coach_transit(*rig.state, "transit-nudge-report", 4);
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("transit-nudge-report")});
  rig.settings->set_value(SettingKey::instructor, "quiet");  // the quiet mode is no quiet period
  coach_transit(*rig.state, "transit-nudge-report", 2);
  EXPECT_EQ(rig.said().size(), 1U);
  rig.settings->set_value(SettingKey::instructor, "off");
  coach_transit(*rig.state, "transit-nudge-report", 2);
  EXPECT_TRUE(rig.said().empty());
}

TEST(TransitCoaching, ADrillOfAStepBeginsSilentlyOnlyInTheAir) {
  SteerRig rig;
  EXPECT_EQ(sample_copy(*rig.state), std::nullopt);  // before the first sample
  EXPECT_FALSE(begin_transit_drill(*rig.state, coach::DrillKind::steep_turn, true, std::nullopt));
  rig.airborne();
  ASSERT_TRUE(sample_copy(*rig.state));
  EXPECT_NEAR(sample_copy(*rig.state)->latitude_deg, -34.45, 1e-9);
  EXPECT_TRUE(begin_transit_drill(*rig.state, coach::DrillKind::orbit, false, std::nullopt));
  EXPECT_TRUE(rig.said().empty());  // the brief is not spoken
  EXPECT_EQ(rig.state->coach.peek().state.drill->kind, coach::DrillKind::orbit);
}

// The stall speed the transit coaching's category comes from: the
// aircraft's own when the simulator gives one, else its type's.
TEST(TransitCoaching, TheStallSpeedIsTheAircraftsOwnElseItsTypes) {
  SteerRig rig;
  EXPECT_EQ(stall_speed_kt(*rig.state), std::nullopt);  // before the first sample
  struct Row {
    float vso_kt;
    const char* type;
    std::optional<double> stall_kt;
  };
  for (const Row& row : {Row{52.0F, "C172", 52.0}, Row{0.0F, "C172", 40.0}, Row{0.0F, "ZZZZ", std::nullopt},
                         Row{-3.0F, "C182", 41.0}}) {
    rig.airborne(row.vso_kt, row.type);
    EXPECT_EQ(stall_speed_kt(*rig.state), row.stall_kt) << row.vso_kt << " " << row.type;
  }
}

// A reader of the EFB messages that tells what it was asked.
struct FakeReader final : EfbMessageControl {
  bool reading = false, on = true, stopped_with_more = false;
  std::vector<std::string> calls;
  bool reading_with_more() override { return reading; }
  void read_now() override { calls.emplace_back("read"); }
  void skip_current() override { calls.emplace_back("skip"); }
  bool stop_reading() override {
    calls.emplace_back("stop");
    return stopped_with_more;
  }
  bool setting_on() override { return on; }
};

TEST(EfbMessagesByVoice, WithoutAReaderEveryCommandIsUnavailable) {
  SteerRig rig(true);
  EXPECT_TRUE(take_efb_message_command(*rig.state, rig.words("leeme los mensajes")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("efb-messages-unavailable")});
  EXPECT_FALSE(take_efb_message_command(*rig.state, rig.words("ok para por favor")));  // nothing is being read

  auto reader = std::make_shared<FakeReader>();
  ASSERT_TRUE(rig.state->efb_messages.set(reader));
  const auto turn = [&] { return rig.state->radio->counters()->of(ipc::PttChannel::Interphone).load(); };
  reader->on = false;
  EXPECT_TRUE(take_efb_message_command(*rig.state, rig.words("leeme los mensajes")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("efb-messages-off")});
  reader->on = true;
  EXPECT_TRUE(take_efb_message_command(*rig.state, rig.words("leeme los mensajes")));
  EXPECT_TRUE(rig.said().empty());  // the reader speaks
  reader->reading = true;
  const auto before = turn();
  EXPECT_TRUE(take_efb_message_command(*rig.state, rig.words("siguiente")));
  EXPECT_EQ(turn(), before + 1);  // the waiting cue stops
  EXPECT_FALSE(take_efb_message_command(*rig.state, rig.words("para en el siguiente punto")));
  reader->stopped_with_more = true;
  EXPECT_TRUE(take_efb_message_command(*rig.state, rig.words("ok para por favor")));
  EXPECT_EQ(rig.said(), std::vector{rig.phrase("efb-messages-stopped")});
  EXPECT_EQ(reader->calls, (std::vector<std::string>{"read", "skip", "stop"}));
}

// ---- the debrief ----

std::filesystem::path session_file(std::string_view name, const std::vector<::avrel::session::Record>& records) {
  const auto path = std::filesystem::temp_directory_path() / fmt::format("steering-{}-{}.jsonl", name, ::getpid());
  std::filesystem::remove(path);
  std::ofstream out(path);
  for (const auto& r : records) out << ::avrel::session::record::encode_record(r);
  out << "not a record\n";
  return path;
}

::avrel::session::Turn turn_with(std::string template_id) {
  ::avrel::session::Turn t;
  t.at_ms = 1;
  t.station = "San Fernando Tower";
  t.template_id = std::move(template_id);
  return t;
}

TEST(DebriefOnTheIntercom, TalliesThisFlightsRadioWork) {
  const auto path = session_file("tally", {turn_with("readback-correct"), turn_with("readback-incorrect"),
                                           turn_with("say-again"), turn_with("Readback-correct"),
                                           ::avrel::session::Instructor{2, "drill", {}, "Good."}});
  {
    SteerRig rig(false, true, path);
    EXPECT_EQ(read_radio_tally(*rig.state), (coach::RadioTally{4, 1, 1, 1, 0}));
  }
  SteerRig unrecorded;
  EXPECT_EQ(read_radio_tally(*unrecorded.state), coach::RadioTally{});
  std::filesystem::remove(path);
}

TEST(DebriefOnTheIntercom, AYesToTheOfferGivesTheDebriefOnceAndOnlyInTime) {
  const auto path = session_file("debrief", {turn_with("readback-incorrect")});
  {
    SteerRig rig(false, true, path);
    const auto offer = [&] { rig.state->debrief_offer_until.with([&](auto& u) { u = rig.clock.now() + 90s; }); };
    offer();
    EXPECT_TRUE(take_debrief_or_briefing(*rig.state, rig.words("yes please")));
    const auto said = rig.said();
    ASSERT_EQ(said.size(), 1U);  // the whole debrief is one line on the intercom
    EXPECT_EQ(rig.lines("flight debriefing"), 1U);
    // A yes after another transmission reached the handler is no answer.
    offer();
    EXPECT_FALSE(take_debrief_or_briefing(*rig.state, rig.words("what is the wind")));
    EXPECT_FALSE(take_debrief_or_briefing(*rig.state, rig.words("yes please")));
    offer();
    rig.run(91s);
    EXPECT_FALSE(take_debrief_or_briefing(*rig.state, rig.words("yes please")));
    rig.run(2s);
    EXPECT_TRUE(rig.heard->empty());
  }
  // Each debrief line is one instructor record with no heard words.
  const auto records = ::avrel::session::record::read_records(path);
  std::size_t debrief_lines = 0;
  for (const auto& r : records) {
    if (const auto* i = std::get_if<::avrel::session::Instructor>(&r); i && i->what == "debrief") {
      ++debrief_lines;
      EXPECT_TRUE(i->heard.empty());
      EXPECT_FALSE(i->said.empty());
    }
  }
  EXPECT_GE(debrief_lines, 1U);
  std::filesystem::remove(path);
}

// Kept and queued at once: the session's journal on disk holds the figures,
// so a core killed in flight loses none of them.
TEST(DebriefOnTheIntercom, TheDebriefReachesTheSessionSummary) {
  SteerRig rig;
  const test::TempDir folder("steer-journal");
  auto link = std::make_shared<efb::EfbLink>();
  link->session_id = "session-1";
  link->settings = std::make_shared<settings::SettingsStore>(folder.path() / "settings.conf",
                                                             std::map<settings::SettingKey, std::string>{});
  link->queue = std::make_shared<::avrel::efb::queue::SessionQueue>(folder.path() / "efb-queue",
                                                                    [] { return std::uint64_t{0}; });
  efb::keep_record(*link, ::avrel::session::Turn{});
  ASSERT_TRUE(rig.state->efb_session.set(link));
  coach::FlightDebrief debrief;
  debrief.airborne_minutes = 42;
  debrief.takeoffs = 1;
  debrief.landings = 1;
  debrief.findings.push_back({"fd-readback-errors", {{"wrong", "1"}, {"total", "2"}}, coach::FindingRank::caution});
  debrief.findings.push_back({"not a finding id", {}, coach::FindingRank::good});
  keep_debrief_for_summary(*rig.state, debrief);
  {
    std::lock_guard guard(link->stats_mutex);
    ASSERT_TRUE(link->stats);
    EXPECT_EQ(link->stats->airborne_minutes, 42U);
    EXPECT_EQ(link->stats->landings, 1U);
    ASSERT_EQ(link->stats->findings.size(), 1U);
    EXPECT_EQ(link->stats->findings.front().id, "fd-readback-errors");
  }
  std::ifstream in(folder.path() / "efb-queue" / "session-1.json");
  const std::string journal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto queued = ::avrel::efb::session::read_snapshot(journal);
  ASSERT_TRUE(queued) << journal;
  ASSERT_TRUE(queued->debrief);
  EXPECT_EQ(queued->debrief->landings, 1U);
  EXPECT_EQ(queued->debrief->takeoffs, 1U);
}

// Nothing to say: the instructor switched off has no briefing and no check
// for the pilot's own briefing, and with the coach's lock poisoned there is
// no debrief either. The words are still taken, nothing is said and each
// transmission counts as one the instructor did not answer.
TEST(DebriefOnTheIntercom, NothingToSayIsCountedAsNoReply) {
  const std::vector<std::string> briefings{"give me the takeoff briefing",
                                           "check my briefing: runway 23, rotate at 55, climb at 75"};
  struct Case {
    const char* what;
    void (*make_silent)(InstructorState&);
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"the instructor switched off",
       [](InstructorState& s) {
         (void)s.coach.with([](CoachPart& c) { c.state.mode = coach::InstructorMode::off; });
       },
       briefings},
      {"the coach's lock poisoned",
       [](InstructorState& s) {
         try {
           (void)s.coach.with([](CoachPart&) { throw std::runtime_error("half-changed"); });
         } catch (const std::runtime_error&) {
         }
       },
       {"give me the debrief", briefings[0], briefings[1]}},
  };
  for (const Case& c : cases) {
    SteerRig rig;
    c.make_silent(*rig.state);
    std::uint64_t expected = rig.state->no_reply->load();
    for (const std::string& words : c.words) {
      EXPECT_TRUE(take_debrief_or_briefing(*rig.state, rig.words(words))) << c.what << ": " << words;
      EXPECT_EQ(rig.state->no_reply->load(), ++expected) << c.what << ": " << words;
    }
    EXPECT_TRUE(rig.said().empty()) << c.what;
  }
}

// ---- the takeoff briefing on the real data ----

struct BriefingSettings final : responder::ResponderSettings {
  std::string get_value(std::string_view) const override { return {}; }
};

// Real data: lined up on runway 11 at Ezeiza with a navigator plan to
// Aeroparque, an IFR clearance of 3000 ft by a SID, the controller's squawk
// and the taxi clearance of this flight's records. The IFR briefing asked for
// tells them and turns toward the plan's first fix, with no EFB speeds
// without a fleet; the pilot's own briefing is checked against the same
// data; both in each language.
TEST(BriefingOnTheIntercom, AtEzeizaRunway11WithANavigatorPlan) {
  const std::filesystem::path realdata = AVREL_REALDATA_DIR;
  if (!std::filesystem::exists(realdata / "xplane/Custom Scenery")) GTEST_SKIP() << "no real data";
  for (const bool spanish : {false, true}) {
    auto loaded = responder::load_navigation_data(realdata / "xplane", spanish, {},
                                                  std::make_shared<BriefingSettings>());
    ASSERT_TRUE(loaded) << loaded.error();
    std::shared_ptr<responder::AtcResponder> controller(std::move(*loaded));
    responder::FlightSnapshot lined_up;
    lined_up.position = responder::SnapshotPosition{-34.81918, -58.55340};
    lined_up.on_ground = true;
    lined_up.com1_khz = 118'600;
    responder::follow_sim_state(*controller, lined_up);
    responder::follow_navigator_plan(*controller, {{1, "SAEZ", 0, -34.8222, -58.5358},
                                                   {3, "AEP", 3000, -34.5611, -58.4111},
                                                   {1, "SABE", 0, -34.5592, -58.4156}});
    {
      auto guard = controller->state.lock();
      ASSERT_TRUE(guard && (*guard)->aerodrome);
      EXPECT_EQ((*guard)->aerodrome->ident, "SAEZ");
      auto& c = (*guard)->aerodrome->controller;
      c.runway_in_use = "11";
      c.open_procedures["ifr-clearance"] = {{"altitude", "3000"}, {"sid", "SID1"}, {"squawk", "4521"}};
      c.assigned_squawk = 4521;
    }
    ::avrel::session::Turn taxi = turn_with("taxi-clearance");
    taxi.said = spanish ? "LV-ABC, ruede a punto de espera pista 11 v\u00eda A y B."
                       : "LV-ABC, taxi to holding point runway 11 via A and B.";
    const auto path = session_file(spanish ? "saez-es" : "saez", {taxi});
    SteerRig rig(spanish, true, path, controller);
    ipc::SimState s;
    s.zulu_time_sec = 50'400.0F;
    s.position.latitude_deg = -34.81918;
    s.position.longitude_deg = -58.55340;
    s.position.elevation_m = 20.0;
    s.position.heading_true_deg = 102.0F;
    s.position.heading_mag_deg = 110.0F;
    s.aircraft.icao_type = "C172";
    s.aircraft.engine_count = 1;
    s.aircraft.on_ground = true;
    s.weather.wind_direction_deg = 110.0F;
    s.weather.wind_speed_kt = 10.0F;
    s.radios.com1_hz = 118'600'000;
    on_sample(*rig.state, s);

    ASSERT_TRUE(take_debrief_or_briefing(*rig.state, rig.words(spanish ? "dame el briefing de despegue IFR"
                                                                        : "give me the IFR takeoff briefing")));
    const auto given = rig.said();
    ASSERT_EQ(given.size(), 1U) << spanish;
    const auto data = [&] {
      std::vector<std::string> out;
      for (const auto& e : rig.log.events()) {
        if (e.message == "take-off briefing data") out.push_back(e.fields);
      }
      return out;
    }();
    ASSERT_EQ(data.size(), 1U);
    for (const std::string_view part :
         {"airport=SAEZ", "runway=11", spanish ? "taxi_route=A y B" : "taxi_route=A and B", "sid=SID1", "ifr=true",
          "initial_altitude_ft=3000", "squawk=4521", "vr=-", "efb_profile=false", "departure=turn"}) {
      EXPECT_NE(data.front().find(part), std::string::npos) << part << "\n" << data.front();
    }
    EXPECT_EQ(data.front().find("runway_heading=-"), std::string::npos) << data.front();
    EXPECT_NE(given.front().find("SID1"), std::string::npos) << given.front();
    EXPECT_NE(given.front().find("AEP"), std::string::npos) << given.front();  // the navigator plan's first fix

    ASSERT_TRUE(take_debrief_or_briefing(
        *rig.state, rig.words(spanish ? "chequeá mi briefing: pista 11, rotamos a 55, ascenso a 75, "
                                        "si falla el motor abortamos, aterrizamos al frente debajo de 500 pies"
                                      : "check my briefing: runway 11, rotate at 55, climb at 75, abort if the "
                                        "engine fails, land ahead below 500 feet")));
    EXPECT_EQ(rig.said().size(), 1U) << spanish;
    EXPECT_EQ(rig.lines("the pilot's briefing, checked"), 1U) << spanish;
    // A briefing offered for checking is checked as spoken, whatever flight rules it names.
    ASSERT_TRUE(take_debrief_or_briefing(
        *rig.state, rig.words(spanish ? "chequeá mi briefing: salida IFR, pista 11, rotamos a 55"
                                      : "check my briefing: IFR departure, runway 11, rotate at 55")));
    EXPECT_EQ(rig.said().size(), 1U) << spanish;
    EXPECT_EQ(rig.lines("the pilot's briefing, checked"), 2U) << spanish;
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace avrel::core::instructor
