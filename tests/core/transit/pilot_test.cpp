// The armed run's intentions requests: the pilot spoke on the radio without
// asking for the transit; the instructor hears each request's number at
// 15 s, then at least 60 s apart and 15 s after the pilot's latest call,
// four in all. Time is a manual clock; the controller is the one of the
// San Fernando fixture with a callsign set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <avrel/audio/nonreentrant.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/json/reader.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/core/transit/transit.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/efb/client.hpp>
#include <avrel/efb/transit_plan.hpp>

namespace {

namespace transit = avrel::core::transit;
using namespace std::chrono_literals;

class NoSettings final : public avrel::core::responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return ""; }
};

class CoachRecorder final : public transit::TransitInstructor {
 public:
  explicit CoachRecorder(avrel::common::ManualClock& clock) : clock_(clock) {}
  std::optional<std::string> log_transit_line(std::string_view, const transit::Slots&) override { return std::nullopt; }
  void coach_transit(std::string_view phrase, std::uint32_t repeat) override {
    if (phrase == "transit-nudge-intentions") asked.emplace_back(clock_.unix_ms() - start_ms, repeat);
  }
  void coach_transit_text(std::string, bool) override {}
  void start_transit_drill(avrel::copilot::coach::DrillKind, bool, const avrel::copilot::coach::DrillParams&) override {}
  std::optional<std::string> render_phrase(std::string_view, const transit::Slots&) override { return std::nullopt; }
  std::optional<transit::AircraftView> aircraft_view() override { return std::nullopt; }

  std::uint64_t start_ms = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> asked;  // ms after the first call, number

 private:
  avrel::common::ManualClock& clock_;
};

TEST(TransitIntentions, FifteenSecondsAfterTheCallThenAMinuteApartFourInAll) {
  avrel::common::ManualClock clock;
  auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-none"),
                                                      "http://127.0.0.1:9", std::filesystem::temp_directory_path());
  ASSERT_TRUE(client.has_value());
  auto state = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002a", nullptr,
                                                      std::filesystem::temp_directory_path() / "avrel_transit_pilot");
  state->clock = &clock;
  auto loaded = avrel::core::responder::load_navigation_data(AVREL_SADF_ROOT, false, {}, std::make_shared<NoSettings>());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  std::shared_ptr<avrel::core::responder::AtcResponder> responder(std::move(*loaded));
  {
    auto guard = avrel::audio::nonreentrant::lock_responder_state(responder->state);
    ASSERT_TRUE(guard.has_value());
    (*guard)->sim->callsign = "LV-ABC";
  }
  auto coach = std::make_shared<CoachRecorder>(clock);
  state->responder = responder;
  transit::set_instructor(*state, coach);
  auto plan = avrel::efb::transit_plan::parse_plan(
      avrel::common::json::parse(R"({"id": "tp-sadf", "departure": "SADF", "destination": "SADF",
        "steps": [{"id": "st-1", "action": {"kind": "command", "command": {"kind": "qnh"}}}]})")
          .value());
  ASSERT_TRUE(plan.has_value());
  {
    std::lock_guard g(state->run_mutex);
    state->run.emplace(avrel::scenarios::Executor::create(*plan, "tr-1-0001", 1, clock.unix_ms()));
  }
  {
    std::lock_guard g(state->sample_mutex);
    state->sample = avrel::scenarios::FlightSample{};
  }
  // Silence while the run waits asks for nothing.
  for (int s = 0; s < 30; ++s) {
    clock.advance(1s);
    transit::on_state(*state);
  }
  ASSERT_TRUE(coach->asked.empty());
  const auto call = [&] {
    EXPECT_FALSE(transit::hear_radio_call(*state, avrel::llm::Intent{}, "San Fernando Tower, LV-ABC, radio check"));
  };
  coach->start_ms = clock.unix_ms();
  call();
  // Once a second for six minutes; a second call of the pilot at 130 s
  // puts the third 15 s after it, not 60 s after the second.
  for (int s = 1; s <= 360; ++s) {
    clock.advance(1s);
    if (s == 130) call();
    transit::on_state(*state);
  }
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected{
      {15000, 1}, {75000, 2}, {145000, 3}, {205000, 4}};
  EXPECT_EQ(coach->asked, expected);
}

// What the run keeps of the session's records, as its next report carries
// them: a judged read-back gives the pilot's and the tower's lines and the
// step's verdict; a silence that is both a read-back and an acknowledgement
// counts once, as a read-back.
TEST(TransitSessionRecords, AJudgedReadBackReachesTheRunOnce) {
  namespace ss = avrel::session;
  struct Row {
    const char* name;
    ss::Record record;
    std::size_t lines;
    bool readback_correct;
  };
  const std::vector<Row> rows{
      {"incorrect",
       ss::Turn{.at_ms = 0, .station = "San Fernando Tower", .heard_raw = "", .heard = "cleared San Fernando squawk 4512", .intent = "",
                .template_id = "readback-incorrect", .said = "Negative, squawk 4521"},
       2, false},
      {"silence", ss::Silence{.at_ms = 0, .reason = "Readback {squawk} and Acknowledge {qnh}"}, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    avrel::common::ManualClock clock;
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-none"),
                                                        "http://127.0.0.1:9", std::filesystem::temp_directory_path());
    ASSERT_TRUE(client.has_value());
    auto state = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002a", nullptr,
                                                     std::filesystem::temp_directory_path() / "avrel_transit_pilot");
    state->clock = &clock;
    auto plan = avrel::efb::transit_plan::parse_plan(
        avrel::common::json::parse(R"({"id": "tp-sadf", "departure": "SADF", "destination": "SADF",
          "steps": [{"id": "st-clearance", "action": {"kind": "clearance", "limit": "SADF", "squawk": "4521"}},
                    {"id": "st-qnh", "action": {"kind": "command", "command": {"kind": "qnh"}}}]})")
            .value());
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(transit::RunwaysOfTransit(state->self).step_state(), (std::pair<bool, bool>{false, false}));
    std::size_t before = 0;
    {
      std::lock_guard g(state->run_mutex);
      state->run.emplace(avrel::scenarios::Executor::create(*plan, "tr-1-0001", 1, clock.unix_ms()));
      (void)state->run->start(clock.unix_ms());
      (void)state->run->step_delivered(0, avrel::scenarios::outcome::Delivered{.said = "Cleared to San Fernando, squawk 4521", .readback_required = true},
                                       clock.unix_ms());
      before = state->run->run().transcript.size();
    }
    clock.advance(std::chrono::seconds(3));
    ss::Record record = row.record;
    std::visit([&](auto& r) { r.at_ms = clock.unix_ms(); }, record);
    transit::note_session_record(*state, record);
    // What the traffic chatter asks before it talks: the clearance still
    // waiting for its read-back holds it; the next step, not yet given, does not.
    EXPECT_EQ(transit::RunwaysOfTransit(state->self).step_state(),
              (std::pair<bool, bool>{true, !row.readback_correct}));
    std::lock_guard g(state->run_mutex);
    ASSERT_TRUE(state->run.has_value());
    const auto& run = state->run->run();
    ASSERT_EQ(run.transcript.size() - before, row.lines);
    if (row.lines == 2) {
      const auto& pilot = run.transcript[before];
      const auto& tower = run.transcript[before + 1];
      EXPECT_EQ(pilot.who, avrel::efb::LineSpeaker::pilot);
      EXPECT_EQ(pilot.station, std::optional<std::string>("San Fernando Tower"));
      EXPECT_EQ(tower.who, avrel::efb::LineSpeaker::atc);
      EXPECT_EQ(tower.text, "Negative, squawk 4521");
      EXPECT_LT(pilot.at, tower.at);
    }
    ASSERT_FALSE(run.steps.empty());
    const auto& step = run.steps[0];
    if (row.readback_correct) {
      // Taken once, as a read-back: the step is done by it.
      EXPECT_EQ(step.status, avrel::efb::StepStatus::done);
      EXPECT_EQ(step.completed_by, std::optional<avrel::efb::CompletedBy>(avrel::efb::CompletedBy::readback));
      ASSERT_TRUE(step.metrics.has_value());
      EXPECT_EQ(step.metrics->readback_correct, std::optional<bool>(true));
    } else {
      // A wrong read-back leaves the clearance waiting for the right one.
      EXPECT_NE(step.status, avrel::efb::StepStatus::done);
    }
  }
}

}  // namespace

namespace {

namespace cmd = avrel::efb::command;
using avrel::efb::EmergencyKind;

// Every phrase renders as "id(slot=value,...)"; what the instructor said,
// coached and saw is kept. The aircraft view is the test's to set.
class Recorder final : public transit::TransitInstructor {
 public:
  std::optional<std::string> log_transit_line(std::string_view phrase, const transit::Slots& slots) override {
    lines.push_back(*render_phrase(phrase, slots));
    return lines.back();
  }
  void coach_transit(std::string_view, std::uint32_t) override {}
  void coach_transit_text(std::string text, bool) override { coaching.push_back(std::move(text)); }
  void start_transit_drill(avrel::copilot::coach::DrillKind kind, bool left,
                           const avrel::copilot::coach::DrillParams& params) override {
    drills.push_back({kind, left, params});
  }
  std::optional<std::string> render_phrase(std::string_view phrase, const transit::Slots& slots) override {
    std::string out(phrase);
    out += "(";
    for (std::size_t i = 0; i < slots.size(); ++i) out += (i ? "," : "") + slots[i].first + "=" + slots[i].second;
    return out + ")";
  }
  std::optional<transit::AircraftView> aircraft_view() override { return view; }

  struct Drill {
    avrel::copilot::coach::DrillKind kind;
    bool left;
    avrel::copilot::coach::DrillParams params;
  };
  std::optional<transit::AircraftView> view;
  std::vector<std::string> lines;
  std::vector<std::string> coaching;
  std::vector<Drill> drills;
};

// A run of the San Fernando fixture's controller (callsign LV-ABC) with a
// recording instructor; the clock is a manual one, the samples the test's.
class TransitFlown : public ::testing::Test {
 protected:
  static constexpr double kLat = -34.451480;
  static constexpr double kLon = -58.591351;

  void SetUp() override {
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-none"),
                                                        "http://127.0.0.1:9", std::filesystem::temp_directory_path());
    ASSERT_TRUE(client.has_value());
    state = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002a", nullptr,
                                                std::filesystem::temp_directory_path() / "avrel_transit_flown");
    state->clock = &clock;
    auto loaded = avrel::core::responder::load_navigation_data(AVREL_SADF_ROOT, false, {}, std::make_shared<NoSettings>());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    responder = std::shared_ptr<avrel::core::responder::AtcResponder>(std::move(*loaded));
    state->responder = responder;
    transit::set_instructor(*state, coach);
  }

  // The controller sees the aircraft here, with its registration set.
  void controller_sees(double agl_ft, bool on_ground) {
    avrel::core::responder::FlightSnapshot s;
    s.position = avrel::core::responder::SnapshotPosition{kLat, kLon};
    s.wind = avrel::core::responder::SnapshotWind{90, 10};
    s.zulu_time_s = 1000;
    s.callsign = "LV-ABC";
    s.qnh_hpa = 1013;
    s.on_ground = on_ground;
    s.height_agl_ft = agl_ft;
    s.altitude_ft = agl_ft + 10;
    s.groundspeed_kt = on_ground ? 0 : 90;
    s.phase = on_ground ? "Parked" : "Cruise";
    avrel::core::responder::follow_sim_state(*responder, s);
    auto guard = avrel::audio::nonreentrant::lock_responder_state(responder->state);
    ASSERT_TRUE(guard.has_value());
    (*guard)->sim->callsign = "LV-ABC";
  }

  // The run's latest sample, at the clock's time.
  void sample(double agl_ft, bool on_ground) {
    avrel::scenarios::FlightSample s;
    s.time_ms = clock.unix_ms();
    s.agl_ft = agl_ft;
    s.altitude_ft = agl_ft + 10;
    s.on_ground = on_ground;
    s.groundspeed_kt = on_ground ? 0 : 90;
    s.indicated_airspeed_kt = on_ground ? 0 : 90;
    s.latitude_deg = kLat;
    s.longitude_deg = kLon;
    s.real_weather = avrel::scenarios::TriState::no;
    s.engines_running = true;
    s.engine_count = 1;
    std::lock_guard g(state->sample_mutex);
    state->sample = s;
  }

  void arm(const std::string& steps, const std::string& level = "regular") {
    auto plan = avrel::efb::transit_plan::parse_plan(
        avrel::common::json::parse(R"({"id": "tp-sadf", "name": "San Fernando", "departure": "SADF",
          "destination": "SADF", "pilotLevel": ")" + level + R"(", "steps": )" + steps + "}")
            .value());
    ASSERT_TRUE(plan.has_value()) << plan.error().reason;
    std::lock_guard g(state->run_mutex);
    state->run.emplace(avrel::scenarios::Executor::create(*plan, "tr-1-0001", 1, clock.unix_ms()));
  }

  // The pilot's call starts the run; its first step is given.
  void start() {
    avrel::scenarios::Effects effects;
    {
      std::lock_guard g(state->run_mutex);
      effects = state->run->start(clock.unix_ms());
    }
    transit::carry_out_effects(*state, std::move(effects), nullptr);
  }

  avrel::common::ManualClock clock;
  std::shared_ptr<avrel::core::efb::TransitState> state;
  std::shared_ptr<avrel::core::responder::AtcResponder> responder;
  std::shared_ptr<Recorder> coach = std::make_shared<Recorder>();
};

constexpr const char* kQnhThenEnroute = R"([{"id": "st-qnh", "action": {"kind": "command", "command": {"kind": "qnh"}},
  "completion": "readback"},
  {"id": "st-enroute", "action": {"kind": "phase", "phase": "enroute"}, "completion": "report"}])";

// The EFB's controls, each refused with its reason and detail as the run
// stands: waiting for the pilot, flown, or ended; the executor's own
// refusals pass through unchanged.
TEST_F(TransitFlown, ControlsAreRefusedForTheRunAsItStands) {
  controller_sees(3000, false);
  arm(kQnhThenEnroute);
  using Request = avrel::efb::CommandRequest;
  struct Row {
    const char* name;
    Request request;
    std::function<void()> before;
    const char* reason;  // empty: done
    const char* detail;
  };
  const std::vector<Row> rows{
      {"refresh", cmd::TransitRefresh{"tr-1-0001"}, [] {}, "invalid", "not a transit control"},
      {"abort while waiting", cmd::TransitAbort{"tr-1-0001"}, [] {}, "invalid", "that transit run is not being flown"},
      {"skip while waiting", cmd::TransitSkip{"tr-1-0001", "st-qnh"}, [] {}, "invalid",
       "that transit run is not being flown"},
      {"another letter case", cmd::TransitSkip{"TR-1-0001", "st-qnh"}, [&] { start(); }, "invalid",
       "that transit run is not being flown"},
      {"emergency before any sample", cmd::TransitEmergency{"tr-1-0001", EmergencyKind::pitotBlockage}, [] {},
       "invalid", "the simulator has not reported a state yet"},
      {"skip of a step not flown", cmd::TransitSkip{"tr-1-0001", "st-enroute"}, [] {}, "invalid",
       "that step is not the one being flown"},
      {"an emergency this version does not know", cmd::TransitEmergency{"tr-1-0001", EmergencyKind::unknown},
       [&] { sample(3000, false); }, "not_supported", "this version of AvrelATC does not know that emergency"},
      {"emergency", cmd::TransitEmergency{"tr-1-0001", EmergencyKind::pitotBlockage}, [] {}, "", ""},
      {"abort", cmd::TransitAbort{"tr-1-0001"}, [] {}, "", ""},
      {"abort again", cmd::TransitAbort{"tr-1-0001"}, [] {}, "invalid", "that transit run is not being flown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.before();
    const auto done = transit::handle_control(*state, row.request);
    if (std::string_view(row.reason).empty()) {
      EXPECT_TRUE(done.has_value()) << done.error().detail;
      continue;
    }
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(avrel::atc::instruction::refusal_code_word(done.error().reason), row.reason);
    EXPECT_EQ(done.error().detail, row.detail);
  }
}

// An emergency whose writes reach no plug-in is not counted as flown: it is
// taken back and injected again 30 s later, and again after that.
TEST_F(TransitFlown, AnEmergencyWhoseWritesFailedIsTriedAgainThirtySecondsLater) {
  controller_sees(3000, false);
  arm(kQnhThenEnroute);
  start();
  sample(3000, false);
  avrel::common::logging::Capture capture;
  const auto failed = [&] {
    return capture.count(avrel::common::logging::Level::warn,
                         "transit: the emergency's writes did not reach the plugin — not recorded, tried again later");
  };
  ASSERT_TRUE(transit::handle_control(*state, cmd::TransitEmergency{"tr-1-0001", EmergencyKind::pitotBlockage}));
  EXPECT_EQ(failed(), 1U);
  {
    std::lock_guard g(state->run_mutex);
    EXPECT_TRUE(state->run->run().interrupts.empty());  // not recorded
    ASSERT_TRUE(state->run->pending_emergency().has_value());
    EXPECT_EQ(state->run->pending_emergency()->kind, EmergencyKind::pitotBlockage);
  }
  const std::uint64_t injected = clock.unix_ms();
  for (const auto& [at_s, failures] : {std::pair{29, 1U}, std::pair{30, 2U}, std::pair{59, 2U}, std::pair{60, 3U}}) {
    SCOPED_TRACE(at_s);
    clock.advance(std::chrono::milliseconds(injected + static_cast<std::uint64_t>(at_s) * 1000 - clock.unix_ms()));
    sample(3000, false);
    transit::on_state(*state);
    EXPECT_EQ(failed(), failures);
  }
}

// A landing step wants the runway ends only airborne below 1500 ft above
// the ground; they are fetched from the controller's aerodrome then.
TEST_F(TransitFlown, TheRunwayEndsAreFetchedOnlyInTheAirBelow1500Ft) {
  controller_sees(0, true);
  arm(R"([{"id": "st-land", "action": {"kind": "phase", "phase": "circuitAndLanding"}}])");
  start();
  const auto runways = [&] {
    std::lock_guard g(state->run_mutex);
    const auto& ev = state->run->evaluator();
    return ev ? ev->measure.runways.size() : 99U;
  };
  for (const auto& [name, agl_ft, on_ground, ends] :
       {std::tuple{"on the ground", 0.0, true, 0U}, std::tuple{"at 1500 ft", 1500.0, false, 0U},
        std::tuple{"at 1499 ft", 1499.0, false, 2U}}) {
    SCOPED_TRACE(name);
    clock.advance(std::chrono::seconds(1));
    sample(agl_ft, on_ground);
    transit::on_state(*state);
    EXPECT_EQ(runways(), ends);
  }
  std::lock_guard g(state->run_mutex);
  const auto& held = state->run->evaluator()->measure.runways;
  ASSERT_EQ(held.size(), 2U);
  // Runway 05/23 of the fixture, true headings from each end to the other.
  EXPECT_NEAR(held[0].true_heading_deg, 50.0, 2.0);
  EXPECT_NEAR(held[1].true_heading_deg, 230.0, 2.0);
}

// What the instructor and the responder read of the run: nothing until it
// flies; then its step and whether its pilot is a novice.
TEST_F(TransitFlown, TheCurrentStepIsTheFlownRunsOnly) {
  controller_sees(3000, false);
  arm(kQnhThenEnroute, "novice");
  EXPECT_FALSE(transit::current_step(*state).has_value());
  start();
  const auto flown = transit::current_step(*state);
  ASSERT_TRUE(flown.has_value());

  EXPECT_TRUE(flown->novice);
  EXPECT_EQ(flown->progress.plan_name, "San Fernando");
  EXPECT_EQ(flown->progress.steps_total, 2U);
  EXPECT_EQ(flown->progress.steps_done, 0U);
  ASSERT_TRUE(flown->progress.step.has_value());
  EXPECT_NE(flown->progress.step->find("qnh"), std::string::npos) << *flown->progress.step;
  ASSERT_TRUE(flown->progress.next_step.has_value());
  EXPECT_NE(flown->progress.next_step->find("en route"), std::string::npos) << *flown->progress.next_step;
  ASSERT_TRUE(transit::handle_control(*state, cmd::TransitAbort{"tr-1-0001"}));
  EXPECT_FALSE(transit::current_step(*state).has_value());
}

// A novice's holding at San Fernando (a three-letter-or-SA aerodrome): the
// speed line follows the approach category of the aircraft's stall speed.
TEST_F(TransitFlown, TheHoldingSpeedFollowsTheStallSpeedsCategory) {
  struct Row {
    std::optional<double> stall_kt;
    const char* line;
  };
  for (const Row& row : {Row{48.0, "transit-coach-hold-speed-category(category=A,speed=170)"},
                         Row{100.0, "transit-coach-hold-speed-category(category=C,speed=210)"},
                         Row{std::nullopt, "transit-coach-hold-speed(speed=210)"}}) {
    SCOPED_TRACE(row.line);
    coach->coaching.clear();
    coach->view = transit::AircraftView{kLat, kLon, 90.0, 3000.0, row.stall_kt};
    controller_sees(3000, false);
    sample(3000, false);
    arm(R"([{"id": "st-hold", "action": {"kind": "command", "command": {"kind": "holding", "navaid": "FDO",
            "inboundCourseDeg": 50, "turn": "right"}}}])",
        "novice");
    start();
    ASSERT_EQ(coach->coaching.size(), 1U);
    EXPECT_NE(coach->coaching[0].find("transit-coach-holding(navaid=FDO,inbound=050"), std::string::npos)
        << coach->coaching[0];
    EXPECT_NE(coach->coaching[0].find(row.line), std::string::npos) << coach->coaching[0];
  }
}

// The step after the one a case looks at.
constexpr const char* kThenQnh =
    R"({"id": "st-then", "action": {"kind": "command", "command": {"kind": "qnh"}}, "completion": "readback"})";

// A manoeuvre step is the instructor's: its brief with the step's details,
// and for the kinds it can watch, its drill started with the step's bank,
// time and turns. A manoeuvre without a brief is refused by name, and with
// no instructor the step waits for one.
TEST_F(TransitFlown, AManoeuvreStepIsBriefedAndItsDrillStarted) {
  using avrel::copilot::coach::DrillKind;
  struct Row {
    const char* name;
    const char* manoeuvre;  // the action's members after "kind"
    const char* details;    // in the brief; empty: refused
    std::optional<DrillKind> drill;
    bool left;
    double bank_deg;
    double seconds;
  };
  const Row rows[] = {
      {"a steep turn to the left", R"("manoeuvre": "steepTurn", "turn": "left", "bankDeg": 45)",
       "details= transit-left(), transit-bank(bank=45))", DrillKind::steep_turn, true, 45, 0},
      {"an orbit to the right for two minutes", R"("manoeuvre": "orbit360", "turn": "right", "minutes": 2)",
       "details= transit-right(), transit-minutes(minutes=2))", DrillKind::orbit, false, 0, 120},
      {"slow flight on a heading and altitude", R"("manoeuvre": "slowFlight", "headingDeg": 90, "altitudeFt": 2500)",
       "details= transit-altitude(altitude=2500), transit-heading(heading=090))", DrillKind::slow_flight, false, 0,
       0},
      {"a manoeuvre this version has no brief for", R"("manoeuvre": "barrel roll")", "", std::nullopt, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    coach->lines.clear();
    coach->drills.clear();
    controller_sees(3000, false);
    sample(3000, false);
    // A step after it, so that a refusal does not end the run.
    arm(std::string(R"([{"id": "st-m", "action": {"kind": "manoeuvre", )") + row.manoeuvre + "}}, " + kThenQnh + "]");
    start();
    std::lock_guard g(state->run_mutex);
    const auto step = state->run->run().steps.at(0);
    if (std::string_view(row.details).empty()) {
      EXPECT_EQ(step.status, avrel::efb::StepStatus::refused);
      EXPECT_EQ(step.refusal, std::optional<std::string>("unsupported"));
      EXPECT_EQ(step.detail, std::optional<std::string>("this version of AvrelATC does not know the manoeuvre barrel roll"));
      EXPECT_TRUE(coach->drills.empty());
      continue;
    }
    // After the run's start line, the brief.
    ASSERT_EQ(coach->lines.size(), 2U) << ::testing::PrintToString(coach->lines);
    EXPECT_NE(coach->lines[1].find(row.details), std::string::npos) << coach->lines[1];
    EXPECT_EQ(step.status, avrel::efb::StepStatus::active);
    EXPECT_EQ(step.said, std::optional<std::string>(coach->lines[1]));
    ASSERT_EQ(coach->drills.size(), 1U);
    EXPECT_EQ(coach->drills[0].kind, *row.drill);
    EXPECT_EQ(coach->drills[0].left, row.left);
    if (row.bank_deg > 0) {
      EXPECT_EQ(coach->drills[0].params.bank_deg, std::optional<double>(row.bank_deg));
    }
    if (row.seconds > 0) {
      EXPECT_EQ(coach->drills[0].params.seconds, std::optional<double>(row.seconds));
    }
  }

  // No instructor: not ready, so nothing is given and the step waits.
  {
    std::lock_guard g(state->handles_mutex);
    state->instructor.reset();
  }
  controller_sees(3000, false);
  arm(R"([{"id": "st-m", "action": {"kind": "manoeuvre", "manoeuvre": "steepTurn"}}])");
  start();
  std::lock_guard g(state->run_mutex);
  EXPECT_EQ(state->run->run().steps.at(0).status, avrel::efb::StepStatus::pending);
}

// What the tower cannot give: an instruction for the air while on the
// ground is held until the aircraft is airborne, an instruction this
// version does not know is refused, and without a registration to call
// the step is not given yet.
TEST_F(TransitFlown, AStepTheTowerCannotGiveIsHeldOrRefused) {
  struct Row {
    const char* name;
    const char* command;
    bool on_ground;
    bool registration;
    avrel::efb::StepStatus status;
    const char* refusal;  // empty: none
  };
  const Row rows[] = {
      {"a heading on the ground", R"({"kind": "heading", "headingDeg": 90})", true, true,
       avrel::efb::StepStatus::pending, ""},
      {"an instruction of a later version", R"({"kind": "somethingNew"})", false, true,
       avrel::efb::StepStatus::refused, "unsupported"},
      {"nobody to call", R"({"kind": "qnh"})", false, false, avrel::efb::StepStatus::pending, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    controller_sees(row.on_ground ? 0 : 3000, row.on_ground);
    if (!row.registration) {
      auto guard = avrel::audio::nonreentrant::lock_responder_state(responder->state);
      ASSERT_TRUE(guard.has_value());
      (*guard)->sim->callsign.clear();
    }
    sample(row.on_ground ? 0 : 3000, row.on_ground);
    arm(std::string(R"([{"id": "st-c", "action": {"kind": "command", "command": )") + row.command + "}}, " + kThenQnh +
        "]");
    start();
    std::lock_guard g(state->run_mutex);
    const auto step = state->run->run().steps.at(0);
    EXPECT_EQ(step.status, row.status);
    EXPECT_FALSE(step.said.has_value() && !step.said->empty()) << *step.said;
    if (std::string_view(row.refusal).empty()) {
      EXPECT_FALSE(step.refusal.has_value());
    } else {
      EXPECT_EQ(step.refusal, std::optional<std::string>(row.refusal));
      EXPECT_EQ(step.detail, std::optional<std::string>("this version of AvrelATC does not know that instruction"));
    }
  }
}

// En route after a report, the tower's transmission acknowledges the
// position first, then says to continue, then asks for the next report.
TEST_F(TransitFlown, EnRouteTheAcknowledgementComesBeforeContinueAndTheReportRequest) {
  controller_sees(3000, false);
  sample(3000, false);
  arm(kQnhThenEnroute);
  // Each part rendered as its template's name.
  auto radio = std::make_shared<avrel::core::TurnContext>();
  radio->render = [](const avrel::atc::ControllerResponse& r) -> std::expected<std::string, std::string> {
    return r.template_id;
  };
  {
    std::lock_guard g(state->handles_mutex);
    state->radio = radio;
  }
  transit::Parts parts;
  (void)transit::give_step(*state, 1, true, &parts);
  std::vector<std::string> order;
  for (const auto& p : parts) order.push_back(p.response.template_id);
  ASSERT_EQ(order.size(), 3U) << ::testing::PrintToString(order);
  EXPECT_NE(order[0].find("acknowledged"), std::string::npos) << ::testing::PrintToString(order);
  EXPECT_NE(order[1].find("continue"), std::string::npos) << ::testing::PrintToString(order);
  EXPECT_NE(order[2].find("report"), std::string::npos) << ::testing::PrintToString(order);
  // Without the acknowledgement, the same two lines alone.
  parts.clear();
  (void)transit::give_step(*state, 1, false, &parts);
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_NE(parts[0].response.template_id.find("continue"), std::string::npos) << parts[0].response.template_id;
}

}  // namespace
