// The waiting instruction's side in the controller: the aeroplane's
// situation as the responder knows it, the standby rules, the controller's
// context for a candidate and the same checks an instructor's request meets.
#include "avrel/core/voice/standby.hpp"

#include <utility>
#include <variant>

#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::core {
namespace {

// Maps the voice layer's circuit leg to the phraseology side's enum of the same leg names. No leg
// in gives no leg out, and a value outside the five cases also ends as no leg through the final
// return.
std::optional<atc::CircuitLeg> standby_leg_of(std::optional<CircuitLeg> leg) noexcept {
  if (!leg) {
    return std::nullopt;
  }
  switch (*leg) {
    case CircuitLeg::Upwind:
      return atc::CircuitLeg::Upwind;
    case CircuitLeg::Crosswind:
      return atc::CircuitLeg::Crosswind;
    case CircuitLeg::Downwind:
      return atc::CircuitLeg::Downwind;
    case CircuitLeg::Base:
      return atc::CircuitLeg::Base;
    case CircuitLeg::Final:
      return atc::CircuitLeg::Final;
  }
  return std::nullopt;
}

// Joins the standby turn to the responder: each call asks the responder afresh, and nothing is
// cached between calls. `r_` is dereferenced without a test, so `wait_instructions` must have
// turned a null responder away first.
class ResponderWaiting final : public WaitInstructions {
 public:
  explicit ResponderWaiting(std::shared_ptr<responder::AtcResponder> r) : r_(std::move(r)) {}

  std::optional<StandbySituation> standby_situation(std::optional<CircuitLeg> leg) override {
    const auto known = responder::instruction_context(*r_, false);
    if (!known) {
      return std::nullopt;
    }
    StandbySituation s;
    s.heading_deg = known->magnetic_heading_deg;
    s.distance_nm = known->distance_to_field_nm;
    // Without a nearby hold `s.holding` is not filled in, while the rest of the situation is still
    // reported.
    if (known->nearest_hold) {
      const responder::NearbyHold& h = *known->nearest_hold;
      atc::operations::PublishedHolding held;
      // A standard one-minute leg goes unsaid.
      if (h.non_standard_time) {
        held.leg_minutes = h.leg_minutes;
      }
      held.navaid = h.fix;
      held.inbound_course_deg = h.inbound_course;
      held.leg_nm = h.leg_nm;
      held.turn = h.turn_right ? atc::instruction::TurnSide::Right : atc::instruction::TurnSide::Left;
      s.holding = std::move(held);
    }
    s.ground_speed_kt = known->groundspeed_kt;
    s.vertical_speed_fpm = known->vertical_speed_fpm;
    s.on_ground = known->on_ground;
    // The leg comes from the caller and not from the responder, because the proactive controller's
    // state is where it is read.
    s.circuit_leg = standby_leg_of(leg);
    return s;
  }

  std::expected<std::vector<Instruction>, std::string> standby_instructions(const StandbySituation& s) override {
    auto proposed = atc::operations::standby_instructions(s);
    // The result is either a refusal or the list. The refusal has to be dealt with first, since
    // `std::get` below would throw on it.
    if (const auto* reason = std::get_if<atc::operations::StandbyRefusal>(&proposed)) {
      return std::unexpected(std::string(atc::operations::standby_refusal_text(*reason)));
    }
    return std::get<std::vector<Instruction>>(std::move(proposed));
  }

  std::expected<ControllerContext, std::string> controller_context(const Instruction& candidate) override {
    return responder::controller_context(*r_, candidate);
  }

  responder::FlightSnapshot flight_snapshot() override { return responder::flight_snapshot(*r_); }

  std::expected<atc::ControllerResponse, InstructionRefusal> check_and_render(
      const Instruction& candidate, const ControllerContext& context,
      const responder::FlightSnapshot& snapshot) override {
    // Works on a copy so that the variation from the caller's snapshot replaces the one in the
    // context. Every other field is used as the caller passed it.
    ControllerContext checked = context;
    checked.magnetic_variation_deg = snapshot.magnetic_variation_deg;
    auto rendered = atc::instruction::check_and_render(candidate, checked);
    if (!rendered) {
      return std::unexpected(std::move(rendered.error()));
    }
    return std::move(rendered->response);
  }

  std::optional<PlaceDistance> distance_to_place(std::string_view name) override {
    const responder::FlightSnapshot s = responder::flight_snapshot(*r_);
    // Either missing piece, the aeroplane's own position or a navaid of that name, gives an empty
    // result instead of a made-up distance.
    if (!s.position) {
      return std::nullopt;
    }
    const auto place = responder::nearest_navaid_position(*r_, name);
    if (!place) {
      return std::nullopt;
    }
    return PlaceDistance{
        navdata::distance_nm(s.position->latitude_deg, s.position->longitude_deg, place->lat, place->lon), place->lat,
        place->lon};
  }

 private:
  std::shared_ptr<responder::AtcResponder> r_;
};

}  // namespace

// A null responder gives a null result, which `wait_with_instruction` tests for before it does
// anything else.
std::shared_ptr<WaitInstructions> wait_instructions(std::shared_ptr<responder::AtcResponder> responder) {
  if (!responder) {
    return nullptr;
  }
  return std::make_shared<ResponderWaiting>(std::move(responder));
}

}  // namespace avrel::core
