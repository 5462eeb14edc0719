#include "avrel/core/app/transit_wiring.hpp"

#include <avrel/core/instructor/state.hpp>
#include <avrel/core/instructor/steering.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/transit/transit.hpp>
#include <avrel/core/voice/standby.hpp>

namespace avrel::core::main {

namespace {

// The live link as a step's instruction reaches it: built from the link each
// time, so that nothing here holds the link.
class LiveSideOfLink final : public transit::LiveSide {
 public:
  explicit LiveSideOfLink(const efb_live::LiveParts& parts)
      : link_(parts.link), responder_(parts.responder), context_(parts.context), blocking_(parts.blocking),
        executor_(parts.executor) {}
  void record_procedure(const atc::instruction::InstructedTrack& t) override {
    auto link = link_.lock();
    if (!link || !link->live) return;
    efb_live::set_procedure(*link->live, efb_live::live::LiveProcedure{std::string(t.kind), t.ident, t.course_deg,
                                                                       t.arc_nm, t.report_dme_nm});
  }
  void start_radar_approach(atc::instruction::RadarApproachPlan plan) override {
    auto link = link_.lock();
    if (!link || !link->live) return;
    efb_live::start_radar_approach(efb_live::LiveParts{link, responder_.lock(), context_.lock(), blocking_, executor_},
                                   std::move(plan));
  }

 private:
  std::weak_ptr<efb::EfbLink> link_;
  std::weak_ptr<responder::AtcResponder> responder_;
  std::weak_ptr<TurnContext> context_;
  runtime::BlockingPool* blocking_;
  asio::any_io_executor executor_;
};

class InstructorOfTransit final : public transit::TransitInstructor {
 public:
  explicit InstructorOfTransit(const std::shared_ptr<instructor::InstructorState>& state) : state_(state) {}
  std::optional<std::string> log_transit_line(std::string_view phrase, const transit::Slots& slots) override {
    auto s = state_.lock();
    return s ? instructor::log_transit_line(*s, phrase, slots) : std::nullopt;
  }
  void coach_transit(std::string_view phrase, std::uint32_t repeat) override {
    if (auto s = state_.lock()) instructor::coach_transit(*s, phrase, repeat);
  }
  void coach_transit_text(std::string text, bool after_tower) override {
    auto s = state_.lock();
    if (!s) return;
    std::optional<std::uint64_t> wait;
    // After the tower: the line waits for the next transmission played.
    if (after_tower && s->radio && s->radio->shared()) wait = s->radio->shared()->played_count.load();
    instructor::say_transit_coaching(*s, std::move(text), wait);
  }
  void start_transit_drill(copilot::coach::DrillKind kind, bool left, const copilot::coach::DrillParams& params) override {
    if (auto s = state_.lock()) (void)instructor::begin_transit_drill(*s, kind, left, params);
  }
  std::optional<std::string> render_phrase(std::string_view phrase, const transit::Slots& slots) override {
    auto s = state_.lock();
    return s ? instructor::transit_line_text(*s, phrase, slots) : std::nullopt;
  }
  std::optional<transit::AircraftView> aircraft_view() override {
    auto s = state_.lock();
    if (!s) return std::nullopt;
    auto sample = instructor::sample_copy(*s);
    if (!sample) return std::nullopt;
    transit::AircraftView v;
    v.latitude_deg = sample->latitude_deg;
    v.longitude_deg = sample->longitude_deg;
    v.magnetic_heading_deg = sample->heading_mag_deg;
    v.altitude_ft = sample->altitude_ft;
    v.stall_speed_kt = instructor::stall_speed_kt(*s);
    return v;
  }

 private:
  std::weak_ptr<instructor::InstructorState> state_;
};

class TransitReportsOfState final : public instructor::TransitReports {
 public:
  explicit TransitReportsOfState(std::weak_ptr<efb::TransitState> state) : state_(std::move(state)) {}
  bool hear_intercom(std::string_view transcript) override {
    auto s = state_.lock();
    return s && transit::hear_intercom(*s, transcript);
  }
  std::optional<std::vector<std::string>> run_aerodromes() override {
    auto s = state_.lock();
    return s ? transit::run_aerodromes(*s) : std::nullopt;
  }
  std::optional<copilot::facts::TransitFact> current_step() override {
    auto s = state_.lock();
    if (!s) return std::nullopt;
    auto run = transit::current_step(*s);
    if (!run) return std::nullopt;
    scenarios::RunProgress& p = run->progress;
    copilot::facts::TransitFact fact;
    fact.plan = std::move(p.plan_name);
    fact.done = p.steps_done;
    fact.total = p.steps_total;
    fact.active = std::move(p.step);
    fact.said = std::move(p.said);
    fact.awaited = std::move(p.judged_by);
    fact.next = std::move(p.next_step);
    fact.emergency = std::move(p.emergency);
    fact.novice = run->novice;
    return fact;
  }

 private:
  std::weak_ptr<efb::TransitState> state_;
};

}  // namespace

void start_transit_runs(const efb_live::LiveParts& parts) {
  if (!parts.link || !parts.link->transit || !parts.executor) return;
  efb::TransitState& transit = *parts.link->transit;
  auto live = std::make_shared<LiveSideOfLink>(parts);
  {
    std::lock_guard g(transit.handles_mutex);
    transit.owned.push_back(live);
  }
  transit::spawn_tasks(transit, live, parts.responder, parts.context, parts.executor);
  if (parts.responder) parts.responder->set_transit(std::make_shared<transit::RunwaysOfTransit>(transit.self));
}

void attach_transit_instructor(efb::TransitState& transit, const std::shared_ptr<instructor::InstructorState>& state) {
  if (!state) return;
  auto adapter = std::make_shared<InstructorOfTransit>(state);
  {
    std::lock_guard g(transit.handles_mutex);
    transit.owned.push_back(adapter);
  }
  transit::set_instructor(transit, adapter);
  // The pilot's intercom reports of a manoeuvre step reach the run.
  (void)state->transit_reports.set(std::make_shared<TransitReportsOfState>(transit.self));
}

}  // namespace avrel::core::main
