// IFR clearance, voice flight plans, the control zone, traffic calls,
// emergencies and the lost aircraft, checked on what the answer carries.
#include <avrel/atc/ground.hpp>
#include <avrel/atc/traffic.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conversation.hpp"

namespace avrel::atc::testing {
namespace {

constexpr AerodromeStation kTwr = AerodromeStation::Tower;

// Builds a fresh view on every call, so traffic and time from an earlier call don't carry over;
// leaving out the traffic argument means an empty sky. The view is airborne or grounded as view_at
// decides, and only now and traffic are overridden here.
void fly(AerodromeController& c, Point p, double now, std::vector<TrafficTarget> traffic = {}) {
  AircraftView v = view_at(p, false);
  v.now = now;
  v.traffic = std::move(traffic);
  ground::set_aircraft_view(c, std::move(v));
}

// The rows come in pairs around each limit. With no cruising level the altitude follows the
// elevation in 500 ft steps: 499 ft still gives 3000, 500 ft gives 3500, and -20 ft gives 3000
// rather than something lower. A filed level counts from 1000 ft up, so 999 gives the same 3000 as
// no level. A level equal to the transition altitude is still an altitude; 5000 over 3000 becomes
// a flight level.
TEST(IfrClearance, AltitudeFromPlanOrElevationAndFlightLevelAboveTransition) {
  struct Case {
    std::int32_t elevation;
    std::optional<std::uint32_t> cruise;
    std::optional<std::int32_t> transition;
    std::string altitude_readback;
    bool flight_level;
  } cases[] = {
      {0, std::nullopt, std::nullopt, "3000", false},  {-20, std::nullopt, std::nullopt, "3000", false},
      {499, std::nullopt, std::nullopt, "3000", false}, {500, std::nullopt, std::nullopt, "3500", false},
      {66, 999, std::nullopt, "3000", false},           {66, 1000, std::nullopt, "1000", false},
      {66, 3000, 3000, "3000", false},                  {66, 5000, 3000, "5000", true},
  };
  for (const Case& k : cases) {
    AerodromeController c = fixture_controller(Language::English);
    c.aerodrome.elevation_ft = k.elevation;
    c.aerodrome.transition_alt = k.transition;
    // The plan names no destination, which is what the destination checks below rely on.
    const FiledFlightPlan plan{.rules = "ifr", .cruising_level_ft = k.cruise};
    const auto r = ground::ifr_clearance(c, kCallsign, AerodromeStation::Delivery, plan, std::nullopt);
    SCOPED_TRACE(describe(r));
    // The readback holds plain digits in feet even when the spoken slot is a flight level, as in
    // the 5000 over 3000 row.
    EXPECT_EQ(r.readback.at("altitude"), k.altitude_readback);
    EXPECT_EQ(r.slots.at("altitude").starts_with("flight level"), k.flight_level);
    // Without a filed destination the slot holds the generic word, and the pilot is not required
    // to read it back.
    EXPECT_EQ(r.slots.at("destination"), "destination");
    EXPECT_FALSE(r.readback.contains("destination"));
    EXPECT_FALSE(r.slots.contains("departure"));
  }
}

// The calls share one controller and depend on their order: file, confirm, amend, close, then the
// calls that must find nothing. The whole sequence runs afresh for each language.
TEST(FlightPlans, FileConfirmCloseAcrossMidnightAndRouteClearanceAfter) {
  for (const Language language : {Language::English, Language::Spanish}) {
    AerodromeController c = fixture_controller(language);
    // The clock is one whole day plus 86399.9 s, so the time of day is 23:59:59.9. The close must
    // say 2359: neither the extra day nor rounding up the last tenth of a second may show.
    fly(c, kGate10, 86399.9 + 86400.0);
    const AerodromeName moron{"SADM", "Morón"};
    // Each call carries the same rules, callsign and station, so only the action and destination
    // vary; c is captured by reference and the plan persists between calls.
    auto plan = [&](std::string action, std::optional<AerodromeName> dest = std::nullopt) {
      return ground::flight_plan_request(c, ground::FlightPlanCall{.action = std::move(action), .rules = "ifr",
                                                                   .destination = std::move(dest)},
                                         kCallsign, AerodromeStation::Delivery);
    };
    EXPECT_EQ(plan("file", moron).template_id, "flight-plan-filed");
    EXPECT_FALSE(c.flight_plan->from_efb_or_navigator);
    FiledFlightPlan efb{.rules = "vfr", .from_efb_or_navigator = true};
    ground::set_flight_plan(c, efb);  // the voice plan stays
    const auto confirmed = plan("confirm");
    EXPECT_EQ(confirmed.template_id, "flight-plan-confirmed");
    // The ifr slot shows that the confirmation speaks of the voice plan, since the plan offered
    // from the EFB was vfr.
    EXPECT_TRUE(confirmed.slots.contains("ifr"));
    EXPECT_EQ(plan("Amend", moron).template_id, "flight-plan-filed");  // only "amend" amends
    const auto closed = plan("close");
    EXPECT_EQ(closed.template_id, "flight-plan-closed");
    EXPECT_EQ(closed.slots.at("time"), language == Language::English ? "two three five niner" : "dos tres cinco nueve");
    EXPECT_EQ(plan("close").template_id, "flight-plan-not-found");
    // Amending needs an open plan. After the close there is none, so the lower-case action finds
    // nothing, and open_ifr_plan agrees.
    EXPECT_EQ(plan("amend", moron).template_id, "flight-plan-not-found");
    EXPECT_EQ(ground::open_ifr_plan(c), nullptr);
  }
}

// Traffic holds a transit only when it is both near and at a middling height. At 1000 ft the range
// limit lies between 4.99 and 5.01 nm; at 50 ft, or at exactly 2500 ft, even closer traffic does
// not hold it.
TEST(Zones, TransitAndSpecialVfrHeldForLocalTrafficOnly) {
  struct Case {
    double target_height_ft;
    double target_nm;
    std::string transit;
  } cases[] = {{50.0, 2.0, "zone-transit-approved"},
               {1000.0, 4.99, "zone-transit-hold"},
               {1000.0, 5.01, "zone-transit-approved"},
               {2500.0, 1.0, "zone-transit-approved"}};  // 2500 ft above the field exactly
  for (const Case& k : cases) {
    AerodromeController c = fixture_controller(Language::English);
    const auto p = navdata::destination_point(kRefLat, kRefLon, 0.0, k.target_nm);
    fly(c, kAirborne10NmEast, 100.0, {target_at({p->lat, p->lon}, k.target_height_ft)});
    // A request of another kind is already waiting, so the hold row proves that a held transit
    // takes its place.
    c.held_request = HeldRequest{held::SpecialVfr{}, kTwr, 0.0};
    const auto r = ground::zone_transit_request(c, kCallsign, kTwr, std::nullopt);
    EXPECT_EQ(r.template_id, k.transit) << k.target_height_ft << " " << k.target_nm;
    // The optional is tested first, because an approved transit may leave nothing held to look
    // into.
    EXPECT_EQ(c.held_request && std::holds_alternative<held::ZoneTransit>(c.held_request->kind),
              k.transit == "zone-transit-hold");
  }
  AerodromeController c = fixture_controller(Language::English);
  // Altitudes go to the nearest 500 ft with the half rounding up: 2749 gives 2500 and 2750 gives
  // 3000. The lowest answer is 500, so 120 ft does not become 0.
  for (const auto& [altitude, expected] : {std::pair{2749.0, "2500"}, {2750.0, "3000"}, {120.0, "500"}}) {
    c.view.altitude_ft = altitude;
    EXPECT_EQ(ground::zone_transit_approved(c, kCallsign, kTwr, 0, false).readback.at("altitude"), expected);
  }
  // Visibility of 5000 m with this ceiling is just enough for ordinary VFR; one metre less, with
  // the ceiling unchanged, calls for the special clearance.
  c.weather.visibility_m = 5000;
  c.view.ceiling_ft = 66 + 1500;
  EXPECT_EQ(ground::special_vfr_request(c, kCallsign, kTwr).template_id, "special-vfr-not-required");
  c.weather.visibility_m = 4999;
  EXPECT_EQ(ground::special_vfr_request(c, kCallsign, kTwr).template_id, "special-vfr-approved");
}

// The close-traffic call and its one insistence, with the day rolling over between them.
TEST(TrafficCalls, CloseTrafficInsistsOnceAcrossMidnight) {
  AerodromeController c = fixture_controller(Language::English);
  const Point own{-34.0, -58.0};
  // Puts one target due north at the given range and asks for the call. c.traffic_calls is left
  // alone, so each step is judged against the calls before it.
  auto at = [&](double nm, double now) {
    const auto p = navdata::destination_point(own.lat, own.lon, 0.0, nm);
    fly(c, own, now, {target_at({p->lat, p->lon}, 2934.0 + 500.0)});
    c.view.position = navdata::LatLon{own.lat, own.lon};
    return ground::close_traffic_information(c, kCallsign);
  };
  // Times are seconds of the day, and the clock wraps after the first step. The second is at 10,
  // only 20 s after the first call, and stays silent; the third, at 20, is 30 s after it and
  // insists. The steps at 60 and 100 are silent even with the target closer. At 110, 120 s after
  // the first call, a new call goes out without insistence.
  struct Step {
    double nm;
    double now;
    bool called;
    bool insisted;
  } steps[] = {{2.5, 86390.0, true, false},  {1.8, 86390.0 + 20.0 - 86400.0, false, false},
               {1.8, 20.0, true, true},      {1.5, 60.0, false, false},
               {1.8, 110.0 - 10.0, false, false}, {1.8, 86390.0 + 120.0 - 86400.0, true, false}};
  for (const Step& s : steps) {
    const auto r = at(s.nm, s.now);
    EXPECT_EQ(r.has_value(), s.called) << s.now;
    if (r) {
      EXPECT_EQ(r->slots.contains("insisted"), s.insisted) << s.now;
    }
  }
  c.view.on_ground = false;
  c.view.height_ft = 250.0;
  // Clearing the call history makes sure the silence comes from the low height of 250 ft and not
  // from a recent call.
  c.traffic_calls = {};
  EXPECT_FALSE(ground::close_traffic_information(c, kCallsign));
}

// The call's station and callsign follow every change of what they are said
// from between two calls (each step changes one thing, cumulatively), and
// each answer carries the same names a fresh reply gives.
TEST(TrafficCalls, CloseTrafficNamesFollowTheControllerAndCallsign) {
  AerodromeController c = fixture_controller(Language::English);
  const Point own{-34.0, -58.0};
  std::string callsign = "KLM1234";
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* station;
    const char* callsign;
  };
  // The order matters because changes accumulate. Removing the last frequency row leaves the
  // ground row at the back, which is the one a later step names. The lambdas capture c and
  // callsign by reference, so each change reaches the next call.
  const std::vector<Step> steps = {
      {"as loaded", [] {}, "Testfield Tower", "KLM one two three four"},
      {"another language", [&] { c.language = Language::Spanish; }, "Testfield Torre", "KLM uno dos tres cuatro"},
      {"the tower's row gone: ground calls", [&] { c.aerodrome.frequencies.pop_back(); }, "Testfield Rodaje",
       "KLM uno dos tres cuatro"},
      {"another region", [&] { c.region = "pe"; }, "Testfield Superficie", "KLM uno dos tres cuatro"},
      {"the aerodrome renamed", [&] { c.aerodrome.name = "Otherfield"; }, "Otherfield Superficie",
       "KLM uno dos tres cuatro"},
      {"the ground row named", [&] { c.aerodrome.frequencies.back().name = "RIVERSIDE GND"; },
       "Riverside Superficie", "KLM uno dos tres cuatro"},
      {"another callsign", [&] { callsign = "KLM5678"; }, "Riverside Superficie", "KLM cinco seis siete ocho"},
      {"the language back", [&] { c.language = Language::English; }, "Riverside Ground",
       "KLM five six seven eight"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const auto p = navdata::destination_point(own.lat, own.lon, 0.0, 2.5);
    fly(c, own, 100.0, {target_at({p->lat, p->lon}, 2934.0 + 500.0)});
    c.view.position = navdata::LatLon{own.lat, own.lon};
    // With the history cleared, the same target at the same time earns a first call in every step;
    // otherwise the repeat would be silent and the check on r would stop the test.
    c.traffic_calls = {};
    const auto r = ground::close_traffic_information(c, callsign);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->speaker && r->speaker->station);
    // The fresh reply uses the station the call itself chose, so any difference in names would
    // mean the call kept old ones.
    const auto fresh = ground::reply_with(c, "traffic-information", callsign, *r->speaker->station, {}, {});
    EXPECT_EQ(r->station, step.station);
    EXPECT_EQ(r->slots.at("station"), step.station);
    EXPECT_EQ(r->slots.at("callsign"), step.callsign);
    EXPECT_EQ(r->station, fresh.station);
    EXPECT_EQ(r->slots.at("callsign"), fresh.slots.at("callsign"));
    EXPECT_EQ(r->speaker, fresh.speaker);
  }
}

// Named cancellations come first and leave the emergency standing; only a cancel without an item
// ends it. A second bare cancel has no emergency left and gets a plain acknowledgement.
TEST(Emergencies, CancellationsNameWhatTheyEnd) {
  AerodromeController c = fixture_controller(Language::English);
  fly(c, kAirborne10NmEast, 0.0);
  c.emergency = EmergencyState::Distress;
  c.offered_approach = "R36";
  c.held_request = HeldRequest{held::Landing{}, kTwr, 0.0};
  EXPECT_EQ(ground::cancel_request(c, kCallsign, kTwr, "approach").template_id, "cancel-acknowledged");
  EXPECT_FALSE(c.offered_approach);
  EXPECT_TRUE(c.held_request);
  // Naming the takeoff also drops the held request, although the one waiting here is a landing.
  EXPECT_EQ(ground::cancel_request(c, kCallsign, kTwr, "takeoff").slots.contains("item"), true);
  EXPECT_FALSE(c.held_request);
  EXPECT_EQ(ground::cancel_request(c, kCallsign, kTwr, std::nullopt).template_id, "emergency-cancelled");
  EXPECT_EQ(c.emergency, EmergencyState::None);
  const auto plain = ground::cancel_request(c, kCallsign, kTwr, std::nullopt);
  EXPECT_EQ(plain.template_id, "cancel-acknowledged");
  EXPECT_FALSE(plain.slots.contains("item"));
}

// An episode lives in the controller between reports: endurance is asked in the first one, not in
// the second, and again once a reorientation has closed the episode.
TEST(LostAircraft, EpisodeAsksEnduranceOnceAndAgainAfterReorientation) {
  AerodromeController c = fixture_controller(Language::English);
  const auto p = navdata::destination_point(kRefLat, kRefLon, 45.0, 12.4);
  auto report = [&](bool emergency, bool reoriented) {
    AircraftView v = view_at({p->lat, p->lon}, false);
    v.magnetic_variation_deg = -8.0;
    ground::set_aircraft_view(c, std::move(v));
    return ground::lost_aircraft_assist(c, kCallsign, kTwr, p->lat, p->lon, std::nullopt, emergency, reoriented);
  };
  const auto first = report(false, false);
  SCOPED_TRACE(describe(first));
  EXPECT_EQ(first.template_id, "lost-assist");
  EXPECT_TRUE(first.slots.contains("ask_endurance"));
  EXPECT_TRUE(first.slots.contains("qdm"));
  // The aircraft is north-east of the field on the 045 radial, so the way back is about 225 true.
  // A variation of -8 makes that about 233 magnetic, spoken to the nearest five degrees as 235.
  // The 12.4 nm is spoken as 12.
  EXPECT_EQ(first.slots.at("heading"), "two three five");
  EXPECT_EQ(first.slots.at("distance"), "one two miles");
  EXPECT_EQ(first.readback.at("squawk"), std::to_string(traffic::squawk_for_callsign(kCallsign)));
  EXPECT_FALSE(report(false, false).slots.contains("ask_endurance"));
  EXPECT_EQ(report(false, true).template_id, "lost-reoriented");
  const auto again = report(false, false);
  EXPECT_TRUE(again.slots.contains("first"));
  EXPECT_TRUE(again.slots.contains("ask_endurance"));

  AerodromeController fresh = fixture_controller(Language::English);
  // Assigning into c, rather than using fresh directly, keeps the report lambda working, since it
  // refers to c. The episode and its squawk are gone, so the mayday starts clean.
  c = fresh;
  const auto mayday = report(true, false);
  EXPECT_EQ(mayday.slots.at("squawk"), "seven seven zero zero");
  // In an emergency 7700 is spoken but no squawk readback is expected, unlike the code derived
  // from the callsign above.
  EXPECT_FALSE(mayday.readback.contains("squawk"));
  EXPECT_EQ(c.emergency, EmergencyState::Distress);
}

}  // namespace
}  // namespace avrel::atc::testing
