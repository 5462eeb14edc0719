// The rules under the ground and runway answers: elapsed time across
// midnight, traffic information, runway occupancy, transponder events, and
// the boundaries of pushback, approaches, deviations and held requests.
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "conversation.hpp"

namespace avrel::atc::testing {
namespace {

using traffic_info::RunwayOccupancy;
namespace ti = traffic_info;

// Two landing thresholds as test positions. Runway 36 is used northwards, so its final lies on
// bearing 180 from the threshold and its surface on bearing 0; for 09 these are 270 and 90. The
// targets below are placed by that rule, so these points have to agree with the runway ends of the
// fixture aerodrome.
constexpr Point kThreshold09{-34.0, -58.01};
constexpr Point kThreshold36{-33.996, -58.0};

// A point `nm` along `bearing` from p.
Point moved(Point p, double bearing, double nm) {
  // The result is dereferenced without a check, so callers pass finite coordinates and distances.
  // Distances are in nautical miles: a test that thinks in metres divides by 1852, so 100 m
  // becomes 100.0 / 1852.0.
  const auto q = navdata::destination_point(p.lat, p.lon, bearing, nm);
  return {q->lat, q->lon};
}

// The controller's view at p with this traffic and clock.
void look(AerodromeController& c, Point p, bool on_ground, std::vector<TrafficTarget> traffic, double now) {
  // The view is built anew and replaces the controller's old one. A test that needs its own ground
  // speed, heading or variation has to set it after this call, or the value is lost.
  AircraftView v = view_at(p, on_ground);
  v.traffic = std::move(traffic);
  v.now = now;
  ground::set_aircraft_view(c, std::move(v));
}

// A negative difference counts as having passed midnight: 10 - 86390 = -86380, plus 86400 gives
// 20. Whole days drop out, so 86450 against 50 is 0, and a NaN or infinite input gives 0. In the
// last case -1e-12 + 86400 rounds to 86400 in a double, yet the answer must be 0 and not a full
// day.
TEST(Elapsed, SimulatorTimeOfDayWrapsAtMidnight) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double now, then, elapsed;
  };
  for (const Case& c : {Case{130, 10, 120}, Case{10, 86390, 20}, Case{70, 86350, 120}, Case{5, 5, 0},
                        Case{86399.5, 0, 86399.5}, Case{100, 500, 86000}, Case{nan, 5, 0},
                        Case{5, std::numeric_limits<double>::infinity(), 0}, Case{86450, 50, 0},
                        Case{50, 86450, 0}, Case{172800.5, 0, 0.5}, Case{0, 1e-12, 0}}) {
    EXPECT_DOUBLE_EQ(common::elapsed_s(c.now, c.then), c.elapsed) << c.now << " " << c.then;
  }
}

// Held requests keep zulu seconds: at midnight the clock goes from 86,399
// back to 0 and the 20 s and 300 s rules must carry on through it.
TEST(HeldRequests, AgeAcrossMidnightAndAfterAJumpBack) {
  // Two results are checked because there are three outcomes: too young (no answer, still held),
  // ripe (answered, no longer held) and too old (no answer, no longer held). The limits are
  // inclusive: 20 s and 300 s are both answered, 300.5 s is dropped.
  struct Case {
    std::string_view what;
    double held_at;
    double now;
    bool answered;
    bool still_held;
  };
  // A clock that jumps back cannot be told from one that passed midnight. From 1400 back to 1395
  // the age is -5 + 86400 = 86395 s, far over 300, so even a small jump back drops the request
  // instead of answering it.
  for (const Case& k : std::vector<Case>{
           {"held at 86390, 15 s later", 86390, 5, false, true},
           {"held at 86390, 20 s later", 86390, 10, true, false},
           {"held at 1000, 300 s later", 1000, 1300, true, false},
           {"held at 1000, 300.5 s later", 1000, 1300.5, false, false},
           {"held at 86300, 310 s later", 86300, 210, false, false},
           {"the clock jumped back by 400 s (a new flight)", 1400, 1000, false, false},
           {"the clock jumped back by 5 s", 1400, 1395, false, false},
       }) {
    AerodromeController c = fixture_controller(Language::English);
    // A crossing of 09 with no traffic has nothing else to wait for, so the age alone decides
    // these cases.
    c.held_request = HeldRequest{held::RunwayCrossing{"09"}, AerodromeStation::Ground, k.held_at};
    look(c, kTaxiA, true, {}, k.now);
    const auto r = ground::release_held_clearance(c, kCallsign, kTaxiA.lat, kTaxiA.lon);
    EXPECT_EQ(r.has_value(), k.answered) << k.what << ": " << describe(r);
    EXPECT_EQ(c.held_request.has_value(), k.still_held) << k.what;
  }
}

// The age is exactly 20 s throughout, the youngest that may be released, so a case that stays held
// is held by its traffic. The same targets are used against several kinds to show that what blocks
// one need not block another.
TEST(HeldRequests, EachKindWaitsForItsOwnReason) {
  // Three miles out on the final of 09. It blocks a crossing of 09 but neither a takeoff nor a
  // pushback, which makes it the harmless traffic in those two cases.
  const TrafficTarget on_final09 = target_at(moved(kThreshold09, 270.0, 3.0), 800.0);
  const TrafficTarget on_final36 = target_at(moved(kThreshold36, 180.0, 3.0), 800.0);
  // On the ground 0.3 NM past the threshold of 36, so it occupies the runway. This holds back both
  // a takeoff and a landing, while traffic on final holds back just the takeoff.
  const TrafficTarget on_runway36 = target_at(moved(kThreshold36, 0.0, 0.3), 0.0);
  const TrafficTarget circuit = target_at({-34.02, -58.02}, 1000.0);  // within 5 NM, 1000 ft up
  // 100 m from the gate, inside the band of roughly 15 to 150 m in which a ground target blocks a
  // pushback.
  const TrafficTarget near_gate = target_at(moved(kGate10, 0.0, 100.0 / 1852.0), 0.0);
  const TrafficTarget far_away = target_at(moved(kGate10, 0.0, 8.0), 1000.0);
  struct Case {
    std::string_view what;
    HeldKind kind;
    std::vector<TrafficTarget> traffic;
    // The template of the released clearance; empty means the request must stay held.
    std::optional<std::string_view> released_with;
  };
  for (const Case& k : std::vector<Case>{
           {"takeoff, traffic on final", held::Takeoff{}, {on_final36}, std::nullopt},
           {"takeoff, runway occupied", held::Takeoff{}, {on_runway36}, std::nullopt},
           {"takeoff, clear", held::Takeoff{}, {on_final09}, "takeoff-clearance"},
           {"landing, final traffic does not hold it", held::Landing{}, {on_final36}, "landing-clearance"},
           {"landing, runway occupied", held::Landing{}, {on_runway36}, std::nullopt},
           {"crossing 09, its final", held::RunwayCrossing{"09"}, {on_final09}, std::nullopt},
           {"crossing 09, another runway's final", held::RunwayCrossing{"09"}, {on_final36}, "runway-crossing-approved"},
           {"pushback, a target 100 m from the aircraft", held::Pushback{true}, {near_gate}, std::nullopt},
           {"pushback, moved away", held::Pushback{true}, {on_final09}, "pushback-approved"},
           {"special VFR, local traffic", held::SpecialVfr{}, {circuit}, std::nullopt},
           {"special VFR, traffic 8 NM out", held::SpecialVfr{}, {far_away}, "special-vfr-approved"},
       }) {
    AerodromeController c = fixture_controller(Language::English);
    c.held_request = HeldRequest{k.kind, AerodromeStation::Ground, 1000.0};
    look(c, kGate10, true, k.traffic, 1020.0);
    const auto r = ground::release_held_clearance(c, kCallsign, kGate10.lat, kGate10.lon);
    // The template id is compared through an optional, so "no answer" and "the wrong answer" both
    // show up as a mismatch without dereferencing an empty result.
    EXPECT_EQ(r ? std::optional<std::string_view>(r->template_id) : std::nullopt, k.released_with) << k.what;
    // A release uses the request up, so it cannot be answered twice. A blocked one stays in place
    // for a later attempt.
    EXPECT_EQ(c.held_request.has_value(), !k.released_with) << k.what;
  }
}

TEST(HeldRequests, ALandingHeldWithoutARunwayGeometryIsReleased) {
  AerodromeController c = fixture_controller(Language::English);
  c.runway_in_use = "05";  // no such end: no geometry, nothing can occupy it
  c.held_request = HeldRequest{held::Landing{}, AerodromeStation::Tower, 1000.0};
  // The same target on runway 36 blocks a landing in the test above. Here the runway in use has no
  // geometry to compare it with, so the landing must go through after its 20 s and not wait for
  // something that can never be judged.
  look(c, {-34.03, -58.0}, false, {target_at(moved(kThreshold36, 0.0, 0.3), 0.0)}, 1020.0);
  const auto r = ground::release_held_clearance(c, kCallsign, -34.03, -58.0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "landing-clearance");
}

// The times are chosen so that the wrap matters: 86380 to 30 is 50 s and 86380 to 50 is 70 s. The
// refused call at 30 must not restart the minute, or the call at 50 would be just 20 s after it
// and would be refused as well.
TEST(GoAround, InstructionOncePerMinuteAcrossMidnight) {
  AerodromeController c = fixture_controller(Language::English);
  const std::vector<TrafficTarget> occupied{target_at(moved(kThreshold36, 0.0, 0.3), 0.0)};
  const Point final36 = moved(kThreshold36, 180.0, 2.0);
  look(c, final36, false, occupied, 86380.0);
  EXPECT_TRUE(ground::go_around_instruction(c, kCallsign));
  look(c, final36, false, occupied, 30.0);  // 50 s after, past midnight
  EXPECT_FALSE(ground::go_around_instruction(c, kCallsign));
  look(c, final36, false, occupied, 50.0);  // 70 s after
  EXPECT_TRUE(ground::go_around_instruction(c, kCallsign));
  look(c, final36, false, {}, 60.0);
  // The last instruction was 10 s ago, which alone would silence this call. Clearing the time
  // leaves the empty runway as the reason for the refusal.
  c.go_around_instructed_at.reset();
  EXPECT_FALSE(ground::go_around_instruction(c, kCallsign));  // the runway is free
}

// Rounding is up to the next full hundred, and an exact hundred stays as it is: 25 + 1000 = 1025
// gives 1100, 2000 + 1000 gives 3000, and 2001 + 1000 = 3001 gives 3100. An elevation below sea
// level works the same way, -40 + 1000 = 960 giving 1000.
TEST(GoAround, AltitudeIsTheElevationPlus1000RoundedUp) {
  AerodromeController c = fixture_controller(Language::English);
  for (const auto& [elevation, altitude] :
       std::vector<std::pair<std::int32_t, std::uint32_t>>{{25, 1100}, {0, 1000}, {-40, 1000}, {2000, 3000}, {2001, 3100}}) {
    c.aerodrome.elevation_ft = elevation;
    EXPECT_EQ(ground::go_around_altitude(c), altitude) << elevation;
  }
}

// The distances sit just inside and just outside both ends of the band, so a target almost on top
// of the aircraft is ignored as one beyond 150 m is. Height counts too: at 100 m a target 99 ft up
// still holds the pushback and one 150 ft up does not.
TEST(Pushback, GroundTargetsFrom15To150MetresHoldIt) {
  struct Case {
    double metres;
    double height_ft;
    bool held;
  };
  for (const Case& k : {Case{149.99, 0, true}, Case{15.01, 0, true}, Case{151, 0, false}, Case{14, 0, false},
                        Case{100, 150, false}, Case{100, 99, true}}) {
    // A new controller for each case, since a held pushback leaves its request in the controller
    // and the check on held_request would then see the previous case.
    AerodromeController c = fixture_controller(Language::English);
    look(c, kGate10, true, {target_at(moved(kGate10, 90.0, k.metres / 1852.0), k.height_ft)}, 500.0);
    const auto r = ground::pushback_request(c, kCallsign, AerodromeStation::Ground, kGate10.lat, kGate10.lon, false, false);
    EXPECT_EQ(r.template_id, k.held ? "pushback-hold" : "pushback-approved") << k.metres << " m " << k.height_ft << " ft";
    // The hold and the stored request go together: a hold has to leave something to release later,
    // and an approval must leave nothing behind.
    EXPECT_EQ(c.held_request.has_value(), k.held);
  }
  AerodromeController c = fixture_controller(Language::English);
  // 61 m from the gate the pushback is still approved, but the answer must not name a direction to
  // face.
  const Point away = moved(kGate10, 180.0, 61.0 / 1852.0);
  look(c, away, true, {}, 0.0);
  EXPECT_FALSE(ground::pushback_approved(c, kCallsign, AerodromeStation::Ground, away.lat, away.lon, false, false)
                   .slots.contains("facing"));
}

TEST(Stands, NamesMatchTrimmedWithoutCase) {
  AerodromeController c = fixture_controller(Language::English);
  navdata::AptStartLocation stand;
  stand.lat = kStand12.lat;
  stand.lon = kStand12.lon;
  // The fixture's own stands are replaced by three at one position, so that the name alone can
  // tell them apart.
  c.aerodrome.start_locations.clear();
  // "B12" comes before "12" on purpose: a search that accepted part of a name would answer a
  // request for "12" with Bravo One Two.
  for (const std::string_view name : {"B12", "12", "A7"}) {
    stand.name = std::string(name);
    c.aerodrome.start_locations.push_back(stand);
  }
  struct Case {
    std::string_view asked;
    std::optional<std::string_view> stand;  // the "stand" slot; none: "no_stand"
  };
  // Blanks around the name are ignored but one inside it is not, so " b12 " finds B12 and "b 12"
  // finds nothing. The slot holds the spoken form: letters as spelling words with a capital,
  // digits as plain words.
  for (const Case& k : {Case{"b12", "Bravo One Two"}, Case{" b12 ", "Bravo One Two"}, Case{"b 12", std::nullopt},
                        Case{"12", "one two"}, Case{"a7", "Alfa Seven"}}) {
    const auto r = ground::taxi_to_stand(c, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground, k.asked);
    if (k.stand) {
      EXPECT_EQ(r.slots.at("stand"), *k.stand) << k.asked;
      EXPECT_EQ(r.slots.at("taxiways"), "Charlie") << k.asked;
    } else {
      // An unknown stand still gets a taxi answer. The flag slot "no_stand" set to "1" tells the
      // template to word it without a stand.
      EXPECT_EQ(r.slots.at("no_stand"), "1") << k.asked;
    }
  }
}

TEST(RunwayCrossing, RunwayChoiceAndReasons) {
  AerodromeController c = fixture_controller(Language::English);
  look(c, kTaxiA, true, {}, 0.0);
  // "36" names an end; "05" names none, so the nearest end within 3000 m (36) is crossed.
  EXPECT_EQ(ground::runway_crossing_request(c, kCallsign, AerodromeStation::Ground, kTaxiA.lat, kTaxiA.lon, "9")
                .readback.at("runway"),
            "09");
  EXPECT_EQ(ground::runway_crossing_request(c, kCallsign, AerodromeStation::Ground, kTaxiA.lat, kTaxiA.lon, "05")
                .readback.at("runway"),
            "36");
  // 3500 m plus half a mile (926 m) is about 4,430 m south of the taxi position. No runway end is
  // then within the 3000 m, and with no runway named there is nothing to choose.
  const Point distant = moved(kTaxiA, 180.0, 3500.0 / 1852.0 + 0.5);
  const auto again =
      ground::runway_crossing_request(c, kCallsign, AerodromeStation::Ground, distant.lat, distant.lon, std::nullopt);
  EXPECT_EQ(again.template_id, "say-again");
  // The missing element is spelled letter by letter, so these six words are R, U, N, W, A, Y.
  EXPECT_EQ(again.slots.at("element"), "Romeo Uniform November Whiskey Alfa Yankee");

  struct Case {
    std::string_view what;
    TrafficTarget target;
    std::string_view answer;
    std::optional<std::string_view> reason;
    // Set when an approval comes with traffic on final beyond the distance that would hold the
    // crossing: at 2.1 NM the aircraft may cross but is told to hurry, at 1.9 NM it has to wait.
    bool expedite;
  };
  // The final check has a height window as well as a distance: at 1.0 NM a target at 60 ft counts,
  // while one at 2550 ft is ignored and does not even ask for haste. Over the runway the climb
  // decides: at 400 ft a target climbing at 800 fpm blocks the crossing and a level one does not.
  for (const Case& k : std::vector<Case>{
           {"final at 1.9 NM", target_at(moved(kThreshold09, 270.0, 1.9), 600), "runway-crossing-hold", "traffic on final", false},
           {"final at 2.1 NM", target_at(moved(kThreshold09, 270.0, 2.1), 600), "runway-crossing-approved", std::nullopt, true},
           {"60 ft above the field on final", target_at(moved(kThreshold09, 270.0, 1.0), 60), "runway-crossing-hold", "traffic on final", false},
           {"2550 ft above the field on final", target_at(moved(kThreshold09, 270.0, 1.0), 2550), "runway-crossing-approved", std::nullopt, false},
           {"climbing out over the runway", target_at(moved(kThreshold09, 90.0, 0.3), 400, 800), "runway-crossing-hold", "traffic on the runway", false},
           {"level over the runway (no ground speed, not climbing)", target_at(moved(kThreshold09, 90.0, 0.3), 400, 0), "runway-crossing-approved", std::nullopt, false},
       }) {
    look(c, kTaxiA, true, {k.target}, 0.0);
    const auto r = ground::runway_crossing_request(c, kCallsign, AerodromeStation::Ground, kTaxiA.lat, kTaxiA.lon, "09");
    EXPECT_EQ(r.template_id, k.answer) << k.what;
    // A crossing gives "traffic on the runway" for a departing aircraft too. The hold-short call
    // tells the two apart.
    EXPECT_EQ(r.slots.contains("reason") ? std::optional<std::string_view>(r.slots.at("reason")) : std::nullopt, k.reason)
        << k.what;
    EXPECT_EQ(r.slots.contains("expedite"), k.expedite) << k.what;
  }
}

TEST(RunwayUse, HoldShortAndContinueApproach) {
  AerodromeController c = fixture_controller(Language::English);
  // Half a mile past the threshold at 300 ft and climbing at 900 fpm, which makes it a departure
  // and not an occupant.
  const TrafficTarget departing = target_at(moved(kThreshold36, 0.0, 0.5), 300, 900);
  const TrafficTarget on_runway = target_at(moved(kThreshold36, 0.0, 0.3), 0);
  look(c, kHoldingPoint, true, {departing}, 0.0);
  EXPECT_EQ(ground::hold_short_for_traffic(c, kCallsign)->slots.at("reason"), "traffic departing");
  // The departing target comes first in the list and the one on the runway still gives the reason:
  // occupied outranks departing, whatever the order.
  look(c, kHoldingPoint, true, {departing, on_runway}, 0.0);
  EXPECT_EQ(ground::hold_short_for_traffic(c, kCallsign)->slots.at("reason"), "traffic on the runway");
  look(c, kHoldingPoint, true, {}, 0.0);
  EXPECT_FALSE(ground::hold_short_for_traffic(c, kCallsign));

  // The distance for a continued approach is measured from the aerodrome's reference point and not
  // from a threshold, so both positions are built from that point. They lie a tenth of a mile
  // either side of 6 NM.
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  const Point close_by{moved({ref->lat, ref->lon}, 180.0, 5.9)};
  const Point distant{moved({ref->lat, ref->lon}, 180.0, 6.1)};
  look(c, close_by, false, {departing, on_runway}, 0.0);
  const auto r = ground::continue_approach(c, kCallsign, close_by.lat, close_by.lon);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->slots.contains("on_runway"));
  EXPECT_FALSE(r->slots.contains("departing"));
  // The target is left on the runway, so the distance is what ends the "continue approach" answer
  // here.
  look(c, distant, false, {on_runway}, 0.0);
  EXPECT_FALSE(ground::continue_approach(c, kCallsign, distant.lat, distant.lon));
  // Beyond that distance the combined call must fall through to the ordinary landing or arrival
  // answer, even with the runway occupied.
  EXPECT_EQ(
      ground::landing_or_continue(c, kCallsign, distant.lat, distant.lon, AerodromeStation::Tower).template_id,
      ground::landing_or_arrival_radial(c, kCallsign, distant.lat, distant.lon, AerodromeStation::Tower).template_id);
}

TEST(RunwayUse, DepartureRunwayFromTheNameOrTheGround) {
  AerodromeController c = fixture_controller(Language::English);
  look(c, kHoldingPoint, true, {}, 0.0);
  // A named runway is brought to two digits and wins over the position: at the same holding point
  // the answer is 36 when no name is given.
  EXPECT_EQ(ground::departure_runway(c, "9", kHoldingPoint.lat, kHoldingPoint.lon), "09");
  EXPECT_EQ(ground::departure_runway(c, std::nullopt, kHoldingPoint.lat, kHoldingPoint.lon), "36");
  // 380 m and 420 m past the threshold straddle the point at which an aircraft on the runway no
  // longer counts as starting from that end.
  const Point past = moved(kThreshold36, 0.0, 380.0 / 1852.0);
  look(c, past, true, {}, 0.0);
  EXPECT_EQ(ground::departure_runway(c, std::nullopt, past.lat, past.lon), "36");
  const Point beyond = moved(kThreshold36, 0.0, 420.0 / 1852.0);
  // The view still shows an aircraft on the ground, so the missing runway comes from the distance
  // passed in and not from being airborne. The next check covers the airborne case.
  EXPECT_EQ(ground::departure_runway(c, std::nullopt, beyond.lat, beyond.lon), std::nullopt);
  look(c, kAirborne10NmEast, false, {}, 0.0);
  EXPECT_EQ(ground::departure_runway(c, std::nullopt, kAirborne10NmEast.lat, kAirborne10NmEast.lon), std::nullopt);
}

TEST(RunwayChange, TaxiInstructionOnlyWhenTaxiing) {
  AerodromeController c = fixture_controller(Language::English);
  // The new runway is set before the call, which receives the old one, "36", as an argument. The
  // read-back below must therefore name 18.
  ground::set_runway_in_use(c, "18");
  // 1.5 kt counts as standing and 3.0 kt as taxiing. A standing aircraft hears of the change
  // without a taxi clearance attached.
  for (const auto& [speed, follow_on] : std::vector<std::pair<double, bool>>{{1.5, false}, {3.0, true}}) {
    look(c, kGate10, true, {}, 0.0);
    // Set after look, which replaces the whole view.
    c.view.ground_speed_kt = speed;
    const auto r = ground::runway_change_call(c, kCallsign, "36", kGate10.lat, kGate10.lon);
    EXPECT_EQ(r.station, "Testfield Ground");
    EXPECT_EQ(r.follow_on.has_value(), follow_on) << speed;
    if (r.follow_on) {
      EXPECT_EQ(r.follow_on->template_id, "taxi-clearance");
      // The read-back of the follow-on is merged into that of the call itself, so the pilot
      // answers both in one go and the runway must be the new one.
      EXPECT_EQ(r.readback.at("runway"), "18");
      EXPECT_TRUE(r.readback.contains("squawk"));  // the taxi clearance's items join
    }
  }
}

TEST(Approaches, IdentsForARunwayAndWhatIsCleared) {
  AerodromeController c = fixture_controller(Language::English);
  using K = navdata::cifp::AltitudeConstraint::Kind;
  // Builds the smallest procedure that can carry an altitude: one leg in one unnamed transition.
  // The second altitude is 1000 ft above the first, which gives Between a real band, such as 2500
  // to 3500 for I09.
  auto approach = [](std::string ident, K kind, std::int32_t feet) {
    navdata::cifp::CifpLeg leg;
    leg.altitude = {kind, feet, feet + 1000};
    return navdata::cifp::CifpProcedure{std::move(ident), "", {{"", {leg}}}, navdata::cifp::ProcedureKind::Approach};
  };
  // I09 appears twice with different altitudes, to show that names are listed once and which entry
  // supplies the altitude. Runway 27 has two entries, S27 and D27, that are both candidates for a
  // VOR request.
  ground::set_procedures(c, {approach("S27", K::At, 3000), approach("D27", K::At, 3000), approach("I09", K::Between, 2500),
                             approach("R09", K::AtOrAbove, 20000), approach("I09", K::At, 2000)});
  // "9" is matched as 09, the two I09 entries give one name, and the approaches to 27 stay out.
  EXPECT_EQ(ground::approaches_for_runway(c, "9"), (std::vector<std::string>{"I09", "R09"}));
  struct Case {
    std::string_view kind;
    std::string_view runway;
    std::string_view answer;
    std::string_view approach;
    std::optional<std::string_view> altitude;
  };
  // "loc" is served by the ILS, with 2500: the lower end of the first I09's band and not the 2000
  // of the second. The RNAV approach is cleared without an altitude to read back. For an
  // unavailable approach the slot repeats the word the pilot used. Keep "gps" last, because the
  // check after the loop reads what that request leaves in the controller.
  for (const Case& k : {Case{"vor", "27", "approach-clearance", "VOR", "3000"},
                        Case{"loc", "9", "approach-clearance", "ILS", "2500"},
                        Case{"rnav", "09", "approach-clearance", "RNAV", std::nullopt},
                        Case{"gps", "09", "approach-unavailable", "gps", std::nullopt}}) {
    const auto r = ground::approach_request(c, kCallsign, AerodromeStation::Tower, k.kind, k.runway);
    EXPECT_EQ(r.template_id, k.answer) << k.kind;
    EXPECT_EQ(r.slots.at("approach"), k.approach) << k.kind;
    EXPECT_EQ(r.readback.contains("altitude") ? std::optional<std::string_view>(r.readback.at("altitude")) : std::nullopt,
              k.altitude)
        << k.kind;
  }
  EXPECT_EQ(c.offered_approach, "I09");  // the gps request was offered the ILS
}

TEST(Deviations, HeadingToTheNearestFiveDegrees) {
  struct Case {
    double heading_true;
    double variation;
    std::optional<std::string_view> direction;
    // The clock position of what is to be avoided, so the turn goes the other way: something at 3
    // o'clock gives left, 0 - 30 = 330.
    std::optional<std::uint8_t> oclock;
    bool reversal;
    std::optional<std::string_view> heading;  // read-back
    std::optional<std::string_view> side;
  };
  // "north" is neither left nor right. A deviation then still gets a heading, 30 to the right of
  // the present one, but names no side; a reversal gets neither.
  for (const Case& k : {Case{93, -7, "right", std::nullopt, true, "280", "right"},
                        Case{182.5, 0, "left", std::nullopt, true, "5", "left"},
                        Case{0, 0, "right", std::nullopt, false, "30", "right"},
                        Case{0, 0, "left", std::nullopt, false, "330", "left"},
                        Case{30, 0, "left", std::nullopt, false, "360", "left"},
                        Case{0, 0, std::nullopt, 3, false, "330", "left"},
                        Case{0, 0, "north", std::nullopt, false, "30", std::nullopt},
                        Case{0, 0, "north", std::nullopt, true, std::nullopt, std::nullopt}}) {
    AerodromeController c = fixture_controller(Language::English);
    look(c, kAirborne10NmEast, false, {}, 0.0);
    c.view.heading_deg = k.heading_true;
    c.view.magnetic_variation_deg = k.variation;
    const auto r = k.reversal ? ground::course_reversal_request(c, kCallsign, AerodromeStation::Tower, k.direction)
                              : ground::deviation_request(c, kCallsign, AerodromeStation::Tower, k.direction, k.oclock);
    // Looked up with find and not at, since a missing heading is one of the expected results.
    const auto item = r.readback.find("heading");
    EXPECT_EQ(item == r.readback.end() ? std::nullopt : std::optional<std::string_view>(item->second), k.heading)
        << k.heading_true << " " << (k.direction ? *k.direction : "?");
    const auto side = r.slots.find("side");
    // An empty side is no side to the template language.
    EXPECT_EQ(side == r.slots.end() || side->second.empty() ? std::nullopt : std::optional<std::string_view>(side->second),
              k.side);
  }
  AerodromeController c = fixture_controller(Language::English);
  look(c, kAirborne10NmEast, false, {}, 0.0);
  // Six o'clock is on neither side, so the controller has to ask which way instead of picking one.
  EXPECT_EQ(ground::deviation_request(c, kCallsign, AerodromeStation::Tower, std::nullopt, 6).template_id,
            "deviation-say-direction");
  // No heading or variation is set after look this time. The reversal then keeps its side and
  // leaves out the heading, while the deviation below leaves out the side as well.
  const auto no_variation = ground::course_reversal_request(c, kCallsign, AerodromeStation::Tower, "left");
  EXPECT_FALSE(no_variation.slots.contains("heading"));
  EXPECT_EQ(no_variation.slots.at("side"), "left");
  EXPECT_FALSE(ground::deviation_request(c, kCallsign, AerodromeStation::Tower, "left", std::nullopt).slots.contains("side"));
}

TEST(TrafficInfo, ShortTags) {
  // A tag is two to four ASCII letters or digits once the blanks around it are gone, and is stored
  // in capitals. The literal before "B" is split because B is a hex digit and would otherwise be
  // read as part of the escape. That text is three bytes long, so it fails for its characters and
  // not for its length.
  for (const auto& [text, tag] : std::vector<std::pair<std::string_view, std::optional<std::string_view>>>{
           {"a320", "A320"}, {" a320\t", "A320"}, {"ab", "AB"}, {"B7478", std::nullopt}, {"C-172", std::nullopt},
           {"a", std::nullopt}, {"abcde", std::nullopt}, {"C 17", std::nullopt}, {"\xC3\x84" "B", std::nullopt}, {"", std::nullopt}}) {
    const auto got = ti::is_short_tag(text);
    EXPECT_EQ(got ? std::optional<std::string_view>(got->text()) : std::nullopt, tag) << text;
  }
}

TEST(TrafficInfo, WhatIsCalledAndHowItIsSaid) {
  const Point own{-34.0, -58.0};
  // Places a target relative to the own position. With the own heading at 0 in the calls below,
  // the bearing is also the relative bearing that gives the clock position.
  auto at = [&](double bearing, double nm, double altitude) {
    TrafficTarget t;
    const Point p = moved(own, bearing, nm);
    t.lat = p.lat;
    t.lon = p.lon;
    t.altitude_ft = altitude;
    return t;
  };
  // Two of the six must drop out: the one at 0.05 NM is too near and the one at 10.2 NM too far.
  // The other four are listed farthest first, so the result also shows the sorting: 1.49, 4.9, 5.0
  // and 10.0 NM.
  const std::vector<TrafficTarget> traffic{at(0, 0.05, 3000), at(0, 10.2, 3000), at(0, 10.0, 3150),
                                           at(14.9, 4.9, 2900), at(15.1, 5.0, 3099), at(90, 1.49, 2900)};
  const auto got = ti::relevant_traffic(own.lat, own.lon, 3000.0, 0.0, traffic, 10);
  // An assertion that stops the test, because the lines below index up to got[3].
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[0].distance_nm, 1.49, 1e-6);
  EXPECT_EQ(got[0].clock, 3);
  EXPECT_EQ(got[0].octant, "east");
  EXPECT_EQ(got[0].relative_level_ft, -100);
  // 14.9 degrees right is still ahead. (Nearer by a tenth of a mile: at one
  // distance the order would rest on the last bit of the trigonometry.)
  EXPECT_EQ(got[1].clock, 12);
  // Each clock position covers 15 degrees either side of its centre, so 15.1 degrees is already
  // one o'clock.
  EXPECT_EQ(got[2].clock, 1);
  EXPECT_EQ(got[2].relative_level_ft, std::nullopt);  // 99 ft
  EXPECT_EQ(got[3].relative_level_ft, 200);           // 150 ft rounds away from zero
  EXPECT_EQ(ti::relevant_traffic(own.lat, own.lon, 3000.0, 0.0, traffic, 2).size(), 2u);

  ti::TrafficInfo info = got[0];
  info.type = ti::is_short_tag("c172");
  // 1.49 NM rounds to 1 and takes the singular "mile". The type is spoken as the maker's name and
  // not as the tag.
  EXPECT_EQ(ti::traffic_slots(info, Language::English),
            (TextMap{{"distance", "one mile"}, {"oclock", "three"}, {"relative", "one hundred feet below"}, {"type", "Cessna"}}));
  info = got[2];
  info.distance_nm = 12.6;
  // 12.6 rounds to 13 and is spoken digit by digit. Without a level difference or a type, the
  // flags same_level and type_unknown take the place of those slots.
  EXPECT_EQ(ti::traffic_slots(info, Language::Spanish),
            (TextMap{{"distance", "uno tres millas"}, {"oclock", "una"}, {"same_level", "1"}, {"type_unknown", "1"}}));
  info.distance_nm = 1.2;
  // One mile is a case of its own in Spanish: the feminine "una" with a singular noun, where the
  // digit alone would be "uno".
  EXPECT_EQ(ti::traffic_slots(info, Language::Spanish).at("distance"), "una milla");
}

// The list skips exact distances and bearings it does not need; it must be
// the list the plain rule gives: each target described alone, those within
// the range asked for, sorted by distance, then clock, then their order,
// and cut at the limit.
TEST(TrafficInfo, TheNearestTargetsAreThoseOfTheFullSort) {
  // The reference answer. Each target goes through the call by itself with a limit of 1, so no
  // other target can push it out; the range, order and cut are then applied here in the plainest
  // way.
  const auto plain = [](Point own, double altitude, double heading, const std::vector<TrafficTarget>& traffic,
                        std::size_t limit, double within_nm) {
    std::vector<ti::TrafficInfo> all;
    for (const TrafficTarget& t : traffic) {
      for (const auto& info : ti::relevant_traffic(own.lat, own.lon, altitude, heading, std::vector{t}, 1)) {
        if (info.distance_nm <= within_nm) all.push_back(info);
      }
    }
    // The sort must be stable, since targets with equal distance and clock have to keep their
    // order in the input. The twins in the ties below depend on it.
    std::stable_sort(all.begin(), all.end(), [](const ti::TrafficInfo& a, const ti::TrafficInfo& b) {
      return a.distance_nm != b.distance_nm ? a.distance_nm < b.distance_nm : a.clock < b.clock;
    });
    if (all.size() > limit) all.resize(limit);
    return all;
  };
  const auto target = [](double lat, double lon, double altitude, std::string_view type = {}) {
    TrafficTarget t;
    t.lat = lat;
    t.lon = lon;
    t.altitude_ft = altitude;
    if (!type.empty()) t.type = ti::is_short_tag(type);
    return t;
  };
  // 64 targets round an aerodrome, 3 to 20 NM from the aircraft.
  const Point seattle{47.45, -122.31};
  const Point circling{seattle.lat + 0.2 * std::sin(1.0), seattle.lon + 0.2 * std::cos(1.0)};
  std::vector<TrafficTarget> round;
  for (int i = 0; i < 64; ++i) {
    // Steps of 0.7 radians scatter the targets round the circle in no order of distance, and the
    // altitudes run from 1500 to 4650 ft, on both sides of the 3000 ft at which the list is asked
    // for.
    round.push_back(target(seattle.lat + 0.15 * std::sin(i * 0.7), seattle.lon + 0.15 * std::cos(i * 0.7), 1500 + 50.0 * i));
  }
  // Mirror images either side of the heading (equal distances, clocks 1 and
  // 11), twins told apart only by their type, and both ends of the range.
  const Point origin{0.0, 0.0};
  const std::vector<TrafficTarget> ties{
      target(0.03, -0.02, 3000, "B738"), target(0.03, 0.02, 3000, "A320"), target(0.01, 0.01, 2000, "C172"),
      target(0.01, 0.01, 2000, "PA28"),  target(0.0, 0.05, 2500),           target(-0.05, 0.0, 2500)};
  std::vector<TrafficTarget> edges;
  for (double nm : {0.1, 3.0, 10.0}) {
    for (double bearing : {0.0, 45.0, 200.0}) {
      const Point p = moved(origin, bearing, nm);
      edges.push_back(target(p.lat, p.lon, 3000));
    }
  }
  // On the equator a minute of longitude is about a nautical mile, so this one is some 0.05 NM
  // away, nearer than the closest of the nine above.
  edges.push_back(target(origin.lat, origin.lon + 0.05 / 60.0, 3000));
  // Coordinates the floor cannot bound, across the antimeridian and the pole.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 360.05 and -359.98 are the meridians 0.05 and 0.02 written a full turn off, so those targets
  // are about 3 and 1.2 NM away although the plain difference in longitude is huge. The last
  // target is an ordinary one, which must survive among the odd ones.
  const std::vector<TrafficTarget> odd{target(nan, 0.01, 3000),      target(0.02, nan, 3000),   target(95.0, 0.0, 3000),
                                       target(0.0, 360.05, 3000),    target(0.0, -359.98, 3000), target(0.0, 400.0, 3000),
                                       target(0.04, 0.04, 3000)};
  const Point dateline{0.0, 179.99};
  // The first target is 0.06 degrees away across the line, about 3.6 NM, while subtracting the
  // longitudes gives nearly 360. The last is on the near side but some 29 NM off, out of range.
  const std::vector<TrafficTarget> across{target(0.0, -179.95, 3000), target(0.02, 179.97, 3000),
                                          target(-0.01, -179.99, 3000), target(0.0, 179.5, 3000)};
  const Point pole{89.95, 30.0};
  std::vector<TrafficTarget> polar;
  // The own position is 3 NM from the pole and the targets at most 6, so each is within 9 NM
  // whatever its longitude. A shortcut that judged by longitude would wrongly drop some of them.
  for (int i = 0; i < 12; ++i) polar.push_back(target(89.9 + 0.008 * i, -180.0 + 31.0 * i, 3000));
  struct Case {
    std::string_view what;
    Point own;
    double heading;
    // A reference, so the lists named in the table have to outlive it. They are locals of the test
    // for that reason.
    const std::vector<TrafficTarget>& traffic;
  };
  for (const Case& k : std::vector<Case>{{"round an aerodrome", circling, 250.0, round},
                                         {"ties", origin, 0.0, ties},
                                         {"range edges", origin, 90.0, edges},
                                         {"odd coordinates", origin, 0.0, odd},
                                         {"across the antimeridian", dateline, 270.0, across},
                                         {"by the pole", pole, 10.0, polar},
                                         {"no heading", origin, nan, ties},
                                         {"no own position", Point{nan, 0.0}, 0.0, ties}}) {
    // From none at all to more than the 64 targets of the longest list, so the cut is tried below,
    // at and above the number found.
    for (std::size_t limit : {0UL, 1UL, 2UL, 3UL, 5UL, 64UL, 100UL}) {
      EXPECT_EQ(ti::relevant_traffic(k.own.lat, k.own.lon, 3000.0, k.heading, k.traffic, limit),
                plain(k.own, 3000.0, k.heading, k.traffic, limit, 10.0))
          << k.what << ", at most " << limit;
      for (double within : {3.0, 1.0, 0.05, 12.0}) {
        // A caller may narrow the range but not widen it: with 12 the expected list is still that
        // for 10 NM.
        EXPECT_EQ(ti::relevant_traffic_within(k.own.lat, k.own.lon, 3000.0, k.heading, k.traffic, limit, within),
                  plain(k.own, 3000.0, k.heading, k.traffic, limit, std::min(within, 10.0)))
            << k.what << ", at most " << limit << " within " << within << " NM";
      }
    }
  }
  // The ties come out in the full sort's order: the nearer twin pair by
  // their order, then the mirror images by clock.
  const auto got = ti::relevant_traffic(origin.lat, origin.lon, 3000.0, 0.0, ties, 4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].type, ti::is_short_tag("C172"));
  EXPECT_EQ(got[1].type, ti::is_short_tag("PA28"));
  // The A320 at (0.03, 0.02) lies 34 degrees to the right, one o'clock; its mirror image lies as
  // far to the left, eleven o'clock. The B738 comes first in the input but second here, because
  // the clock is compared before the input order.
  EXPECT_EQ(got[2].clock, 1);
  EXPECT_EQ(got[2].type, ti::is_short_tag("A320"));
  EXPECT_EQ(got[3].clock, 11);
}

// Targets far from the runway, or up and not moving off, are settled without
// their axes; every target on a grid round the boxes of both checks, climbing,
// level, fast or slow, is settled as it is alone, and one that a caller may
// leave out of the list (just under, at and over 100 ft and 1,500 ft) is clear.
TEST(TrafficInfo, RunwayStatusIsEachTargetsOwnPosition) {
  const RunwayGeometry rwy = *common::runway_geometry(fixture_aerodrome(), "36");
  const double length = rwy.length_m / 1852.0;
  // The first two have no ground speed and are judged by their climb, 700 fpm against 100. The
  // other two have one, and it takes precedence: 140 kt counts as moving off even when level, 90
  // kt does not even at 2000 fpm.
  const std::vector<ti::Motion> motions{{std::nullopt, 700.0}, {std::nullopt, 100.0}, {140.0, 0.0}, {90.0, 2000.0}};
  std::vector<TrafficTarget> grid;
  // Steps of 0.01 NM from 0.4 NM before the threshold to 0.4 NM past the far end, and as far to
  // each side. A negative distance goes back along the bearing, which is how one loop covers both
  // sides.
  for (double along = -0.4; along <= length + 0.4; along += 0.01) {
    for (double cross = -0.4; cross <= 0.4; cross += 0.01) {
      for (double height : {0.0, 99.0, 100.0, 800.0, 1499.0, 1500.0, 2400.0}) {
        for (const ti::Motion& motion : motions) {
          const Point p = moved(moved(kThreshold36, 0, along), 90, cross);
          TrafficTarget t;
          t.lat = p.lat;
          t.lon = p.lon;
          // 66 ft is the field elevation used in these runway checks. Targets carry an altitude,
          // while the position check takes a height above the field, so 66 is added here and taken
          // off again below.
          t.altitude_ft = 66 + height;
          t.ground_speed_kt = motion.ground_speed_kt;
          t.vertical_speed_fpm = motion.vertical_speed_fpm;
          grid.push_back(t);
        }
      }
    }
  }
  std::size_t on = 0;
  std::size_t departing = 0;
  for (const TrafficTarget& t : grid) {
    const auto alone = ti::runway_position_of(rwy, t.lat, t.lon, t.altitude_ft - 66, true, ti::motion_of(t));
    on += alone == RunwayOccupancy::OnRunway;
    departing += alone == RunwayOccupancy::Departing;
    // Stops at the first mismatch, as an expectation that carried on could print one failure for
    // each of many thousands of grid points.
    ASSERT_EQ(ti::runway_status(rwy, 66, std::vector{t}), alone) << t.lat << " " << t.lon << " " << t.altitude_ft;
    // This holds in one direction: a target that cannot occupy the runway must be clear, but one
    // that might may turn out clear as well.
    if (!ti::may_occupy_runway(t.altitude_ft - 66, ti::motion_of(t))) {
      ASSERT_EQ(alone, RunwayOccupancy::Clear) << t.lat << " " << t.lon << " " << t.altitude_ft;
    }
  }
  // The grid reaches into both boxes.
  EXPECT_GT(on, 0u);
  EXPECT_GT(departing, 0u);
}

TEST(TrafficInfo, RunwayOccupancyOfTargetsAndOfTheOwnAircraft) {
  const RunwayGeometry rwy = *common::runway_geometry(fixture_aerodrome(), "36");
  const double mid = rwy.length_m / 1852.0 / 2.0;
  struct Case {
    std::string_view what;
    Point where;
    double height_ft;
    ti::Motion motion;
    RunwayOccupancy traffic;
  };
  // The box round the runway is a little larger than the runway: 0.03 NM before the threshold is
  // still on it, 0.06 NM is not, and neither is 0.05 NM to the side. Higher up, a target must move
  // off as well as be over the runway, and at 1500 ft it no longer counts.
  for (const Case& k : std::vector<Case>{
           {"taxiing 0.03 NM before the threshold", moved(kThreshold36, 180, 0.03), 0, {}, RunwayOccupancy::OnRunway},
           {"0.06 NM before it", moved(kThreshold36, 180, 0.06), 0, {}, RunwayOccupancy::Clear},
           {"0.05 NM to the side", moved(moved(kThreshold36, 0, mid), 90, 0.05), 0, {}, RunwayOccupancy::Clear},
           {"800 ft over the middle at 140 kt", moved(kThreshold36, 0, mid), 800, {140.0, 0}, RunwayOccupancy::Departing},
           {"the same at 90 kt", moved(kThreshold36, 0, mid), 800, {90.0, 2000}, RunwayOccupancy::Clear},
           {"the same at 1500 ft", moved(kThreshold36, 0, mid), 1500, {140.0, 0}, RunwayOccupancy::Clear},
           {"sim traffic climbing 800 fpm over it", moved(kThreshold36, 0, mid), 800, {std::nullopt, 800}, RunwayOccupancy::Departing},
           {"sim traffic level over it", moved(kThreshold36, 0, mid), 800, {std::nullopt, 50}, RunwayOccupancy::Clear},
           {"300 ft, 1 NM before the threshold", moved(kThreshold36, 180, 1.0), 300, {120.0, 0}, RunwayOccupancy::Clear},
       }) {
    EXPECT_EQ(ti::runway_position_of(rwy, k.where.lat, k.where.lon, k.height_ft, true, k.motion), k.traffic) << k.what;
  }
  const Point short_final = moved(kThreshold36, 180, 1.0);
  const Point abeam_final = moved(short_final, 90, 0.7);
  struct Own {
    std::string_view what;
    Point where;
    double height_ft;
    double ground_speed_kt;
    RunwayOccupancy own;
  };
  // The own aircraft on final is about to use the runway up to, but not including, 1500 ft, and up
  // to and including 300 kt. The last case keeps height and speed and moves 0.7 NM sideways, so
  // the width of the final decides it.
  for (const Own& k : std::vector<Own>{
           {"300 ft, 1 NM out at 120 kt", short_final, 300, 120, RunwayOccupancy::AboutToUse},
           {"1499 ft there at 300 kt", short_final, 1499, 300, RunwayOccupancy::AboutToUse},
           {"1500 ft there", short_final, 1500, 120, RunwayOccupancy::Clear},
           {"300 ft there at 301 kt", short_final, 300, 301, RunwayOccupancy::Clear},
           {"300 ft, 0.7 NM beside the final", abeam_final, 300, 120, RunwayOccupancy::Clear},
       }) {
    EXPECT_EQ(ti::own_runway_position(rwy, {k.where.lat, k.where.lon, k.height_ft, k.ground_speed_kt, false, false}),
              k.own)
        << k.what;
  }
  const Point abeam = moved(moved(kThreshold36, 0, mid), 90, 0.08);
  // On the ground the own aircraft is judged more widely than traffic: 0.08 NM to the side counts
  // as about to use the runway, where another aircraft is clear at 0.05.
  EXPECT_EQ(ti::own_runway_position(rwy, {abeam.lat, abeam.lon, 0, 0, true, false}), RunwayOccupancy::AboutToUse);
  const Point aside = moved(moved(kThreshold36, 0, mid), 90, 0.12);
  EXPECT_EQ(ti::own_runway_position(rwy, {aside.lat, aside.lon, 0, 0, true, false}), RunwayOccupancy::Clear);
  // Same place as the line above with just the last flag changed, which is enough to turn clear
  // into about to use.
  EXPECT_EQ(ti::own_runway_position(rwy, {aside.lat, aside.lon, 0, 0, true, true}), RunwayOccupancy::AboutToUse);

  TrafficTarget departing;
  const Point over = moved(kThreshold36, 0, mid);
  departing.lat = over.lat;
  departing.lon = over.lon;
  departing.altitude_ft = 66 + 500;
  departing.vertical_speed_fpm = 700;
  // A copy that keeps the climb of 700 fpm and changes the altitude alone. At field level it is on
  // the runway, whatever its vertical speed says.
  TrafficTarget on = departing;
  on.altitude_ft = 66;
  // The stronger status must win although the departing target comes first, so the search cannot
  // stop at the first target that is not clear.
  EXPECT_EQ(ti::runway_status(rwy, 66, std::vector<TrafficTarget>{departing, on}), RunwayOccupancy::OnRunway);
  EXPECT_EQ(ti::runway_status(rwy, 66, std::vector<TrafficTarget>{departing}), RunwayOccupancy::Departing);
  EXPECT_EQ(ti::runway_status(rwy, 66, {}), RunwayOccupancy::Clear);
  // A reach kept beside one runway's geometry fits that geometry only: the
  // other end, or the same threshold with another length, is made afresh.
  const ti::RunwayReach reach(rwy);
  EXPECT_TRUE(reach.made_of(rwy));
  EXPECT_FALSE(reach.made_of(*common::runway_geometry(fixture_aerodrome(), "18")));
  RunwayGeometry shorter = rwy;
  shorter.length_m /= 2.0;
  EXPECT_FALSE(reach.made_of(shorter));
  TrafficTarget far_along = on;
  // One and a half times the middle is three quarters of the full length: on the real runway, but
  // well past the end of the one cut to half.
  const Point three_quarters = moved(kThreshold36, 0, mid * 1.5);
  far_along.lat = three_quarters.lat;
  far_along.lon = three_quarters.lon;
  EXPECT_EQ(ti::runway_status(reach, 66, std::vector<TrafficTarget>{far_along}), RunwayOccupancy::OnRunway);
  EXPECT_EQ(ti::runway_status(ti::RunwayReach(shorter), 66, std::vector<TrafficTarget>{far_along}),
            RunwayOccupancy::Clear)
      << "past the shorter runway's end";
  // With no traffic in the list, the status comes from the own aircraft alone.
  EXPECT_EQ(ti::runway_status_with(rwy, ti::OwnRunwayView{abeam.lat, abeam.lon, 0, 0, true, false}, 66, {}),
            RunwayOccupancy::AboutToUse);
}

TEST(TrafficInfo, TransponderEvents) {
  using ti::squawk_event::EmergencyCode;
  using ti::squawk_event::Ident;
  using ti::squawk_event::TransponderOff;
  using ti::squawk_event::WrongCode;
  // One reading of the transponder with the events it must raise. Time is in seconds of the day,
  // so it may fall from one sample to the next at midnight.
  struct Sample {
    double t;
    std::int32_t code;
    std::int32_t mode;
    bool ident;
    bool should_reply;
    std::vector<ti::SquawkEvent> want;
  };
  const auto run = [](std::string_view what, std::optional<std::uint16_t> assigned, const std::vector<Sample>& samples) {
    // One watch is kept through all samples of a run and starts empty for the next. The events
    // depend on what came before, so samples cannot be reordered or dropped without changing later
    // results.
    ti::SquawkWatch watch;
    for (const Sample& s : samples) {
      EXPECT_EQ(ti::squawk_events(watch, {s.t, s.code, s.mode, assigned, s.ident, s.should_reply}), s.want)
          << what << " at " << s.t;
    }
  };
  // The emergency is reported when the code appears and not again while it stays. Leaving 7700 for
  // 1200 arms it again, so the return at 3 s is reported anew.
  run("7700 twice, then 1200, then 7700", std::nullopt,
      {{0, 7700, 3, false, false, {EmergencyCode{ti::EmergencySquawk::General}}},
       {1, 7700, 3, false, false, {}},
       {2, 1200, 3, false, false, {}},
       {3, 7700, 3, false, false, {EmergencyCode{ti::EmergencySquawk::General}}}});
  // The assignment is first seen at 100, so 119 is too early and 120 is due; 179 and 180 straddle
  // the minute to the second reminder. Setting the right code at 401 clears the count. The wrong
  // code at 500 is reported at once, since the 20 s run from the assignment and not from the
  // change of code.
  run("a wrong code: 20 s after the assignment, again 60 s later, never a third", 2713,
      {{100, 1200, 3, false, false, {}},
       {119, 1200, 3, false, false, {}},
       {120, 1200, 3, false, false, {WrongCode{2713, 1200}}},
       {179, 1200, 3, false, false, {}},
       {180, 1200, 3, false, false, {WrongCode{2713, 1200}}},
       {400, 1200, 3, false, false, {}},
       {401, 2713, 3, false, false, {}},
       {500, 1200, 3, false, false, {WrongCode{2713, 1200}}}});
  // From 86390 to 5 is 15 s and to 10 is 20 s, so the reminder is due on the last sample.
  run("assigned just before midnight: reminded 20 s later, after midnight", 2713,
      {{86390, 1200, 3, false, false, {}}, {5, 1200, 3, false, false, {}}, {10, 1200, 3, false, false, {WrongCode{2713, 1200}}}});
  // The two timers are separate: the ident at 30 does not delay the transponder event due at 60,
  // and holding the ident through 60 raises no second one. At 61 the mode is back to 3 and nothing
  // is raised.
  run("mode 4 while expected to reply, once a minute; ident once while held", std::nullopt,
      {{0, 1200, 4, false, true, {TransponderOff{}}},
       {30, 1200, 4, true, true, {Ident{}}},
       {60, 1200, 4, true, true, {TransponderOff{}}},
       {61, 1200, 3, false, true, {}}});
}

}  // namespace
}  // namespace avrel::atc::testing
