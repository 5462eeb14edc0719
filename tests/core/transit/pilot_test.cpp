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
