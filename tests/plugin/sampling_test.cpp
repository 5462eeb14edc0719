// Sampling in the fake host: what the sampler reads for each field, at which
// rate, and what reaches the core when the sample is written as a State.

#include "state_check.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/simdata.hpp>
#include <avrel/plugin/state_encoding.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "../support/linux_peer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using fake_xplane::Profile;
using simdata::SimSample;
using simdata::SimSampler;

// Each test runs the same path: prepare() loads a profile into the host, resolve() looks the names
// up and reads the aircraft data, a sample is taken, and frame() encodes it. Values changed in the
// host must be in place before the step that reads them, so tests set them between prepare() and
// resolve(), or between two samples.
class Sampling : public ::testing::Test {
 protected:
  // One host is shared by the whole test program, so values set by one test are still there for
  // the next until prepare() resets them.
  FakeHost& host = FakeHost::get();
  // Held by pointer so that a test can swap in a new sampler halfway, without the state the old
  // one gathered.
  std::unique_ptr<SimSampler> sampler = std::make_unique<SimSampler>();
  SimSample sample;

  void prepare(Profile profile) { host.reset(profile); }
  // The lookup comes first because the aircraft data is read from the datarefs it finds. Engine
  // count, gear types and ICAO type are therefore taken here and not at each sample.
  void resolve() {
    simdata::resolve_datarefs(*sampler);
    simdata::read_aircraft_data(*sampler);
  }
  // One sample after a full second, so the once-a-second values are fresh.
  const SimSample& sample_after_a_second() {
    // The 1.0F is the time since the last sample in seconds, the 0.25F the frame time that comes
    // back as frame_ms. The reference returned is to the fixture's own sample, so the next call
    // overwrites what an earlier caller still holds.
    simdata::sample_state(*sampler, 1.0F, 0.25F, sample);
    return sample;
  }
  // The ICAO type and tail number come from the sampler, the rest from the sample, so both
  // resolve() and a sample have to come before this.
  std::vector<std::uint8_t> frame() {
    return ipc::encode_state(sample, sampler->aircraft.icao_type, sampler->aircraft.tail_number);
  }
};

TEST_F(Sampling, FullProfileReachesTheCoreFieldForField) {
  prepare(Profile::full);
  resolve();
  EXPECT_EQ(simdata::count_missing_datarefs(*sampler), 0u);
  const SimSample& s = sample_after_a_second();
  const auto decoded = testing::decode_state_frame(frame());
  // This compares the decoded frame with the sample, which proves the encoding only: a value
  // sampled wrongly would be equally wrong on both sides. The literal values below check the
  // sampling itself.
  testing::expect_state_matches(s, "C172", "N172SP", decoded);

  // And what the sampling rules make of the host's values.
  EXPECT_EQ(decoded.tick, 1u);
  EXPECT_EQ(decoded.frame_ms, 0.25F);
  EXPECT_EQ(decoded.radios.com1_hz, 118'005'000);
  EXPECT_EQ(decoded.radios.com2_hz, 121'800'000);
  EXPECT_EQ(decoded.radios.com1_standby_hz, 121'750'000);
  EXPECT_EQ(decoded.avionics.nav1_hz, 110'300'000);
  EXPECT_EQ(decoded.weather.qnh_pa, 101'325.0F);
  EXPECT_EQ(decoded.weather.ceiling_msl_m, 1500.0F);
  EXPECT_EQ(decoded.weather.winds_aloft.size(), 3u);
  EXPECT_EQ(decoded.weather.wind_speed_kt, 8.0F);
  EXPECT_EQ(decoded.weather.dewpoint_c, 8.0F);
  ASSERT_EQ(decoded.traffic.size(), 2u);  // mode S 0, 0, 77, 0, 12: indices 2 and 4; 0 is our own
  EXPECT_EQ(decoded.traffic[0].latitude_deg, 47.6F);
  EXPECT_EQ(decoded.traffic[1].latitude_deg, 47.8F);
  EXPECT_EQ(decoded.aircraft.metadata_flags, 4);  // general aviation
  EXPECT_EQ(decoded.aircraft.engine_count, 1);
  EXPECT_EQ(decoded.aircraft.engine_type, 0);
  EXPECT_EQ(decoded.aircraft.engines_running, 1);
  EXPECT_TRUE(decoded.aircraft.gear_deployed);
  EXPECT_EQ(decoded.systems.gear_deploy_ratio.size(), 3u);
  ASSERT_EQ(decoded.systems.fuel_tanks.size(), 2u);
  EXPECT_EQ(decoded.systems.fuel_tanks[0].lateral_arm, -2.5F);
  EXPECT_EQ(decoded.systems.fuel_tanks[1].quantity_kg, 60.0F);
  EXPECT_EQ(decoded.systems.engine_types, std::vector<std::int32_t>{0});
  EXPECT_EQ(decoded.systems.engine_fire, std::vector<bool>{false});
  // Suction is the gauge ratio times the aircraft's vacuum limit, converted from psi to inches of
  // mercury: 0.9 * 2.5 = 2.25 psi, about 4.58 inHg. The comparison is exact, so multiplying in
  // another order could differ in the last bit and fail.
  EXPECT_EQ(decoded.avionics.suction_inhg, 0.9F * 2.5F * 2.0360206F);  // 2.5 psi
  EXPECT_EQ(decoded.avionics.heading_indicator_deg_mag, 277.0F);
  EXPECT_EQ(decoded.avionics.adf1_khz, 362);
  EXPECT_EQ(decoded.avionics.adf1_relative_bearing_deg, 45.0F);
  EXPECT_EQ(decoded.avionics.fuel_flow_kg_s, 0.01F);  // first engine only
  EXPECT_EQ(decoded.avionics.gps_ident, "LSZH");
  EXPECT_TRUE(decoded.position.attitude_known);
  EXPECT_EQ(decoded.position.track_true_deg, 279.0F);
}

TEST_F(Sampling, MissingNamesGoOutAbsentOrAsTheirDefaults) {
  prepare(Profile::missing_names);
  resolve();
  EXPECT_EQ(simdata::count_missing_datarefs(*sampler), 35u);  // two of the profile's names are not sampled
  const auto missing = simdata::list_missing_datarefs(*sampler);
  EXPECT_EQ(missing.front(), "sim/flightmodel/position/theta");  // table order
  const SimSample& s = sample_after_a_second();
  const auto d = testing::decode_state_frame(frame());
  testing::expect_state_matches(s, "C172", "N172SP", d);

  // A missing name shows up in one of three ways, depending on the field: an optional without a
  // value, a number such as -1 that cannot be a real reading, or an empty list. Moving a field
  // from one form to another changes what the core receives.
  EXPECT_FALSE(d.position.track_true_deg.has_value());
  EXPECT_FALSE(d.position.attitude_known);
  EXPECT_FALSE(d.position.slip_deg.has_value());
  EXPECT_FALSE(d.aircraft.rudder_ratio.has_value());
  EXPECT_EQ(d.aircraft.metadata_flags, -1);
  EXPECT_EQ(d.aircraft.engine_count, -1);
  EXPECT_EQ(d.aircraft.engine_type, -1);
  EXPECT_EQ(d.aircraft.max_takeoff_mass_kg, -1.0F);
  EXPECT_EQ(d.aircraft.engines_running, 1);  // still counted without an engine count
  EXPECT_TRUE(d.systems.mixture_ratio.empty());
  EXPECT_TRUE(d.systems.engine_running.empty());
  EXPECT_TRUE(d.systems.engine_fire.empty());
  EXPECT_FALSE(d.systems.itt_is_celsius.has_value());
  EXPECT_FALSE(d.systems.takeoff_trim_ratio.has_value());
  EXPECT_FALSE(d.systems.pressure_altitude_ft.has_value());
  // The two pressures differ on purpose in the host, 101,325 Pa in the full profile's QNH against
  // 101,300 Pa here, so the result tells which source was used.
  EXPECT_EQ(d.weather.qnh_pa, 101'300.0F);  // the sea-level pressure stands in
  EXPECT_EQ(d.weather.runway_friction, -1.0F);
  EXPECT_FALSE(d.weather.change_mode.has_value());
  EXPECT_TRUE(d.weather.winds_aloft.empty());
  // The cloud list survives although tops and types are missing; only those members of each layer
  // are absent. The assertion keeps the dereferences below from running on an empty optional.
  ASSERT_TRUE(d.weather.clouds.has_value());
  EXPECT_FALSE((*d.weather.clouds)[0].tops_msl_m.has_value());
  EXPECT_FALSE((*d.weather.clouds)[0].cloud_type.has_value());
  EXPECT_EQ(d.avionics.sim_speed, 1.0F);
  EXPECT_TRUE(d.systems.atmosphere_levels_m.empty());
}

// The same bytes read by python3-msgpack: keys in the written order, nil where absent.
TEST_F(Sampling, AnIndependentReaderSeesTheKeysInTheirOrder) {
  AVREL_NEEDS_LINUX_PEER("python3 with python3-msgpack, the independent reader");
  prepare(Profile::missing_names);
  resolve();
  sample_after_a_second();
  const auto bytes = frame();
  // The random suffix keeps test runs going on at the same time from writing to one file.
  const auto path = std::filesystem::temp_directory_path() / ("plugin-state-" + std::to_string(std::random_device{}()));
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the decoder opens it. Binary mode keeps the bytes from being altered on the way.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Debian's interpreter, where python3-msgpack is installed.
  const std::string command = std::string("/usr/bin/python3 ") + AVREL_PLUGIN_DECODER + " " + path.string();
  std::FILE* pipe = avrel::test::open_peer(command);
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The output is read to its end before the pipe is closed, so the decoder cannot block on a full
  // pipe. A failed exit status stops the test here, before a partial output is parsed.
  ASSERT_EQ(avrel::test::close_peer(pipe), 0) << "python3-msgpack could not read the frame";
  std::filesystem::remove(path);
  // The ordered type keeps the keys as they stand in the text. The plain json type sorts them by
  // name, and the order checks below would then say nothing about the frame.
  const auto j = nlohmann::ordered_json::parse(out);

  auto keys = [](const nlohmann::ordered_json& m) {
    std::vector<std::string> k;
    for (const auto& [key, value] : m.items()) k.push_back(key);
    return k;
  };
  EXPECT_EQ(keys(j), (std::vector<std::string>{"type", "tick", "zulu_time_sec", "local_time_sec", "paused", "phase",
                                               "position", "aircraft", "radios", "weather", "avionics", "systems",
                                               "traffic", "frame_ms"}));
  // The counts hold although many names are missing: an absent value is sent as nil under its key
  // and the key is not dropped. track_true_deg, null further down, is still one of these 17.
  EXPECT_EQ(keys(j["position"]).size(), 17u);
  EXPECT_EQ(keys(j["aircraft"]).size(), 15u);
  EXPECT_EQ(keys(j["radios"]).size(), 12u);
  EXPECT_EQ(keys(j["weather"]), (std::vector<std::string>{"visibility_sm", "qnh_pa", "wind_speed_kt",
                                                          "wind_direction_deg", "temperature_c", "dewpoint_c",
                                                          "precipitation_ratio", "runway_friction", "wind_gust_kt",
                                                          "ceiling_msl_m", "winds_aloft", "clouds", "change_mode"}));
  EXPECT_EQ(keys(j["avionics"]).size(), 42u);
  EXPECT_EQ(keys(j["avionics"]["autopilot_status"]).size(), 8u);
  const auto systems = keys(j["systems"]);
  // Has to be an assertion that stops the test, since end() - 4 below is valid only with at least
  // four keys.
  ASSERT_EQ(systems.size(), 32u);
  EXPECT_EQ(std::vector<std::string>(systems.end() - 4, systems.end()),
            (std::vector<std::string>{"dewpoint_levels_c", "atmosphere_levels_m", "pressure_altitude_ft",
                                      "fuel_tanks"}));
  EXPECT_EQ(j["type"], "State");
  EXPECT_EQ(j["phase"], "unknown");
  EXPECT_EQ(j["tick"], 1);
  EXPECT_EQ(j["radios"]["com1_hz"], 118'005'000);
  EXPECT_TRUE(j["position"]["track_true_deg"].is_null());
  EXPECT_TRUE(j["weather"]["change_mode"].is_null());
  EXPECT_TRUE(j["weather"]["clouds"][0]["tops_msl_m"].is_null());
  // 0.75 has an exact binary form, so it stays equal when a float is widened to a double. A value
  // such as 0.1 would not compare equal this way.
  EXPECT_EQ(j["weather"]["clouds"][1]["coverage"], 0.75);
  EXPECT_EQ(j["aircraft"]["engine_count"], -1);
  EXPECT_EQ(j["avionics"]["nav1_ident"], "KLO");
}

// One rule each: the host's values in, the field that comes out.
struct Rule {
  const char* name;
  // Runs on a freshly reset full profile and before the names are resolved, so it can also change
  // values that are read once per aircraft.
  std::function<void(FakeHost&)> setup;
  // Gets the sampler as well because the gear count and the ICAO type are kept there and not in
  // the sample.
  std::function<void(const SimSample&, const SimSampler&)> check;
};

TEST_F(Sampling, RulesOfTheFields) {
  const Rule rules[] = {
      {"8.33 kHz frequency wins when above 0",
       [](FakeHost& h) {
         // This dataref counts in kHz, the one below in units of 10 kHz: 118005 * 1,000 gives
         // 118,005,000 Hz, while 11800 * 10,000 would give 118,000,000. The differing values show
         // which one was taken.
         h.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 118005);
         h.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz", 11800);
       },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.radios.com1_hz, 118'005'000); }},
      {"the 10 kHz frequency otherwise",
       [](FakeHost& h) {
         h.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 0);
         h.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz", 12180);
       },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.radios.com1_hz, 121'800'000); }},
      {"an 8.33 kHz standby keeps its last digit",
       [](FakeHost& h) {
         // 121755 * 1,000 keeps the final 5 kHz; 12175 * 10,000 would give 121,750,000. The second
         // radio has 0 here, so the choice is made for each radio by itself.
         h.set_int("sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", 121755);
         h.set_int("sim/cockpit2/radios/actuators/com1_standby_frequency_hz", 12175);
         h.set_int("sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", 0);
         h.set_int("sim/cockpit2/radios/actuators/com2_standby_frequency_hz", 12190);
       },
       [](const SimSample& s, const SimSampler&) {
         EXPECT_EQ(s.radios.com1_standby_hz, 121'755'000);
         EXPECT_EQ(s.radios.com2_standby_hz, 121'900'000);  // no 8.33 kHz value: the 10 kHz one
       }},
      {"the vacuum limit in psi gives the suction in inches of mercury",
       [](FakeHost& h) {
         h.set_float("sim/aircraft/limits/max_vac", 2.5F);  // psi
         h.set_float("sim/cockpit2/gauges/indicators/suction_1_ratio", 1.0F);
       },
       [](const SimSample& s, const SimSampler&) { EXPECT_NEAR(s.avionics.suction_inhg.value, 5.09F, 0.01F); }},
      {"an implausible QNH falls back to the sea-level pressure",
       [](FakeHost& h) {
         // 84,999 Pa is rejected as too low, and 102,000 Pa from the region is accepted in its
         // place.
         h.set_float("sim/weather/aircraft/qnh_pas", 84'999.0F);
         h.set_float("sim/weather/region/sealevel_pressure_pas", 102'000.0F);
       },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.weather.qnh_pa, 102'000.0F); }},
      {"both pressures implausible give 0",
       [](FakeHost& h) {
         h.set_float("sim/weather/aircraft/qnh_pas", 84'999.0F);
         // The fallback is tested for plausibility too: 120,000 Pa is too high, so neither source
         // is left and 0 goes out.
         h.set_float("sim/weather/region/sealevel_pressure_pas", 120'000.0F);
       },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.weather.qnh_pa, 0.0F); }},
      {"no layer of 5/8 or more: no ceiling",
       [](FakeHost& h) { h.set_floats("sim/weather/aircraft/cloud_coverage_percent", {0.5F, 0.6F, 0.62F}); },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.weather.ceiling_msl_m, -1.0F); }},
      {"no cloud layer at all",
       [](FakeHost& h) { h.set_floats("sim/weather/aircraft/cloud_coverage_percent", {}); },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.weather.clouds.count, 0u); }},
      {"gear count is one past the last non-zero gear type",
       [](FakeHost& h) {
         // The last non-zero type is at index 3, so the count is 4. The zero at index 2 is a gap
         // and still counts, which keeps later gears at their own index; the ten deploy ratios are
         // cut to the same 4.
         h.set_ints("sim/aircraft/parts/acf_gear_type", {1, 1, 0, 2, 0});
         h.set_floats("sim/flightmodel2/gear/deploy_ratio", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
       },
       [](const SimSample& s, const SimSampler& sm) {
         EXPECT_EQ(sm.aircraft.gear_count, 4);
         EXPECT_EQ(s.systems.gear_deploy_ratio.count, 4u);
       }},
      {"no DME: -1 whatever the distance",
       [](FakeHost& h) {
         h.set_int("sim/cockpit2/radios/indicators/nav1_has_dme", 0);
         // A usable distance is set on purpose, to show that the flag alone decides.
         h.set_float("sim/cockpit2/radios/indicators/nav1_dme_distance_nm", 12.0F);
       },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.avionics.nav1_dme_nm, -1.0F); }},
      {"ADF in antenna mode keeps the station but gives no bearing",
       [](FakeHost& h) { h.set_int("sim/cockpit2/radios/actuators/adf1_power", 1); },
       [](const SimSample& s, const SimSampler&) {
         EXPECT_TRUE(s.avionics.adf1_khz.present);
         EXPECT_EQ(testing::text(s.avionics.adf1_ident), "ZH");
         EXPECT_FALSE(s.avionics.adf1_relative_bearing_deg.present);
       }},
      {"ADF off hides everything",
       [](FakeHost& h) { h.set_int("sim/cockpit2/radios/actuators/adf1_power", 0); },
       [](const SimSample& s, const SimSampler&) {
         EXPECT_FALSE(s.avionics.adf1_khz.present);
         EXPECT_EQ(testing::text(s.avionics.adf1_ident), "");
         EXPECT_FALSE(s.avionics.adf1_relative_bearing_deg.present);
       }},
      {"trailing blanks leave the ICAO type; a long identifier is cut to 15",
       [](FakeHost& h) {
         h.set_bytes("sim/aircraft/view/acf_ICAO", "C172  ");
         // 19 letters go in and the first 15, A to O, come out.
         h.set_bytes("sim/cockpit2/radios/indicators/nav1_nav_id", "ABCDEFGHIJKLMNOPQRS");
       },
       [](const SimSample& s, const SimSampler& sm) {
         EXPECT_EQ(sm.aircraft.icao_type, "C172");
         EXPECT_EQ(testing::text(s.avionics.nav1_ident), "ABCDEFGHIJKLMNO");
       }},
      {"no engines: empty per-engine lists, running engines still counted",
       [](FakeHost& h) {
         h.set_int("sim/aircraft/engine/acf_num_engines", 0);
         // Running engines are counted from this list alone, two here, whereas the per-engine
         // lists take their length from the engine count and come out empty.
         h.set_ints("sim/flightmodel/engine/ENGN_running", {1, 1, 0});
       },
       [](const SimSample& s, const SimSampler&) {
         EXPECT_EQ(s.aircraft.engines_running, 2);
         EXPECT_EQ(s.aircraft.engine_type, -1);
         EXPECT_EQ(s.systems.mixture_ratio.count, 0u);
         EXPECT_EQ(s.systems.engine_running.count, 0u);
         EXPECT_EQ(s.systems.engine_fire.count, 0u);
         EXPECT_EQ(s.systems.engine_types.count, 0u);
       }},
      {"nine engines: no engine-fire list",
       [](FakeHost& h) {
         h.set_int("sim/aircraft/engine/acf_num_engines", 9);
         // All 16 entries are filled, so the host has data for nine engines. The mixture list is
         // cut to nine, but the fire list is dropped whole and not shortened.
         h.set_ints("sim/cockpit2/annunciators/engine_fires", std::vector<int>(16, 1));
         h.set_floats("sim/cockpit2/engine/actuators/mixture_ratio", std::vector<float>(16, 0.5F));
       },
       [](const SimSample& s, const SimSampler&) {
         EXPECT_EQ(s.systems.engine_fire.count, 0u);
         EXPECT_EQ(s.systems.mixture_ratio.count, 9u);
       }},
      {"two engines on fire list",
       [](FakeHost& h) {
         h.set_int("sim/aircraft/engine/acf_num_engines", 2);
         // The third entry lies beyond the engine count of 2 and must not appear, even though it
         // reports a fire.
         h.set_ints("sim/cockpit2/annunciators/engine_fires", {0, 1, 1});
       },
       [](const SimSample& s, const SimSampler&) {
         EXPECT_EQ(testing::list(s.systems.engine_fire), (std::vector<bool>{false, true}));
       }},
      {"TCAS index 0 is our own aircraft even with an identifier",
       [](FakeHost& h) { h.set_ints("sim/cockpit2/tcas/targets/modeS_id", {5, 0, 0, 0, 0}); },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.traffic.count, 0u); }},
      {"fuel tanks need all nine quantities",
       [](FakeHost& h) { h.set_floats("sim/flightmodel/weight/m_fuel", {60, 60}); },
       [](const SimSample& s, const SimSampler&) { EXPECT_EQ(s.systems.fuel_tanks.count, 0u); }},
  };
  for (const Rule& rule : rules) {
    // Names the rule in any failure message, since all rules share the same loop.
    SCOPED_TRACE(rule.name);
    // Resetting for every rule keeps the values of one from reaching the next, so the rules do not
    // depend on their order.
    prepare(Profile::full);
    rule.setup(host);
    // A new sampler drops the aircraft data and the once-a-second timing of the previous rule. It
    // is made after the setup and resolved next, so it sees the changed host.
    sampler = std::make_unique<SimSampler>();
    resolve();
    rule.check(sample_after_a_second(), *sampler);
  }
}

// The first sample already carries the once-a-second values: one saying
// 00:00Z with no wind sent the core's continuous clock 14 hours forward a
// moment later, and the traffic chatter waited half a day. After it they are
// read again each full second.
TEST_F(Sampling, OnceASecondValuesAreReadAtTheFirstSampleThenEachSecond) {
  prepare(Profile::full);
  resolve();
  // Only 0.2 s is passed, yet the time is read: 43,200 s, or 12:00Z. These 0.2 s do not count
  // towards the next reading, otherwise the four steps below would already make a full second.
  simdata::sample_state(*sampler, 0.2F, 0.0F, sample);
  EXPECT_EQ(sample.zulu_time_sec, 43'200.0F);
  EXPECT_EQ(sample.radios.com1_hz, 118'005'000);
  host.set_float("sim/time/zulu_time_sec", 43'260.0F);
  for (int i = 0; i < 4; ++i) simdata::sample_state(*sampler, 0.2F, 0.0F, sample);
  EXPECT_EQ(sample.zulu_time_sec, 43'200.0F);  // 0.8 s since
  EXPECT_EQ(sample.radios.com1_hz, 118'005'000);  // every-sample values are fresh
  // The fifth step of 0.2 s completes the second, and the host's 12:01Z is picked up.
  simdata::sample_state(*sampler, 0.2F, 0.0F, sample);
  EXPECT_EQ(sample.zulu_time_sec, 43'260.0F);
  // One first sample, four in the loop and one more: the tick counts every sample, not only those
  // that refresh the slow values.
  EXPECT_EQ(sample.tick, 6u);
}

TEST_F(Sampling, DatarefsAddedLaterArePickedUpByResolvingAgain) {
  prepare(Profile::missing_names);
  resolve();
  EXPECT_FALSE(sample_after_a_second().position.track_true_deg.present);
  host.define("sim/flightmodel/position/hpath", fake_xplane::Type::Float);
  host.set_float("sim/flightmodel/position/hpath", 90.0F);
  // The same sampler is kept and only the names are looked up again. Without this call the newly
  // defined dataref would not be picked up.
  simdata::resolve_datarefs(*sampler);
  EXPECT_EQ(sample_after_a_second().position.track_true_deg.value, 90.0F);
}

}  // namespace
}  // namespace avrel::plugin
