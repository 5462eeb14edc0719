// The live report as the EFB service reads it: nlohmann-json (an independent
// reader, keeping key order) checks the written JSON of simulator states.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "avrel/efb/live_report.hpp"

namespace {

namespace live = avrel::efb::live;
using nlohmann::ordered_json;

// Other tests depend on these numbers. The gust cases count from the 10 kt wind, and 600 m becomes
// 1968.5 ft, which rounds to 1969. Changing a value here can break expectations far below.
avrel::ipc::SimState base_state() {
  avrel::ipc::SimState s;
  s.position.latitude_deg = -34.45;
  s.position.longitude_deg = -58.59;
  s.position.elevation_m = 600.0;
  s.position.agl_m = 590.0F;
  s.position.heading_true_deg = 130.0F;
  s.position.heading_mag_deg = 138.5F;
  s.position.groundspeed_ms = 50.0F;
  // The spaces around the registration are deliberate: the report must show it trimmed, as LV-ABC.
  s.aircraft.tail_number = "  LV-ABC ";
  s.aircraft.engine_count = 1;
  s.aircraft.total_mass_kg = 1000.0F;
  s.radios.com1_hz = 118100000;
  s.radios.transponder_code = 7000;
  s.weather.qnh_pa = 101325.0F;
  s.weather.wind_speed_kt = 10.0F;
  s.avionics.nav1_hz = 110500000;
  s.avionics.altimeter_setting_inhg = 29.92F;
  return s;
}

// The session and clock set here replace whatever the caller put in the inputs, which keeps the
// reports repeatable. No turn rate is passed to the snapshot. Malformed output makes parse throw,
// which gtest reports as a failed test.
ordered_json report_of(const avrel::ipc::SimState& s, live::ReportInputs in = {}) {
  in.session_id = "20260301-120000-abcd";
  in.now_ms = 1'770'000'000'000ULL;
  const auto text = live::write_live_report(live::build_report(live::snapshot_of(s, std::nullopt), std::move(in)));
  return ordered_json::parse(text);
}

// Order is part of what is checked, so the parser must be ordered_json. The default nlohmann type
// sorts its keys and would hide a change in the order written.
TEST(LiveReport, TheSimulatorBlockHasItsEightyEightKeysInOrder) {
  const std::vector<std::string> keys = {
      "paused", "phase", "onGround", "latDeg", "lonDeg", "altitudeFt", "aglFt", "groundspeedKt",
      "indicatedAirspeedKt", "headingMagDeg", "verticalSpeedFpm", "magneticVariationDeg", "com1Khz", "squawk",
      "qnhHpa", "windFromDeg", "windKt", "gustKt", "visibilityM", "ceilingFt", "nav1", "altimeterHpa",
      "groundElevationFt", "headingTrueDeg", "temperatureC", "dewpointC", "windsAloft", "com2Khz", "com1StandbyKhz",
      "com2StandbyKhz", "transponderMode", "fuelKg", "totalMassKg", "flapsRatio", "gearDown", "parkingBrake",
      "enginesRunning", "autopilotOn", "headingBugDeg", "altitudeBugFt", "traffic", "cloudLayers", "trackTrueDeg",
      "fuelFlowKgPerHour", "maxTakeoffMassKg", "rollDeg", "pitchDeg", "slipDeg", "turnRateDegPerSec", "loadFactorG",
      "engineCount", "engineRunning", "propRpm", "rudderRatio", "throttleRatio", "propLeverRatio",
      "manifoldPressureInHg", "cabinAltitudeFt", "cabinVerticalSpeedFpm", "cabinDifferentialPsi", "pitotHeatOn",
      "structuralIceRatio", "pitotIceRatio", "headingIndicatorDeg", "compassHeadingDeg", "suctionInHg",
      "flightDirector", "autopilotModes", "gearHandleDown", "gearDeployRatio", "nav1ToFrom", "nav1BearingDeg",
      "nav1CdiDots", "nav1GlideslopeDots", "adf1", "hsiSource", "hsiCdiDots", "hsiGlideslopeDots", "gps",
      "engineKinds", "n1Pct", "n2Pct", "ittC", "torqueNm", "apuRunning", "apuN1Pct", "engineFire",
      "hydraulicPressurePsi"};
  // Guards the list itself: a key added or dropped by mistake while editing it stops the test
  // here, before the comparison with the report.
  ASSERT_EQ(keys.size(), 88U);
  const auto r = report_of(base_state());
  std::vector<std::string> got;
  for (const auto& [k, v] : r["sim"].items()) got.push_back(k);
  EXPECT_EQ(got, keys);
  std::vector<std::string> top;
  for (const auto& [k, v] : r.items()) top.push_back(k);
  EXPECT_EQ(top, (std::vector<std::string>{"schema", "linkVersion", "sessionId", "sentAt", "pluginVersion",
                                           "language", "aircraft", "sim", "aerodrome", "station", "procedure",
                                           "transcript", "acks"}));
  EXPECT_EQ(r["aircraft"]["registration"], "LV-ABC");
  // With nothing to send, these two are empty arrays and not null, so a consumer can loop over
  // them without a special case.
  EXPECT_TRUE(r["transcript"].is_array() && r["transcript"].empty());
  EXPECT_TRUE(r["acks"].is_array() && r["acks"].empty());
  // Follows from the fixed clock: 1770000000 seconds after the start of 1970 is 02:40 on 2
  // February 2026, UTC, and the milliseconds are always written.
  EXPECT_EQ(r["sentAt"], "2026-02-02T02:40:00.000Z");
}

// Values whose rule is more than a conversion, each on its own state.
TEST(LiveReport, ValuesFollowTheirRules) {
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
  // Each must do its work through the state it is given.
  struct Case {
    const char* what;
    void (*change)(avrel::ipc::SimState&);
    const char* key;
    ordered_json want;
  };
  // A squawk has four octal digits: 777 is padded to 0777, 1289 fails on its 8 and 9, and 12000
  // has five digits. A gust counts only when it exceeds the wind by more than 3 kt, so 13.0 over
  // 10 is dropped and 13.1 is reported as 13. A heading of 359.6 rounds to 360 and is written as
  // 0.
  const std::vector<Case> cases = {
      {"squawk 7700", [](avrel::ipc::SimState& s) { s.radios.transponder_code = 7700; }, "squawk", "7700"},
      {"squawk 777", [](avrel::ipc::SimState& s) { s.radios.transponder_code = 777; }, "squawk", "0777"},
      {"squawk 1289", [](avrel::ipc::SimState& s) { s.radios.transponder_code = 1289; }, "squawk", nullptr},
      {"squawk 12000", [](avrel::ipc::SimState& s) { s.radios.transponder_code = 12000; }, "squawk", nullptr},
      {"COM1 in hertz", [](avrel::ipc::SimState&) {}, "com1Khz", 118100},
      {"heading 359.6", [](avrel::ipc::SimState& s) { s.position.heading_mag_deg = 359.6F; }, "headingMagDeg", 0.0},
      {"altimeter 29.92", [](avrel::ipc::SimState&) {}, "altimeterHpa", 1013.2},
      {"altimeter 24.0", [](avrel::ipc::SimState& s) { s.avionics.altimeter_setting_inhg = 24.0F; }, "altimeterHpa",
       nullptr},
      {"gust at wind + 3", [](avrel::ipc::SimState& s) { s.weather.wind_gust_kt = 13.0F; }, "gustKt", nullptr},
      {"gust at wind + 3.1", [](avrel::ipc::SimState& s) { s.weather.wind_gust_kt = 13.1F; }, "gustKt", 13.0},
      {"altitude in feet", [](avrel::ipc::SimState&) {}, "altitudeFt", 1969.0},
      {"engine count 9", [](avrel::ipc::SimState& s) { s.aircraft.engine_count = 9; }, "engineCount", nullptr},
      {"one piston: no turbine list", [](avrel::ipc::SimState& s) { s.systems.engine_types = {0}; }, "n1Pct", nullptr},
      {"track below 5 kt", [](avrel::ipc::SimState& s) {
         s.position.track_true_deg = 90.0F;
         // 2 m/s is about 3.9 kt, under the 5 kt limit, so the track is null although a value is
         // set.
         s.position.groundspeed_ms = 2.0F;
       }, "trackTrueDeg", nullptr},
      {"slip reversed", [](avrel::ipc::SimState& s) { s.position.slip_deg = 2.34F; }, "slipDeg", -2.3},
      {"rounded -0.0 is 0.0", [](avrel::ipc::SimState& s) { s.position.vertical_speed_fpm = -0.2F; },
       "verticalSpeedFpm", 0.0},
  };
  for (const auto& c : cases) {
    // A fresh state for each case keeps one change from leaking into the next.
    auto s = base_state();
    c.change(s);
    const auto r = report_of(s);
    EXPECT_EQ(r["sim"][c.key], c.want) << c.what << ": " << r["sim"][c.key].dump();
  }
  // The table cannot prove this rule, because -0.0 and 0.0 compare equal as numbers. Only the
  // written text shows the sign, so it is searched directly.
  auto s = base_state();
  s.position.vertical_speed_fpm = -0.2F;
  const std::string text =
      live::write_live_report(live::build_report(live::snapshot_of(s, std::nullopt), live::ReportInputs{}));
  EXPECT_NE(text.find("\"verticalSpeedFpm\":0.0"), std::string::npos) << text;
  // The value is copied out with auto because the report is a temporary; a plain reference into it
  // would dangle after this line.
  const auto nav1 = report_of(base_state())["sim"]["nav1"];
  EXPECT_EQ(nav1["mhz"], 110.5);
  s.avionics.nav1_hz = 0;
  EXPECT_TRUE(report_of(s)["sim"]["nav1"].is_null());
}

// Each list has one place per engine, with null where the engine is a piston, so positions still
// match engine numbers. With no turbine at all, the whole list is null instead, as the one-piston
// case above shows.
TEST(LiveReport, TurbineListsAndItt) {
  auto s = base_state();
  s.aircraft.engine_count = 2;
  s.systems.engine_types = {2, 0};
  s.systems.n1_pct = {95.04F, 90.0F};
  s.systems.itt_deg = {1292.0F, 1292.0F};
  // With this flag false the temperatures are taken as Fahrenheit: (1292 - 32) * 5 / 9 = 700.
  s.systems.itt_is_celsius = false;
  const auto sim = report_of(s)["sim"];
  EXPECT_EQ(sim["n1Pct"], ordered_json::parse("[95.0,null]"));
  EXPECT_EQ(sim["ittC"], ordered_json::parse("[700.0,null]"));
  EXPECT_EQ(sim["engineKinds"], ordered_json::parse(R"(["turboprop","piston"])"));
  EXPECT_TRUE(sim["hydraulicPressurePsi"].is_null());
}

TEST(LiveReport, TrafficIsTheTwentyNearestWithinTwentyMilesTheShortWayRound) {
  auto s = base_state();
  s.position.latitude_deg = 10.0;
  s.position.longitude_deg = 179.99;
  // 25 within 20 NM north of the aircraft, farthest first; one 20.1 NM out;
  // one at 0,0; one a mile away across the antimeridian.
  for (int i = 25; i >= 1; --i) {
    // One minute of latitude is about one nautical mile, so the aircraft stand 0.7 to 17.5 NM
    // away. They are added farthest first, so leaving the list unsorted would fail the test.
    s.traffic.push_back({static_cast<float>(10.0 + i * 0.7 / 60.0), 179.99F, 300.0F, 0.0F});
  }
  s.traffic.push_back({static_cast<float>(10.0 + 20.1 / 60.0), 179.99F, 300.0F, 0.0F});
  s.traffic.push_back({0.0F, 0.0F, 300.0F, 0.0F});
  // The real gap is 0.011 degrees of longitude, about 0.65 NM at this latitude and nearer than the
  // 0.7 NM aircraft, so it must come first. Plain subtraction would give almost 360 degrees and
  // put it out of range.
  s.traffic.push_back({10.0F, -179.999F, 300.0F, 0.0F});
  const auto traffic = report_of(s)["sim"]["traffic"];
  // There are 26 aircraft in range, so the limit of 20 really cuts.
  ASSERT_EQ(traffic.size(), 20U);
  EXPECT_NEAR(traffic[0]["lonDeg"].get<double>(), -179.999, 1e-4);
  for (std::size_t i = 1; i < traffic.size(); ++i) {
    // The others lie due north, so a growing latitude means a growing distance.
    EXPECT_LE(traffic[i - 1]["latDeg"].get<double>(), traffic[i]["latDeg"].get<double>());
  }
}

// The 1000 m layer has no coverage and is left out. Of the other four, the lowest are 500, 1500
// and 2000 m, so 3000 m is cut although it comes first in the input. Coverage above 1, as in the
// 1500 m layer, is limited to 1.0.
TEST(LiveReport, CloudsAreTheThreeLowestWithCoverage) {
  auto s = base_state();
  s.weather.clouds = std::vector<avrel::ipc::CloudLayer>{
      {3000.0F, 3500.0F, 0.5F, 1.0F}, {500.0F, 400.0F, 0.5F, std::nullopt}, {1000.0F, std::nullopt, 0.0F, 1.0F},
      {2000.0F, std::nullopt, 0.9F, 2.0F}, {1500.0F, 2000.0F, 1.5F, 3.0F}};
  const auto clouds = report_of(s)["sim"]["cloudLayers"];
  ASSERT_EQ(clouds.size(), 3U);
  EXPECT_TRUE(clouds[0]["topsFt"].is_null());  // tops below the base
  EXPECT_EQ(clouds[1]["coverage"], 1.0);
  EXPECT_EQ(clouds[2]["baseFt"], std::round(2000.0 * 3.280839895));
  // No cloud data at all gives null, which stays distinct from a list of layers.
  s.weather.clouds.reset();
  EXPECT_TRUE(report_of(s)["sim"]["cloudLayers"].is_null());
}

// The limit includes the ellipsis: four letters cut to three keep two and add the mark. Characters
// are counted, not bytes, so ñ counts as one although it takes two bytes in UTF-8.
TEST(LiveReport, TextsAreCutByCharactersAndAcksLeaveOutWhatTheyLack) {
  EXPECT_EQ(live::clip_chars("abc", 3), "abc");
  EXPECT_EQ(live::clip_chars("abcd", 3), "ab\u2026");
  EXPECT_EQ(live::clip_chars("ñññ ñ", 4), "ñññ\u2026");
  const auto line = live::transcript_line(0, avrel::efb::LineSpeaker::atc, std::nullopt, std::string(300, 'x'));
  // 300 characters become 239 plus the ellipsis, so a transcript line holds at most 240.
  EXPECT_EQ(line.text, std::string(239, 'x') + "\u2026");

  live::ReportInputs in;
  in.acks = {live::ack_refused("cmd-00000001", 0, "invalid", "   "), live::ack_spoken("cmd-00000002", 0, "said"),
             live::ack_held("cmd-00000003", 0)};
  // A detail of only blanks is dropped along with its key, and a held acknowledgement has neither
  // reason nor said. Comparing the dumped text also fixes the order of the keys.
  const auto acks = report_of(base_state(), in)["acks"];
  EXPECT_EQ(acks[0].dump(), R"({"commandId":"cmd-00000001","outcome":"refused","at":"1970-01-01T00:00:00.000Z","reason":"invalid"})");
  EXPECT_EQ(acks[1].dump(), R"({"commandId":"cmd-00000002","outcome":"spoken","at":"1970-01-01T00:00:00.000Z","said":"said"})");
  EXPECT_EQ(acks[2].dump(), R"({"commandId":"cmd-00000003","outcome":"held","at":"1970-01-01T00:00:00.000Z"})");
}

// Over 32000 bytes: the oldest lines go first, acknowledgements only when no
// line is left, and the result is as close under the cap as whole items allow.
TEST(LiveReport, TheCapTakesLinesBeforeAcknowledgements) {
  // Three-byte characters: the texts are cut by characters, so each item
  // stays large in bytes.
  auto euros = [](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\u20ac";
    return out;
  };
  live::ReportInputs in;
  for (int i = 0; i < 20; ++i) {
    in.transcript.push_back(live::transcript_line(static_cast<std::uint64_t>(i), avrel::efb::LineSpeaker::atc,
                                                  std::nullopt, euros(240)));
  }
  for (int i = 0; i < 50; ++i) {
    in.acks.push_back(live::ack_refused("cmd-" + std::to_string(10000000 + i), 0, "invalid", euros(300)));
  }
  const auto snapshot = live::snapshot_of(base_state(), std::nullopt);
  // The trimming happens in build_report, and the inputs inside the report show what survived.
  // Writing does not enforce the cap, which is why the enlarged copy further down can come out too
  // long.
  auto report = live::build_report(snapshot, in);
  const std::string text = live::write_live_report(report);
  EXPECT_LE(text.size(), live::REPORT_BYTE_CAP);
  EXPECT_TRUE(report.inputs.transcript.empty());
  ASSERT_FALSE(report.inputs.acks.empty());
  // The last acknowledgement survives, so it is the oldest that are given up.
  EXPECT_EQ(report.inputs.acks.back(), in.acks.back());
  // One acknowledgement more would not fit.
  auto one_more = report;
  // Picks the newest acknowledgement that was dropped and puts it back at the front. If 40 of the
  // 50 were kept, those are numbers 10 to 49, and the index is 50 - 40 - 1 = 9.
  one_more.inputs.acks.insert(one_more.inputs.acks.begin(), in.acks[50 - report.inputs.acks.size() - 1]);
  EXPECT_GT(live::write_live_report(one_more).size(), live::REPORT_BYTE_CAP);

  // Lines only: the newest stay.
  in.acks.resize(2);
  // Setting the text directly avoids the 240-character cut in transcript_line. Twenty lines of
  // 1800 bytes make 36000, over the cap on their own, so lines must go while both acknowledgements
  // stay.
  for (auto& l : in.transcript) l.text = std::string(1800, 'x');
  report = live::build_report(snapshot, in);
  EXPECT_LE(live::write_live_report(report).size(), live::REPORT_BYTE_CAP);
  EXPECT_EQ(report.inputs.acks.size(), 2U);
  ASSERT_FALSE(report.inputs.transcript.empty());
  EXPECT_EQ(report.inputs.transcript.back(), in.transcript.back());
}

// The memory carries a reference sample and the last rate between calls. A sample that comes too
// soon must not replace the reference: measured from 10.2 s, the third call would give 5 degrees
// in 0.8 s, or 6.25, and not 6.0.
TEST(LiveReport, TheTurnRateIsMeasuredOverPointFourToThreeSeconds) {
  live::TurnRateMemory m;
  auto s = base_state();
  // Time comes from the simulator state and not from a clock, so the steps can be set exactly. The
  // calls below depend on each other and must stay in this order.
  auto at = [&](float t, float heading) {
    s.position.flight_time_sec = t;
    s.position.heading_true_deg = heading;
    return live::measure_turn_rate(m, s);
  };
  EXPECT_FALSE(at(10.0F, 350.0F));
  EXPECT_FALSE(at(10.2F, 351.0F));                  // too soon, nothing measured yet
  EXPECT_NEAR(*at(11.0F, 356.0F), 6.0, 1e-3);       // 6 degrees in 1 s
  EXPECT_NEAR(*at(11.1F, 0.0F), 6.0, 1e-3);         // too soon: the last rate again
  EXPECT_NEAR(*at(12.0F, 2.0F), -(354.0 - 360.0) / 1.0, 1e-3);  // 356 -> 2 across north
  // The reset also forgets the last rate; otherwise this call would return 6.0 again, as the one
  // at 11.1 s did.
  EXPECT_FALSE(at(16.0F, 10.0F));                   // a jump of 4 s resets
  EXPECT_FALSE(at(15.0F, 10.0F));                   // backwards resets
}

}  // namespace

namespace {

// Any state, however odd its numbers, gives a report an outside reader takes
// with its 88 simulator keys.
TEST(LiveReport, AnyStateGivesAReadableReport) {
  // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced. It
  // must not be zero, because shifts and xors of zero give zero for ever.
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // JSON has no way to write NaN or infinity, so a value passed through unchecked would make the
  // text unreadable. The list also has negative zero, the smallest positive double and angles
  // beyond a full turn.
  const std::vector<double> odd = {0.0, -0.0, 1e308, -1e308, 5e-324, std::nan(""), INFINITY, -INFINITY,
                                   359.99, -720.5, 1e6, 65536.0, -1.0, 0.5};
  // About one draw in three is used as it stands. The others are scaled by 0 to 99.999, which
  // makes ordinary numbers too, and turns infinity times zero into NaN.
  auto pick = [&] { return odd[next() % odd.size()] * ((next() % 3 == 0) ? 1.0 : 0.001 * double(next() % 100000)); };
  auto f = [&] { return static_cast<float>(pick()); };
  auto i = [&] { return static_cast<std::int32_t>(next()); };
  for (int round = 0; round < 300; ++round) {
    avrel::ipc::SimState s;
    s.paused = next() % 2 == 0;
    s.phase = static_cast<avrel::ipc::FlightPhase>(next() % 12);
    s.position = {pick(), pick(), pick(), f(), f(), f(), f(), f(), f(), f(), f(), f(), f(),
                  next() % 2 == 0, f(), f(), f()};
    // The control character, quote and backslash must be escaped in JSON, and é checks that
    // multi-byte text passes through.
    s.aircraft.tail_number = std::string(next() % 4, ' ') + "\x01\"\\é";
    // Gives -2 to 9, so negative, zero and too large counts all occur.
    s.aircraft.engine_count = static_cast<std::int32_t>(next() % 12) - 2;
    s.aircraft.total_mass_kg = f();
    s.aircraft.fuel_kg = f();
    s.radios = {i(), i(), i(), i(), i(), i(), false, 0, false, false, 0, 0};
    s.weather.visibility_sm = f();
    s.weather.qnh_pa = f();
    s.weather.wind_speed_kt = f();
    s.weather.wind_gust_kt = f();
    s.weather.wind_direction_deg = f();
    s.weather.ceiling_msl_m = f();
    s.weather.winds_aloft = {{f(), f(), f()}, {f(), f(), f()}};
    s.weather.clouds = std::vector<avrel::ipc::CloudLayer>{{f(), f(), f(), f()}, {f(), std::nullopt, f(), std::nullopt}};
    s.avionics.nav1_hz = i();
    s.avionics.nav1_ident = "ab c";
    s.avionics.gps_ident = next() % 2 ? "abc12" : "toolongident";
    s.avionics.adf1_khz = i();
    s.avionics.hsi_source = i();
    s.avionics.altimeter_setting_inhg = f();
    s.avionics.autopilot_status.heading = i();
    s.systems.engine_types = {i(), static_cast<std::int32_t>(next() % 11)};
    // The list lengths disagree on purpose: three N1 values, two engine types and one temperature,
    // with an engine count unrelated to them. Indexing one list by the length of another would
    // read past its end.
    s.systems.n1_pct = {f(), f(), f()};
    s.systems.itt_deg = {f()};
    s.systems.itt_is_celsius = next() % 2 == 0;
    s.systems.engine_running = {true};
    s.systems.gear_deploy_ratio = std::vector<float>(next() % 12, f());
    s.systems.atmosphere_levels_m = {f(), f()};
    s.systems.dewpoint_levels_c = {f(), f(), f()};
    s.systems.pressure_altitude_ft = f();
    for (int t = 0; t < 30; ++t) s.traffic.push_back({f(), f(), f(), f()});
    avrel::efb::live::TurnRateMemory memory;
    const auto rate = live::measure_turn_rate(memory, s);
    const std::string text =
        live::write_live_report(live::build_report(live::snapshot_of(s, rate), live::ReportInputs{}));
    // With exceptions turned off, bad text gives a discarded value instead of a throw, so the
    // assertion can print the report that failed.
    const auto parsed = ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    ASSERT_EQ(parsed["sim"].size(), 88U) << text;
  }
}

}  // namespace
