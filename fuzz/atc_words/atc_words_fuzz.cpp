// Any transcript, as any kind of call, at any of a few places: the controller
// reads claims, word tests and dispatches without crashing. The first byte
// picks the kind, the second the place and station; the rest is the words.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/clearance.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/navdata/airspace.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fixture.hpp"

namespace {

using namespace avrel;

// One byte picks the kind and also fills its flags and numbers, so the two are tied: for kind 11,
// byte 11 sets neither flag, 45 the first, 79 the second and 113 both. Changing the divisor
// changes which kind a stored input selects.
llm::Intent intent_of(std::uint8_t b, std::string_view words) {
  // Twelve bytes at most, cut without regard to character boundaries, so a slot may end inside a
  // multi-byte character. With no words the slots are still present but hold an empty text.
  const std::string w(words.substr(0, 12));
  const auto slot = [&w] { return llm::TextSlot{w, 0.9F}; };
  // The slot is filled either way: a clear bit says false, not unknown.
  const auto flag = [b](int bit) { return llm::BoolSlot{((b >> bit) & 1) != 0, 0.9F}; };
  switch (b % 34) {
    case 0: return llm::InitialContact{};
    case 1: return llm::RequestTaxi{};
    case 2: return llm::RequestTakeoff{.callsign = {}, .runway = llm::TextSlot{w, 0.9F}};
    case 3: return llm::RequestLanding{};
    case 4: return llm::Readback{.callsign = {}, .elements = {llm::element::HoldShort{w}, llm::element::Runway{w}}};
    case 5: return llm::ReportPosition{.callsign = {}, .position = llm::TextSlot{w, 0.9F}};
    case 6: return llm::RequestJoin{.callsign = {}, .runway = {}, .leg = llm::TextSlot{w, 0.9F}};
    case 7: return llm::RequestProcedure{};
    case 8: return llm::FrequencyChange{};
    case 9: return llm::Emergency{.callsign = {}, .nature = llm::TextSlot{w, 0.9F}};
    case 10: return llm::RequestClearance{.callsign = {}, .destination = llm::TextSlot{w, 0.9F}};
    case 11: return llm::RequestPushback{.callsign = {}, .power_back = flag(5), .with_startup = flag(6)};
    case 12: return llm::RequestDeicing{.callsign = {}, .again = flag(5)};
    case 13: return llm::RequestRunwayCrossing{.callsign = {}, .runway = slot()};
    case 14: return llm::ReportVacated{};
    case 15: return llm::GoAround{.callsign = {}, .reason = slot()};
    case 16: return llm::RequestTouchAndGo{.callsign = {}, .stop = ((b >> 5) & 1) != 0};
    case 17: return llm::RequestApproach{.callsign = {}, .approach = slot(), .runway = slot()};
    // The byte is at least 18 when this kind is chosen, so the clock position is outside 1 to 12
    // every time.
    case 18: return llm::RequestDeviation{.callsign = {}, .direction = slot(), .oclock = llm::U8Slot{b, 0.9F}, .reason = {}};
    case 19: return llm::Acknowledge{};
    // Plans, zones, traffic, hazards, emergencies and lost aircraft, their
    // slots the words.
    case 20: return llm::FlightPlan{.callsign = {}, .action = slot(), .rules = slot(), .destination = slot(),
                                    .alternate = slot(), .departure_time = slot(), .elapsed = slot(),
                                    .endurance = slot(), .persons = llm::U16Slot{b, 0.9F}};
    // Byte 21 gives 2,100 ft and radial 42; byte 225 gives 22,500 ft and radial 450, past a full
    // circle.
    case 21: return llm::RequestZoneTransit{.callsign = {}, .altitude_ft = llm::I32Slot{b * 100, 0.9F},
                                            .entry = flag(5), .radial = llm::U16Slot{static_cast<std::uint16_t>(b * 2), 0.9F}};
    case 22: return llm::RequestSpecialVfr{};
    case 23: return llm::ReportTraffic{.callsign = {}, .in_sight = flag(5)};
    case 24: return llm::ReportHazard{.callsign = {}, .hazard = slot(), .severity = slot()};
    case 25: return llm::Urgency{.callsign = {}, .nature = slot()};
    case 26: return llm::ReportLost{.callsign = {}, .emergency = flag(5), .reoriented = flag(6)};
    case 27: return llm::Fuel{.callsign = {}, .emergency = flag(5), .endurance_min = llm::U32Slot{b, 0.9F}};
    case 28: return llm::RequestPriority{.callsign = {}, .reason = slot()};
    case 29: return llm::Cancel{.callsign = {}, .what = slot()};
    case 30: return llm::RequestActivityInfo{.callsign = {}, .activity = slot(), .area = slot()};
    case 31: return llm::ReportLeavingZone{};
    // Kind 10 asks with a destination, this one with none, so both forms reach the controller.
    case 32: return llm::RequestClearance{};
    // Only remainder 33 arrives here.
    default: return llm::RequestStartup{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both leading bytes are read below without further checks; the words after them may be empty.
  if (size < 2) {
    return 0;
  }
  // The fixture is built once per process and copied for each input. The calls below change the
  // copy, so nothing one input leaves behind reaches the next and a failing input can be replayed
  // alone.
  static const atc::AerodromeController prototype = atc::testing::fixture_controller(atc::Language::English);
  const std::string_view words(reinterpret_cast<const char*>(data + 2), size - 2);
  atc::AerodromeController c = prototype;
  c.language = (data[1] & 0x80) != 0 ? atc::Language::Spanish : atc::Language::English;
  c.overhead_mode = (data[1] & 0x40) != 0 ? 2 : 0;
  // The order matters: the two low bits of the second byte index this table, and the ground test
  // below takes index 3 as the one airborne place.
  static constexpr atc::testing::Point places[] = {atc::testing::kGate10, atc::testing::kHoldingPoint,
                                                   atc::testing::kOnRunway36, atc::testing::kAirborne10NmEast};
  const auto p = places[data[1] & 3];
  const bool on_ground = (data[1] & 3) != 3;
  atc::AircraftView view = atc::testing::view_at(p, on_ground);
  // The other aircraft is 0.001 degrees of latitude north, about 111 m away.
  if ((data[1] & 0x20) != 0) {
    // Someone close by, climbing: the traffic picture's rules run too.
    view.traffic.push_back(atc::TrafficTarget{p.lat + 0.001, p.lon, on_ground ? 66.0 : 366.0, 500.0, {}, {}});
  }
  view.magnetic_variation_deg = -8.0;
  // Runs from 0 to 102,000 in steps of 400, so one byte covers a wide span of times.
  view.now = static_cast<double>(data[0]) * 400.0;
  // The view is moved into the controller here, so it must be complete by now; later changes go
  // through the controller's own copy.
  atc::ground::set_aircraft_view(c, std::move(view));
  const std::vector<std::string> taxiways = atc::ground::taxiway_names(c);
  const auto claims = atc::claim::read_claims(words, taxiways);
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, p.lat, p.lon);
  (void)atc::claim::check_position_claims(claims, where, c.aerodrome, p.lat, p.lon);
  (void)atc::ground::addressed_station(words);
  (void)atc::ground::taxi_destination(words);
  (void)atc::ground::parse_radial_report(words);
  (void)atc::clearance::overhead_call_words(words);
  (void)atc::ground::check_readback(c, "LV-ABC", atc::AerodromeStation::Tower, words);
  (void)atc::ground::decide(c, intent_of(data[0], words), p.lat, p.lon, words.substr(0, 8),
                            static_cast<std::uint8_t>((data[1] >> 2) & 3), words);
  (void)atc::ground::accept_offered_approach(c, "LV-ABC", atc::AerodromeStation::Tower);
  // The handlers the responder feeds from its own records, their texts the words.
  const auto station = static_cast<atc::AerodromeStation>(data[1] % 3U);
  // Sixteen bytes here, against twelve in the intent's slots. The handlers below share this text
  // for names, hazards and activities.
  const std::string w(words.substr(0, 16));
  atc::ground::FlightPlanCall plan;
  static constexpr std::string_view actions[] = {"file", "confirm", "close", "amend", "cancel"};
  // Bit 3 chooses the raw words, otherwise the remainder by five picks a known action: byte 2
  // gives "close", byte 10 the words. Known actions get past a plain text comparison that random
  // words would seldom match.
  plan.action = (data[0] & 8) != 0 ? w : std::string(actions[data[0] % 5]);
  plan.rules = (data[0] & 16) != 0 ? std::optional<std::string>(w) : std::optional<std::string>("ifr");
  plan.destination = atc::AerodromeName{w, w};
  // Without bit 5 the alternate stays unset. The cut to four bytes also holds for shorter or empty
  // words.
  if ((data[0] & 32) != 0) plan.alternate = atc::AerodromeName{w.substr(0, 4), w};
  // Byte 255 gives 2550, past the end of a day whether it is read as hours and minutes or as
  // minutes.
  plan.departure_time = static_cast<std::uint16_t>(data[0] * 10U);
  plan.persons = data[1];
  plan.unresolved = (data[0] & 64) != 0;
  (void)atc::ground::flight_plan_request(c, plan, "LV-ABC", station);
  // The same plan goes to the same controller again, so the confirmation meets whatever state the
  // first call left.
  plan.action = "confirm";
  (void)atc::ground::flight_plan_request(c, plan, "LV-ABC", station);
  // The controller holds a plan only if the calls above left one, so it is tested before being
  // dereferenced.
  if (c.flight_plan) (void)atc::ground::ifr_clearance(c, "LV-ABC", station, *c.flight_plan, std::nullopt);
  // Floor and top come from separate bytes and are not put in order: 255 and 10 give a floor of
  // 12,750 above ground under a top of flight level 10, which is 1,000 ft.
  const navdata::airspace::VerticalLimit floor{navdata::airspace::VerticalLimit::Kind::Agl, data[0] * 50, 0};
  const navdata::airspace::VerticalLimit top{navdata::airspace::VerticalLimit::Kind::FlightLevel, 0, data[1]};
  (void)atc::ground::activity_information(c, "LV-ABC", station, w, atc::ground::ActivityArea{w, floor, top});
  (void)atc::ground::hazard_report(c, "LV-ABC", station, w);
  (void)atc::ground::zone_leaving_acknowledged(c, "LV-ABC", station,
                                               atc::ground::NextUnit{w, static_cast<std::int32_t>(data[0]) * 1000});
  (void)atc::ground::lost_aircraft_assist(c, "LV-ABC", station, p.lat, p.lon,
                                          atc::ground::Haven{w, p.lat + 0.1, p.lon - 0.1}, (data[0] & 1) != 0,
                                          (data[0] & 2) != 0);
  (void)atc::ground::cancel_request(c, "LV-ABC", station, w);
  // Time moves on before the release is tried, so a clearance held by an earlier call is looked at
  // 25 later than when it was made.
  c.view.now += 25.0;
  (void)atc::ground::release_held_clearance(c, "LV-ABC", p.lat, p.lon);
  (void)atc::ground::go_around_instruction(c, "LV-ABC");
  // The results above are discarded: an input fails only by crashing or by a sanitizer report.
  return 0;
}
