// The controller's own calls that the proactive loop asks for on every sample.

#include <avrel/atc/station.hpp>
#include <avrel/core/responder/unprompted.hpp>
#include <avrel/core/responder/radar.hpp>

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/answers.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include "aircraft_view.hpp"
#include "answer_parts.hpp"

namespace avrel::core::responder {

namespace logging = common::logging;

namespace {

constexpr double kHandoffHeightFt = 1000.0;
constexpr double kHandoffClimbFpm = 300.0;
constexpr double kHandoffRangeNm = 10.0;

// "Keep the squawk": the read-back items of a call the pilot will hear on the
// frequency tuned now, lapsing once the pilot leaves it.
void unprompted_keep_squawk(ControllerState& st, const atc::ControllerResponse& response) {
  atc::ground::note_assigned_squawk(st.aerodrome->controller, response.readback, answer_parts::readback_khz_of(st));
}

// The state's last sample, or an empty one before the first: read in place
// under the state lock (none of these calls writes the sample).
const FlightSnapshot& sample_of(const ControllerState& st) {
  static const FlightSnapshot none;
  return st.sim ? *st.sim : none;
}

// Under the state lock, with an aerodrome: the aircraft view written from the
// last sample, then `call` with the controller and that sample.
template <class Call>
std::optional<atc::ControllerResponse> with_view(ControllerState& st, Call&& call) {
  if (!st.aerodrome) return std::nullopt;
  const FlightSnapshot& sim = sample_of(st);
  auto& c = st.aerodrome->controller;
  write_aircraft_view(c.view, sim);
  return std::forward<Call>(call)(c, sim);
}

// Each call below as the state lock holder makes it; the public forms take
// the lock for one call, unprompted_sample_calls once for the four of them.

std::optional<atc::ControllerResponse> qnh_update_in(ControllerState& st) {
  if (!st.qnh_change) return std::nullopt;
  const FlightSnapshot& sim = sample_of(st);
  // Measured across midnight: the simulator's time of day starts again at 0.
  if (atc::common::elapsed_s(sim.zulu_time_s, st.qnh_change->since) < QNH_STABLE_S) return std::nullopt;
  const std::int16_t qnh = st.qnh_change->qnh_hpa;
  st.qnh_change.reset();
  st.known_qnh = qnh;
  if (!sim.position || !st.aerodrome) return std::nullopt;
  auto& c = st.aerodrome->controller;
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) return std::nullopt;
  if (navdata::distance_nm(sim.position->latitude_deg, sim.position->longitude_deg, ref->lat, ref->lon) >
      QNH_CALL_RANGE_NM) {
    return std::nullopt;
  }
  if (qnh <= 0) return std::nullopt;
  write_aircraft_view(c.view, sim);
  return atc::ground::qnh_update_call(c, sim.callsign, static_cast<std::uint16_t>(qnh));
}

std::optional<atc::ControllerResponse> traffic_information_in(ControllerState& st) {
  return with_view(st, [](atc::AerodromeController& c, const FlightSnapshot& sim) {
    const bool identified = sim.altitude_reporting && sim.transponder_code && c.assigned_squawk &&
                            *sim.transponder_code == *c.assigned_squawk;
    c.radar_identified = identified;
    if (!identified) {
      // Traffic is called afresh once the aircraft is identified again.
      c.traffic_calls.vicinity_call_at.reset();
    }
    if (auto close = atc::ground::close_traffic_information(c, sim.callsign)) return close;
    return atc::ground::traffic_information(c, sim.callsign);
  });
}

std::optional<atc::ControllerResponse> release_held_in(ControllerState& st) {
  const FlightSnapshot& sim = sample_of(st);
  if (!sim.position || !st.aerodrome || !st.aerodrome->controller.held_request) return std::nullopt;
  auto& c = st.aerodrome->controller;
  write_aircraft_view(c.view, sim);
  auto response =
      atc::ground::release_held_clearance(c, sim.callsign, sim.position->latitude_deg, sim.position->longitude_deg);
  if (!response) return std::nullopt;
  if (!response->slots.empty()) unprompted_keep_squawk(st, *response);
  return response;
}

atc::ControllerResponse hand_off_to(ControllerState& st, const atc::DepartureUnit& unit) {
  auto& c = st.aerodrome->controller;
  auto response = atc::ground::contact_instruction_named(c, sample_of(st).callsign, atc::AerodromeStation::Tower,
                                                         unit.name, unit.khz);
  unprompted_keep_squawk(st, response);
  return response;
}

// The hand-off as far as the state lock holder can take it: the call, or
// none, or the aerodrome's reference point whose departure unit is to be
// looked up once the lock is released (handoff_after_look_up).
struct HandoffStep {
  std::optional<atc::ControllerResponse> call;
  std::optional<navdata::LatLon> look_up_from;
};

HandoffStep handoff_in(AtcResponder& responder, ControllerState& st, const atc::common::OperatorCategory& category) {
  if (!st.handoff_pending) return {};
  const FlightSnapshot& sim = sample_of(st);
  if (!sim.position || !st.aerodrome) return {};
  // The sample's own figures first: on the ground and in the cruise, the
  // plan and the distance are not worked out for nothing.
  if (!(sim.height_agl_ft >= kHandoffHeightFt) || sim.on_ground || !(sim.vertical_speed_fpm >= kHandoffClimbFpm)) {
    return {};
  }
  auto& c = st.aerodrome->controller;
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) return {};
  const double lat = sim.position->latitude_deg;
  const double lon = sim.position->longitude_deg;
  const double distance = navdata::distance_m(lat, lon, ref->lat, ref->lon) / navdata::METRES_PER_NM;
  if (!(distance <= kHandoffRangeNm)) return {};
  const auto plan = flight_plans::plan_for_aerodrome(st.flight_plans, st.aerodrome->ident);
  const bool eligible = (plan && is_open_ifr_plan(*plan)) || category.category == atc::common::OperatorKind::Airline;
  if (!eligible) return {};
  std::optional<atc::DepartureUnit> unit;
  if (const auto serving = unit_serving(responder, lat, lon, sim.altitude_ft); serving && serving->frequency > 0) {
    unit = atc::DepartureUnit{serving->station_name, static_cast<std::uint32_t>(serving->frequency)};
  }
  if (!unit) unit = unit_from_aerodrome_frequency(responder, c, navdata::FrequencyKind::departure, "departure");
  if (!unit) unit = unit_from_aerodrome_frequency(responder, c, navdata::FrequencyKind::approach, "approach");
  if (unit) {
    st.handoff_pending = false;
    return {hand_off_to(st, *unit), std::nullopt};
  }
  return {std::nullopt, navdata::LatLon{ref->lat, ref->lon}};
}

// The departure unit of the aerodrome's reference point, worked out now: the
// one the per-sample update keeps is emptied on every airborne sample. Like
// that update, the directory and record look-ups run outside the state lock.
std::optional<atc::ControllerResponse> handoff_after_look_up(AtcResponder& responder, navdata::LatLon reference) {
  const auto unit = departure_unit(responder, reference);
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) return std::nullopt;
  ControllerState& st = **guard;
  st.handoff_pending = false;
  if (!unit || !st.aerodrome) {
    logging::info(LOG_TARGET, "departure climbing out, but the user's data names no unit to hand it to",
                  {{"channel", "atc"}});
    return std::nullopt;
  }
  return hand_off_to(st, *unit);
}

// The step's call, or the one its look-up gives; called without the state lock.
std::optional<atc::ControllerResponse> finish_handoff(AtcResponder& responder, HandoffStep step) {
  if (step.look_up_from) return handoff_after_look_up(responder, *step.look_up_from);
  return std::move(step.call);
}

}  // namespace

std::optional<AerodromeRunwayCallsign> aerodrome_runway_and_callsign(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) return std::nullopt;
  const ControllerState& st = **guard;
  return AerodromeRunwayCallsign{st.aerodrome->ident, st.aerodrome->controller.runway_in_use,
                                 st.sim ? st.sim->callsign : std::string()};
}

std::optional<atc::ControllerResponse> unprompted_qnh_update(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) return std::nullopt;
  return qnh_update_in(**guard);
}

std::optional<atc::ControllerResponse> unprompted_runway_change(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) return std::nullopt;
  ControllerState& st = **guard;
  const std::optional<RunwayChange> change = std::exchange(st.runway_change, std::nullopt);
  if (!change) return std::nullopt;
  const FlightSnapshot& sim = sample_of(st);
  if (!sim.position || !st.aerodrome) return std::nullopt;  // dropped unannounced
  auto& c = st.aerodrome->controller;
  write_aircraft_view(c.view, sim);
  auto response = atc::ground::runway_change_call(c, sim.callsign, change->previous, sim.position->latitude_deg,
                                                  sim.position->longitude_deg);
  unprompted_keep_squawk(st, response);
  return response;
}

std::optional<atc::ControllerResponse> unprompted_traffic_information(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) return std::nullopt;
  return traffic_information_in(**guard);
}

std::optional<atc::ControllerResponse> departure_handoff(AtcResponder& responder) {
  const atc::common::OperatorCategory category = operator_category(responder);
  HandoffStep step;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard) return std::nullopt;
    step = handoff_in(responder, **guard, category);
  }
  return finish_handoff(responder, std::move(step));
}

void unprompted_sample_calls(AtcResponder& responder, std::vector<atc::ControllerResponse>& calls) {
  const atc::common::OperatorCategory category = operator_category(responder);
  const auto keep = [&calls](std::optional<atc::ControllerResponse> call) {
    if (call) calls.push_back(std::move(*call));
  };
  HandoffStep step;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard) return;
    ControllerState& st = **guard;
    keep(release_held_in(st));
    keep(qnh_update_in(st));
    keep(traffic_information_in(st));
    step = handoff_in(responder, st, category);
  }
  keep(finish_handoff(responder, std::move(step)));
}

std::optional<atc::DepartureUnit> unit_from_aerodrome_frequency(const AtcResponder& responder,
                                                                const atc::AerodromeController& controller,
                                                                navdata::FrequencyKind kind,
                                                                std::string_view kind_word) {
  const std::string word =
      phraseology::station_name(kind_word, controller.region, answer_parts::language_of(responder));
  if (word.empty() || controller.aerodrome.frequencies.empty()) return std::nullopt;
  for (const navdata::AptFrequency& f : controller.aerodrome.frequencies) {
    if (f.kind != kind || f.khz < 118'000 || f.khz > 136'990) continue;
    // A row without place words ("APP/DEP") takes the aerodrome's spoken
    // name, as the controller's own stations do.
    const std::string place =
        atc::station::row_place_words(f.name).value_or(atc::station::spoken_aerodrome_name(controller.aerodrome));
    return atc::DepartureUnit{place + " " + word, f.khz};
  }
  return std::nullopt;
}

bool is_open_ifr_plan(const atc::FiledFlightPlan& plan) noexcept { return plan.rules == "ifr" && !plan.closed; }

std::optional<atc::ControllerResponse> unprompted_go_around(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) return std::nullopt;
  return with_view(**guard, [](atc::AerodromeController& c, const FlightSnapshot& sim) {
    return atc::ground::go_around_instruction(c, sim.callsign);
  });
}

std::optional<atc::ControllerResponse> release_held_clearances(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) return std::nullopt;
  return release_held_in(**guard);
}

std::pair<bool, bool> transit_step_state(AtcResponder& responder) {
  const auto transit = responder.transit.get();
  return transit ? transit->step_state() : std::pair<bool, bool>{false, false};
}

}  // namespace avrel::core::responder
