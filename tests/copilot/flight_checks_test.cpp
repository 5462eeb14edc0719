// The flight and departure checks over short scripted episodes: what each
// says, that it says it once, and the rule by which it rearms.

#include <avrel/copilot/flight_checks.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace avrel::copilot::coach::checks_rules {
namespace {

// Pairs a callout with the sample clock at which it came back. Each test shapes the sample,
// context or targets of a Checks object, steps time with run_s, and then asserts on the collected
// list: how many callouts came, in what order, at what second and with which slots. Later phases
// of a test build on the state left by earlier ones, so reordering them changes what is being
// proved.
struct Heard {
  double t;
  Callout callout;
};

// Samples 0.2 s apart, each shaped by the test before it runs.
class Checks {
 public:
  // Handed to each flight_checks call and kept for the life of the object, so timers and spoken
  // flags carry over between run_s calls. A scenario that needs a clean start builds a new Checks
  // instead.
  FlightChecksMemory memory;
  CoachSample sample;
  facts::CoachContext context;
  CheckTargets targets;
  Language language = Language::English;
  // Not emptied between phases, so size assertions count everything said since the start of the
  // scenario.
  std::vector<Heard> heard;
  // Runs on across run_s calls, which keeps the clock continuous when a test changes the sample
  // midway.
  long tick = 0;

  // A quiet baseline: the "nothing set" case below rolls with just these values and hears nothing.
  // The pressure and temperature are the standard sea-level ones, so density altitude follows from
  // the altitude and temperature a test sets.
  Checks() {
    sample.on_ground = true;
    sample.phase = "parked";
    sample.engines_running = true;
    sample.gear_down = true;
    sample.qnh_hpa = 1013.25;
    sample.temperature_c = 15.0;
  }
  void run_s(double seconds) {
    // Adding 0.5 before the cast rounds to the nearest whole sample. From a fresh start,
    // run_s(30.2) gives 151 samples, ticks 0 to 150, so the last one falls exactly at 30.0 s;
    // run_s(30.0) would end at 29.8 s. That is why tests of a hold time add 0.2.
    const long n = static_cast<long>(seconds * 5.0 + 0.5);
    for (long i = 0; i < n; ++i, ++tick) {
      // Dividing the integer tick avoids the drift that repeatedly adding 0.2 would build up,
      // which the 1e-9 time checks rely on.
      sample.clock_s = static_cast<double>(tick) / 5.0;
      for (Callout& c : flight_checks(memory, sample, context, targets, language)) heard.push_back({sample.clock_s, c});
    }
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Heard& h : heard) out.push_back(h.callout.id);
    return out;
  }
  // Sets only ground state, phase and speeds; altitude, height and vertical speed stay as the last
  // fly left them. It overwrites the phase, so a test wanting another phase must set it
  // afterwards.
  void roll(double ias) {
    sample.on_ground = true;
    sample.phase = "takeoff";
    sample.indicated_airspeed_kt = ias;
    sample.groundspeed_kt = ias;
  }
  // Ends the ground run by taxi phase and low speed, with groundspeed at 5 kt rather than zero.
  // The tests use it to rearm the takeoff items and the gear callout.
  void stop() {
    sample.on_ground = true;
    sample.phase = "taxi";
    sample.indicated_airspeed_kt = 0.0;
    sample.groundspeed_kt = 5.0;
  }
  // Airspeed is fixed at 80 kt, and heading, bank and fuel are left for the test to set.
  void fly(double altitude, double agl, double vs) {
    sample.on_ground = false;
    sample.phase = "climb";
    sample.indicated_airspeed_kt = 80.0;
    sample.altitude_ft = altitude;
    sample.height_above_ground_ft = agl;
    sample.vertical_speed_fpm = vs;
  }
};

TEST(FlightChecks, FuelImbalanceAfterThirtySecondsAndAgainOnlyAfterItFell) {
  Checks r;
  r.sample.max_takeoff_mass_kg = 1100.0;
  r.sample.fuel_left_kg = 60.0;
  r.sample.fuel_right_kg = 40.0;
  r.run_s(30.2);
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_NEAR(r.heard[0].t, 30.0, 1e-9);
  // The limit of 15 kg comes from the default, marked by the "default" slot, as no profile limit
  // is set; 60 against 40 kg gives the 20.
  EXPECT_EQ(r.heard[0].callout.slots, (SlotMap{{"default", "1"}, {"kg", "20"}, {"left", "1"}, {"limit", "15"}}));
  EXPECT_EQ(r.heard[0].callout.severity, Severity::caution);
  r.sample.fuel_right_kg = 50.0;  // 10 kg: within the limit, yet not below 9 kg
  r.run_s(1.0);
  r.sample.fuel_right_kg = 40.0;
  r.run_s(60.0);
  EXPECT_EQ(r.heard.size(), 1u);
  r.sample.fuel_right_kg = 52.0;  // 8 kg: rearmed
  r.run_s(1.0);
  // The heavy side is swapped as well, so the second callout also proves that the side is worked
  // out afresh.
  r.sample.fuel_left_kg = 40.0;
  r.sample.fuel_right_kg = 60.0;
  r.run_s(30.2);
  ASSERT_EQ(r.heard.size(), 2u);
  EXPECT_TRUE(r.heard[1].callout.slots.contains("right"));

  // A profile's limit; a heavy aircraft's default; a centre tank only.
  Checks profile;
  // With the limit lowered to 10 kg, a 12 kg difference is enough, and the slots carry "profile"
  // in place of "default".
  profile.context.profile_max_fuel_imbalance_kg = 10.0;
  profile.sample.fuel_left_kg = 52.0;
  profile.sample.fuel_right_kg = 40.0;
  profile.run_s(30.2);
  ASSERT_EQ(profile.heard.size(), 1u);
  EXPECT_EQ(profile.heard[0].callout.slots,
            (SlotMap{{"kg", "12"}, {"left", "1"}, {"limit", "10"}, {"profile", "1"}}));
  Checks heavy;
  // A difference of 400 kg stays silent at this mass, though it is far beyond the 15 kg used for
  // the light aircraft.
  heavy.sample.max_takeoff_mass_kg = 70000.0;
  heavy.sample.fuel_left_kg = 4000.0;
  heavy.sample.fuel_right_kg = 3600.0;
  heavy.run_s(40.0);
  EXPECT_TRUE(heavy.heard.empty());
  Checks centre;
  // Only the total is set, with no left or right quantity to compare.
  centre.sample.fuel_kg = 100.0;
  centre.run_s(40.0);
  EXPECT_TRUE(centre.heard.empty());
}

TEST(FlightChecks, TakeoffItemsAreCheckedOncePerGroundRun) {
  Checks r;
  r.sample.parking_brake_ratio = 0.6;
  r.sample.flap_ratio = 0.6;
  // At 20 kt nothing is said, and the check is not used up either: both items still come at 25 kt.
  r.roll(20.0);
  r.run_s(1.0);
  EXPECT_TRUE(r.heard.empty());
  r.roll(25.0);
  r.run_s(5.0);
  EXPECT_EQ(r.ids(), (std::vector<std::string>{"takeoff-parking-brake", "takeoff-flaps"}));
  EXPECT_EQ(r.heard[0].callout.severity, Severity::warning);
  EXPECT_EQ(r.heard[1].callout.slots, (SlotMap{{"percent", "60"}}));
  // A touch-and-go: no stop, no new check.
  r.fly(1500.0, 1000.0, 500.0);
  r.run_s(1.0);
  r.roll(50.0);
  r.run_s(2.0);
  EXPECT_EQ(r.heard.size(), 2u);
  // Stopping and taxiing back arms it again.
  r.stop();
  r.run_s(1.0);
  r.roll(30.0);
  r.run_s(1.0);
  // Both items speak again, taking the total from 2 to 4.
  EXPECT_EQ(r.heard.size(), 4u);
  // A landing roll is not a takeoff.
  r.stop();
  r.run_s(1.0);
  r.roll(40.0);
  // Must follow roll, which sets the phase to takeoff. The stop before it has rearmed the items,
  // so the silence here comes from the phase alone.
  r.sample.phase = "landing";
  r.run_s(1.0);
  EXPECT_EQ(r.heard.size(), 4u);
}

TEST(FlightChecks, TakeoffSettingsTransponderMixtureTrimAndFrequency) {
  struct Case {
    const char* name;
    std::function<void(Checks&)> set;
    std::vector<std::string> ids;
    // Compared with the first callout only, and only if there is one; silent cases leave it empty.
    SlotMap first_slots;
  };
  const std::vector<Case> cases = {
      {"nothing set", [](Checks&) {}, {}, {}},
      {"transponder standby",
       [](Checks& r) {
         r.context.aerodrome.emplace().tower_khz = 118300;
         r.context.squawk = 4721;
         r.context.transponder_mode = 1;
       },
       {"takeoff-transponder"}, {}},
      {"transponder on",
       [](Checks& r) {
         r.context.aerodrome.emplace().tower_khz = 118300;
         r.context.squawk = 4721;
         r.context.transponder_mode = 2;
       },
       {}, {}},
      {"no tower",
       [](Checks& r) {
         r.context.aerodrome.emplace();
         r.context.squawk = 4721;
       },
       {}, {}},
      {"lean at low density altitude",
       [](Checks& r) {
         r.sample.engine_type = 0;
         r.sample.lowest_mixture_ratio = 0.7;
         r.sample.altitude_ft = 1000.0;
       },
       {"takeoff-mixture"}, {{"da", "1200"}, {"percent", "70"}}},
      {"lean when hot",
       [](Checks& r) {
         r.sample.engine_type = 1;
         r.sample.lowest_mixture_ratio = 0.7;
         r.sample.altitude_ft = 1000.0;
         // The same mixture at the same altitude, but 40 °C lifts the density altitude to roughly
         // 4200 ft, where leaning is accepted.
         r.sample.temperature_c = 40.0;
       },
       {}, {}},
      {"turbine",
       [](Checks& r) {
         r.sample.engine_type = 2;
         r.sample.lowest_mixture_ratio = 0.7;
       },
       {}, {}},
      {"trim from takeoff setting",
       [](Checks& r) {
         r.sample.elevator_trim_ratio = 0.5;
         r.sample.takeoff_trim_ratio = 0.1;
       },
       {"takeoff-trim"}, {{"nose_up", "1"}, {"percent", "40"}, {"takeoff", "1"}}},
      {"trim within the takeoff tolerance",
       [](Checks& r) {
         r.sample.elevator_trim_ratio = 0.3;
         r.sample.takeoff_trim_ratio = 0.1;
       },
       {}, {}},
      {"trim without a takeoff setting", [](Checks& r) { r.sample.elevator_trim_ratio = -0.85; }, {"takeoff-trim"},
       {{"nose_down", "1"}, {"percent", "85"}}},
      {"on ground, tower 6 kHz away",
       [](Checks& r) {
         auto& a = r.context.aerodrome.emplace();
         a.tower_khz = 121906;
         a.ground_khz = 121900;
         // The radio is 5 kHz from ground and 1 kHz from tower, yet the callout comes: being near
         // the tower frequency does not silence it. In the next case tower and ground are only 5
         // kHz apart, and nothing is said.
         r.sample.com1_khz = 121905;
       },
       {"takeoff-frequency"}, {{"tower", "one two one decimal niner zero six"}}},
      {"on ground, tower 5 kHz away",
       [](Checks& r) {
         auto& a = r.context.aerodrome.emplace();
         a.tower_khz = 121905;
         a.ground_khz = 121900;
         r.sample.com1_khz = 121900;
       },
       {}, {}},
      {"on tower",
       [](Checks& r) {
         auto& a = r.context.aerodrome.emplace();
         a.tower_khz = 118300;
         a.ground_khz = 121900;
         r.sample.com1_khz = 118300;
       },
       {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Checks r;
    c.set(r);
    r.roll(30.0);
    r.run_s(1.0);
    EXPECT_EQ(r.ids(), c.ids);
    if (!r.heard.empty()) {
      EXPECT_EQ(r.heard[0].callout.slots, c.first_slots);
    }
  }
  Checks spanish;
  spanish.language = Language::Spanish;
  auto& a = spanish.context.aerodrome.emplace();
  a.tower_khz = 118850;
  a.ground_khz = 121900;
  spanish.sample.com1_khz = 121900;
  spanish.roll(30.0);
  // A single sample is enough, as the takeoff items have no hold time.
  spanish.run_s(0.2);
  ASSERT_EQ(spanish.heard.size(), 1u);
  // 118850 kHz is read as 118.85, with the trailing zero dropped.
  EXPECT_EQ(spanish.heard[0].callout.slots.at("tower"), "uno uno ocho decimal ocho cinco");
}

TEST(FlightChecks, GearStillDownOncePerFlightAndNeverWithFixedGear) {
  Checks r;
  r.sample.gear_retractable = true;
  r.fly(1400.0, 999.0, 500.0);
  r.run_s(1.0);
  // The sample before had the climb rate but was 1 ft short in height; this one has the height but
  // climbs at only 300 fpm. Both stay silent.
  r.fly(1400.0, 1000.0, 300.0);
  r.run_s(1.0);
  EXPECT_TRUE(r.heard.empty());
  r.fly(1401.0, 1000.0, 301.0);
  r.run_s(5.0);
  EXPECT_EQ(r.ids(), std::vector<std::string>{"gear-still-down"});
  r.stop();
  // One sample on the ground is enough to start a new flight.
  r.run_s(0.2);
  r.fly(1401.0, 1000.0, 301.0);
  r.run_s(0.2);
  EXPECT_EQ(r.heard.size(), 2u);
  Checks fixed;
  fixed.fly(1401.0, 1000.0, 301.0);
  fixed.run_s(5.0);
  EXPECT_TRUE(fixed.heard.empty());
}

TEST(FlightChecks, AltitudeDeviationAfterCaptureHeldFiveSeconds) {
  Checks r;
  r.targets.cleared_altitude_ft = 5000.0;
  r.fly(4700.0, 4000.0, 500.0);  // not yet captured: nothing
  r.run_s(10.0);
  EXPECT_TRUE(r.heard.empty());
  // 140 ft from the cleared altitude counts as captured, which arms the deviation check.
  r.fly(4860.0, 4160.0, 0.0);
  r.run_s(1.0);
  r.fly(4690.0, 3990.0, 0.0);
  r.run_s(5.2);
  ASSERT_EQ(r.heard.size(), 1u);
  // The earlier runs used 55 samples, so the deviation starts at 11.0 s and is spoken 5 s later.
  EXPECT_NEAR(r.heard[0].t, 16.0, 1e-9);
  EXPECT_EQ(r.heard[0].callout.slots, (SlotMap{{"cleared", "5000"}, {"deviation", "310"}, {"low", "1"}}));
  r.fly(5400.0, 4700.0, 0.0);  // still not recaptured: nothing more
  r.run_s(10.0);
  EXPECT_EQ(r.heard.size(), 1u);
  r.fly(5000.0, 4300.0, 0.0);
  r.run_s(1.0);
  r.fly(5320.0, 4620.0, 0.0);
  r.run_s(5.2);
  ASSERT_EQ(r.heard.size(), 2u);
  EXPECT_TRUE(r.heard[1].callout.slots.contains("high"));
  // A new clearance clears the capture: far from it, nothing.
  r.targets.cleared_altitude_ft = 7000.0;
  // Now 1680 ft from the new clearance, but not yet captured there.
  r.run_s(10.0);
  EXPECT_EQ(r.heard.size(), 2u);
  // A sag of 299 ft never counts.
  Checks shallow;
  shallow.targets.cleared_altitude_ft = 5000.0;
  shallow.fly(5000.0, 4300.0, 0.0);
  shallow.run_s(1.0);
  shallow.fly(4701.0, 4001.0, 0.0);
  shallow.run_s(20.0);
  EXPECT_TRUE(shallow.heard.empty());
}

TEST(FlightChecks, BriefedHeadingAfterArmingWingsLevelForTenSeconds) {
  Checks r;
  r.targets.briefed_heading_deg = 270.0;
  r.fly(1000.0, 500.0, 500.0);
  // Within 2 degrees of the briefed heading, which arms the check.
  r.sample.heading_mag_deg = 272.0;
  r.run_s(10.0);
  r.sample.heading_mag_deg = 310.0;
  r.sample.bank_deg = 15.0;  // still turning: the timer waits
  r.run_s(5.0);
  r.sample.bank_deg = 2.0;
  r.run_s(10.2);
  ASSERT_EQ(r.heard.size(), 1u);
  // Wings are level from 15.0 s, so the ten seconds end at 25.0 s; counting from the start of the
  // turn would have given 20.0 s.
  EXPECT_NEAR(r.heard[0].t, 25.0, 1e-9);
  EXPECT_EQ(r.heard[0].callout.slots, (SlotMap{{"briefed", "270"}, {"heading", "310"}}));

  Checks north;
  north.targets.briefed_heading_deg = 320.0;
  north.fly(1000.0, 500.0, 500.0);
  north.sample.heading_mag_deg = 325.0;
  north.run_s(1.0);
  north.sample.heading_mag_deg = 359.8;
  north.run_s(10.2);
  ASSERT_EQ(north.heard.size(), 1u);
  // 359.8 rounds to 360, which must wrap to "000".
  EXPECT_EQ(north.heard[0].callout.slots.at("heading"), "000");

  // Never armed, or later than 300 s after liftoff: nothing.
  Checks unarmed;
  unarmed.targets.briefed_heading_deg = 270.0;
  unarmed.fly(1000.0, 500.0, 500.0);
  unarmed.sample.heading_mag_deg = 310.0;
  unarmed.run_s(20.0);
  EXPECT_TRUE(unarmed.heard.empty());
  Checks late;
  late.targets.briefed_heading_deg = 270.0;
  late.fly(1000.0, 500.0, 500.0);
  late.sample.heading_mag_deg = 270.0;
  // The turn away begins at 295 s, so the ten-second hold could only end at 305 s, past the 300 s
  // window.
  late.run_s(295.0);
  late.sample.heading_mag_deg = 310.0;
  late.run_s(20.0);
  EXPECT_TRUE(late.heard.empty());
}

TEST(FlightChecks, FuelReserveOnceAndRearmedTenMinutesAbove) {
  Checks r;
  r.fly(3000.0, 2500.0, 0.0);
  r.sample.fuel_flow_kg_h = 30.0;
  // 22 kg at 30 kg/h is 22 / 30 * 60 = 44 minutes, one below the default reserve of 45. Rearming
  // needs 55, so 54 minutes is not enough and 56 is.
  r.sample.fuel_kg = 22.0;  // 44 minutes
  r.run_s(30.2);
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0].callout.slots, (SlotMap{{"default", "1"}, {"minutes", "44"}, {"reserve", "45"}}));
  r.sample.fuel_kg = 27.0;  // 54 minutes: above, not 10 above
  r.run_s(1.0);
  r.sample.fuel_kg = 22.0;
  r.run_s(40.0);
  EXPECT_EQ(r.heard.size(), 1u);
  r.sample.fuel_kg = 28.0;  // 56 minutes
  r.run_s(1.0);
  r.sample.fuel_kg = 22.0;
  r.run_s(30.2);
  EXPECT_EQ(r.heard.size(), 2u);

  Checks profile;
  profile.context.profile_fuel_reserve_min = 52.5;
  profile.fly(3000.0, 2500.0, 0.0);
  profile.sample.fuel_flow_kg_h = 30.0;
  profile.sample.fuel_kg = 26.0;  // 52 minutes
  profile.run_s(30.2);
  ASSERT_EQ(profile.heard.size(), 1u);
  // The fractional reserve is kept as 52.5 in the slot, not rounded.
  EXPECT_EQ(profile.heard[0].callout.slots, (SlotMap{{"minutes", "52"}, {"reserve", "52.5"}}));
}

TEST(FlightChecks, APausedSampleKeepsEveryTimer) {
  Checks r;
  r.sample.fuel_left_kg = 60.0;
  r.sample.fuel_right_kg = 40.0;
  // Stops short of the 30 s the imbalance needs, so its timer is running but nothing has been
  // said.
  r.run_s(20.0);
  const FlightChecksMemory before = r.memory;
  r.sample.paused = true;
  // A paused sample that was still processed would register as a liftoff, and the 60 s below would
  // also complete the imbalance timer. The whole memory must stay equal even though the clock
  // moves on.
  r.sample.on_ground = false;
  r.run_s(60.0);
  EXPECT_TRUE(r.heard.empty());
  EXPECT_EQ(r.memory, before);
}

}  // namespace
}  // namespace avrel::copilot::coach::checks_rules
