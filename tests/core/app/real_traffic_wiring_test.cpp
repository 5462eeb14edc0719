// Real traffic through the assembled services: the real factory's proactive
// start points the ADS-B client at the service stand-in (through the world
// address override), the sample worker asks for a fetch, and the controller
// tags a simulator target near Ezeiza with the type of the real aircraft
// beside it, until the feed is 91 s old.

#include <avrel/core/app/services_start.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/ipc/simstate.hpp>

#include "../support/controller_assembly.hpp"
#include "standin_process.hpp"

namespace avrel::core::main {
namespace {

namespace logging = common::logging;
namespace test = avrel::test;
using namespace std::chrono_literals;

// A simulator target on the approach to runway 11 at Ezeiza, 305 m (1001 ft)
// up, and the real B738 the stand-in reports 0.3 NM north of it, 200 ft above.
constexpr double kTargetLat = -34.8100;
constexpr double kTargetLon = -58.6000;
constexpr float kTargetElevationM = 305.0F;
constexpr double kB738Lat = kTargetLat + 0.3 / 60.0;

std::filesystem::path realdata_xplane() {
  if (const char* env = std::getenv("AVREL_REALDATA")) return std::filesystem::path(env) / "xplane";
  return std::filesystem::path(AVREL_REALDATA_DIR) / "xplane";
}

class IdlePipeline final : public VoicePipeline {
 public:
  void set_standby_model(std::shared_ptr<llm::LanguageModel>) override {}
  void set_instructor_model(std::shared_ptr<llm::LanguageModel>) override {}
  void set_speech_cache(std::filesystem::path, std::uint64_t) override {}
  void start_warm_up() override {}
  void start_turn(TurnRequest) override {}
  void set_model(std::shared_ptr<llm::LanguageModel>) override {}
};

struct RealTrafficWiringRig {
  test::StandIn& standin = test::shared_standin();
  common::ManualClock clock;
  asio::io_context io;
  logging::Capture capture;
  std::shared_ptr<settings::SettingsStore> store = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf", std::map<SettingKey, std::string>{{SettingKey::language, "en"}});
  std::shared_ptr<ServicesSlot> slot = std::make_shared<ServicesSlot>();
  std::shared_ptr<responder::AtcResponder> responder;
  IdlePipeline pipeline;
  std::string failure;

  RealTrafficWiringRig() {
    StartInputs in;
    in.settings = store;
    in.executor = io.get_executor();
    in.clock = &clock;
    const std::string base = standin.base();
    in.environment.lookup = [base](std::string_view name) -> std::optional<std::string> {
      if (name == "AVREL_WORLD_API_URL") return base;
      return std::nullopt;
    };
    auto made = test_support::assemble_controller(in, realdata_xplane());
    failure = made.failure;
    if (!made.assembled) return;
    responder = made.responder;
    made.assembled->proactive =
        default_service_factory().proactive(in, SessionIdentity{}, *made.controller, pipeline, nullptr);
    slot->set(core_services(made.assembled));
  }

  // One sample from the plug-in, then whatever it started, to its end.
  void sample() {
    ipc::SimState s;
    s.position.latitude_deg = -34.8222;
    s.position.longitude_deg = -58.5358;
    s.position.elevation_m = 20.0;
    s.aircraft.tail_number = "LV-ABC";
    s.aircraft.icao_type = "C172";
    s.aircraft.on_ground = true;
    s.phase = ipc::FlightPhase::parked;
    s.weather.qnh_pa = 101'325.0F;
    s.weather.wind_direction_deg = 110.0F;
    s.weather.wind_speed_kt = 8.0F;
    s.weather.visibility_sm = 10.0F;
    s.zulu_time_sec = 50'400.0F;
    s.traffic.push_back(ipc::Traffic{static_cast<float>(kTargetLat), static_cast<float>(kTargetLon),
                                     kTargetElevationM, -700.0F});
    samples::process_sample(s, *slot);
    io.restart();
    io.run();
  }

  std::optional<std::string> target_tag() {
    const auto snapshot = responder::flight_snapshot(*responder);
    if (snapshot.traffic.empty()) return "(no target)";
    const auto& tag = snapshot.traffic[0].type;
    return tag ? std::optional<std::string>(std::string(tag->text())) : std::nullopt;
  }
};

TEST(RealTrafficWiring, ATargetNearEzeizaCarriesTheRealTypeUntilTheFeedIsOld) {
  if (!std::filesystem::exists(realdata_xplane())) GTEST_SKIP() << "no real data at " << realdata_xplane();
  RealTrafficWiringRig rig;
  ASSERT_TRUE(rig.responder) << rig.failure;
  const std::string ac = R"([{"ac": [{"hex": "e06442", "flight": "ARG1302", "t": "B738", "lat": )" +
                         std::to_string(kB738Lat) + R"(, "lon": )" + std::to_string(kTargetLon) +
                         R"(, "alt_baro": 1201, "gs": 0, "track": 110}]}, {"status": 503}])";
  rig.standin.script("GET /v2/point/", ac);

  EXPECT_EQ(rig.capture.count(logging::Level::info, "real traffic available — heard on frequency and listed to the "
                                                    "instructor, never reported as traffic the simulator does not show"),
            1U);
  rig.sample();  // no feed yet when the controller looks; the fetch follows
  EXPECT_EQ(rig.target_tag(), std::nullopt);
  // The traffic feed's requests only: the proactive loop also asks the same
  // stand-in for the field's terrain and airspace, at its own pace.
  std::vector<nlohmann::json> sent;
  for (const auto& r : nlohmann::json::parse(rig.standin.requests())) {
    if (r.value("path", "").starts_with("/v2/point/")) sent.push_back(r);
  }
  ASSERT_EQ(sent.size(), 1U) << rig.standin.requests();
  EXPECT_EQ(sent[0]["path"], "/v2/point/-34.822/-58.536/30");

  rig.sample();  // the controller now sees the B738 beside its target
  EXPECT_EQ(rig.target_tag(), std::optional<std::string>("B738"));

  rig.clock.advance(91s);
  rig.sample();  // 91 s later the feed is too old (and the next fetch fails)
  EXPECT_EQ(rig.target_tag(), std::nullopt);
}

}  // namespace
}  // namespace avrel::core::main
