#pragma once
// The approach or departure radar unit the pilot works: its state, the
// approach it offers, its answers on its own frequency, its unprompted
// hand-off or release, the vectors to final and the approach clearance; and
// the instructions a controller can give an aircraft that has to wait. Every
// function is plain computation on the values passed in: the unit passed is
// changed where an answer changes it, no clock is read (the time comes in the
// flight view) and nothing is locked.

#include <avrel/atc/common.hpp>
#include <avrel/atc/instruction.hpp>
#include <avrel/atc/operations.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/llm/intent.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::atc::operations {

struct LastVector {
  std::uint16_t heading_deg = 360;  // magnetic, as given
  double time_s = 0.0;              // the flight view's time when given
  friend bool operator==(const LastVector&, const LastVector&) = default;
};

enum class RadarPhase : std::uint8_t { Initial = 0, Vectoring = 1, Cleared = 2, HandedOff = 3 };

// The unit an aircraft is sent to next: spoken name and kHz.
struct NextUnit {
  std::string name;
  std::int32_t khz = 0;
  friend bool operator==(const NextUnit&, const NextUnit&) = default;
};

// The approach the unit offers at the destination.
struct RadarApproachSetup {
  std::string destination;
  std::string runway;  // as the navigation data writes it ("09L")
  std::optional<NextUnit> next_unit;  // the destination's tower
  std::string approach_kind;          // ils, gls, rnav, loc, lda, vor, ndb, tacan
  double threshold_lat = 0.0;
  double threshold_lon = 0.0;
  double course_deg = 0.0;  // final approach course, true
  std::int32_t approach_altitude_ft = 0;
  std::int32_t elevation_ft = 0;
  friend bool operator==(const RadarApproachSetup&, const RadarApproachSetup&) = default;
};

struct RadarUnit {
  std::optional<LastVector> last_vector;
  RadarPhase phase = RadarPhase::Initial;
  double side = 1.0;  // +1 right of the final course (flying inbound), -1 left
  std::string unit;   // spoken name; the station of every answer
  std::string owner;  // the aerodrome the unit belongs to
  // The owner's short name and reference point, for a position said from it
  // ("radar contact, one two miles north of Paine").
  std::string owner_name;
  std::optional<std::pair<double, double>> owner_at;  // latitude, longitude
  std::uint32_t khz = 0;
  bool approach_role = true;  // false for a departure unit
  std::optional<RadarApproachSetup> setup;
  std::optional<std::int32_t> assigned_altitude_ft;
  std::optional<std::int32_t> planned_altitude_ft;
  TextMap expected_readback;
  common::LevelContext levels;
  std::optional<char> atis_letter;
  Language language = Language::English;
  bool contact = false;
  bool released = false;
  bool no_vectors = false;
  friend bool operator==(const RadarUnit&, const RadarUnit&) = default;
};

// The aircraft as the unit sees it for one call.
struct RadarFlightView {
  std::optional<double> magnetic_variation_deg;  // magnetic = true - variation
  double latitude = 0.0;
  double longitude = 0.0;
  double altitude_ft = 0.0;
  double heading_true_deg = 0.0;
  double vertical_speed_fpm = 0.0;
  double time_s = 0.0;  // zulu seconds of day
  bool on_ground = false;
};

// The last intercept heading of an approach clearance.
struct Intercept {
  std::uint16_t heading_deg = 360;  // magnetic
  instruction::TurnSide turn = instruction::TurnSide::Right;
};

// The unit's replacement of its offered approach; a changed approach sends
// the unit back to Initial.
void update_radar_unit(RadarUnit& unit, std::optional<RadarApproachSetup> setup);

ControllerResponse reply(RadarUnit& unit, std::string_view template_id, std::string_view callsign, TextMap slots,
                         TextMap readback);
ControllerResponse plain_reply(RadarUnit& unit, std::string_view template_id, std::string_view callsign);
ControllerResponse radar_contact(RadarUnit& unit, std::string_view callsign, const RadarFlightView& view);
ControllerResponse level_request(RadarUnit& unit, std::string_view callsign, std::optional<std::int32_t> requested_ft,
                                 const RadarFlightView& view);
// `altitude_ft` words a level's correction as a climb, a descent or "maintain".
std::optional<ControllerResponse> check_readback(RadarUnit& unit, std::span<const llm::ReadbackElement> elements,
                                                 std::string_view callsign, std::optional<double> altitude_ft = std::nullopt);
ControllerResponse contact_instruction(RadarUnit& unit, std::string_view callsign);
std::optional<ControllerResponse> hand_off_when_cleared(RadarUnit& unit, std::string_view callsign);
// The unit's unprompted call: the next vector of an arrival, or the hand-off
// or release of any other aircraft.
std::optional<ControllerResponse> handoff_or_release(RadarUnit& unit, std::string_view callsign,
                                                     const RadarFlightView& view,
                                                     const std::optional<NextUnit>& next_unit);

// The unit's answer to a pilot call on its frequency; `established` is the
// pilot's report of being established on the approach.
std::optional<ControllerResponse> radar_unit_answer(RadarUnit& unit, const llm::Intent& intent,
                                                    std::string_view callsign, const RadarFlightView& view,
                                                    bool established);

ControllerResponse approach_request(RadarUnit& unit, std::string_view callsign, const RadarFlightView& view);
std::optional<ControllerResponse> radar_vector(RadarUnit& unit, std::string_view callsign,
                                               const RadarFlightView& view);
ControllerResponse radar_approach(RadarUnit& unit, std::string_view callsign, const RadarFlightView& view,
                                  std::optional<Intercept> intercept);

// The final approach fix distance for a setup, 8 to 14 NM.
double final_fix_distance_nm(const RadarApproachSetup& setup) noexcept;
// A true heading as the pilot is given it: magnetic, to the nearest 5, 360 for north.
std::uint16_t given_heading(double true_deg, double variation_deg) noexcept;

// --- Waiting instructions ---------------------------------------------------------

struct PublishedHolding {
  std::optional<double> leg_minutes;
  std::string navaid;
  double inbound_course_deg = 0.0;
  std::optional<std::uint16_t> leg_nm;
  instruction::TurnSide turn = instruction::TurnSide::Right;
  friend bool operator==(const PublishedHolding&, const PublishedHolding&) = default;
};

struct StandbySituation {
  std::optional<double> heading_deg;  // magnetic
  std::optional<double> distance_nm;  // to the aerodrome
  std::optional<PublishedHolding> holding;
  double ground_speed_kt = 0.0;
  double vertical_speed_fpm = 0.0;
  bool on_ground = false;
  std::optional<CircuitLeg> circuit_leg;
  friend bool operator==(const StandbySituation&, const StandbySituation&) = default;
};

enum class StandbyRefusal : std::uint8_t { Rolling = 0, OnFinal = 1, NoHeading = 2 };
// The reason's text as the standby path logs it.
std::string_view standby_refusal_text(StandbyRefusal reason) noexcept;

// The instructions to make the aircraft wait, in order of preference.
std::variant<std::vector<instruction::Instruction>, StandbyRefusal> standby_instructions(const StandbySituation& s);

}  // namespace avrel::atc::operations
