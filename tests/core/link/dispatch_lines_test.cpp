// The "state" and "simulator" lines against goldens, the text forms of the
// values that may be missing, and the AVREL_TRACE switch.

#include <gtest/gtest.h>

#include <limits>

#include <avrel/common/log.hpp>
#include <avrel/core/link/sim_lines.hpp>
#include <avrel/core/link/trace.hpp>

namespace {

using namespace avrel;
using namespace avrel::core;
namespace logging = common::logging;

// The common input of both goldens and of the missing-value cases. Fields not set here keep their
// defaults, and many of them are what the goldens show as a dash. Changing a number here means
// working out both expected lines again.
ipc::SimState flown_state() {
  ipc::SimState s;
  s.tick = 125;
  s.zulu_time_sec = 43200.4F;
  s.phase = ipc::FlightPhase::descent;
  auto& p = s.position;
  p.latitude_deg = -34.55912;
  p.longitude_deg = -58.41651;
  // 914.4 / 0.3048 is 3000 ft, the altitude in both lines.
  p.elevation_m = 914.4;
  // 300 / 0.3048 is 984.25, printed as agl_ft=984.
  p.agl_m = 300.0F;
  p.heading_true_deg = 125.4F;
  p.heading_mag_deg = 133.6F;
  // 60 × 3600 / 1852 is 116.6 kt, rounded to 117. Cutting off the decimals would give 116.
  p.groundspeed_ms = 60.0F;
  p.indicated_airspeed_kt = 110.2F;
  p.vertical_speed_fpm = -700.0F;
  p.pitch_deg = -2.5F;
  p.roll_deg = 10.3F;
  // Pitch and roll are printed only while this is true; otherwise "att" is a dash even though both
  // numbers are there.
  p.attitude_known = true;
  p.track_true_deg = 127.3F;
  p.load_factor_g = 1.05F;
  p.flight_time_sec = 3600.5F;
  auto& a = s.aircraft;
  a.icao_type = "C172";
  a.tail_number = "LV-ABC";
  a.max_takeoff_mass_kg = 1111.0F;
  a.engine_count = 1;
  a.engine_type = 0;
  a.metadata_flags = 4;
  a.rudder_ratio = 0.1F;
  s.radios.com1_hz = 118'100'000;
  s.radios.transponder_code = 7000;
  auto& w = s.weather;
  w.visibility_sm = 10.0F;
  w.qnh_pa = 101325.0F;
  w.wind_direction_deg = 5.0F;
  w.wind_speed_kt = 12.4F;
  // The layer with zero cover is not counted, which leaves two. The lowest of these is at 600 m,
  // or 1968.5 ft, hence "2/1969".
  w.clouds = std::vector<ipc::CloudLayer>{{1500.0F, std::nullopt, 0.0F, std::nullopt},
                                          {900.0F, std::nullopt, 0.5F, std::nullopt},
                                          {600.0F, std::nullopt, 0.75F, std::nullopt}};
  s.traffic = {{-34.6F, -58.5F, 600.0F, 0.0F}, {-34.4F, -58.3F, 900.0F, 500.0F}};
  s.frame_ms = 0.8F;
  auto& y = s.systems;
  y.elevator_trim_ratio = 0.12F;
  // The value that is not a number is passed over and the next one, 0.9, is printed.
  y.mixture_ratio = {std::numeric_limits<float>::quiet_NaN(), 0.9F, 1.0F};
  // The two tanks print as "50/48", with 48.4 rounded down. With the first tank alone the field is
  // a dash.
  y.fuel_tanks = {{50.0F, -1.0F}, {48.4F, 1.0F}};
  y.engine_running = {true, false};
  y.prop_rpm = {2400.0F, 0.0F};
  y.throttle_ratio = {0.75F, 0.0F};
  // One entry against two engines: the list is printed at its own length, without padding.
  y.manifold_pressure_inhg = {24.5F};
  y.pitot_heat_on = true;
  y.ambient_temperature_c = 12.3F;
  y.engine_types = {0, 0};
  y.apu_running = false;
  auto& v = s.avionics;
  // 0.01 kg/s × 3600 is the 36.0 kg/h in the line.
  v.fuel_flow_kg_s = 0.01F;
  v.heading_indicator_deg_mag = 133.5F;
  v.autopilot_status.flight_director = 1;
  v.nav1_to_from = 1;
  v.nav1_hdef_dots = 0.25F;
  v.adf1_khz = 380;
  v.gps_desired_track_deg_mag = 130.0F;
  v.hsi_hdef_dots = -0.5F;
  return s;
}

TEST(SimLines, StateLineGolden) {
  logging::Capture capture;
  // The second argument comes out as the last field, dropped=3.
  sim_lines::write_state_line(flown_state(), 3);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::info);
  EXPECT_EQ(events[0].target, "AvrelCore");
  EXPECT_EQ(events[0].message, "state");
  EXPECT_EQ(events[0].category, logging::LogCategory::sim);
  // The whole text is compared, so renaming, moving or reformatting a single field breaks the
  // test.
  EXPECT_EQ(events[0].fields,
            "phase=descent alt_ft=3000 gs_kt=117 hdg=134 com1=118.100 qnh=1013 wind=5@12 traffic=2 "
            "frame_ms=0.800 mtow_kg=1111 engines=1 engine_type=0 meta=4 trim=0.12 to_trim=- mixture=0.90 tanks=2 "
            "fuel_lr=50/48 clouds=2/1969 weather_mode=- trk=127.3 ff_kgh=36.0 att=-2.5/10.3 slip=- nz_g=1.05 "
            "ftime=3600.5 eng=1,0 prop_rpm=2400,0 rud=0.10 thr=0.75,0.00 mp=24.5 pheat=1 oat_c=12.3 hdg_ind=133.5 "
            "fd=1 gear_h=- nav1_flag=1 nav1_cdi=0.25 nav1_gs=- adf_khz=380 adf_rb=- gps_dtk=130.0 gps_cdi=- "
            "en_type=0,0 n1=- itt=- itt_is_c=- apu=0 hyd1=- cdi=-0.50 gs_dots=- dropped=3");
}

// The same state in the other layout. The heading is the true one, 125, where the state line has
// the magnetic 134, and the wind direction is padded to three digits, 005 instead of 5.
TEST(SimLines, SimulatorLineGolden) {
  logging::Capture capture;
  sim_lines::write_simulator_line(flown_state());
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "simulator");
  EXPECT_EQ(events[0].fields,
            "tick=125 phase=descent callsign=LV-ABC aircraft=C172 lat=-34.55912 lon=-58.41651 "
            "altitude_ft=3000 agl_ft=984 ias_kt=110 groundspeed_kt=117 heading_true_deg=125 vertical_speed_fpm=-700 "
            "on_ground=false wind=005/12kt qnh_hpa=1013 visibility_sm=10 com1_mhz=118.100 transponder=7000 "
            "traffic_nearby=2 zulu_time_sec=43200 paused=false");
  // An empty tail number is still a field of its own.
  auto s = flown_state();
  s.aircraft.tail_number.clear();
  // Without this, at(0) below would still be the line with the tail number.
  capture.clear();
  sim_lines::write_simulator_line(s);
  // The spaces on both sides show that the empty value is quoted and the next field stays
  // separate.
  EXPECT_NE(capture.events().at(0).fields.find(" callsign=\"\" "), std::string::npos);
}

// Finds a value by the position of its name, so the names and values must keep the same order. An
// unknown name returns a text that no case expects, so a typing error in a case fails visibly.
std::string state_field(const ipc::SimState& s, std::string_view name) {
  const auto values = sim_lines::state_values(s, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (sim_lines::STATE_FIELD_NAMES[i] == name) return values[i];
  }
  return "(no such field)";
}

TEST(SimLines, MissingValuesReadAsADash) {
  // The setter changes one thing in a full state, which ties the expected text to that change.
  struct Case {
    const char* field;
    std::function<void(ipc::SimState&)> set;
    const char* expected;
  };
  // Unknown and empty differ: no cloud list gives "-", while a list without cover gives "0/-". A
  // mode of -1 and a gear handle that is not down are real values and print as "-1" and "0".
  // Infinity in the mixture is passed over like a value that is not a number.
  const std::vector<Case> cases = {
      {"clouds", [](auto& s) { s.weather.clouds.reset(); }, "-"},
      {"clouds", [](auto& s) { s.weather.clouds = std::vector<ipc::CloudLayer>{{500.0F, {}, 0.0F, {}}}; }, "0/-"},
      {"clouds", [](auto& s) { s.weather.clouds = std::vector<ipc::CloudLayer>{}; }, "0/-"},
      {"eng", [](auto& s) { s.systems.engine_running.clear(); }, "-"},
      {"prop_rpm", [](auto& s) { s.systems.prop_rpm.clear(); }, "-"},
      {"mixture", [](auto& s) { s.systems.mixture_ratio = {std::numeric_limits<float>::quiet_NaN()}; }, "-"},
      {"mixture", [](auto& s) { s.systems.mixture_ratio = {std::numeric_limits<float>::infinity(), 0.5F}; }, "0.50"},
      {"att", [](auto& s) { s.position.attitude_known = false; }, "-"},
      {"fuel_lr", [](auto& s) { s.systems.fuel_tanks = {{50.0F, -1.0F}}; }, "-"},
      {"weather_mode", [](auto& s) { s.weather.change_mode = -1; }, "-1"},
      {"gear_h", [](auto& s) { s.systems.gear_handle_down = false; }, "0"},
      {"wind", [](auto& s) { s.weather.wind_direction_deg = 270.0F, s.weather.wind_speed_kt = 5.6F; }, "270@6"},
  };
  for (const auto& c : cases) {
    // A new copy for each case, so that one setter cannot affect the next.
    auto s = flown_state();
    c.set(s);
    EXPECT_EQ(state_field(s, c.field), c.expected) << c.field;
  }
}

// Items are separated by commas, trimmed of spaces and tabs, and must match whole and in the same
// case: "simulator" and "SIM" do not enable "sim". Empty items do no harm, and "all" together with
// "off" leaves the category disabled.
TEST(Trace, ValuesThatEnableACategory) {
  struct Case {
    const char* value;
    bool sim;
  };
  const std::vector<Case> cases = {
      {"all", true},        {"off", false},         {"sim", true},     {"llm, sim ", true}, {" sim\t,net", true},
      {"simulator", false}, {"SIM", false},         {"", false},       {"net,,", false},    {"all,off", false},
  };
  // The quotes in the message make an empty value or a trailing space visible.
  for (const auto& c : cases) EXPECT_EQ(trace::enables(c.value, "sim"), c.sim) << '"' << c.value << '"';
}

}  // namespace
