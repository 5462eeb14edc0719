// The handlers of the rest of the aerodrome module. Their rules come with a
// later change; until then each answers nothing from here, so writing one
// touches only its own definition. The emergency call already gives the
// base emergency answer, which the responder must never leave unanswered.

#include "text.hpp"
#include <avrel/atc/ground.hpp>

namespace avrel::atc::ground {

namespace {
std::optional<ControllerResponse> no_answer() noexcept { return std::nullopt; }
}  // namespace

std::optional<ControllerResponse> emergency_call(AerodromeController& c, std::string_view callsign, double lat,
                                                 double lon, AerodromeStation station,
                                                 std::optional<std::string_view> nature) {
  ControllerResponse r = emergency_answer(c, callsign, lat, lon, station);
  if (r.template_id == "emergency-acknowledge" && nature && *nature == "medical") {
    r.slots["medical"] = text::flag();
  }
  return r;
}

std::optional<ControllerResponse> traffic_report(AerodromeController&, std::string_view, AerodromeStation, bool) {
  return no_answer();
}
std::optional<ControllerResponse> zone_transit(AerodromeController&, std::string_view, AerodromeStation,
                                               std::optional<std::int32_t>) {
  return no_answer();
}
std::optional<ControllerResponse> zone_entry(AerodromeController&, std::string_view, AerodromeStation,
                                             std::optional<std::uint16_t>, std::optional<std::int32_t>) {
  return no_answer();
}
std::optional<ControllerResponse> special_vfr(AerodromeController&, std::string_view, AerodromeStation) {
  return no_answer();
}
std::optional<ControllerResponse> zone_transit_approved(const AerodromeController&, std::string_view,
                                                        AerodromeStation, std::optional<std::int32_t>, bool) {
  return no_answer();
}
std::optional<ControllerResponse> hazard_report(AerodromeController&, std::string_view, AerodromeStation,
                                                std::optional<std::string_view>) {
  return no_answer();
}
std::optional<ControllerResponse> urgency_call(AerodromeController&, std::string_view, AerodromeStation,
                                               std::optional<std::string_view>) {
  return no_answer();
}
std::optional<ControllerResponse> lost_aircraft_assist(AerodromeController&, std::string_view, double, double,
                                                       AerodromeStation, std::optional<RadialReport>, bool, bool) {
  return no_answer();
}
std::optional<ControllerResponse> fuel_report(AerodromeController&, std::string_view, AerodromeStation, double, double,
                                              bool) {
  return no_answer();
}
std::optional<ControllerResponse> priority_request(AerodromeController&, std::string_view, AerodromeStation, double,
                                                   double, std::optional<std::string_view>) {
  return no_answer();
}
std::optional<ControllerResponse> cancel_request(AerodromeController&, std::string_view, AerodromeStation,
                                                 std::optional<std::string_view>) {
  return no_answer();
}
std::optional<ControllerResponse> ifr_clearance(AerodromeController&, std::string_view, AerodromeStation,
                                                FiledFlightPlan, std::optional<DepartureUnit>) {
  return no_answer();
}

}  // namespace avrel::atc::ground
