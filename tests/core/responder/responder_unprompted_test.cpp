// The controller's own calls over the fake aerodrome SATA: the QNH update
// (30 s stable, 20 NM, across midnight), the runway change without a
// position, radar identification for traffic calls, the departure hand-off
// and how its unit is named, and which of these calls COM1 hears.

#include <avrel/core/responder/unprompted.hpp>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/atc/ground.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>

#include "responder_fixture.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
using test::SATA_LAT;
using test::SATA_LON;

// Loads a responder from a fake data root and settles it at SATA with two samples a second apart,
// so an aerodrome and its controller exist before a test body runs. The tests then write the state
// they need straight into ControllerState through with(), ask for one unprompted call, and look at
// both the returned call and the state the ask left behind. Asks are made after the with() block
// has ended, so the state lock is free again by then. Most tables reuse one responder for all
// their cases, so each case must set again whatever an earlier ask may have used up.
class Unprompted : public ::testing::Test {
 protected:
  // A fatal failure here, including the one inside the lambda, makes GoogleTest skip the test
  // body, so the tests may use st.aerodrome without checking it again.
  void SetUp() override {
    root.write_standard(test::standard_apt_dat());
    r = test::load(root);
    ASSERT_TRUE(r);
    follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 50'000.0));
    follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 50'001.0));
    with([](ControllerState& st) { ASSERT_TRUE(st.aerodrome); });
  }
  // Runs f on the controller state with the lock held until f returns. If the lock cannot be had,
  // the failure is recorded and f is not run, but the ASSERT leaves only this helper and the test
  // itself goes on. An ASSERT inside f likewise ends only f.
  template <class F>
  void with(F&& f) {
    auto g = audio::nonreentrant::lock_responder_state(r->state);
    ASSERT_TRUE(g);
    f(**g);
  }
  // Declared before r, so it is destroyed after it and the responder never outlives the root it
  // was loaded from.
  test::FakeRoot root;
  std::unique_ptr<AtcResponder> r;
};

TEST_F(Unprompted, QnhUpdateWaits30SecondsAndCallsOnlyWithin20Nm) {
  struct Case {
    std::string what;
    // since and now are seconds of the day: when the new QNH was first seen and the time of the
    // sample. east_nm is how far east of SATA the aircraft is.
    double since, now, east_nm;
    // change_kept means the change is still waiting after the ask, so the known QNH must still be
    // the old one.
    bool call, change_kept;
  };
  // The midnight case has a plain difference of 20 - 86,390 = -86,370 s. Counted over the day's
  // end it is 10 s before midnight plus 20 s after, exactly the 30 s needed.
  const std::vector<Case> cases{
      {"seen 29 s ago", 50'000, 50'029, 0, false, true},
      {"stable for 30 s", 50'000, 50'030, 0, true, false},
      {"stable across midnight", 86'390, 20, 0, true, false},
      {"25 NM out: taken silently", 50'000, 50'030, 25, false, false},
  };
  for (const auto& c : cases) {
    with([&](ControllerState& st) {
      st.sim = test::sample_at(SATA_LAT, test::lon_east_nm(SATA_LAT, SATA_LON, c.east_nm), c.now);
      st.known_qnh = 1013;
      // Written afresh for each case, because an ask that takes the change clears it and moves
      // known_qnh from 1013 to 1009.
      st.qnh_change = QnhChange{1009, c.since};
    });
    const auto call = unprompted_qnh_update(*r);
    EXPECT_EQ(call.has_value(), c.call) << c.what;
    if (call) {
      EXPECT_EQ(call->template_id, "qnh-update");
      EXPECT_EQ(call->readback.at("qnh"), "1009") << c.what;
    }
    with([&](ControllerState& st) {
      // A missing call has two meanings that only the state tells apart: at 29 s the change still
      // waits and 1013 stands, while at 25 NM the change is gone and 1009 is already the known
      // value.
      EXPECT_EQ(st.qnh_change.has_value(), c.change_kept) << c.what;
      EXPECT_EQ(st.known_qnh, std::optional<std::int16_t>(c.change_kept ? 1013 : 1009)) << c.what;
    });
  }
  // The change taken silently far out is not called later, closer in.
  with([](ControllerState& st) { st.sim = test::sample_at(SATA_LAT, SATA_LON, 50'100); });
  // Rests on the 25 NM case being the last in the table. Were the 29 s case last, its change would
  // still be waiting, 100 s old at 50,100 and right over the field, and a call would rightly come.
  EXPECT_FALSE(unprompted_qnh_update(*r));
}

// The first ask must clear the change although it returns nothing. The second, with a position
// again, tells a dropped change from one that was merely held back.
TEST_F(Unprompted, ARunwayChangeWithoutAPositionIsDroppedForGood) {
  with([](ControllerState& st) {
    st.runway_change = RunwayChange{"27", "09"};
    st.sim->position.reset();
  });
  EXPECT_FALSE(unprompted_runway_change(*r));
  with([](ControllerState& st) {
    EXPECT_FALSE(st.runway_change);
    st.sim = test::sample_at(SATA_LAT, SATA_LON, 50'010);
  });
  EXPECT_FALSE(unprompted_runway_change(*r));
}

// Each case looks at what the ask does to the controller, not at the call. radar_identified is not
// reset between cases, so the standby case, coming after the identified one, also shows that
// identification is taken back.
TEST_F(Unprompted, TrafficCallsIdentifyTheAircraftByItsAssignedCode) {
  struct Case {
    std::string what;
    bool reporting;
    std::optional<std::uint16_t> code;
    bool identified;
  };
  const std::vector<Case> cases{
      {"mode ALT on the assigned code", true, 4521, true},
      {"standby: no code", true, std::nullopt, false},
      {"altitude not reported", false, 4521, false},
      {"another code", true, 4522, false},
  };
  for (const auto& c : cases) {
    with([&](ControllerState& st) {
      st.sim->altitude_reporting = c.reporting;
      st.sim->transponder_code = c.code;
      st.aerodrome->controller.assigned_squawk = 4521;
      // A made-up earlier call time, there only to be seen: it must survive while the aircraft is
      // identified and be cleared when it is not.
      st.aerodrome->controller.traffic_calls.vicinity_call_at = 100.0;
    });
    (void)unprompted_traffic_information(*r);
    with([&](ControllerState& st) {
      EXPECT_EQ(st.aerodrome->controller.radar_identified, c.identified) << c.what;
      // Not identified: traffic is called afresh once it is again.
      EXPECT_EQ(st.aerodrome->controller.traffic_calls.vicinity_call_at.has_value(), c.identified) << c.what;
    });
  }
}

// COM1 hears a call by who makes it, not by the words it names its station
// with: the tower's own call named in English while the controller speaks
// Spanish is still the tower; another aerodrome's tower given the very same
// words is not; a tower sharing ground's frequency is heard on it.
TEST_F(Unprompted, ACallIsHeardOnCom1ByWhoMakesItNotByItsSpokenName) {
  using atc::AerodromeStation;
  // These live outside the with() blocks because the case table below keeps pointers to them and
  // reads them after the lock is released.
  std::optional<atc::ControllerResponse> watcher_call;
  atc::ControllerResponse controller_call;
  atc::ControllerResponse radar_call;
  atc::ControllerResponse other_tower;
  with([&](ControllerState& st) {
    auto& c = st.aerodrome->controller;
    c.language = atc::Language::Spanish;
    // The watcher is given English while the controller was just set to Spanish, so the same tower
    // gets two different spoken names.
    const auto watcher = atc::clearance::new_watcher(c.aerodrome, atc::Language::English, "09");
    watcher_call = atc::clearance::transponder_calls(watcher, atc::traffic_info::squawk_event::TransponderOff{},
                                                     "LVABC");
    controller_call = atc::ground::reply(c, "roger", "LVABC", AerodromeStation::Tower);
    RadarUnit unit;
    unit.unit = "Test Control";
    unit.owner = c.aerodrome.ident;
    unit.khz = 125'000;
    // The unit has to be in the state as well as in the call, since the cases on 125,000 compare
    // the tuned frequency with the unit held there.
    st.radar = unit;
    radar_call = atc::operations::plain_reply(*st.radar, "radar-contact", "LVABC");
    other_tower = controller_call;
    // The copy keeps every spoken word of the tower's call and changes only the speaker, so
    // nothing but the identity can make the answer differ.
    other_tower.speaker = atc::StationIdentity{"SATB", AerodromeStation::Tower, 0};
  });
  ASSERT_TRUE(watcher_call);
  // Guards the premise of the test: if both names were the same, a comparison by spoken name would
  // pass the watcher case too.
  ASSERT_NE(watcher_call->station, controller_call.station);  // "Test Alfa Tower", "Test Alfa Torre"
  atc::ControllerResponse ground_call = controller_call;
  with([&](ControllerState& st) {
    ground_call = atc::ground::reply(st.aerodrome->controller, "roger", "LVABC", AerodromeStation::Ground);
  });
  atc::ControllerResponse unknown = controller_call;
  unknown.speaker.reset();
  atc::ControllerResponse radar_elsewhere = radar_call;
  // The unit's own call with only its frequency moved off the tuned 125,000, so a radar call is
  // not heard merely because some radar unit is tuned.
  radar_elsewhere.speaker->khz = 124'000;

  struct Case {
    std::string what;
    std::int32_t com1;
    const atc::ControllerResponse* call;
    bool heard;
    // Set only in the last two cases, where ground's row is moved to the tower's 118,100 and both
    // stations must be heard there.
    bool ground_on_tower_frequency = false;
  };
  // A COM1 of 0 means no radio report has come yet, and the call is then heard rather than lost. A
  // call without a speaker is not heard even with the tower tuned.
  const std::vector<Case> cases{
      {"the watcher's English call, tower tuned", 118'100, &*watcher_call, true},
      {"the controller's Spanish call, tower tuned", 118'100, &controller_call, true},
      {"the tower's call, ground tuned", 121'900, &controller_call, false},
      {"ground's call, ground tuned", 121'900, &ground_call, true},
      {"ground's call, tower tuned", 118'100, &ground_call, false},
      {"another aerodrome's tower in the same words", 118'100, &other_tower, false},
      {"the tower's call, the ATIS tuned", 127'500, &controller_call, false},
      {"COM1 not reported yet", 0, &controller_call, true},
      {"a call of no known station", 118'100, &unknown, false},
      {"the radar unit on its frequency", 125'000, &radar_call, true},
      {"the tower's call, the radar unit tuned", 125'000, &controller_call, false},
      {"a radar unit on another frequency", 125'000, &radar_elsewhere, false},
      {"the tower's call, its frequency shared with ground", 118'100, &controller_call, true, true},
      {"ground's call, its frequency shared with the tower", 118'100, &ground_call, true, true},
  };
  for (const auto& c : cases) {
    with([&](ControllerState& st) {
      st.sim->com1_khz = c.com1;
      for (auto& f : st.aerodrome->controller.aerodrome.frequencies) {
        // Ground's row is written in every case, back to 121,900 where it is not shared, so the
        // order of the cases does not matter.
        if (f.kind == navdata::FrequencyKind::ground) f.khz = c.ground_on_tower_frequency ? 118'100 : 121'900;
      }
    });
    // Only the speaker is passed, never the station text, so the spoken name cannot take part in
    // the decision.
    EXPECT_EQ(is_station_on_com1(*r, c.call->speaker), c.heard) << c.what;
  }
}

// Test Control's airspace holds SATA: the unit serving it is handed the
// flight, ahead of the aerodrome's own departure row.
TEST_F(Unprompted, TheDepartureHandOffWaitsFor1000FtAndAnEligibleFlight) {
  // Each case departs from a flight that would be handed off in one respect. In every row the flag
  // stays pending exactly when no call is made, so a flight that is not yet eligible is asked
  // about again later.
  struct Case {
    std::string what;
    bool airline;
    std::string rules;  // empty: no plan
    double agl, east_nm;
    bool handed_off, pending_after;
    double climb_fpm = 800;
  };
  // 299 and 300 ft/min pin the climb limit to the foot. The NaN cases stand for values the
  // simulator did not give: every ordering comparison with NaN is false, so a test of the form
  // "too low, then refuse" would let them through, and they must be refused.
  const std::vector<Case> cases{
      {"GA on a VFR plan", false, "vfr", 1500, 3, false, true},
      {"GA on an open IFR plan", false, "ifr", 1500, 3, true, false},
      {"an airline without a plan", true, "", 1500, 3, true, false},
      {"an airline at 900 ft", true, "", 900, 3, false, true},
      {"an airline 11 NM out", true, "", 1500, 11, false, true},
      {"an airline climbing at 299 ft/min", true, "", 1500, 3, false, true, 299},
      {"an airline climbing at 300 ft/min", true, "", 1500, 3, true, false, 300},
      {"an airline without a height", true, "", std::nan(""), 3, false, true},
      {"an airline without a climb rate", true, "", 1500, 3, false, true, std::nan("")},
  };
  for (const auto& c : cases) {
    {
      // The operator's category has a lock of its own. The block ends before with() takes the
      // state lock, so the two are not held together here.
      std::scoped_lock lock(r->operator_state_lock);
      r->operator_state.category.category =
          c.airline ? atc::common::OperatorKind::Airline : atc::common::OperatorKind::Ga;
    }
    with([&](ControllerState& st) {
      // Armed again for each case, since a hand-off that was made clears it. The plans are emptied
      // for the same reason: a plan from the case before would make a flight without one look
      // eligible.
      st.handoff_pending = true;
      st.flight_plans = {};
      if (!c.rules.empty()) {
        HeldFlightPlan held;
        held.plan.rules = c.rules;
        held.departure = "SATA";
        held.destination = "SATB";
        st.flight_plans.efb_plans.push_back(held);
      }
      auto s = test::sample_at(SATA_LAT, test::lon_east_nm(SATA_LAT, SATA_LON, c.east_nm), 50'100, std::nullopt, false);
      s.height_agl_ft = c.agl;
      // With no height above ground the altitude is still a plausible 1,566 ft, the same as 1,500
      // + 66, so that case lacks the height alone.
      s.altitude_ft = std::isnan(c.agl) ? 1566 : c.agl + 66;
      s.vertical_speed_fpm = c.climb_fpm;
      st.sim = s;
      auto& freqs = st.aerodrome->controller.aerodrome.frequencies;
      // The frequencies persist from case to case, so the row is added only once. It is a rival on
      // 119,900: the expected 125000 below shows that the unit serving the airspace was preferred
      // to it.
      if (freqs.back().kind != navdata::FrequencyKind::departure) {
        freqs.push_back(navdata::AptFrequency{"BUENOS AIRES DEP", 119'900, navdata::FrequencyKind::departure});
      }
    });
    const auto call = departure_handoff(*r);
    EXPECT_EQ(call.has_value(), c.handed_off) << c.what;
    if (call) {
      EXPECT_EQ(call->template_id, "contact-instruction") << c.what;
      EXPECT_EQ(call->slots.at("next"), "Test Control") << c.what;
      EXPECT_EQ(call->readback.at("frequency"), "125000") << c.what;
    }
    with([&](ControllerState& st) { EXPECT_EQ(st.handoff_pending, c.pending_after) << c.what; });
  }
}

// Airborne 3 NM out, climbing, with a held landing, a new QNH and close
// traffic, and an airline's hand-off due: the sample's four asks under one
// taking of the lock give the calls the four asked one by one give, in the
// loop's order, and leave the controller as they do.
TEST_F(Unprompted, TheFourAsksOfASampleTogetherDecideAsOneByOne) {
  {
    std::scoped_lock lock(r->operator_state_lock);
    r->operator_state.category.category = atc::common::OperatorKind::Airline;
  }
  // The controller as it was before the first run. set_up fills it once and puts it back on the
  // second run, so both ways of asking start from the same controller, without the traces of the
  // first.
  std::optional<atc::AerodromeController> before;
  const auto set_up = [&](ControllerState& st) {
    if (!before) before = st.aerodrome->controller;
    st.aerodrome->controller = *before;
    auto s = test::sample_at(SATA_LAT, test::lon_east_nm(SATA_LAT, SATA_LON, 3), 50'100, std::nullopt, false);
    s.height_agl_ft = 1500;
    s.altitude_ft = 1566;
    s.vertical_speed_fpm = 800;
    TrafficTarget close_by;  // 1 NM north, 200 ft above
    // A sixtieth of a degree of latitude is one nautical mile.
    close_by.lat = s.position->latitude_deg + 1.0 / 60.0;
    close_by.lon = s.position->longitude_deg;
    close_by.altitude_ft = 1766;
    s.traffic = {close_by};
    st.sim = s;
    st.known_qnh = 1013;
    // First seen at 50,000 and sampled at 50,100, so the QNH has been stable for 100 s and its
    // call is due.
    st.qnh_change = QnhChange{1009, 50'000};
    st.aerodrome->controller.held_request = atc::HeldRequest{atc::held::Landing{}, atc::AerodromeStation::Tower, 50'060};
    st.handoff_pending = true;
  };
  // The parts of the state the four asks may change, copied out under the lock so that the two
  // runs can be compared afterwards.
  struct After {
    std::optional<atc::HeldRequest> held;
    std::optional<QnhChange> qnh_change;
    std::optional<std::int16_t> known_qnh;
    atc::TrafficCallMemory traffic_calls;
    std::optional<std::uint16_t> assigned_squawk;
    bool handoff_pending = false;
  };
  const auto after = [&] {
    After a;
    with([&](ControllerState& st) {
      a = {st.aerodrome->controller.held_request, st.qnh_change, st.known_qnh, st.aerodrome->controller.traffic_calls,
           st.aerodrome->controller.assigned_squawk, st.handoff_pending};
    });
    return a;
  };
  with(set_up);
  std::vector<atc::ControllerResponse> together;
  // Appends the calls to the vector it is given; the order they arrive in is part of what is
  // checked.
  unprompted_sample_calls(*r, together);
  const After after_together = after();

  // Without this second set-up the asks below would find everything already used up by the first
  // run and return nothing.
  with(set_up);
  std::vector<atc::ControllerResponse> one_by_one;
  // The order of this list must match the order in which unprompted_sample_calls asks, because the
  // two vectors are compared element by element.
  for (const auto& ask : {release_held_clearances, unprompted_qnh_update, unprompted_traffic_information,
                          departure_handoff}) {
    if (auto call = ask(*r)) one_by_one.push_back(std::move(*call));
  }
  const After after_one_by_one = after();

  // Fatal, because the lines below index up to together[3], which would read past the end of a
  // shorter vector.
  ASSERT_EQ(together.size(), 4U);
  EXPECT_EQ(together[1].template_id, "qnh-update");
  EXPECT_EQ(together[2].template_id, "traffic-information");
  EXPECT_EQ(together[3].template_id, "contact-instruction");
  EXPECT_EQ(together, one_by_one);
  // Equality between the runs would also hold if neither had changed anything, so these three show
  // that the landing, the QNH change and the hand-off were really used up.
  EXPECT_FALSE(after_together.held);
  EXPECT_FALSE(after_together.qnh_change);
  EXPECT_FALSE(after_together.handoff_pending);
  EXPECT_EQ(after_together.held, after_one_by_one.held);
  EXPECT_EQ(after_together.qnh_change, after_one_by_one.qnh_change);
  EXPECT_EQ(after_together.known_qnh, after_one_by_one.known_qnh);
  EXPECT_EQ(after_together.traffic_calls, after_one_by_one.traffic_calls);
  EXPECT_EQ(after_together.assigned_squawk, after_one_by_one.assigned_squawk);
}

// Path within the fake root. It is removed after write_standard and before load, so the responder
// never reads the file.
constexpr std::string_view kAtcDat = "Resources/default scenery/1200 atc data/Earth nav data/atc.dat";

// Without the controllers' file nobody serves SATA's airspace, and neither
// SATA nor SATB lists a departure or approach frequency.
TEST(UnpromptedHandOff, ADueHandOffWithNoUnitLogsOnceAndIsNotTriedAgain) {
  test::FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  root.remove(kAtcDat);
  auto r = test::load(root);
  ASSERT_TRUE(r);
  follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 50'000.0));
  follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 50'001.0));
  // The fixture's helper again, for a test that cannot use the fixture because its SetUp loads the
  // root with the controllers' file in place.
  const auto with = [&r](auto&& f) {
    auto g = audio::nonreentrant::lock_responder_state(r->state);
    ASSERT_TRUE(g);
    f(**g);
  };
  logging::Capture capture;
  {
    std::scoped_lock lock(r->operator_state_lock);
    r->operator_state.category.category = atc::common::OperatorKind::Airline;
  }
  with([](ControllerState& st) {
    auto s = test::sample_at(SATA_LAT, SATA_LON, 50'100, std::nullopt, false);
    s.height_agl_ft = 1500;
    s.vertical_speed_fpm = 800;
    st.sim = s;
    st.handoff_pending = true;
  });
  EXPECT_FALSE(departure_handoff(*r));
  // A hand-off that is due but has no unit to go to is given up, unlike one that is not yet
  // eligible, whose flag stays set.
  with([](ControllerState& st) { EXPECT_FALSE(st.handoff_pending); });
  EXPECT_FALSE(departure_handoff(*r));  // not tried again until the aircraft is next on the ground
  // The count spans both asks, so the second must neither find a unit nor log the line again.
  EXPECT_EQ(capture.count(logging::Level::info,
                          "departure climbing out, but the user's data names no unit to hand it to"),
            1U);
}

TEST_F(Unprompted, AUnitFromTheAerodromesFrequencyIsNamedByTheRowsPlaceWords) {
  // A row without place words takes the aerodrome's spoken name, as the
  // controller's own stations do: "Seattle Tacoma Approach", never the
  // apt.dat name with its "Intl".
  with([&](ControllerState& st) {
    // A copy, so the changed name and rows never reach the responder's own state.
    auto controller = st.aerodrome->controller;
    controller.aerodrome.name = "Seattle Tacoma Intl";
    controller.aerodrome.frequencies = {{"APP/DEP", 119'200, navdata::FrequencyKind::approach}};
    // Called with the state lock held, unlike the asks in the other tests, and given the
    // controller instead of looking it up.
    const auto unit = unit_from_aerodrome_frequency(*r, controller, navdata::FrequencyKind::approach, "approach");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->name, "Seattle Tacoma Approach");
  });
  struct Case {
    std::string row;
    std::string want_prefix;
  };
  const std::vector<Case> cases{
      {"SEATTLE APP/DEP", "Seattle "},
      {"BUENOS AIRES DEP", "Buenos Aires "},
      {"DEP", "Test Alfa "},    // nothing before the facility word: the aerodrome's short name
      {"ALFA", "Test Alfa "},   // no facility word at all
  };
  for (const auto& c : cases) {
    // Kept outside with() so that the ASSERT below ends the test; inside the lambda it would end
    // only the lambda and the name would still be read.
    std::optional<atc::DepartureUnit> unit;
    with([&](ControllerState& st) {
      auto controller = st.aerodrome->controller;
      // 117,000 kHz lies below the aeronautical voice band, which starts at 118,000, so the unit
      // must come from the 119,900 row.
      controller.aerodrome.frequencies = {{c.row, 119'900, navdata::FrequencyKind::departure},
                                          {"TOO LOW DEP", 117'000, navdata::FrequencyKind::departure}};
      unit = unit_from_aerodrome_frequency(*r, controller, navdata::FrequencyKind::departure, "departure");
    });
    ASSERT_TRUE(unit) << c.row;
    // substr stops at the end of a shorter name, so a wrong name fails the comparison and does not
    // throw.
    EXPECT_EQ(unit->name.substr(0, c.want_prefix.size()), c.want_prefix) << unit->name;
    EXPECT_GT(unit->name.size(), c.want_prefix.size()) << unit->name;  // and the station word
    EXPECT_EQ(unit->khz, 119'900U);
  }
}

// An airline departing SATA, whose rows name no departure or approach
// frequency, outside every unit's airspace (no controllers' file): the
// hand-off falls back on the radar unit found for the aerodrome's reference
// point, within 40 NM, though the per-sample update forgets its own once the
// aircraft is airborne.
TEST(UnpromptedHandOff, TheUnitOfTheReferencePointIsWorkedOutWhenDue) {
  struct Case {
    std::string what;
    std::string neighbour;  // apt.dat rows of the one neighbour
    // The expected read-back in kHz, or empty where no unit is to be found.
    std::optional<std::string> frequency;
  };
  // The distances follow from the latitudes: 0.3 degrees south is 18 NM, inside the 40 NM limit,
  // and 0.75 degrees is 45 NM, outside it. The rows give frequencies in steps of 10 kHz, so 11990
  // is read back as 119900.
  const std::vector<Case> cases{
      {"SATB 18 NM south lists an approach", "1 20 0 0 SATB Test Bravo\n"
       "100 30.00 1 0 0.25 0 2 1 09 -34.3000 -58.0117 0 0 3 0 0 0 27 -34.3000 -57.9883 0 0 3 0 0 0\n"
       "54 11950 TWR\n55 11990 APP\n\n", "119900"},
      {"SATE 45 NM south lists one", "1 20 0 0 SATE Test Echo\n"
       "100 30.00 1 0 0.25 0 2 1 09 -34.7500 -58.0117 0 0 3 0 0 0 27 -34.7500 -57.9883 0 0 3 0 0 0\n"
       "54 11950 TWR\n55 11990 APP\n\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logging::Capture capture;
    test::FakeRoot root;
    const std::string standard = test::standard_apt_dat();
    // Cuts the standard text at SATB's header and puts the case's neighbour there, closed by the
    // 99 row that ends an apt.dat. This needs SATB to stand after SATA: if its header were not
    // found, the whole standard text would stay and SATB with it.
    root.write_standard(standard.substr(0, standard.find("1 20 0 0 SATB")) + c.neighbour + "99\n");
    root.remove(kAtcDat);
    auto r = test::load(root);
    ASSERT_TRUE(r);
    follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 50'000.0));
    follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 50'001.0));
    auto climbing = test::sample_at(SATA_LAT, test::lon_east_nm(SATA_LAT, SATA_LON, 3), 50'100, std::nullopt, false);
    climbing.height_agl_ft = 1500;
    climbing.altitude_ft = 1566;
    climbing.vertical_speed_fpm = 800;
    // The hand-off is not armed by hand here. It has to come from the samples themselves, two on
    // the ground and then this one climbing through 1,500 ft at 3 NM.
    follow_sim_state(*r, climbing);
    {
      std::scoped_lock lock(r->operator_state_lock);
      r->operator_state.category.category = atc::common::OperatorKind::Airline;
    }
    const auto call = departure_handoff(*r);
    // Fatal on a mismatch, so c.frequency is read below only when the case has one.
    ASSERT_EQ(call.has_value(), c.frequency.has_value());
    if (call) {
      EXPECT_EQ(call->template_id, "contact-instruction");
      EXPECT_EQ(call->readback.at("frequency"), *c.frequency);
      EXPECT_NE(call->slots.at("next").find("Bravo"), std::string::npos) << call->slots.at("next");
    }
    // Either the call is made or the line is logged once, never both; the capture is new for each
    // case, so counts do not add up over the loop.
    EXPECT_EQ(capture.count(logging::Level::info,
                            "departure climbing out, but the user's data names no unit to hand it to"),
              c.frequency ? 0U : 1U);
  }
}

// The rules are compared letter for letter: capitals or a trailing space already make the plan not
// count, and a closed plan does not count even with the right rules.
TEST(UnpromptedPlans, OnlyAnOpenPlanRuledExactlyIfrCounts) {
  struct Case {
    std::string rules;
    bool closed;
    bool want;
  };
  for (const auto& c : {Case{"ifr", false, true}, Case{"IFR", false, false}, Case{"ifr", true, false},
                        Case{"vfr", false, false}, Case{"ifr ", false, false}}) {
    atc::FiledFlightPlan plan;
    plan.rules = c.rules;
    plan.closed = c.closed;
    EXPECT_EQ(is_open_ifr_plan(plan), c.want) << c.rules << c.closed;
  }
}

}  // namespace
}  // namespace avrel::core::responder
