// The sample worker's step over the assembled services at San Fernando (SADF,
// runway 05/23, ground 121.700): the phase corrected by the aerodromes around
// the aircraft once the controller lists them, and the runway in use when the
// plug-in's first samples come before its first weather reading.

#include <avrel/core/app/services_start.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/ipc/simstate.hpp>

#include "../support/controller_assembly.hpp"

namespace avrel::core::main {
namespace {

namespace logging = common::logging;

constexpr double kSampleWiringSadfLat = -34.4532;
constexpr double kSampleWiringSadfLon = -58.5896;

// The assembled services with only the controller in them: all the sample
// worker needs of them.
struct SampleWiringRig {
  logging::Capture capture;
  std::shared_ptr<settings::SettingsStore> store = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf", std::map<SettingKey, std::string>{{SettingKey::language, "en"}});
  std::shared_ptr<ServicesSlot> slot = std::make_shared<ServicesSlot>();
  std::shared_ptr<CoreServices> services;
  std::shared_ptr<responder::AtcResponder> responder;
  std::string failure;

  SampleWiringRig() {
    StartInputs in;
    in.settings = store;
    auto made = test_support::assemble_controller(in, AVREL_SADF_ROOT);
    failure = made.failure;
    if (!made.assembled) return;
    responder = made.responder;
    services = core_services(made.assembled);
    slot->set(services);
  }

  std::string phase() const {
    auto guard = responder->state.lock();
    return guard && (*guard)->sim ? (*guard)->sim->phase : std::string("(unreadable)");
  }
  std::string runway() const {
    auto guard = responder->state.lock();
    if (!guard || !(*guard)->aerodrome) return "(no aerodrome)";
    return (*guard)->aerodrome->ident + " " + (*guard)->aerodrome->controller.runway_in_use;
  }
};

// A sample as the plug-in sends it once its weather has been read.
ipc::SimState sample_wiring_state(double lat, double lon) {
  ipc::SimState s;
  s.position.latitude_deg = lat;
  s.position.longitude_deg = lon;
  s.aircraft.tail_number = "LV-ABC";
  s.aircraft.icao_type = "C172";
  s.radios.com1_hz = 121'700'000;
  s.weather.wind_direction_deg = 230.0F;
  s.weather.wind_speed_kt = 8.0F;
  s.weather.qnh_pa = 101'300.0F;
  s.weather.visibility_sm = 10.0F;
  s.weather.temperature_c = 18.0F;
  s.zulu_time_sec = 50'400.0F;
  return s;
}

TEST(SampleWiring, ADescentNearSanFernandoIsCorrectedOnceTheControllerListsItsAerodromes) {
  SampleWiringRig rig;
  ASSERT_TRUE(rig.services) << rig.failure;
  // 4 NM east of the aerodrome, 1500 ft above the ground, heading for it.
  ipc::SimState s = sample_wiring_state(kSampleWiringSadfLat, kSampleWiringSadfLon + 4.0 / (60.0 * 0.8246));
  s.phase = ipc::FlightPhase::descent;
  s.position.agl_m = 457.2F;
  s.position.vertical_speed_fpm = -500.0F;
  s.position.heading_true_deg = 270.0F;
  s.position.track_true_deg = 270.0F;

  // No list before the controller has built one: the phase stands.
  EXPECT_EQ(rig.services->aerodromes_in_range(), nullptr);
  samples::process_sample(s, *rig.slot);
  EXPECT_EQ(rig.capture.count(logging::Level::debug, "phase corrected by the geometry"), 0u);
  EXPECT_EQ(rig.phase(), "Descent");

  // The first sample built it; the same list is shared until it is rebuilt.
  const auto listed = rig.services->aerodromes_in_range();
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(rig.services->aerodromes_in_range(), listed);
  const auto sadf = std::ranges::find(*listed, std::string("SADF"), &samples::AerodromeRecord::ident);
  ASSERT_NE(sadf, listed->end());
  ASSERT_TRUE(sadf->position);
  EXPECT_LT(samples::distance_nm({kSampleWiringSadfLat, kSampleWiringSadfLon}, *sadf->position), 1.0);

  samples::process_sample(s, *rig.slot);
  std::string fields;
  for (const auto& e : rig.capture.events()) {
    if (e.message == "phase corrected by the geometry") fields = e.fields;
  }
  EXPECT_EQ(rig.capture.count(logging::Level::debug, "phase corrected by the geometry"), 1u);
  EXPECT_NE(fields.find("plugin=descent"), std::string::npos) << fields;
  EXPECT_NE(fields.find("refined=approach"), std::string::npos) << fields;
  EXPECT_EQ(rig.phase(), "Approach");  // the controller sees the corrected phase
}

// The plug-in refreshes its weather once a second, so its first samples carry
// none: calm, no pressure, no visibility, zulu time 0. The aerodrome loads on
// them; the first sample with the wind must then give the runway for it, not
// hold the one chosen on no wind for two minutes.
TEST(SampleWiring, TheRunwayChosenBeforeTheFirstWeatherReadingFollowsTheFirstWind) {
  SampleWiringRig rig;
  ASSERT_TRUE(rig.services) << rig.failure;
  ipc::SimState read = sample_wiring_state(-34.45148, -58.59135);  // stand P1
  read.phase = ipc::FlightPhase::parked;
  read.aircraft.on_ground = true;
  read.position.heading_true_deg = 230.0F;
  ipc::SimState early = read;
  early.weather = ipc::Weather{};
  early.zulu_time_sec = 0.0F;

  samples::process_sample(early, *rig.slot);
  EXPECT_EQ(rig.runway(), "SADF 05");  // the runways alone decide
  samples::process_sample(read, *rig.slot);
  EXPECT_EQ(rig.runway(), "SADF 23");  // into the wind 230/08
  EXPECT_EQ(rig.capture.count(logging::Level::info, "runway in use chosen for the first wind known"), 1u);
  EXPECT_EQ(rig.capture.count(logging::Level::info, "runway in use changed for the wind"), 0u);
  {
    auto guard = rig.responder->state.lock();
    ASSERT_TRUE(guard);
    EXPECT_FALSE((*guard)->runway_change) << "nothing to announce: no runway was in use for a wind";
  }
  samples::process_sample(read, *rig.slot);
  EXPECT_EQ(rig.runway(), "SADF 23");
}

}  // namespace
}  // namespace avrel::core::main
