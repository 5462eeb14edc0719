#pragma once
// The aerodrome controller's rules. `ground::decide` turns one classified
// pilot call into at most one answer; the other operations are its handlers
// and the small services the responder calls directly. All are synchronous
// and pure apart from the controller fields each one names as written.
//

#include <avrel/atc/claim.hpp>
#include <avrel/atc/controller.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/navdata/airspace.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::atc {

// What a taxi request asks to taxi to.
struct TaxiDestination {
  bool place = false;                     // false: no place named (taxi to the runway)
  std::optional<std::string> designator;  // the stand or gate, when named
  friend bool operator==(const TaxiDestination&, const TaxiDestination&) = default;
};

// A position given against a radial ("radial 090, 12 miles inbound").
enum class RadialReportDirection : std::uint8_t { Inbound = 0, Outbound = 1, Unspecified = 2 };
struct RadialReport {
  std::optional<double> distance_nm;  // above 0, below 300
  std::uint16_t radial = 0;           // 1 to 360, as said
  RadialReportDirection direction = RadialReportDirection::Unspecified;
  friend bool operator==(const RadialReport&, const RadialReport&) = default;
};

namespace ground {

// --- Basics ----------------------------------------------------------------

// {"callsign"} only, no read-back.
ControllerResponse reply(const AerodromeController& c, std::string_view template_id, std::string_view callsign,
                         AerodromeStation station);
// "callsign" and "station" put in (replacing the caller's), read-back as given.
ControllerResponse reply_with(const AerodromeController& c, std::string_view template_id, std::string_view callsign,
                              AerodromeStation station, TextMap slots, TextMap readback);
// `reply_with` from the callsign's words and the station's name as the caller
// keeps them.
ControllerResponse reply_with_names(const AerodromeController& c, std::string_view template_id,
                                    std::string callsign_words, AerodromeStation station, std::string spoken_station,
                                    TextMap slots, TextMap readback);
ControllerResponse say_request(const AerodromeController& c, std::string_view callsign, AerodromeStation station);

// Falls back Delivery -> Ground -> Tower by the frequencies the aerodrome has.
AerodromeStation resolve_station(const AerodromeController& c, AerodromeStation station) noexcept;
AerodromeStation resolve_station(const navdata::AptAirport& a, AerodromeStation station) noexcept;
// The one name every speaker gives an aerodrome's station (the controller, its
// own unprompted calls, the simulated traffic): the place words of the
// station's frequency row, else the aerodrome's spoken name, and the facility.
std::string aerodrome_station_name(const navdata::AptAirport& a, AerodromeStation station, Language language,
                                   std::string_view region);
std::string station_name(const AerodromeController& c, AerodromeStation station);
navdata::FrequencyKind station_frequency_kind(AerodromeStation station) noexcept;
// Who a station of the aerodrome is, after the same fall-back its name takes.
StationIdentity station_identity(const navdata::AptAirport& a, AerodromeStation station);
// Whether a call of `speaker` goes out on COM1's frequency at the aerodrome:
// one of its station's rows there is on exactly that frequency (a tower
// sharing its frequency with ground is heard by a pilot on either name).
bool transmits_on(const navdata::AptAirport& a, const StationIdentity& speaker, std::uint32_t com1_khz) noexcept;
std::string format_station_name(AerodromeStation station, std::string_view aerodrome_name, Language language,
                                std::string_view region);
std::string argentine_station_name(AerodromeStation station, std::string_view aerodrome_name, Language language);

void set_aircraft_view(AerodromeController& c, AircraftView view);
// Advances the ATIS letter when any figure changed.
void update_weather(AerodromeController& c, const WeatherFigures& figures);
void set_flight_plan(AerodromeController& c, std::optional<FiledFlightPlan> plan);
const FiledFlightPlan* open_ifr_plan(const AerodromeController& c) noexcept;
void set_procedures(AerodromeController& c, std::vector<navdata::cifp::CifpProcedure> procedures);
void set_departure_unit(AerodromeController& c, std::optional<DepartureUnit> unit);
void set_region(AerodromeController& c, std::string_view region);
char current_atis_letter(const AerodromeController& c) noexcept;

// The view's on-ground flag when it holds a position, else anything but Away.
bool is_on_ground(const AerodromeController& c, double lat, double lon);
bool on_aerodrome(const AerodromeController& c, double lat, double lon);

// The level when the transcript (white space removed) says it: "3500", or "035" for 3500.
std::optional<std::int32_t> altitude_if_said(std::optional<std::int32_t> altitude_ft, std::string_view transcript);
double tailwind_component(const AerodromeController& c, std::string_view designator);
std::vector<std::string> taxiway_names(const AerodromeController& c);
// The radial report in the pilot's words; none without the word "radial", a
// radial from 1 to 360, and a distance or a direction.
std::optional<RadialReport> parse_radial_report(std::string_view transcript);

// --- Dispatch --------------------------------------------------------------

std::optional<ControllerResponse> decide(AerodromeController& c, const llm::Intent& intent, double lat, double lon,
                                         std::string_view callsign, std::uint8_t station,
                                         std::string_view transcript);
void add_atis_and_qnh(AerodromeController& c, TextMap& slots, TextMap& readback);
// The aerodrome's pressure setting in the one unit its controllers use: the
// altimeter in inches in English where North American phraseology applies
// (read back as "altimeter"), else the QNH. Nothing when the figure is unknown.
void add_pressure(const AerodromeController& c, TextMap& slots, TextMap& readback);
bool altimeter_in_inches(const AerodromeController& c);
// The pressure is the altimeter in inches here (North American phraseology, in English).
bool says_altimeter(const AerodromeController& c);
TaxiDestination taxi_destination(std::string_view transcript);
bool reports_final(std::optional<std::string_view> position_slot, std::string_view transcript);

// --- Read-back and say-again ------------------------------------------------

std::optional<ControllerResponse> answer_readback(const AerodromeController& c,
                                                  std::span<const llm::ReadbackElement> elements,
                                                  std::string_view callsign, AerodromeStation station);
std::optional<ControllerResponse> check_readback(const AerodromeController& c, std::string_view callsign,
                                                 AerodromeStation station, std::string_view transcript);
ControllerResponse say_again(const AerodromeController& c, std::string_view callsign,
                             std::span<const std::string> elements, AerodromeStation station);
// The read-back's own words against the expected items the elements do not
// carry or a reader may have missed: a radial, heading, level, code or
// frequency said with its word. Every item read back wrong, by the elements
// (`elements`) or by the words, is corrected in one answer; then the items a
// read-back must always hold (route, level, code, hold short) that it left out
// are asked for. `judged`: the read-back was already found to answer this
// clearance (a left-out item is asked for only then, or when the words name an
// expected item).
struct ReadbackWords {
  std::optional<ControllerResponse> wrong;    // "readback-incorrect" with every correction
  std::optional<ControllerResponse> missing;  // "readback-incomplete" naming what was left out
  bool heard = false;                         // the words named an expected item
};
ReadbackWords judge_readback_words(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                   std::string_view transcript, bool judged,
                                   std::span<const llm::ReadbackElement> elements = {});
// The answer to a classified read-back: its elements and its words together.
std::optional<ControllerResponse> readback_verdict(const AerodromeController& c,
                                                   std::span<const llm::ReadbackElement> elements,
                                                   std::string_view callsign, AerodromeStation station,
                                                   std::string_view transcript);
// Seconds a clearance waits for its read-back before it is no longer judged:
// long enough for a slow read-back (the pilot writing the clearance down).
inline constexpr double kReadbackWindow_s = 180.0;
// Ends the expected read-back when its time is over or the pilot has left the
// frequency it was given on (tuned_khz 0: unknown, kept).
void expire_readback(AerodromeController& c, std::uint32_t tuned_khz);
// What an answer leaves of the expected read-back: a new clearance is stamped
// with the frequency it went out on; a read-back, correct or not, keeps it.
void note_readback_answer(AerodromeController& c, const ControllerResponse& answer, std::uint32_t tuned_khz);

// --- Words -------------------------------------------------------------------

std::optional<AerodromeStation> addressed_station(std::string_view transcript);
bool is_farewell(std::string_view transcript);
// The call asks for an instrument clearance ("IFR", "I F R", "instrument").
bool asks_ifr(std::string_view transcript);
// "09L" -> "9L", " 27 " -> "27", "00" -> "".
std::string normalise_designator(std::string_view text);
// "9l" -> "09L".
std::string canonical_runway_designator(std::string_view text);
// "hold short of runway one six left, hold short of runway three four center".
std::string hold_short_phrases(std::span<const std::string> designators, Language language);
std::string signed_digit_words(std::int16_t value, Language language);
void join_single_digits(std::span<const std::string> words, std::string& text);

// --- Ground movement ----------------------------------------------------------

std::optional<ControllerResponse> taxi_clearance(AerodromeController& c, double lat, double lon,
                                                 std::string_view callsign, AerodromeStation station);
std::optional<ControllerResponse> taxi_to_runway_in_use(AerodromeController& c, std::string_view callsign,
                                                        AerodromeStation station, double lat, double lon);
ControllerResponse taxi_no_route(const AerodromeController& c, std::string_view callsign, AerodromeStation station);
// The route as told: its taxiways spelled (repeats in a row dropped), with each runway it taxies along (other
// than the runway in use) named where the route reaches it ("Delta, runway
// one six center, Charlie") by the end whose direction the aircraft taxies in.
std::string spoken_route(const AerodromeController& c, const navdata::taxi::TaxiRoute& route);
ControllerResponse startup_approved(const AerodromeController& c, std::string_view callsign,
                                    AerodromeStation station);
ControllerResponse squawk_assigned(const AerodromeController& c, std::string_view callsign,
                                   AerodromeStation station);
ControllerResponse wrong_frequency(const AerodromeController& c, std::string_view callsign,
                                   AerodromeStation tuned_station, AerodromeStation called_station,
                                   std::uint32_t called_khz);
// Keeps the code and read-back items of a transmitted answer, given on COM1
// `tuned_khz` (0 unknown): they lapse when the pilot leaves that frequency.
void note_assigned_squawk(AerodromeController& c, TextMap readback, std::uint32_t tuned_khz = 0);
// The assigned code, else the one derived from the callsign.
std::uint16_t call_squawk(const AerodromeController& c, std::string_view callsign);

// --- Departure ---------------------------------------------------------------

double runway_in_use_course(const AerodromeController& c);
RadialReasonInputs radial_reason_inputs(const AerodromeController& c) noexcept;
// The field elevation (at least 0) down to 500 ft, plus 3000 ft.
std::uint32_t default_clearance_altitude(const AerodromeController& c) noexcept;
ControllerResponse route_clearance(const AerodromeController& c, std::string_view callsign,
                                   std::optional<std::string_view> destination, AerodromeStation station);
ControllerResponse takeoff_clearance(const AerodromeController& c, std::string_view callsign);
ControllerResponse takeoff_request(const AerodromeController& c, std::string_view callsign,
                                   std::string_view designator);
ControllerResponse frequency_released(const AerodromeController& c, std::string_view callsign,
                                      AerodromeStation station, bool farewell);
std::optional<RadialFix> departure_radial(const AerodromeController& c);
TextMap radial_slots(const AerodromeController& c, const RadialFix& fix);
// "090" for 90, "360" for 0 or 360.
std::string radial_text(std::uint16_t radial_deg);

// --- Arrival -------------------------------------------------------------------

ControllerResponse circuit_join(const AerodromeController& c, std::string_view callsign, std::string_view leg);
ControllerResponse landing_or_arrival_radial(const AerodromeController& c, std::string_view callsign, double lat,
                                             double lon, AerodromeStation station);
ControllerResponse landing_clearance(const AerodromeController& c, std::string_view callsign);
std::optional<RadialFix> arrival_radial(const AerodromeController& c, double lat, double lon);
ControllerResponse radial_instruction(const AerodromeController& c, std::string_view callsign,
                                      AerodromeStation station, const RadialFix& fix);
std::optional<ControllerResponse> arrival_clearance(const AerodromeController& c, std::string_view callsign,
                                                    double lat, double lon, AerodromeStation station);
std::optional<std::string> approach_for_runway_in_use(const AerodromeController& c);
void set_runway_in_use(AerodromeController& c, std::string_view designator);

// --- Ground movement: vacating, stands, pushback, de-icing (movement.cpp) ------

// "runway-crossing-vacated" while a crossing is in progress (and ends it); none otherwise.
std::optional<ControllerResponse> crossing_vacated(AerodromeController& c, std::string_view callsign,
                                                   AerodromeStation station);
// The tower hands the pilot to ground when ground has a frequency of its own.
ControllerResponse runway_vacated(const AerodromeController& c, std::string_view callsign, AerodromeStation station);
ControllerResponse taxi_to_stand(const AerodromeController& c, double lat, double lon, std::string_view callsign,
                                 AerodromeStation station, std::optional<std::string_view> stand);
// Held while a ground target is 15 to 150 m away.
ControllerResponse pushback_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                    double lat, double lon, bool power_back, bool with_startup);
ControllerResponse pushback_approved(const AerodromeController& c, std::string_view callsign,
                                     AerodromeStation station, double lat, double lon, bool startup, bool now);
ControllerResponse deicing_request(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                   bool again);

// --- Runway use (runway_use.cpp) ------------------------------------------------

// The aerodrome's spelling of the runway end named (leading zeros and case ignored).
std::optional<std::string> resolve_runway(const AerodromeController& c, std::string_view designator);
// NM to the threshold of the nearest target on final (50 to 2500 ft above the field, within 4 NM).
std::optional<double> traffic_on_final(const AerodromeController& c, std::string_view designator);
// Held while the runway is occupied or traffic on final is within 2 NM.
ControllerResponse runway_crossing_request(AerodromeController& c, std::string_view callsign,
                                           AerodromeStation station, double lat, double lon,
                                           std::optional<std::string_view> runway);
ControllerResponse runway_crossing_approved(AerodromeController& c, std::string_view callsign,
                                            AerodromeStation station, std::string_view designator, bool expedite,
                                            bool now);
// The runway end named, else the one the aircraft stands on or nearest within 400 m.
std::optional<std::string> departure_runway(const AerodromeController& c, std::optional<std::string_view> named,
                                            double lat, double lon);
std::optional<ControllerResponse> hold_short_for_traffic(AerodromeController& c, std::string_view callsign);
std::optional<ControllerResponse> continue_approach(AerodromeController& c, std::string_view callsign, double lat,
                                                    double lon);
// The continue-approach answer, else the landing request's.
ControllerResponse landing_or_continue(AerodromeController& c, std::string_view callsign, double lat, double lon,
                                       AerodromeStation station);
ControllerResponse touch_and_go_request(const AerodromeController& c, std::string_view callsign, bool stop);
// The elevation plus 1000 ft, rounded up to the next 100 ft.
std::uint32_t go_around_altitude(const AerodromeController& c) noexcept;
// None when it answers the tower's own instruction of less than 60 s ago.
std::optional<ControllerResponse> go_around_report(AerodromeController& c, std::string_view callsign,
                                                   std::optional<std::string_view> reason);
// The tower's own call while the runway in use is occupied; at most once a minute.
std::optional<ControllerResponse> go_around_instruction(AerodromeController& c, std::string_view callsign);

// --- Runway change and held requests (held_requests.cpp) --------------------------

ControllerResponse runway_change_call(AerodromeController& c, std::string_view callsign, std::string_view previous,
                                      double lat, double lon);
// Grants the held request once its reason to wait is gone (20 to 300 s after it was held).
std::optional<ControllerResponse> release_held_clearance(AerodromeController& c, std::string_view callsign,
                                                         double lat, double lon);

// --- Approaches and deviations (approaches.cpp) ------------------------------------

// Approach idents serving the runway (leading zeros ignored), sorted, no repeats.
std::vector<std::string> approaches_for_runway(const AerodromeController& c, std::string_view designator);
ControllerResponse approach_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                    std::optional<std::string_view> kind, std::optional<std::string_view> runway);
ControllerResponse approach_clearance(const AerodromeController& c, std::string_view callsign,
                                      AerodromeStation station, std::string_view ident, std::string_view runway);
// Clears the approach offered earlier; none when none is offered.
std::optional<ControllerResponse> accept_offered_approach(AerodromeController& c, std::string_view callsign,
                                                          AerodromeStation station);
ControllerResponse course_reversal_request(const AerodromeController& c, std::string_view callsign,
                                           AerodromeStation station, std::optional<std::string_view> direction);
ControllerResponse deviation_request(const AerodromeController& c, std::string_view callsign,
                                     AerodromeStation station, std::optional<std::string_view> direction,
                                     std::optional<std::uint8_t> oclock);

// --- Position reports and emergencies -----------------------------------------

ControllerResponse position_and_readiness(const AerodromeController& c, std::string_view callsign,
                                          AerodromeStation station, std::string_view transcript);
ControllerResponse position_report(const AerodromeController& c, std::string_view callsign,
                                   const ClaimMismatch& mismatch, AerodromeStation station);
ControllerResponse emergency_answer(const AerodromeController& c, std::string_view callsign, double lat, double lon,
                                    AerodromeStation station);
void set_atis_information(AerodromeController& c, AtisInformation information);

// --- Handlers of the rest of the aerodrome module -------------------------------

std::optional<ControllerResponse> atis_request(AerodromeController& c, std::string_view callsign,
                                               AerodromeStation station);
std::optional<ControllerResponse> radio_check(AerodromeController& c, std::string_view callsign,
                                              AerodromeStation station);
std::optional<ControllerResponse> level_change_request(AerodromeController& c, std::string_view callsign,
                                                       std::optional<std::int32_t> altitude_ft);
std::optional<ControllerResponse> level_report(AerodromeController& c, std::string_view callsign,
                                               AerodromeStation station, std::optional<std::int32_t> altitude_ft);
std::optional<ControllerResponse> position_report_acknowledged(AerodromeController& c, std::string_view callsign,
                                                               AerodromeStation station,
                                                               std::optional<std::string_view> next_fix);
std::optional<ControllerResponse> weather_answer(AerodromeController& c, std::string_view callsign,
                                                 AerodromeStation station, std::optional<std::string_view> what,
                                                 std::optional<std::uint16_t> qnh_hpa);

// --- IFR clearance and flight plans (ifr_clearance.cpp, flight_plans.cpp) --------

ControllerResponse ifr_clearance(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                 const FiledFlightPlan& plan, const std::optional<DepartureUnit>& unit);

// A flight-plan call with the aerodromes it names already resolved.
struct FlightPlanCall {
  std::string action = "file";
  std::optional<std::string> rules;
  std::optional<AerodromeName> destination;
  std::optional<AerodromeName> alternate;
  std::optional<std::uint16_t> departure_time;  // HHMM as said
  std::optional<std::uint16_t> elapsed;
  std::optional<std::uint16_t> endurance;
  std::optional<std::uint16_t> persons;
  bool unresolved = false;  // an aerodrome was named that nothing knows
};
ControllerResponse flight_plan_request(AerodromeController& c, const FlightPlanCall& call, std::string_view callsign,
                                       AerodromeStation station);

// --- Control zone and special VFR (zones.cpp) ------------------------------------

ControllerResponse zone_entry_approved(const AerodromeController& c, std::string_view callsign,
                                       AerodromeStation station, std::optional<std::uint16_t> radial,
                                       std::optional<std::int32_t> altitude_ft);
// Held while local traffic is within 5 NM and below 2500 ft above the field.
ControllerResponse zone_transit_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                        std::optional<std::int32_t> altitude_ft);
// `now` when a held transit is released.
ControllerResponse zone_transit_approved(const AerodromeController& c, std::string_view callsign,
                                         AerodromeStation station, std::optional<std::int32_t> altitude_ft, bool now);
ControllerResponse special_vfr_request(AerodromeController& c, std::string_view callsign, AerodromeStation station);
struct NextUnit {
  std::string name;
  std::int32_t khz = 0;
};
ControllerResponse zone_leaving_acknowledged(const AerodromeController& c, std::string_view callsign,
                                             AerodromeStation station, const std::optional<NextUnit>& next);

// --- Traffic, activity and hazards (traffic_calls.cpp) ---------------------------

ControllerResponse traffic_report(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  bool in_sight);
// The controller's own calls: close traffic first, then traffic in the vicinity.
std::optional<ControllerResponse> close_traffic_information(AerodromeController& c, std::string_view callsign);
std::optional<ControllerResponse> traffic_information(AerodromeController& c, std::string_view callsign);
struct ActivityArea {
  std::string name;
  std::optional<navdata::airspace::VerticalLimit> floor;
  std::optional<navdata::airspace::VerticalLimit> ceiling;
};
ControllerResponse activity_information(const AerodromeController& c, std::string_view callsign,
                                        AerodromeStation station, std::string_view activity,
                                        const std::optional<ActivityArea>& area);
ControllerResponse hazard_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                 std::optional<std::string_view> hazard);

// --- Emergencies, lost aircraft (emergencies.cpp) ---------------------------------

// Runway and wind for an aircraft in trouble airborne within 15 NM; else none.
TextMap emergency_landing_slots(const AerodromeController& c, double lat, double lon);
ControllerResponse emergency_declared(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                      double lat, double lon, std::optional<std::string_view> nature);
ControllerResponse fuel_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                               double lat, double lon, bool emergency);
ControllerResponse urgency_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  std::optional<std::string_view> nature);
ControllerResponse priority_request(const AerodromeController& c, std::string_view callsign,
                                    AerodromeStation station, double lat, double lon,
                                    std::optional<std::string_view> reason);
ControllerResponse cancel_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  std::optional<std::string_view> what);
// Where a lost aircraft is steered; without one, the served aerodrome.
struct Haven {
  std::string name;
  double lat = 0.0;
  double lon = 0.0;
};
ControllerResponse lost_aircraft_assist(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                        double lat, double lon, const std::optional<Haven>& haven, bool emergency,
                                        bool reoriented);

}  // namespace ground
}  // namespace avrel::atc
