#pragma once
// How the turn pipeline and the instructor reach the controller (`Responder`,
// thirteen operations in a fixed order), and the plain services the core's
// other tasks read and write. Every operation takes the state lock for one
// short copy or update and answers its neutral value when the lock refuses
// or no aerodrome is loaded; none waits, sends or speaks.

#include <avrel/atc/common.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/stt/vocabulary.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::core::responder {

// Words speech recognition may hear here (the recognition side's own record).
using Vocabulary = stt::Vocabulary;

enum class DayPeriod : std::uint8_t { Dawn = 0, Morning = 1, Afternoon = 2, Evening = 3, Night = 4 };
enum class TrafficLevel : std::uint8_t { Quiet = 0, Normal = 1, Busy = 2 };

// What chooses the phrase variants of the next transmission.
struct Ambience {
  atc::TextMap stated_slots;
  DayPeriod day_period = DayPeriod::Morning;
  TrafficLevel traffic_level = TrafficLevel::Quiet;
  bool first_contact = false;
  bool greet = false;
  bool position_known = false;
  friend bool operator==(const Ambience&, const Ambience&) = default;
};

// "dawn", "morning", "afternoon", "evening", "night".
std::string_view day_period_word(DayPeriod period) noexcept;

struct CallsignForms {
  std::string full;       // with the operator's telephony
  std::string preferred;  // what to say now (abbreviated where allowed, wake word added)
  friend bool operator==(const CallsignForms&, const CallsignForms&) = default;
};

// The answer to one call, not yet run: the pipeline runs it on its own
// executor and races it against its time budget.
using AnswerTask = std::function<std::optional<atc::ControllerResponse>()>;

// A read-back that needs no answer: what the pilot read back was already
// stated.
struct AlreadyStated {
  friend bool operator==(const AlreadyStated&, const AlreadyStated&) = default;
};
// What the read-back check finds: no read-back, the answer to give, or a
// read-back that needs none.
using ReadbackCheck = std::variant<std::monostate, atc::ControllerResponse, AlreadyStated>;

// The interface, its operations in their fixed order.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual AnswerTask answer(llm::Intent intent, std::string transcript) = 0;                            // 0
  virtual std::optional<Vocabulary> vocabulary() = 0;                                                   // 1
  virtual std::string situation_prompt() = 0;                                                           // 2
  virtual Ambience ambience() = 0;                                                                      // 3
  virtual std::optional<std::vector<Exchange>> recent_exchanges() = 0;                                  // 4
  virtual void note_exchange(std::string_view pilot, std::string_view controller, std::string_view template_id,
                             const atc::TextMap& slots) = 0;                                            // 5
  virtual ReadbackCheck check_readback(std::string_view transcript) = 0;                              // 6
  virtual atc::ControllerResponse say_again(std::string_view transcript,
                                            std::span<const std::string> elements) = 0;                 // 7
  virtual std::vector<std::string> likely_intents() = 0;                                                // 8
  virtual std::optional<atc::ControllerResponse> say_request() = 0;                                     // 9
  virtual std::optional<std::string> phraseology_region() = 0;                                          // 10
  virtual std::optional<std::string> silence_reason() = 0;                                              // 11
  virtual std::optional<CallsignForms> callsign_forms(const Ambience& ambience) = 0;                    // 12
};

// The one implementation, over the shared responder object.
std::shared_ptr<Responder> make_responder_interface(std::shared_ptr<AtcResponder> responder);

// --- The operations on the responder object itself --------------------------------

std::optional<Vocabulary> vocabulary(AtcResponder& responder);
std::string situation_prompt(AtcResponder& responder);
Ambience ambience(AtcResponder& responder);
std::optional<std::vector<Exchange>> recent_exchanges(AtcResponder& responder);
void note_exchange(AtcResponder& responder, std::string_view pilot, std::string_view controller,
                   std::string_view template_id, const atc::TextMap& slots);
std::optional<atc::ControllerResponse> check_readback(AtcResponder& responder, std::string_view transcript);
atc::ControllerResponse say_again(AtcResponder& responder, std::string_view transcript,
                                  std::span<const std::string> elements);
std::vector<std::string> likely_intents(AtcResponder& responder);
std::optional<atc::ControllerResponse> say_request(AtcResponder& responder);
std::optional<std::string> phraseology_region(AtcResponder& responder);
std::optional<std::string> silence_reason(AtcResponder& responder);
std::optional<CallsignForms> callsign_forms(AtcResponder& responder, const Ambience& ambience);

// The words for where the aircraft is on the ground ("at stand P1", "on
// taxiway A", "on runway 23", "on the apron"); empty when away.
std::string place_phrase(const navdata::position::GroundLocation& location);

// --- Services for the core's other tasks ----------------------------------------------

struct RunwayThreshold {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double heading_deg = 0.0;  // true, [0, 360)
  double width_m = 0.0;
  friend bool operator==(const RunwayThreshold&, const RunwayThreshold&) = default;
};

struct NearbyHold {
  double distance_nm = 0.0;
  bool non_standard_time = false;
  double leg_minutes = 0.0;
  std::string fix;
  double inbound_course = 0.0;
  std::optional<std::uint16_t> leg_nm;
  bool turn_right = true;
  friend bool operator==(const NearbyHold&, const NearbyHold&) = default;
};

struct InstructionContext {
  std::optional<double> magnetic_heading_deg;
  std::optional<double> distance_to_field_nm;
  std::optional<NearbyHold> nearest_hold;
  double vertical_speed_fpm = 0.0;
  double groundspeed_kt = 0.0;
  bool on_ground = false;
  bool request_flag = false;
  friend bool operator==(const InstructionContext&, const InstructionContext&) = default;
};

std::string pilot_callsign(AtcResponder& responder);
FlightSnapshot flight_snapshot(AtcResponder& responder);
std::optional<std::pair<std::string, std::string>> aerodrome_and_runway(AtcResponder& responder);
std::optional<AssignedProcedure> assigned_procedure(AtcResponder& responder);
// The procedures the controller has started (template id -> the slots of its
// latest answer); empty without an aerodrome or when the state is unreadable.
using OpenProcedures = std::map<std::string, atc::TextMap, std::less<>>;
OpenProcedures open_procedures(AtcResponder& responder);
// (callsign, station name, language); none for a blank callsign.
std::optional<std::tuple<std::string, std::string, std::uint8_t>> callsign_and_station(AtcResponder& responder);
std::optional<atc::ControllerResponse> ask_position(AtcResponder& responder);
std::optional<atc::ControllerResponse> standby_reply(AtcResponder& responder);
std::optional<atc::ControllerResponse> say_again_reply(AtcResponder& responder);
std::optional<atc::ControllerResponse> say_request_reply(AtcResponder& responder);
std::string position_phrase(AtcResponder& responder);
std::optional<atc::FiledFlightPlan> flight_plan_for(AtcResponder& responder, std::string_view ident);
// What COM1 is tuned to at the loaded aerodrome; call with the state lock held.
atc::TunedStation tuned_station(const AtcResponder& responder, const ControllerState& state);
// What the pilot's EFB says of the current aerodrome being not controlled
// (its source), or none; called with the state lock held.
std::optional<std::string> efb_aerodrome_remark(const AtcResponder& responder, const ControllerState& state);
bool com1_on_aerodrome_station(AtcResponder& responder);
// Whether COM1 reaches the station that makes a call: the same aerodrome's
// station on one of its rows on COM1's frequency, or the radar unit on its
// own; a call of no known station is heard by nobody.
bool is_station_on_com1(AtcResponder& responder, const std::optional<atc::StationIdentity>& speaker);
bool efb_remark_known(AtcResponder& responder);
std::optional<InstructionContext> instruction_context(AtcResponder& responder, bool flag);
std::vector<RunwayThreshold> runway_thresholds(AtcResponder& responder);
atc::common::OperatorCategory operator_category(const AtcResponder& responder);

void set_flight_plan_from_efb(AtcResponder& responder,
                              std::vector<std::pair<std::optional<std::string>, HeldFlightPlan>> plans);
// `slots` are what was said (remembered for the station); `readback` the
// items the transmission expects read back, its squawk among them. Only a
// transmission that expects a read-back replaces the one still expected: a
// spoken slot is words ("one zero zero six"), never a read-back item.
void note_controller_transmission(AtcResponder& responder, std::string_view controller, std::string_view template_id,
                                  const atc::TextMap& slots, const atc::TextMap& readback = {});
// The squawk among an answer's read-back items, noted as the one the aerodrome
// controller gave. The station's memory is left alone: the turn that says the
// answer records the exchange, and an exchange noted before it is rendered
// would be taken for a repeat ("as already advised").
void note_assigned_squawk(AtcResponder& responder, const atc::TextMap& readback);
void set_traffic_callsigns(AtcResponder& responder, std::span<const std::string> callsigns);
void replace_airspace(AtcResponder& responder, std::vector<navdata::airspace::AirspaceVolume> volumes,
                      std::string_view source);

}  // namespace avrel::core::responder
